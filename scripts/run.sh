#!/usr/bin/env bash
# The main job: sets up and builds (scripts/setup.sh), then does with a vocal
# take what a user of the plug-in does in the DAW, through the test host and the
# plug-in: sets the parameters, captures the take (analysis pass), renders the
# VOICE, ESS and BREATH stems (render passes) to WAV files of the take's format,
# writes the label export, checks that the stems add up to the take and prints
# a one-line summary.
#   scripts/run.sh [options]                the demo take embedded in the program
#   scripts/run.sh take.wav [options]       a WAV file of your own; options:
#       --ess-sens P --breath-sens P        sensitivities in percent (0..100)
#       --ess-extend MS --breath-extend MS  extends in milliseconds (-200..200)
#       -o folder                           where to write (default talvero-out/<name>)
#       --quiet                             no progress lines (shown for a take of a minute or longer)
#       --timings                           the time of each phase
# Paths are taken relative to the folder you start it from.
set -euo pipefail
source "$(dirname "$0")/setup-and-locate.sh"
exec "$bin/testhost/talvero-host" split "$@"
