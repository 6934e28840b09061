#!/usr/bin/env bash
# Benchmark of the program checker k418cnc (interpreter and simulation).
#
#   scripts/bench-cnc.sh
#
# Builds k418cnc and the program generator in build-bench-cnc (Release, no
# Qt), writes programs of 10,000, 100,000 and 1,000,000 blocks, and prints for
# each: wall time (best of K418_BENCH_RUNS runs, default 3), blocks per second
# and peak memory of k418cnc; the same for
# the standalone RS274/NGC interpreter `rs274` when it is installed (it is only
# run as a black box for timing, side by side); under callgrind, the
# instructions per block of k418cnc on the 100,000-block program; and the
# check engine's own benchmark bench_check (with and without the tool path).
set -euo pipefail
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and for awk
root=$(cd "$(dirname "$0")/.." && pwd)
build=${K418_BENCH_BUILD:-$root/build-bench-cnc}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DK418_WITH_GUI=OFF -DK418_BUILD_TESTS=OFF \
  -DK418_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target k418cnc k418cnc_gen bench_check -j2 >/dev/null
bin=$build/bin
data=$build/bench-cnc
mkdir -p "$data"

peer=$(command -v rs274 || true)
[ -n "$peer" ] || echo "rs274 not installed: the side-by-side measurement is skipped"

div() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.6f", a/b}'; }

# Runs "$@" with its output discarded; prints "seconds maxRSS-kB". The time
# is the best of $runs runs, taken by the shell itself around the program
# alone (a `date` or `time` process around it would add its own start-up of
# several milliseconds, a large part of a small program's time); the peak
# memory comes from one more run under /usr/bin/time.
runs=${K418_BENCH_RUNS:-3}
measure() {
  local t0 t1 best="" rss tf k
  for ((k = 0; k < runs; ++k)); do
    t0=$EPOCHREALTIME
    "$@" </dev/null >/dev/null 2>&1 || true
    t1=$EPOCHREALTIME
    best=$(awk -v a="$t0" -v b="$t1" -v m="$best" 'BEGIN{d=b-a; if (m == "" || d < m) print d; else print m}')
  done
  tf=$(mktemp)
  /usr/bin/time -o "$tf" -f '%M' "$@" </dev/null >/dev/null 2>&1 || true
  rss=$(tail -1 "$tf")
  rm -f "$tf"
  echo "$best $rss"
}

printf '%-9s %-8s %10s %14s %12s\n' blocks program seconds blocks/s maxRSS-kB
for n in 10000 100000 1000000; do
  f=$data/bench-$n.nc
  [ -s "$f" ] || "$bin/k418cnc_gen" "$n" "$f"
  "$bin/k418cnc" "$f" >"$data/summary-$n.txt" || { echo "k418cnc failed on $f:"; cat "$data/summary-$n.txt"; }
  read -r s rss < <(measure "$bin/k418cnc" "$f")
  printf '%-9s %-8s %10.3f %14.0f %12s\n' "$n" k418cnc "$s" "$(div "$n" "$s")" "$rss"
  if [ -n "$peer" ]; then
    # Batch mode (-g); its canonical motion calls go to /dev/null.
    read -r ps prss < <(measure "$peer" -g "$f" /dev/null)
    printf '%-9s %-8s %10.3f %14.0f %12s   k418cnc is %.1fx\n' "$n" rs274 "$ps" "$(div "$n" "$ps")" \
      "$prss" "$(div "$ps" "$s")"
  fi
  echo "          file $(($(stat -c %s "$f") / 1024)) kB"
done

if command -v valgrind >/dev/null; then
  f=$data/bench-100000.nc
  out=$data/callgrind.out
  valgrind --tool=callgrind --callgrind-out-file="$out" "$bin/k418cnc" "$f" >/dev/null 2>"$data/callgrind.log"
  ir=$(grep -E '^(summary|totals):' "$out" | head -1 | awk '{print $2}')
  printf 'callgrind: %s instructions for 100000 blocks = %.0f instructions per block\n' "$ir" \
    "$(div "$ir" 100000)"
  if command -v callgrind_annotate >/dev/null; then
    callgrind_annotate --inclusive=no "$out" 2>/dev/null | sed -n '/^Ir/,$p' | head -25
  fi
else
  echo "valgrind not installed: instructions per block skipped"
fi

"$bin/bench_check" --benchmark_counters_tabular=true
