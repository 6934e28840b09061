#!/usr/bin/env bash
# Builds the CNC block parser's libFuzzer target with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer) in build-fuzz and runs it for SECONDS.
#
#   scripts/fuzz.sh [SECONDS]      default 60
#
# The growing corpus stays in build-fuzz/corpus/parse (seeded from
# fuzz/corpus/parse); crashes land in build-fuzz/fuzz-artifacts/.
set -euo pipefail
secs=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${K418_FUZZ_BUILD:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DK418_BUILD_FUZZ=ON -DK418_WITH_GUI=OFF \
  -DK418_BUILD_TESTS=OFF -DK418_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_cnc_parse -j2

mkdir -p "$build/corpus/parse" "$build/fuzz-artifacts"
cp -n "$root"/fuzz/corpus/parse/* "$build/corpus/parse/" 2>/dev/null || true
"$build/bin/fuzz_cnc_parse" -max_total_time="$secs" -max_len=1024 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-artifacts/" "$build/corpus/parse"
