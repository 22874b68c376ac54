#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs every test with CTest,
# including the sanitizer builds of the engine tests.
#   scripts/test.sh [extra ctest arguments, e.g. -L engine or -R Segmentation]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cd "$BUILD_DIR"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@"
