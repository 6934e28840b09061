#!/bin/sh
# Golden-output check of the program checker: runs
#   k418cnc --trace NAME.nc
# in the program's folder (so that the trace names it as written) and
# compares the call trace, the summary and the exit status with NAME.expected.
#
#   golden.sh K418CNC PROGRAM.nc            compare; exit 1 with a diff on change
#   golden.sh --update K418CNC PROGRAM.nc   write PROGRAM's .expected anew
set -u
update=0
if [ "${1:-}" = "--update" ]; then
    update=1
    shift
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--update] K418CNC PROGRAM.nc" >&2
    exit 2
fi
exe=$1
dir=$(dirname "$2")
name=$(basename "$2" .nc)
expected="$dir/$name.expected"
actual=$(mktemp) || exit 2
trap 'rm -f "$actual"' EXIT

(
    cd "$dir" || exit 2
    # The output is the same in every locale: numbers always with a point.
    LC_ALL=C.UTF-8 "$exe" --trace "$name.nc"
    echo "Exit-Status: $?"
) >"$actual" 2>&1

if [ "$update" = 1 ]; then
    cp "$actual" "$expected"
    echo "written: $expected"
    exit 0
fi
if [ ! -f "$expected" ]; then
    echo "missing: $expected (scripts/regen-golden.sh writes it)" >&2
    exit 1
fi
diff -u "$expected" "$actual"
