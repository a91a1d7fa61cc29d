#!/usr/bin/env bash
# Installs every Debian package certledger builds, tests or runs with; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libicu-dev nlohmann-json3-dev libzip-dev libdeflate-dev zlib1g-dev libpugixml-dev libssl-dev ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-openpyxl
  passwd util-linux
  qt6-base-dev qt6-webengine-dev xvfb xdotool fonts-wqy-microhei
  desktop-file-utils file dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
