#!/bin/sh
# One ledger append three ways on the same ledgers as spreadsheet programs save them (made by
# bench/make_ledger_fixtures.py: shared strings, styles, ten text columns, data from row 5):
#   autox      the whole append as a piped script through autox: create, open, read column 1
#              from row 5 down to the free row, write ten cells, save, close, quit (one process
#              per run; median of hyperfine runs, peak RSS from /usr/bin/time);
#   in process WriteLedgerRow with its check for a repeated certificate (ledger_append_bench,
#              Google Benchmark);
#   openpyxl   load, find the first empty cell in column 1 from row 5, write ten cells, save
#              (median of its runs).
# Each run starts from a fresh copy of the pristine ledger.
#
# Usage: bench/compare-openpyxl.sh <build dir> [runs per size, default 10] [rows ...]
set -eu

build=$(cd "${1:?usage: $0 <build dir> [runs] [rows ...]}" && pwd)
runs=${2:-10}
[ $# -ge 2 ] && shift 2 || shift $#
sizes=${*:-1000 10000 100000}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
autox=$build/bin/autox
bench=$build/bin/ledger_append_bench
for program in "$autox" "$bench"; do
  [ -x "$program" ] || { echo "no $program: build the autox and ledger_append_bench targets" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

fixtures=$build/bench-fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
/usr/bin/python3 "$source_dir/bench/make_ledger_fixtures.py" "$fixtures" $sizes >/dev/null

filter=$(echo $sizes | sed 's/ /|/g')
LEDGER_FIXTURE_DIR=$fixtures "$bench" --benchmark_filter="rows:($filter)/repeat_check:1\$" \
  --benchmark_out="$work/bench.json" --benchmark_out_format=json >&2

for rows in $sizes; do
  ledger=$work/ledger-$rows.xlsx
  script=$work/append-$rows.txt
  sh "$source_dir/bench/autox-append-script.sh" "$ledger" "$rows" >"$script"
  cp "$fixtures/ledger-openpyxl-$rows.xlsx" "$ledger"
  "$autox" Excel.Application <"$script" >"$work/answers-$rows.txt"
  grep -q '"verb":"call","hr":"0x00000000"' "$work/answers-$rows.txt" || { echo "autox failed" >&2; exit 1; }
  hyperfine --runs "$runs" --warmup 1 --style none --export-json "$work/autox-$rows.json" \
    --prepare "cp '$fixtures/ledger-openpyxl-$rows.xlsx' '$ledger'" \
    "'$autox' Excel.Application <'$script' >/dev/null" >&2
  cp "$fixtures/ledger-openpyxl-$rows.xlsx" "$ledger"
  /usr/bin/time -f %M -o "$work/rss-$rows.txt" "$autox" Excel.Application <"$script" >/dev/null
done

/usr/bin/python3 - "$work" "$fixtures" "$runs" $sizes <<'PY'
import json, os, shutil, statistics, sys, time
from openpyxl import load_workbook

work, fixtures, runs, sizes = sys.argv[1], sys.argv[2], int(sys.argv[3]), [int(s) for s in sys.argv[4:]]
FIRST_DATA_ROW = 5

def append_row(path):
    book = load_workbook(path)
    sheet = book.active
    row = FIRST_DATA_ROW
    while sheet.cell(row, 1).value not in (None, ""):
        row += 1
    sheet.cell(row, 1).value = row - FIRST_DATA_ROW + 1
    for column in range(2, 11):
        sheet.cell(row, column).value = "证书 JJG-2024-%d" % (column * 1111)
    book.save(path)

with open(os.path.join(work, "bench.json")) as f:
    in_process = {}
    for b in json.load(f)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred"):
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            in_process[int(b["name"].split("rows:")[1].split("/")[0])] = b["real_time"] * scale

print()
print("%8s %12s %12s %14s %12s %8s" % ("rows", "autox ms", "autox MB", "in-process ms", "openpyxl ms", "ratio"))
for rows in sizes:
    with open(os.path.join(work, "autox-%d.json" % rows)) as f:
        autox = json.load(f)["results"][0]["median"] * 1000
    with open(os.path.join(work, "rss-%d.txt" % rows)) as f:
        rss = int(f.read().split()[-1]) / 1024
    copy = os.path.join(work, "openpyxl-%d.xlsx" % rows)
    elapsed = []
    for _ in range(max(1, min(runs, 3 if rows > 10000 else runs))):
        shutil.copyfile(os.path.join(fixtures, "ledger-openpyxl-%d.xlsx" % rows), copy)
        started = time.perf_counter()
        append_row(copy)
        elapsed.append((time.perf_counter() - started) * 1000)
    theirs = statistics.median(elapsed)
    print("%8d %12.1f %12.1f %14.1f %12.1f %7.1fx" % (rows, autox, rss, in_process.get(rows, float("nan")),
                                                    theirs, theirs / autox))
PY
