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
    const std::int32_t lastRow = call.Argument(3).lVal;
    const auto found =
        sheet.workbook->file.FindRow(sheet.sheet, column, firstRow, lastRow, [text](const CellValue& cell) {
            return cell.kind == CellKind::Text ? cell.text == text
                                               : cell.kind != CellKind::Empty && CellText(cell) == text;
        });
    if (!found.Ok()) return FailWith(call, found.Error());
    call.Result().vt = VT_I4;
    call.Result().lVal = found.Value();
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
