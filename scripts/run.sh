#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts the demo certificate site on loopback
# (127.0.0.1, .2 and .3) and opens certledger's window with the demo config.ini and the ledger
# template beside the program. Type or paste a demo link into the scan box and press Enter, as a
# scanner would; the row goes into the ledger beside the program. Closing the window ends the demo
# and stops the demo site.
#
# Needs a display (DISPLAY or WAYLAND_DISPLAY). CERTLEDGER_HEADLESS_DEMO=1 runs the window on a
# virtual display instead (xvfb-run), where nobody can see it: a check that the demo starts.
set -euo pipefail
cd "$(dirname "$0")/.."

virtual_display=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ "${CERTLEDGER_HEADLESS_DEMO:-}" != 1 ]; then
    echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); certledger needs one for its window." >&2
    echo "run.sh: start it from a desktop session, or set CERTLEDGER_HEADLESS_DEMO=1 to run it on a" >&2
    echo "run.sh: virtual display (xvfb-run) that nobody sees." >&2
    exit 1
  fi
  echo "run.sh: no display; running the window on a virtual display (xvfb-run), invisible. Ctrl+C ends it."
  virtual_display=(xvfb-run -a -s "-screen 0 1024x768x24")
fi

bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target certledger certledger-demo-site certledger-resources

bin=build/bin
for file in config.ini s1.xlsx; do
  [ -f "$bin/$file" ] || { echo "run.sh: $bin/$file is missing after the build" >&2; exit 1; }
done

site_output=$(mktemp)
"$bin/certledger-demo-site" --port "${CERTLEDGER_DEMO_PORT:-8047}" >"$site_output" 2>&1 &
site=$!
trap 'kill "$site" 2>/dev/null; wait "$site" 2>/dev/null; rm -f "$site_output"' EXIT

for _ in $(seq 50); do
  grep -q 'listening on port' "$site_output" && break
  kill -0 "$site" 2>/dev/null || break
  sleep 0.1
done
links=$(grep -o 'http://127\.0\.0\.[0-9]*:[0-9]*/[^ ]*' "$site_output" || true)
if [ -z "$links" ]; then
  cat "$site_output" >&2
  echo "run.sh: the demo site did not start (another program on port ${CERTLEDGER_DEMO_PORT:-8047}?" \
    "set CERTLEDGER_DEMO_PORT)" >&2
  exit 1
fi

echo
echo "Demo links: paste one into the scan box (二维码扫描输入位置) and press Enter."
cat "$site_output"
echo
echo "The ledger: $bin/计量器具检定校准台账.xlsx (made from $bin/s1.xlsx at the first keystroke)."
echo "Close the window to end the demo."
"${virtual_display[@]}" "$bin/certledger"
