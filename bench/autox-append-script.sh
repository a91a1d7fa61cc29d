#!/bin/sh
# Prints the autox script of one ledger append, as the program's own registration drives the
# server: hide, open LEDGER, read column 1 from row 5 down to the free row after ROWS data rows,
# write ten cells there, save, close, quit.
#
# Usage: bench/autox-append-script.sh LEDGER ROWS
set -eu
ledger=${1:?usage: $0 LEDGER ROWS}
rows=${2:?usage: $0 LEDGER ROWS}
free=$((rows + 5))
echo "put Visible = #false"
echo "call Workbooks\\Open('$ledger')"
row=5
while [ "$row" -le "$free" ]; do
  echo "string Cells($row,1)"
  row=$((row + 1))
done
echo "put Cells($free,1) = $((rows + 1))"
column=2
while [ "$column" -le 10 ]; do
  echo "put Cells($free,$column) = '证书 JJG-2024-$((column * 1111))'"
  column=$((column + 1))
done
echo "call ActiveWorkbook\\save()"
echo "call ActiveWorkbook\\Close(0)"
echo "call Application\\Quit()"
