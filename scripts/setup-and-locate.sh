# Sourced by the commands in scripts/ that run the test host: sets up and builds
# (scripts/setup.sh) only what they run, the host talvero-host, the plug-in
# module and the stand-in split helper, then sets bin to the build folder
# (BUILD_DIR, default build, relative to the clone). The caller's working
# folder stays.
tv_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(cd "$tv_root" && scripts/setup.sh talvero-host talvero_aax talvex-ptsl)

BUILD_DIR="${BUILD_DIR:-build}"
case "$BUILD_DIR" in
  /*) bin="$BUILD_DIR" ;;
  *)  bin="$tv_root/$BUILD_DIR" ;;
esac
echo
