#!/usr/bin/env bash
# Makes the example recording examples/beispiel.k418rec: the main window on
# the simulated library, its pages used for about a minute, recorded through
# libk418rec.so in front of the simulated library. Needs a build with tests
# (the maker is a test program): scripts/make-example-recording.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
out=$(pwd)/examples/beispiel.k418rec
cmake --build "$build" --target make_example_recording k418rec k418 k418replay -j"$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/k418rec.ini" <<INI
[Aufzeichnung]
Bibliothek=$bin/libk418.so
Datei=$work/beispiel.k418rec
INI
K418REC_CONFIG="$work/k418rec.ini" LD_PRELOAD="$bin/libk418rec.so" QT_QPA_PLATFORM=offscreen \
  "$bin/make_example_recording"
mv "$work/beispiel.k418rec" "$out"
ls -l "$out"
# It must replay without divergence on the simulated library.
"$bin/k418replay" "$out"
