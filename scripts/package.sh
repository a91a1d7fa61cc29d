#!/usr/bin/env bash
# Builds the Debian package: build-package/certledger_<version>_<arch>.deb, installing under /usr,
# with the package's dependencies worked out from the programs' libraries (dpkg-shlibdeps).
# Install it with: apt-get install ./build-package/certledger_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCERTLEDGER_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build-package -j "$(nproc)" \
  --target certledger certledger-probe autox certledger-demo-site certledger-installed-config
(cd build-package && cpack -G DEB)
ls build-package/certledger_*.deb
