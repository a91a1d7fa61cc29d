#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test, then runs the suites that need
# no display once more under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz
# harness for a few seconds from its seeds, so a seed that finds a fault again stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCERTLEDGER_WERROR=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCERTLEDGER_WERROR=ON -DCERTLEDGER_SANITIZE=ON \
  -DCERTLEDGER_BENCH=OFF -DCERTLEDGER_GUI=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE needs-display)

bash scripts/fuzz.sh 5
