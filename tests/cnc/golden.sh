#!/bin/sh
# Golden-output check of the program checker: runs
#   k418cnc --trace NAME.nc
# in the program's folder (so that the trace names it as written) and
# compares the call trace, the summary and the exit status with NAME.expected.
#
#   golden.sh [--update] [--calls] K418CNC PROGRAM.nc
#
#   --update   write PROGRAM's .expected anew instead of comparing
#   --calls    only the interpreter's own calls (reference runs, moves, arcs,
#              presets and the axis letters, each with its arguments and
#              answer) and the findings: without the status polls, the
#              position reads and the run time, which follow the machine's
#              timing and not the program
set -u
update=0
calls=0
while [ $# -gt 0 ]; do
    case "$1" in
        --update) update=1 ;;
        --calls) calls=1 ;;
        *) break ;;
    esac
    shift
done
if [ $# -ne 2 ]; then
    echo "usage: $0 [--update] [--calls] K418CNC PROGRAM.nc" >&2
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
    # The output is the same in every locale: numbers always with a point;
    # the texts are German whatever language the caller's environment asks
    # for (LANGUAGE decides before LC_ALL).
    LANGUAGE=de LC_ALL=C.UTF-8 "$exe" --trace "$name.nc"
    echo "Exit-Status: $?"
) >"$actual" 2>&1

if [ "$calls" = 1 ]; then
    # Trace lines are "K418<name>(...) = <answer>"; every other line is the
    # summary.
    interpreter='^K418(GetAxLabels|DoIPLLin|DoIPLCW|DoIPLCCW|DoAxisRef|SetAchsReg)\('
    filtered=$(mktemp) || exit 2
    trap 'rm -f "$actual" "$filtered"' EXIT
    LC_ALL=C awk -v keep="$interpreter" \
        '/^K418[A-Za-z0-9_]*\(/ { if ($0 ~ keep) print; next } /^Laufzeit: / { next } { print }' \
        "$actual" >"$filtered" || exit 2
    mv "$filtered" "$actual"
fi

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
