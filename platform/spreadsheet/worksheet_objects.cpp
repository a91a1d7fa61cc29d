#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {
namespace {

bool InSheet(std::int32_t row, std::int32_t column)
{
    return row >= 1 && row <= MAX_ROW && column >= 1 && column <= MAX_COLUMN;
}

// An A1-style address of one cell ("B7", "$B$7", letters in either case).
bool ParseCellAddress(TextView address, std::int32_t& row, std::int32_t& column)
{
    std::size_t at = 0;
    auto skipDollar = [&] {
        if (at < address.size() && address[at] == u'$') ++at;
    };
    skipDollar();
    std::int64_t columnNumber = 0;
    const std::size_t lettersStart = at;
    for (; at < address.size() && LowerUnit(address[at]) >= u'a' && LowerUnit(address[at]) <= u'z'; ++at)
        columnNumber = std::min<std::int64_t>(columnNumber * 26 + (LowerUnit(address[at]) - u'a' + 1), MAX_COLUMN + 1);
    if (at == lettersStart) return false;
    skipDollar();
    std::int64_t rowNumber = 0;
    const std::size_t digitsStart = at;
    for (; at < address.size() && address[at] >= u'0' && address[at] <= u'9'; ++at)
        rowNumber = std::min<std::int64_t>(rowNumber * 10 + (address[at] - u'0'), MAX_ROW + 1);
    if (at == digitsStart || at != address.size()) return false;
    row = static_cast<std::int32_t>(rowNumber);
    column = static_cast<std::int32_t>(columnNumber);
    return InSheet(row, column);
}

HRESULT CellAtPosition(MemberCall& call, std::int32_t& row, std::int32_t& column)
{
    row = call.Argument(0).lVal;
    column = call.Argument(1).lVal;
    return InSheet(row, column) ? S_OK : Fail(call, u"The cell lies outside the worksheet.");
}

HRESULT CellAtAddress(MemberCall& call, std::int32_t& row, std::int32_t& column)
{
    const BSTR address = call.Argument(0).bstrVal;
    if (ParseCellAddress(address != nullptr ? address : u"", row, column)) return S_OK;
    return Fail(call, u"The range must name one cell, such as \"B7\".");
}

// Where a member's arguments say the cell is: by row and column, or by an A1 address.
using CellLocator = HRESULT (*)(MemberCall& call, std::int32_t& row, std::int32_t& column);

HRESULT ReturnRange(MemberCall& call, const SheetRef& sheet, CellLocator locate)
{
    std::int32_t row = 0, column = 0;
    if (const HRESULT hr = sheet.CheckUsable(call); FAILED(hr)) return hr;
    if (const HRESULT hr = locate(call, row, column); FAILED(hr)) return hr;
    return ReturnObject(call, new RangeObject(sheet, row, column));
}

// Assigns argument `valueArgument` to the located cell.
HRESULT WriteLocated(MemberCall& call, const SheetRef& sheet, CellLocator locate, std::size_t valueArgument)
{
    std::int32_t row = 0, column = 0;
    if (const HRESULT hr = locate(call, row, column); FAILED(hr)) return hr;
    return sheet.Write(call, row, column, call.Argument(valueArgument));
}

}  // namespace

HRESULT GetCellsOf(MemberCall& call, const SheetRef& sheet)
{
    return ReturnRange(call, sheet, CellAtPosition);
}

HRESULT PutCellsOf(MemberCall& call, const SheetRef& sheet)
{
    return WriteLocated(call, sheet, CellAtPosition, 2);
}

HRESULT GetRangeOf(MemberCall& call, const SheetRef& sheet)
{
    return ReturnRange(call, sheet, CellAtAddress);
}

HRESULT PutRangeOf(MemberCall& call, const SheetRef& sheet)
{
    return WriteLocated(call, sheet, CellAtAddress, 1);
}

WorksheetObject::WorksheetObject(SheetRef sheet)
    : DispatchObject(SpreadsheetLibrary().TypeInfoOf(IID_SpreadsheetWorksheet)), sheet_(std::move(sheet))
{
}

HRESULT WorksheetObject::GetName(MemberCall& call)
{
    if (const HRESULT hr = sheet_.CheckUsable(call); FAILED(hr)) return hr;
    for (const WorksheetInfo& info : sheet_.workbook->file.Worksheets()) {
        if (info.index != sheet_.sheet) continue;
        call.Result().vt = VT_BSTR;
        call.Result().bstrVal = SysAllocStringLen(info.name.data(), static_cast<UINT>(info.name.size()));
        return S_OK;
    }
    return Fail(call, u"The worksheet no longer exists.");
}

HRESULT WorksheetObject::GetIndex(MemberCall& call)
{
    if (const HRESULT hr = sheet_.CheckUsable(call); FAILED(hr)) return hr;
    call.Result().vt = VT_I4;
    call.Result().lVal = static_cast<LONG>(sheet_.sheet);
    return S_OK;
}

HRESULT WorksheetObject::GetCells(MemberCall& call)
{
    return GetCellsOf(call, sheet_);
}

HRESULT WorksheetObject::PutCells(MemberCall& call)
{
    return PutCellsOf(call, sheet_);
}

HRESULT WorksheetObject::GetRange(MemberCall& call)
{
    return GetRangeOf(call, sheet_);
}

HRESULT WorksheetObject::PutRange(MemberCall& call)
{
    return PutRangeOf(call, sheet_);
}

RangeObject::RangeObject(SheetRef sheet, std::int32_t row, std::int32_t column)
    : DispatchObject(SpreadsheetLibrary().TypeInfoOf(IID_SpreadsheetRange)),
      sheet_(std::move(sheet)),
      row_(row),
      column_(column)
{
}

HRESULT RangeObject::GetValue(MemberCall& call)
{
    CellValue cell;
    if (const HRESULT hr = sheet_.Read(call, row_, column_, cell); FAILED(hr)) return hr;
    return CellToVariant(cell, call.Result());
}

HRESULT RangeObject::PutValue(MemberCall& call)
{
    return sheet_.Write(call, row_, column_, call.Argument(0));
}

HRESULT RangeObject::GetText(MemberCall& call)
{
    CellValue cell;
    if (const HRESULT hr = sheet_.Read(call, row_, column_, cell); FAILED(hr)) return hr;
    const Text text = CellText(cell);
    call.Result().vt = VT_BSTR;
    call.Result().bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

HRESULT RangeObject::GetRow(MemberCall& call)
{
    call.Result().vt = VT_I4;
    call.Result().lVal = row_;
    return S_OK;
}

HRESULT RangeObject::GetColumn(MemberCall& call)
{
    call.Result().vt = VT_I4;
    call.Result().lVal = column_;
    return S_OK;
}

}  // namespace spreadsheet
