#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping what is present.
set -euo pipefail
pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libgmock-dev
      googletest libbenchmark-dev clang libclang-rt-14-dev xvfb xauth fonts-dejavu-core valgrind
      qt6-translations-l10n libssl-dev qt6-l10n-tools qt6-tools-dev help2man lintian desktop-file-utils
      dpkg-dev fakeroot file binutils gzip zlib1g-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
