#!/bin/sh
# How long the operator waits for the window: from the program's start until the X server maps a
# window titled "计量检定登记" (bench/window_map_timer), for certledger and, in turns with it, for
# bench/bare_qt_window — a bare Qt Widgets program with the same title, size and five controls —
# on one virtual display (Xvfb) of this script's own. Medians of the runs, and their ratio.
#
# Usage: bench/window-timing.sh <build dir> [runs, default 15]
set -eu

build=$(cd "${1:?usage: $0 <build dir> [runs]}" && pwd)
runs=${2:-15}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for program in certledger bare_qt_window window_map_timer; do
  [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program: build it (GUI and bench on)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed (apt-get install xvfb)" >&2; exit 1; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=:$(head -1 "$work/display" | tr -d "[:space:]")
export DISPLAY

title=计量检定登记
certledger="$build/bin/certledger --config $source_dir/resources/config.ini --template $source_dir/resources/s1.xlsx
  --ledger $work/ledger.xlsx --journal $work/journal.jsonl"
i=0
while [ "$i" -lt "$runs" ]; do
  # shellcheck disable=SC2086
  "$build/bin/window_map_timer" "$title" $certledger >>"$work/certledger.ms"
  "$build/bin/window_map_timer" "$title" "$build/bin/bare_qt_window" >>"$work/bare.ms"
  i=$((i + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -n "$1" | awk 'NR == 1 { first = $1 } { last = $1 } END { print first "–" last }'; }
mine=$(median "$work/certledger.ms")
bare=$(median "$work/bare.ms")
echo "window mapped, median of $runs (ms): certledger $mine ($(range "$work/certledger.ms")), bare Qt Widgets $bare ($(range "$work/bare.ms"))"
awk -v a="$mine" -v b="$bare" 'BEGIN { printf "ratio: %.2f\n", a / b }'
