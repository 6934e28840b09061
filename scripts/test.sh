#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build, a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the Qt-free tests
# (simulator, interpreter, thread base) under ThreadSanitizer. Every build
# also replays the fuzz corpora (tests fuzz_replay_<target>, label "fuzz");
# the sanitizer builds replay them under their checks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

run() {
  local dir=$1; shift
  echo "=== $dir: configure and build"
  cmake -S . -B "$dir" -DK418_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $dir: tests"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
  check_qt_free "$dir"
}

# The Qt-free test binaries must not load Qt, not even indirectly.
check_qt_free() {
  local list=$1/qt-free-tests.txt bin bad=0
  [ -f "$list" ] || return 0
  while read -r bin; do
    [ -n "$bin" ] || continue
    if ldd "$bin" | grep -q 'libQt'; then
      echo "Qt-free test binary loads Qt: $bin"
      bad=1
    fi
  done <"$list"
  [ $bad -eq 0 ] && echo "=== $1: $(grep -c . "$list") Qt-free test binaries load no Qt library"
  return $bad
}

run build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Leaks are errors; only the one-time allocations of Qt and the system
# libraries that it names are suppressed (scripts/lsan.supp).
# intercept_tls_get_addr=0: this compiler's runtime takes a thread-local
# block of a loaded library (the recorder's, in its tests) whose address
# happens to lie 16 bytes past a page boundary for an old C library's header
# and reads a made-up range from before it; the leak check at exit then
# scans that range and dies ("Tracer caught signal 11"). Without the
# interception such blocks are heap blocks like any other.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1 \
  run build-asan -DCMAKE_BUILD_TYPE=Debug "-DK418_SANITIZE=address;undefined"
TSAN_OPTIONS=halt_on_error=1 \
  run build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK418_SANITIZE=thread -DK418_WITH_GUI=OFF
