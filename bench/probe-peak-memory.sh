#!/bin/sh
# Peak memory of one certledger-probe run against a loopback server that sends a large body
# (1 GiB by default, in UTF-8 with CR LF line ends). The probe stops reading at its body cap, so
# this shows what a fetch, its decoding and page composition and the field extraction hold at
# most for the largest page it keeps. Prints the peak resident set size and the wall time, as
# /usr/bin/time reports them.
#
# Usage: bench/probe-peak-memory.sh <build dir> [body bytes] [charset] [text]
# A charset of "none" leaves it out of the Content-Type, so the page's own declaration is looked
# for first (the page has none: it is then read in the ANSI code page). A text of "ascii" sends
# rows of ASCII alone, whose page text takes two bytes for each byte of the body (the default,
# "cjk", takes two for three); run both.
set -eu

build=$(cd "${1:?usage: $0 <build dir> [body bytes]}" && pwd)
body_bytes=${2:-1073741824}
charset=${3:-utf-8}
text=${4:-cjk}
here=$(cd "$(dirname "$0")" && pwd)
probe=$build/bin/certledger-probe
[ -x "$probe" ] || { echo "no $probe: build the certledger-probe target" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

label=器具名称
[ "$text" = ascii ] && label="Instrument name"
printf '\357\273\277[127.0.0.1]\ntagcode=%s</td><td>####</td>\nwriteorder=0,1\n' "$label" >"$work/config.ini"
mkfifo "$work/port"
python3 "$here/large_body_server.py" "$body_bytes" "$charset" "$text" >"$work/port" &
server_pid=$!
read -r port <"$work/port"

/usr/bin/time -v -o "$work/time" "$probe" --config "$work/config.ini" --json "http://127.0.0.1:$port/cert" \
  >"$work/report.json"
wait "$server_pid" || true
server_pid=

python3 - "$work/report.json" <<'PY'
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
print(f"page characters:         {len(report['page'])}")
print(f"field 1:                 {report['fields'][1]!r}")
if "fetchError" in report:
    print(f"fetchError:              {report['fetchError']}")
PY
grep -E 'Maximum resident set size|Elapsed \(wall clock\)' "$work/time" | sed 's/^[[:space:]]*//'
