#!/usr/bin/env bash
# Installs what TALVERO needs on Debian 12 (only what is missing, so running it
# again is quick), then configures the tree in ./build and builds it.
#   scripts/setup.sh                 install + configure + build everything
#   scripts/setup.sh TARGET...       build only those targets (and what they need)
#   BUILD_DIR=... JOBS=...           override the build folder and parallel jobs
#   CMAKE_ARGS=...                   more arguments for configuring (e.g. -DTV_SANITIZERS=OFF)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config juce-modules-source
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libpng-dev libjpeg-dev zlib1g-dev libgtest-dev libgmock-dev libfftw3-dev
  fonts-dejavu-core fontconfig-config xvfb xauth locales
  espeak-ng libespeak-ng-dev python3-numpy alsa-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release ${CMAKE_ARGS:-}
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
