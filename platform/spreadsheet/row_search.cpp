// MatchingRow(column, text, firstRow, lastRow): the first row of the range whose cell in `column`
// shows `text`, or 0. It runs on the sheet's row index inside the server, so a caller looking for
// an earlier record among ten thousand rows pays one call instead of a command text per row.
#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {

HRESULT MatchingRowOf(MemberCall& call, const SheetRef& sheet)
{
    if (const HRESULT hr = sheet.CheckUsable(call); FAILED(hr)) return hr;
    const std::int32_t column = call.Argument(0).lVal;
    const BSTR wanted = call.Argument(1).bstrVal;
    const TextView text = wanted != nullptr ? TextView(wanted, SysStringLen(wanted)) : TextView();
    const std::int32_t firstRow = std::max<std::int32_t>(call.Argument(2).lVal, 1);
    const std::int32_t lastRow = std::min<std::int32_t>(call.Argument(3).lVal, MAX_ROW);
    if (column < 1 || column > MAX_COLUMN) return Fail(call, u"The cell lies outside the worksheet.");
    std::int32_t found = 0;
    for (std::int32_t row = firstRow; row <= lastRow && found == 0; ++row) {
        auto read = sheet.workbook->file.ReadCell(sheet.sheet, row, column);
        if (!read.Ok()) return FailWith(call, read.Error());
        if (read.Value().kind != CellKind::Empty && CellText(read.Value()) == text) found = row;
    }
    call.Result().vt = VT_I4;
    call.Result().lVal = found;
    return S_OK;
}

HRESULT ApplicationObject::MatchingRow(MemberCall& call)
{
    return OnActiveSheet(call, MatchingRowOf);
}

HRESULT WorksheetObject::MatchingRow(MemberCall& call)
{
    return MatchingRowOf(call, sheet_);
}

}  // namespace spreadsheet
