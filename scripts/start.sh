#!/usr/bin/env bash
# Installs what is missing, builds the program with everything beside it
# (libk418.so, the checker k418cnc, k418.ini and the example program in
# build/bin) and starts it on the simulated controller.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK418_BUILD_TESTS=OFF -DK418_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
# The program needs a graphical display; Qt's own message for a missing one
# names its platform plugins rather than the cause.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Keine grafische Anzeige (DISPLAY und WAYLAND_DISPLAY sind leer): build/bin/k418demo ist gebaut, wird aber nicht gestartet." >&2
  exit 1
fi
exec build/bin/k418demo
