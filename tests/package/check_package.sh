#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch
# folder and uses it from there: the programs run and find the unpacked
# library, not the build's; lintian finds no error; the desktop entry and
# the systemd unit are valid.
#
#   check_package.sh BUILD_DIR SCRATCH_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
root=$scratch/root

failed=0
pass() { echo "ok   $*"; }
fail() {
  echo "FAIL $*"
  failed=1
}
need() { command -v "$1" >/dev/null || { echo "FAIL $1 is not installed (scripts/install-deps.sh)"; exit 1; }; }
need cpack
need dpkg-deb
need lintian
need desktop-file-validate
need readelf

# cmake --install into a prefix gives the same layout: the programs there
# load the library of the prefix.
if cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1; then
  lib=$(env -u LD_LIBRARY_PATH ldd "$scratch/prefix/bin/k418demo" | sed -n 's/^\s*libk418\.so => \(\S*\).*/\1/p')
  if [ -n "$lib" ] && [ "$(realpath "$lib")" = "$scratch/prefix/lib/libk418.so" ]; then
    pass "cmake --install: k418demo loads libk418.so from PREFIX/lib"
  else
    fail "cmake --install: k418demo resolves libk418.so to '$lib'"
  fi
  for f in share/k418/k418.ini share/k418/9042-NEU.NC share/k418/translations/k418_en.qm \
    share/man/man1/k418cnc.1.gz lib/systemd/system/k418simd.service; do
    [ -f "$scratch/prefix/$f" ] || fail "cmake --install: missing PREFIX/$f"
  done
else
  cat "$scratch/install.log"
  fail "cmake --install"
fi

