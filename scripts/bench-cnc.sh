#!/usr/bin/env bash
# Benchmark of the program checker k418cnc (interpreter and simulation).
#
#   scripts/bench-cnc.sh
#
# Builds k418cnc and the program generator in build-bench-cnc (Release, no
# Qt), writes programs of 10,000, 100,000 and 1,000,000 blocks, and prints for
# each: wall time (median of K418_BENCH_RUNS runs, default 5), blocks per
# second and peak memory of k418cnc; the same for the standalone RS274/NGC
# interpreter `rs274` when it is installed (it is only run as a black box for
# timing, its runs taking turns with those of k418cnc so that both see the
# same load, and the ratio is that of the medians); under callgrind, the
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

# One timed run of "$@" with its output discarded; prints the seconds, taken
# by the shell itself around the program alone (a `date` or `time` process
# around it would add its own start-up of several milliseconds, a large part
# of a small program's time).
once() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1 || true
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.6f\n", b-a}'
}
# The median of the numbers on standard input.
median() { sort -g | awk '{v[NR]=$1} END{if (NR % 2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2]+v[NR/2+1])/2}'; }
# The peak memory (kB) of one more run under /usr/bin/time.
maxrss() {
  local tf rss
  tf=$(mktemp)
  /usr/bin/time -o "$tf" -f '%M' "$@" </dev/null >/dev/null 2>&1 || true
  rss=$(tail -1 "$tf")
  rm -f "$tf"
  echo "$rss"
}
runs=${K418_BENCH_RUNS:-5}

echo "median of $runs runs each; k418cnc and rs274 take turns"
printf '%-9s %-8s %10s %10s %10s %14s %12s\n' blocks program median min max blocks/s maxRSS-kB
for n in 10000 100000 1000000; do
  f=$data/bench-$n.nc
  [ -s "$f" ] || "$bin/k418cnc_gen" "$n" "$f"
  "$bin/k418cnc" "$f" >"$data/summary-$n.txt" || { echo "k418cnc failed on $f:"; cat "$data/summary-$n.txt"; }
  own=() other=()
  for ((k = 0; k < runs; ++k)); do
    own+=("$(once "$bin/k418cnc" "$f")")
    # Batch mode (-g); its canonical motion calls go to /dev/null.
    [ -z "$peer" ] || other+=("$(once "$peer" -g "$f" /dev/null)")
  done
  s=$(printf '%s\n' "${own[@]}" | median)
  lo=$(printf '%s\n' "${own[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${own[@]}" | sort -g | tail -1)
  printf '%-9s %-8s %10.3f %10.3f %10.3f %14.0f %12s\n' "$n" k418cnc "$s" "$lo" "$hi" "$(div "$n" "$s")" \
    "$(maxrss "$bin/k418cnc" "$f")"
  if [ -n "$peer" ]; then
    ps=$(printf '%s\n' "${other[@]}" | median)
    lo=$(printf '%s\n' "${other[@]}" | sort -g | head -1)
    hi=$(printf '%s\n' "${other[@]}" | sort -g | tail -1)
    printf '%-9s %-8s %10.3f %10.3f %10.3f %14.0f %12s   k418cnc is %.1fx\n' "$n" rs274 "$ps" "$lo" "$hi" \
      "$(div "$n" "$ps")" "$(maxrss "$peer" -g "$f" /dev/null)" "$(div "$ps" "$s")"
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
    # head ends the pipe early: the annotation's broken pipe is no failure.
    { callgrind_annotate --inclusive=no "$out" 2>/dev/null || true; } | sed -n '/^Ir/,$p' | head -25 || true
  fi
else
  echo "valgrind not installed: instructions per block skipped"
fi

"$bin/bench_check" --benchmark_counters_tabular=true
