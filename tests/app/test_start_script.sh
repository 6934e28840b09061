#!/usr/bin/env bash
# scripts/start.sh builds everything (not only the program) and, without a
# display, says so in one line instead of starting the program. Runs a copy
# of the scripts with stand-ins for dpkg-query and cmake, so nothing is
# installed or built.
#
#   test_start_script.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/stubs" "$work/repo/build/bin"
cp "$src/scripts/start.sh" "$src/scripts/install-deps.sh" "$work/repo/scripts/"
# Every package counts as installed; cmake only records its arguments; the
# program only records that it was started.
cat >"$work/stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
printf 'install ok installed'
STUB
cat >"$work/stubs/cmake" <<STUB
#!/usr/bin/env bash
echo "\$*" >>"$work/cmake.calls"
STUB
cat >"$work/repo/build/bin/k418demo" <<STUB
#!/usr/bin/env bash
touch "$work/started"
STUB
chmod +x "$work/stubs/"* "$work/repo/build/bin/k418demo"

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
  fi
}

# Without a display.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/stubs:$PATH" \
  bash "$work/repo/scripts/start.sh" >"$work/out" 2>"$work/err"
rc=$?
build_line=$(grep -- '--build' "$work/cmake.calls" || true)
check "start.sh builds every target, not only the program" \
  test -n "$build_line" -a -z "$(grep -- '--target' <<<"$build_line")"
check "start.sh fails without a display" test "$rc" -ne 0
check "the program is not started without a display" test ! -e "$work/started"
check "one line tells that there is no display" \
  test "$(wc -l <"$work/err")" -eq 1 -a -n "$(grep -E 'DISPLAY.*WAYLAND_DISPLAY' "$work/err")"

# With a display the program is started.
rm -f "$work/cmake.calls"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:0 PATH="$work/stubs:$PATH" \
  bash "$work/repo/scripts/start.sh" >"$work/out" 2>"$work/err"
rc=$?
check "start.sh starts the program with a display" test "$rc" -eq 0 -a -e "$work/started"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
