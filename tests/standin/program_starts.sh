#!/usr/bin/env bash
# The program, beside the stand-in library alone, starts, opens its window
# (it asks the library's version for its caption) and keeps running until it
# is ended. Both are copied into a scratch folder, where the program looks for
# its library first and writes its settings and thread log.
#
#   program_starts.sh K418DEMO STAND_IN_LIBRARY
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/k418demo"
cp "$2" "$work/libk418.so"
export K418STANDIN_LOG=$work/calls.log
# Every import resolved at start, not at the first call.
LD_BIND_NOW=1 timeout 5 "$work/k418demo" >"$work/out" 2>&1
rc=$?
if [ $rc -ne 124 ]; then
  echo "FAILED: the program ended by itself (exit status $rc) instead of running:"
  cat "$work/out"
  exit 1
fi
if ! grep -q '^K418DLLVersion() = ' "$K418STANDIN_LOG" 2>/dev/null; then
  echo "FAILED: the program did not ask the stand-in for its version:"
  cat "$K418STANDIN_LOG" 2>/dev/null
  exit 1
fi
echo "the program ran beside the stand-in; its calls:"
sort "$K418STANDIN_LOG" | uniq -c
