#!/bin/sh
# Writes the expected outputs of the checker's golden tests anew with the
# k418cnc of a build, after a deliberate change of the checker, the
# interpreter or the simulation: tests/cnc/programs/*.expected (the whole
# trace) and tests/cnc/calls/*.expected (the interpreter's calls and the
# findings only; a change of the machine's timing alone leaves them as they
# are). Look at `git diff tests/cnc` before committing the result.
#
#   scripts/regen-golden.sh [BUILD_DIR]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
exe=$build/bin/k418cnc
if [ ! -x "$exe" ]; then
    echo "no checker at $exe: build the project first" >&2
    exit 2
fi
for program in "$root"/tests/cnc/programs/*.nc; do
    "$root/tests/cnc/golden.sh" --update "$exe" "$program"
done
for program in "$root"/tests/cnc/calls/*.nc; do
    "$root/tests/cnc/golden.sh" --update --calls "$exe" "$program"
done
