#!/bin/sh
# Times one ledger append done with openpyxl (load, find the first empty cell in column 1 from
# row 5, write ten cells, save) on the very ledgers that ledger_append_bench appends to, and prints
# both figures and their ratio per ledger size.
#
# Usage: bench/compare-openpyxl.sh <build dir> [openpyxl runs per size, default 3]
set -eu

build=${1:?usage: $0 <build dir> [runs]}
runs=${2:-3}
bench=$build/bin/ledger_append_bench
[ -x "$bench" ] || { echo "no $bench: build the ledger_append_bench target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

LEDGER_BENCH_DIR=$work "$bench" --benchmark_out="$work/bench.json" --benchmark_out_format=json

/usr/bin/python3 - "$work" "$runs" <<'PY'
import json, os, shutil, sys, time
from openpyxl import load_workbook

work, runs = sys.argv[1], int(sys.argv[2])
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
    ours = {}
    for b in json.load(f)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred"):
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            ours[int(b["name"].split("rows:")[1])] = b["real_time"] * scale

print()
print("%8s %16s %16s %8s" % ("rows", "certledger ms", "openpyxl ms", "ratio"))
for rows in sorted(ours):
    pristine = os.path.join(work, "ledger-%d.xlsx" % rows)
    copy = os.path.join(work, "openpyxl-%d.xlsx" % rows)
    elapsed = []
    for _ in range(runs):
        shutil.copyfile(pristine, copy)
        started = time.perf_counter()
        append_row(copy)
        elapsed.append((time.perf_counter() - started) * 1000)
    theirs = sum(elapsed) / len(elapsed)
    print("%8d %16.2f %16.2f %7.1fx" % (rows, ours[rows], theirs, theirs / ours[rows]))
PY
