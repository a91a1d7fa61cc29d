#!/usr/bin/python3
"""Makes ledgers as a spreadsheet program saves them, for the ledger benchmarks.

Usage: /usr/bin/python3 bench/make_ledger_fixtures.py OUTPUT_DIR [ROWS ...]   (default 1000 10000 100000)

Each ledger-openpyxl-<rows>.xlsx is the template resources/s1.xlsx (title, details and header in
rows 1 to 4) with <rows> data rows from row 5: ten text columns in the template's data style,
saved by openpyxl and then given the form spreadsheet programs save: the texts in a shared-string
table (this openpyxl writes inline strings), the parts in plain UTF-8 under a declaration. A
ledger that exists already is kept.
"""
import copy
import html
import os
import pathlib
import re
import sys
import zipfile
from xml.sax.saxutils import escape

from openpyxl import load_workbook

TEMPLATE = pathlib.Path(__file__).resolve().parent.parent / "resources" / "s1.xlsx"
FIRST_DATA_ROW = 5
DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELATIONSHIPS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
INLINE_CELL = re.compile(r'<c ([^>]*?)t="inlineStr"([^>]*)><is><t(?: xml:space="preserve")?>([^<]*)</t></is></c>')
COLUMNS = 10


def make(path, rows):
    book = load_workbook(TEMPLATE)
    sheet = book.active
    styles = [copy.copy(sheet.cell(FIRST_DATA_ROW, column)._style) for column in range(1, COLUMNS + 1)]
    for number in range(1, rows + 1):
        row = FIRST_DATA_ROW + number - 1
        texts = [str(number), "器具 %d" % (number % 97), "JJG-%04d" % (number % 1000), "SN%08d" % number,
                 "证书 JJG-2024-%06d" % number, "2024-%02d-%02d" % (number % 12 + 1, number % 28 + 1),
                 "2025-%02d-%02d" % (number % 12 + 1, number % 28 + 1), "计量所 %d" % (number % 7),
                 "合格", "批次 %d" % (number // 50)]
        for column, text in enumerate(texts, start=1):
            cell = sheet.cell(row, column, text)
            cell._style = copy.copy(styles[column - 1])
    partial = path.with_name(path.name + ".part")
    book.save(partial)
    share_strings(partial, path)
    os.remove(partial)


def share_strings(source, target):
    """Moves every inline string of the sheets into xl/sharedStrings.xml."""
    table, order = {}, []

    def shared(match):
        text = html.unescape(match.group(3))
        if text not in table:
            table[text] = len(order)
            order.append(text)
        return '<c %st="s"%s><v>%d</v></c>' % (match.group(1), match.group(2), table[text])

    with zipfile.ZipFile(source) as package:
        entries = [(info.filename, package.read(info.filename)) for info in package.infolist()]
    parts = []
    for name, data in entries:
        if name.startswith("xl/worksheets/") and name.endswith(".xml"):
            data = (DECLARATION + INLINE_CELL.sub(shared, data.decode("utf-8"))).encode("utf-8")
        elif name == "[Content_Types].xml":
            data = data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType='
                                b'"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                                b"</Types>")
        elif name == "xl/_rels/workbook.xml.rels":
            data = data.replace(b"</Relationships>", ('<Relationship Id="rIdStrings" Type="%s/sharedStrings" '
                                                      'Target="sharedStrings.xml"/></Relationships>'
                                                      % RELATIONSHIPS).encode())
        parts.append((name, data))
    items = "".join("<si><t%s>%s</t></si>" % (' xml:space="preserve"' if t != t.strip() else "", escape(t))
                    for t in order)
    strings = '%s<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (DECLARATION, MAIN, len(order),
                                                                          len(order), items)
    parts.append(("xl/sharedStrings.xml", strings.encode("utf-8")))
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts:
            package.writestr(name, data)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for rows in [int(r) for r in sys.argv[2:]] or [1000, 10000, 100000]:
        path = folder / ("ledger-openpyxl-%d.xlsx" % rows)
        if not path.exists():
            make(path, rows)
        print(path)


if __name__ == "__main__":
    main()
