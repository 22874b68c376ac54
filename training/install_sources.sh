#!/bin/sh
# Installs the speech sources of the full detector training run (Debian
# packages): festival with its diphone voices, its statistical Catalan voice and
# the Indian voices' language packages, flite with its library, the
# recorded letters and syllables of klettres-data, and oggdec to read them.
# The voices kept for an independent evaluation (festvox-us-slt-hts,
# festvox-ru) are deliberately not installed.
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  festival festvox-kallpc16k festvox-kdlpc16k festvox-italp16k festvox-itapc16k \
  festvox-czech-dita festvox-czech-krb festvox-czech-machac festvox-czech-ph \
  festvox-suopuhe-lj festvox-suopuhe-mv festvox-ca-ona-hts festvox-hi-nsk festvox-mr-nsk festvox-te-nsk \
  festival-hi festival-mr festival-te flite flite1-dev klettres-data vorbis-tools
