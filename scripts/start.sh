#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the
# simulated controller.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK418_BUILD_TESTS=OFF -DK418_BUILD_BENCH=OFF >/dev/null
cmake --build build --target k418demo -j"$(nproc)"
exec build/bin/k418demo
