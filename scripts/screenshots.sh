#!/usr/bin/env bash
# Pictures of the library's configuration and test dialogs on a virtual X
# server, with the simulated machine moving. Installs nothing: Xvfb comes
# from scripts/install-deps.sh.
#
#   scripts/screenshots.sh [build-dir] [picture-dir]
#
# Builds the dialog tests in build-dir (default build-shots/build), runs the
# screenshot test on Xvfb and leaves the PNGs in picture-dir (default
# build-shots/).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-shots/build}
shots=$(realpath -m "${2:-build-shots}")

command -v Xvfb >/dev/null || { echo "Xvfb fehlt: scripts/install-deps.sh ausführen" >&2; exit 1; }

cmake -S . -B "$build" -DK418_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target dialog_tests -j2

# A free display number; the server ends with this script.
display=99
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done

mkdir -p "$shots"
DISPLAY=":${display}" QT_QPA_PLATFORM=xcb K418_SHOTS_DIR="$shots" \
  "$build/bin/dialog_tests" --gtest_filter='Screenshots.*'
ls -l "$shots"/*.png
