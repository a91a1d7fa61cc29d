#!/bin/sh
# The cost of starting certledger for nothing but its version, beside autox's start (the smallest
# program of the build): whole-process wall time (hyperfine, in one run, turn about) and peak RSS
# (/usr/bin/time), median of the runs.
#
# Usage: bench/start-timing.sh <build dir> [runs, default 50]
set -eu

build=$(cd "${1:?usage: $0 <build dir> [runs]}" && pwd)
runs=${2:-50}
for program in certledger autox; do
  [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program: build it first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hyperfine --runs "$runs" --warmup 3 -N --export-json "$work/times.json" \
  -n "certledger --version" "'$build/bin/certledger' --version" \
  -n "autox --version" "'$build/bin/autox' --version"
/usr/bin/python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print("median, %s: %.1f ms" % (r["command"], r["median"] * 1000))' \
  "$work/times.json"
for program in certledger autox; do
  i=0
  while [ "$i" -lt 9 ]; do
    /usr/bin/time -f "%M" -o "$work/rss" "$build/bin/$program" --version >/dev/null
    tail -1 "$work/rss"
    i=$((i + 1))
  done | sort -n | sed -n 5p | { read -r kb; echo "peak RSS, $program --version: median $((kb / 1024)).$((kb % 1024 * 10 / 1024)) MB"; }
done
