#!/usr/bin/env bash
# The main job: sets up and builds (scripts/setup.sh), then analyses a vocal
# take with talvero-cli and prints its summary (sample rate, frame size, hop,
# frames, voice level, noise floor).
#   scripts/run.sh                          the demo take embedded in the tool
#   scripts/run.sh take.wav [--csv out.csv] a WAV file of your own, optionally
#                                           with every frame's 112 features
# Paths are taken relative to the folder you start it from.
set -euo pipefail
caller="$PWD"
root="$(cd "$(dirname "$0")/.." && pwd)"

(cd "$root" && scripts/setup.sh)

BUILD_DIR="${BUILD_DIR:-build}"
case "$BUILD_DIR" in
  /*) bin="$BUILD_DIR" ;;
  *)  bin="$root/$BUILD_DIR" ;;
esac

cd "$caller"
echo
exec "$bin/tools/talvero-cli" analyse "$@"
