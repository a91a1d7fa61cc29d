#!/usr/bin/python3
"""Writes s1.xlsx, the ledger template that a missing ledger is copied from.

Run by hand after a change (python3-openpyxl):  /usr/bin/python3 resources/make_template.py
The layout is what the ledger writer relies on: the active sheet holds the ledger, rows 1 to 4
are the template's own, data starts in row 5. Row 5 carries the data style in every column so
that rows written below it take the same borders and font.
"""
import datetime
import pathlib

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

TITLE = "计量器具检定校准台账"
HEADERS = ["序号", "器具名称", "型号规格", "出厂编号", "证书编号",
           "检定/校准日期", "有效期至", "检定/校准单位", "结论", "备注"]
WIDTHS = [7, 22, 18, 18, 24, 15, 15, 28, 10, 18]
DETAILS = [  # (row, label column, label, first and last column of the field to fill)
    (2, 1, "使用部门：", 2, 5), (2, 6, "负责人：", 7, 10),
    (3, 1, "联系电话：", 2, 5), (3, 6, "存放地点：", 7, 10),
]
FONT_NAME = "宋体"


def main():
    book = Workbook()
    sheet = book.active
    sheet.title = "台账"
    thin = Side(style="thin")
    grid = Border(left=thin, right=thin, top=thin, bottom=thin)
    centre = Alignment(horizontal="center", vertical="center", wrap_text=True)

    sheet.merge_cells(start_row=1, start_column=1, end_row=1, end_column=len(HEADERS))
    title = sheet.cell(row=1, column=1, value=TITLE)
    title.font = Font(name=FONT_NAME, size=18, bold=True)
    title.alignment = centre
    sheet.row_dimensions[1].height = 36

    for row, label_column, label, first, last in DETAILS:
        cell = sheet.cell(row=row, column=label_column, value=label)
        cell.font = Font(name=FONT_NAME, size=11, bold=True)
        cell.alignment = Alignment(horizontal="right", vertical="center")
        sheet.merge_cells(start_row=row, start_column=first, end_row=row, end_column=last)
        for column in range(first, last + 1):
            field = sheet.cell(row=row, column=column)
            field.font = Font(name=FONT_NAME, size=11)
            field.border = Border(bottom=thin)
        sheet.row_dimensions[row].height = 20

    for column, (header, width) in enumerate(zip(HEADERS, WIDTHS), start=1):
        cell = sheet.cell(row=4, column=column, value=header)
        cell.font = Font(name=FONT_NAME, size=11, bold=True)
        cell.border = grid
        cell.fill = PatternFill(fill_type="solid", start_color="FFD9E1F2", end_color="FFD9E1F2")
        cell.alignment = centre
        sheet.column_dimensions[cell.column_letter].width = width
        data = sheet.cell(row=5, column=column)
        data.font = Font(name=FONT_NAME, size=11)
        data.border = grid
        data.alignment = Alignment(vertical="center", wrap_text=True)
    sheet.row_dimensions[4].height = 24

    sheet.freeze_panes = "A5"
    sheet.print_title_rows = "4:4"
    sheet.page_setup.orientation = "landscape"
    sheet.page_setup.fitToWidth = 1
    sheet.sheet_properties.pageSetUpPr.fitToPage = True
    sheet.page_setup.fitToHeight = 0

    # Fixed dates, so that running the script again gives the same workbook.
    fixed = datetime.datetime(2024, 1, 1)
    book.properties.creator = "certledger"
    book.properties.created = fixed
    book.properties.modified = fixed
    book.save(pathlib.Path(__file__).resolve().parent / "s1.xlsx")


if __name__ == "__main__":
    main()
