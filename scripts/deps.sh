#!/usr/bin/env bash
# Installs the Debian packages certledger needs; only what is missing.
#   deps.sh           everything it builds, tests or runs with
#   deps.sh package   only what building the Debian package needs (scripts/package.sh)
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config
  libicu-dev nlohmann-json3-dev libdeflate-dev zlib1g-dev libpugixml-dev libssl-dev
  qt6-base-dev qt6-webengine-dev
  dpkg-dev file help2man
)
tests=(
  clang libclang-rt-14-dev libzip-dev ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-openpyxl
  passwd util-linux
  xvfb xdotool fonts-wqy-microhei
  desktop-file-utils lintian
)
case ${1:-all} in
package) packages=("${build[@]}") ;;
all) packages=("${build[@]}" "${tests[@]}") ;;
*)
  echo "usage: $0 [package]" >&2
  exit 2
  ;;
esac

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
