#include <array>

#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {
namespace {

// The error values of cells and the codes automation clients know them by.
struct CellError {
    TextView text;
    SCODE code;
};
constexpr std::array<CellError, 7> CELL_ERRORS = {{
    {u"#NULL!", MakeHresult(0x800A07D0)},
    {u"#DIV/0!", MakeHresult(0x800A07D7)},
    {u"#VALUE!", MakeHresult(0x800A07DF)},
    {u"#REF!", MakeHresult(0x800A07E7)},
    {u"#NAME?", MakeHresult(0x800A07ED)},
    {u"#NUM!", MakeHresult(0x800A07F4)},
    {u"#N/A", MakeHresult(0x800A07FA)},
}};

}  // namespace

HRESULT CellToVariant(const CellValue& cell, VARIANT& value)
{
    VariantInit(&value);
    switch (cell.kind) {
        case CellKind::Empty:
            return S_OK;
        case CellKind::Number:
            value.vt = VT_R8;
            value.dblVal = cell.number;
            return S_OK;
        case CellKind::Boolean:
            value.vt = VT_BOOL;
            value.boolVal = cell.boolean ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case CellKind::Error:
            value.vt = VT_ERROR;
            value.scode = CELL_ERRORS.back().code;
            for (const CellError& error : CELL_ERRORS)
                if (error.text == cell.text) value.scode = error.code;
            return S_OK;
        case CellKind::Text:
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocStringLen(cell.text.data(), static_cast<UINT>(cell.text.size()));
            return value.bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    return E_UNEXPECTED;
}

HRESULT VariantToCell(const VARIANT& value, CellValue& cell)
{
    VARIANT plain;
    VariantInit(&plain);
    HRESULT hr = VariantCopyInd(&plain, &value);
    if (FAILED(hr)) return hr;
    switch (plain.vt) {
        case VT_EMPTY:
        case VT_NULL:
            cell = EmptyCell();
            break;
        case VT_BSTR: {
            const TextView text(plain.bstrVal != nullptr ? plain.bstrVal : u"", SysStringLen(plain.bstrVal));
            cell = text.empty() ? EmptyCell() : TextCell(Text(text));  // an empty text empties the cell
            break;
        }
        case VT_BOOL:
            cell = BooleanCell(plain.boolVal != VARIANT_FALSE);
            break;
        case VT_ERROR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            hr = DISP_E_TYPEMISMATCH;
            break;
        default:  // every number, dates included, is stored as its value
            hr = VariantChangeType(&plain, &plain, 0, VT_R8);
            if (SUCCEEDED(hr)) cell = NumberCell(plain.dblVal);
    }
    VariantClear(&plain);
    return hr;
}

Text CellText(const CellValue& cell)
{
    switch (cell.kind) {
        case CellKind::Text:
        case CellKind::Error:
            return cell.text;
        case CellKind::Boolean:
            return cell.boolean ? u"TRUE" : u"FALSE";
        case CellKind::Number: {
            VARIANT number;
            VariantInit(&number);
            number.vt = VT_R8;
            number.dblVal = cell.number;
            if (FAILED(VariantChangeType(&number, &number, 0, VT_BSTR))) return {};
            Text text(number.bstrVal, SysStringLen(number.bstrVal));
            VariantClear(&number);
            return text;
        }
        case CellKind::Empty:
            break;
    }
    return {};
}

}  // namespace spreadsheet
