#!/usr/bin/env bash
# The whole product in a window: sets up and builds (scripts/setup.sh), then
# starts the test host's AudioSuite window with the plug-in's editor in it,
# on the take given (default: the demo take built into the program).
#   scripts/window.sh [take.wav] [-o folder] [--script file]
# On a desktop it opens on your X display ($DISPLAY). Without one it starts a
# virtual X server (Xvfb) for the window and says how to watch it; with
# --script (e.g. scripts/window-tour.txt) it drives the window by itself and
# takes pictures. Paths are taken relative to the folder you start it from.
set -euo pipefail
source "$(dirname "$0")/setup-and-locate.sh"
host="$bin/testhost/talvero-host"

if [ -n "${DISPLAY:-}" ]; then
  exec "$host" window "$@"
fi

# No display: a virtual one, on the first free display number, for as long as
# the window is open.
tmp="$(mktemp -d)"
Xvfb -displayfd 3 -nolisten tcp -screen 0 2560x1600x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do
  grep -q . "$tmp/display" 2>/dev/null && break
  sleep 0.1
done
number="$(head -n1 "$tmp/display" 2>/dev/null || true)"
if [ -z "$number" ]; then
  echo "talvero-host: no X display, and Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
echo "No X display: the window opens on a virtual one, $DISPLAY (Xvfb)."
echo "To watch it and use it: x11vnc -display $DISPLAY -localhost -nopw (apt-get install x11vnc),"
echo "then a VNC viewer on localhost:5900. For pictures instead: scripts/window.sh --script scripts/window-tour.txt"
echo "Ctrl-C ends it."
echo
"$host" window "$@"
