#!/usr/bin/env bash
# Runs lupdate as the target k418_lupdate does, but on copies of the .ts
# files, and fails when an entry is left unfinished (a text without its
# English translation), naming the texts.
# Arguments: lupdate, the source folder, lupdate's options (one argument,
# separated by ';'), then each part as part:folder,folder,...
set -euo pipefail
lupdate=$1 src=$2 opts=$3
shift 3
IFS=';' read -r -a options <<<"$opts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bad=0
for entry in "$@"; do
  part=${entry%%:*}
  IFS=',' read -r -a dirs <<<"${entry#*:}"
  cp "$src/translations/k418_${part}_en.ts" "$scratch/"
  args=()
  for d in "${dirs[@]}"; do args+=("$src/$d"); done
  "$lupdate" "${options[@]}" "${args[@]}" -ts "$scratch/k418_${part}_en.ts" >/dev/null
  if grep -q 'type="unfinished"' "$scratch/k418_${part}_en.ts"; then
    echo "k418_${part}_en.ts: texts without English translation:"
    grep -B2 'type="unfinished"' "$scratch/k418_${part}_en.ts" | sed -n 's/.*<source>\(.*\)<\/source>.*/  \1/p'
    bad=1
  fi
done
exit $bad
