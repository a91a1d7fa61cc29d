#!/usr/bin/env bash
# Installs what is missing, builds, starts the demo certificate site on loopback and shows what
# each demo link gives under the default config.ini. The demo site stops when this script ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target certledger-probe certledger-demo-site

bin=build/bin
site_output=$(mktemp)
"$bin/certledger-demo-site" --port "${CERTLEDGER_DEMO_PORT:-8047}" >"$site_output" &
site=$!
trap 'kill "$site" 2>/dev/null; wait "$site" 2>/dev/null; rm -f "$site_output"' EXIT

for _ in $(seq 50); do
  grep -q 'listening on port' "$site_output" && break
  sleep 0.1
done
cat "$site_output"
links=$(grep -o 'http://127\.0\.0\.[0-9]*:[0-9]*/[^ ]*' "$site_output" || true)
[ -n "$links" ] || { echo "the demo site did not start" >&2; exit 1; }

for link in $links; do
  echo
  echo "== certledger-probe $link"
  "$bin/certledger-probe" "$link" | sed -n '/^page:/q;p' || true
done
