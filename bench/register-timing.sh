#!/bin/sh
# One whole registration without the window, timed from the process start to the saved row:
# `certledger --register LINK` against the demo site's first page (plain HTTP with a
# Content-Length, rules from the repository's config.ini) into a copy of the 10,000-row ledger
# as spreadsheet programs save it (bench/make_ledger_fixtures.py), fresh for every run. Beside it,
# in the same hyperfine run, the bare append on the same ledger through autox
# (bench/autox-append-script.sh); then the peak RSS of one run of each.
#
# Usage: bench/register-timing.sh <build dir> [runs, default 20] [rows, default 10000]
set -eu

build=$(cd "${1:?usage: $0 <build dir> [runs] [rows]}" && pwd)
runs=${2:-20}
rows=${3:-10000}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for program in certledger certledger-demo-site autox; do
  [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program: build it first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

fixtures=$build/bench-fixtures
/usr/bin/python3 "$source_dir/bench/make_ledger_fixtures.py" "$fixtures" "$rows" >/dev/null
work=$(mktemp -d)
port=${CERTLEDGER_BENCH_PORT:-8059}
"$build/bin/certledger-demo-site" --port "$port" >"$work/site.log" 2>&1 &
site=$!
trap 'kill "$site" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  grep -q 'listening on port' "$work/site.log" && break
  sleep 0.1
done
link=$(grep -o "http://127\.0\.0\.1:$port/[^ ]*" "$work/site.log" | head -1)
[ -n "$link" ] || { cat "$work/site.log" >&2; exit 1; }

ledger=$work/ledger.xlsx
register="'$build/bin/certledger' --config '$source_dir/resources/config.ini' --template '$source_dir/resources/s1.xlsx' --ledger '$ledger' --journal '$work/journal.jsonl' --register '$link'"
cp "$fixtures/ledger-openpyxl-$rows.xlsx" "$ledger"
sh -c "$register" || { echo "the registration failed" >&2; exit 1; }
script=$work/append.txt
sh "$source_dir/bench/autox-append-script.sh" "$ledger" "$rows" >"$script"
append="'$build/bin/autox' Excel.Application <'$script'"
fresh="cp '$fixtures/ledger-openpyxl-$rows.xlsx' '$ledger'"
hyperfine --runs "$runs" --warmup 2 --prepare "$fresh" --export-json "$work/times.json" \
  -n "certledger --register" "$register >/dev/null" -n "autox append" "$append >/dev/null"
/usr/bin/python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print("median, %s: %.1f ms" % (r["command"], r["median"] * 1000))' \
  "$work/times.json"
for name in register append; do
  eval "command=\$$name"
  sh -c "$fresh"
  /usr/bin/time -f "%M" -o "$work/rss" sh -c "exec $command >/dev/null"
  echo "peak RSS, $name: $(($(tail -1 "$work/rss") / 1024)) MB"
done