# The package.
if ! (cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  echo "FAIL cpack"
  exit 1
fi
shopt -s nullglob
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL cpack made ${#debs[@]} packages"
  exit 1
fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "k418demo_${version}_${arch}.deb" ] && pass "package $(basename "$deb")" ||
  fail "package name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libqt6widgets6* ]] && pass "Depends from the linked libraries: $depends" ||
  fail "Depends lacks libc6 or libqt6widgets6: $depends"

# No maintainer script enables or starts the service.
dpkg-deb -e "$deb" "$scratch/control"
if grep -lE 'systemctl|deb-systemd' "$scratch"/control/* 2>/dev/null; then
  fail "a maintainer script enables or starts k418simd"
else
  pass "no maintainer script touches the service"
fi

dpkg-deb -x "$deb" "$root"
for f in usr/bin/k418demo usr/bin/k418cnc usr/bin/k418simd usr/bin/k418replay usr/lib/libk418.so usr/lib/libk418rec.so \
  usr/share/k418/k418.ini usr/share/k418/9042-NEU.NC usr/share/k418/beispiel.k418rec usr/share/k418/translations/k418_en.qm usr/share/applications/k418demo.desktop \
  usr/share/icons/hicolor/scalable/apps/k418demo.svg usr/share/man/man1/k418demo.1.gz \
  usr/share/man/man1/k418cnc.1.gz usr/share/man/man1/k418simd.1.gz usr/share/man/man1/k418replay.1.gz usr/share/doc/k418demo/copyright \
  usr/share/doc/k418demo/changelog.Debian.gz usr/lib/systemd/system/k418simd.service; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
pass "layout under /usr checked"

# The programs find the library through their run path, in the unpacked
# lib/ and nowhere in the build.
for p in k418demo k418cnc k418simd k418replay; do
  runpath=$(readelf -d "$root/usr/bin/$p" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = '$ORIGIN/../lib' ] || fail "$p has the run path '$runpath'"
done
if readelf -d "$root/usr/lib/libk418.so" | grep -qE 'RPATH|RUNPATH'; then
  fail "libk418.so has a run path"
fi
lib=$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/k418demo" | sed -n 's/^\s*libk418\.so => \(\S*\).*/\1/p')
if [ -n "$lib" ] && [ "$(realpath "$lib")" = "$root/usr/lib/libk418.so" ]; then
  pass "k418demo loads libk418.so from the unpacked usr/lib"
else
  fail "k418demo resolves libk418.so to '$lib'"
fi
for p in k418demo k418cnc k418simd; do
  # (the scratch folder may lie inside the build folder)
  if env -u LD_LIBRARY_PATH ldd "$root/usr/bin/$p" | grep -F "$build/" | grep -vF "$scratch/"; then
    fail "$p loads from the build folder"
  fi
  if env -u LD_LIBRARY_PATH ldd "$root/usr/bin/$p" | grep -q 'not found'; then
    fail "$p misses a library"
  fi
done

# The checker runs from the package, in German, on the example it ships.
export LANGUAGE=de LC_ALL=C.UTF-8
out=$("$root/usr/bin/k418cnc" --version)
[ "$out" = "k418cnc ${version%-*}" ] && pass "k418cnc --version: $out" || fail "k418cnc --version: $out"
"$root/usr/bin/k418cnc" "$root/usr/share/k418/9042-NEU.NC" >"$scratch/k418cnc.out" 2>&1
rc=$?
# The example is clean: exit 0, no error, no travel limit exceeded.
if [ $rc -eq 0 ] && grep -qx 'Fehler: 0' "$scratch/k418cnc.out" && grep -qx 'Grenzverletzungen: 0' "$scratch/k418cnc.out"; then
  pass "k418cnc on the example program: exit 0, no error"
else
  cat "$scratch/k418cnc.out"
  fail "k418cnc on the example program: exit $rc"
fi

# The replay runs from the package on the example recording it ships, and
# finds no divergence.
out=$("$root/usr/bin/k418replay" "$root/usr/share/k418/beispiel.k418rec" 2>&1)
rc=$?
if [ $rc -eq 0 ] && grep -q 'Abweichende Aufrufe: 0' <<<"$out"; then
  pass "k418replay on the example recording: exit 0, no divergence"
else
  echo "$out"
  fail "k418replay on the example recording: exit $rc"
fi

# The program starts offscreen from the package and is still running after
# a second; its settings and thread log stay in the scratch folder.
mkdir -p "$scratch/home/.config"
(cd "$scratch" && HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config QT_QPA_PLATFORM=offscreen \
  exec "$root/usr/bin/k418demo" >"$scratch/k418demo.out" 2>&1) &
demo=$!
sleep 1
if kill -0 "$demo" 2>/dev/null; then
  pass "k418demo runs offscreen after 1 s"
  kill -TERM "$demo"
  for _ in $(seq 50); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$demo" 2>/dev/null
  wait "$demo" 2>/dev/null
else
  wait "$demo"
  rc=$?
  cat "$scratch/k418demo.out"
  fail "k418demo ended within 1 s (exit $rc)"
fi

# A user who may not write in the program's folder: the program keeps its
# files in the user's configuration folder. Needs root to become that user,
# and a scratch folder the user can reach.
nobody_home=$scratch/nobody
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
  mkdir -p "$nobody_home" && chown 65534:65534 "$nobody_home" &&
  setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$root/usr/bin/k418demo" 2>/dev/null; then
  (cd "$nobody_home" && exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$nobody_home" \
    XDG_CONFIG_HOME="$nobody_home/.config" QT_QPA_PLATFORM=offscreen "$root/usr/bin/k418demo" \
    >"$scratch/k418demo-nobody.out" 2>&1) &
  demo=$!
  sleep 1
  if kill -0 "$demo" 2>/dev/null && [ -d "$nobody_home/.config/k418" ]; then
    pass "k418demo as another user runs and uses ~/.config/k418"
  else
    cat "$scratch/k418demo-nobody.out"
    fail "k418demo as another user: not running after 1 s or no ~/.config/k418"
  fi
  kill -TERM "$demo" 2>/dev/null
  wait "$demo" 2>/dev/null
else
  echo "skip k418demo as another user (needs root, setpriv and a reachable scratch folder)"
fi

# The desktop entry is valid and names the shipped icon.
desktop=$root/usr/share/applications/k418demo.desktop
desktop-file-validate "$desktop" && pass "desktop entry valid" || fail "desktop-file-validate"
icon=$(sed -n 's/^Icon=//p' "$desktop")
exec_=$(sed -n 's/^Exec=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] && pass "Icon=$icon is shipped" ||
  fail "Icon=$icon is not shipped"
[ -x "$root/usr/bin/${exec_%% *}" ] && pass "Exec=$exec_ is shipped" || fail "Exec=$exec_ is not shipped"

# The service unit, checked where systemd's tools are at hand (its program
# path points into the unpacked tree for that).
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$scratch/unit"
  sed "s#^ExecStart=/usr/bin/k418simd#ExecStart=$root/usr/bin/k418simd#" \
    "$root/usr/lib/systemd/system/k418simd.service" >"$scratch/unit/k418simd.service"
  verify=$(systemd-analyze verify --man=no "$scratch/unit/k418simd.service" 2>&1 | grep -F 'k418simd.service')
  if [ -z "$verify" ]; then
    pass "systemd-analyze verify k418simd.service"
  else
    echo "$verify"
    fail "systemd-analyze verify k418simd.service"
  fi
else
  echo "skip systemd-analyze is not installed"
fi

# lintian: no error (warnings are shown).
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.out" 2>&1
cat "$scratch/lintian.out"
if grep -q '^E:' "$scratch/lintian.out"; then
  fail "lintian reports errors"
else
  pass "lintian: no error"
fi

[ $failed -eq 0 ] && echo "package check passed" || echo "package check FAILED"
exit $failed
