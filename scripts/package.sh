#!/usr/bin/env bash
# Builds the Debian package: build-package/certledger_<version>_<arch>.deb, installing under /usr,
# with the package's dependencies worked out from the programs' libraries (dpkg-shlibdeps), the
# compiler and linker flags Debian hardens its own packages with (dpkg-buildflags), a manual page
# for each program and the documents. Only what building it needs is installed, no test tools.
# Install it with: apt-get install ./build-package/certledger_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh package
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCERTLEDGER_BENCH=OFF -DCERTLEDGER_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build-package -j "$(nproc)" \
  --target certledger certledger-probe autox certledger-demo-site certledger-installed-config certledger-documents
(cd build-package && cpack -G DEB)
ls build-package/certledger_*.deb
