#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs them one after the
# other, each for SECONDS in a single process.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default 60 s, every target
#   scripts/fuzz.sh --merge TARGET...         add to fuzz/corpus/TARGET the
#                                             fewest files of the grown corpus
#                                             that reach its further edges
#
# Targets: parse strconv numfmt inifile config wordstream library link_client
# link_server.
# Each run starts from fuzz/corpus/TARGET and the corpus grown by earlier
# runs, which stays in build-fuzz/corpus/TARGET, and uses the dictionary
# fuzz/dict/TARGET.dict where there is one. Findings (crash-, leak-,
# timeout-, oom- files) land in build-fuzz/findings/TARGET/, the output in
# build-fuzz/logs/TARGET.log. At the end a table shows per target the run
# time, executions, coverage (cov: edges, ft: features), corpus size and
# findings. The exit status is 1 when any target had a finding.
set -euo pipefail

# The whole script is one function, read before it runs, and the line that
# calls it also ends the script: editing the file during a long run cannot
# change the run.
main() {
  root=$(cd "$(dirname "$0")/.." && pwd)
  build=${K418_FUZZ_BUILD:-$root/build-fuzz}
  all=(parse strconv numfmt inifile config wordstream library link_client link_server)

  merge=0
  if [ "${1:-}" = "--merge" ]; then
    merge=1
    shift
    [ $# -gt 0 ] || { echo "--merge needs at least one target" >&2; exit 2; }
    secs=0
  else
    secs=${1:-60}
    [ $# -gt 0 ] && shift
  fi
  targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
  for t in "${targets[@]}"; do
    [[ " ${all[*]} " == *" $t "* ]] || { echo "unknown target '$t' (${all[*]})" >&2; exit 2; }
  done

  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DK418_BUILD_FUZZ=ON -DK418_WITH_GUI=OFF \
    -DK418_BUILD_TESTS=OFF -DK418_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

  # Inputs larger than this add nothing but time; the library's call
  # sequences and the configuration files need more room.
  max_len() {
    case $1 in
      library | config | inifile) echo 4096 ;;
      *) echo 1024 ;;
    esac
  }

  mkdir -p "$build/logs"
  if [ $merge = 1 ]; then
    for t in "${targets[@]}"; do
      before=$(find "$root/fuzz/corpus/$t" -type f | wc -l)
      # Greedy set cover over the edges alone (no hit counts): few files
      # that reach every edge the grown corpus reaches.
      "$build/bin/fuzz_$t" -set_cover_merge=1 -use_counters=0 -max_len="$(max_len "$t")" \
        "$root/fuzz/corpus/$t" "$build/corpus/$t" >"$build/logs/$t.merge.log" 2>&1
      after=$(find "$root/fuzz/corpus/$t" -type f | wc -l)
      echo "$t: fuzz/corpus/$t $before -> $after files"
      [ "$after" -le 200 ] || echo "$t: more than 200 files; keep the corpus small" >&2
    done
    return 0
  fi

  summary=()
  found=0
  for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    findings=$build/findings/$t
    log=$build/logs/$t.log
    mkdir -p "$corpus" "$findings"
    before=$(ls "$findings")
    echo "=== $t: ${secs} s"
    start=$(date +%s)
    rc=0
    dict=()
    [ -f "$root/fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
    "$build/bin/fuzz_$t" -max_total_time="$secs" -max_len="$(max_len "$t")" -timeout=10 "${dict[@]}" \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
    took=$(($(date +%s) - start))
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    size=$(find "$corpus" -type f | wc -l)
    fresh=$(comm -13 <(printf '%s\n' $before | sort) <(ls "$findings" | sort) | sed '/^$/d')
    new=$(printf '%s' "$fresh" | grep -c . || true)
    if [ $rc -ne 0 ] || [ "$new" -gt 0 ]; then
      found=1
      grep -E 'check failed|ERROR: |SUMMARY: |runtime error' "$log" | head -5 || true
      [ -z "$fresh" ] || printf '  finding: %s\n' $fresh
    fi
    summary+=("$(printf '%-11s %6ss %12s %7s %7s %7s %9s' "$t" "$took" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
      "$size" "$new (rc $rc)")")
  done

  echo
  printf '%-11s %7s %12s %7s %7s %7s %9s\n' target time executions cov ft corpus findings
  printf '%s\n' "${summary[@]}"
  echo "grown corpora: $build/corpus/<target>; findings: $build/findings/<target>; logs: $build/logs"
  return $found
}

main "$@"; exit
