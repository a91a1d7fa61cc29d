#include <algorithm>

#include "platform/com/spreadsheet_failures.h"
#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {

namespace {

constexpr TextView EXCEPTION_SOURCE = u"certledger spreadsheet";

HRESULT FailureCodeOf(const WorkbookError& error)
{
    switch (error.cause) {
        case WorkbookErrorCause::FolderNotWritable:
            return SPREADSHEET_E_FOLDER_NOT_WRITABLE;
        case WorkbookErrorCause::DiskFull:
            return SPREADSHEET_E_DISK_FULL;
        case WorkbookErrorCause::ChangedUnderneath:
            return SPREADSHEET_E_CHANGED_UNDERNEATH;
        case WorkbookErrorCause::Unspecified:
            break;
    }
    switch (error.kind) {
        case WorkbookErrorKind::NotFound:
            return SPREADSHEET_E_NOT_FOUND;
        case WorkbookErrorKind::ReadOnly:
            return SPREADSHEET_E_READ_ONLY;
        case WorkbookErrorKind::InUse:
            return SPREADSHEET_E_IN_USE;
        case WorkbookErrorKind::Unreadable:
            return SPREADSHEET_E_UNREADABLE;
        case WorkbookErrorKind::WriteFailed:
            return SPREADSHEET_E_NOT_SAVED;
        case WorkbookErrorKind::OutOfMemory:
            return SPREADSHEET_E_OUT_OF_MEMORY;
        case WorkbookErrorKind::OutOfRange:
        case WorkbookErrorKind::Closed:
            break;
    }
    return E_FAIL;
}

}  // namespace

void Session::Close(const std::shared_ptr<OpenWorkbook>& workbook)
{
    workbook->file.Close();
    std::erase(workbooks, workbook);
    if (active == workbook) active = workbooks.empty() ? nullptr : workbooks.back();
}

void Session::CloseAll()
{
    while (!workbooks.empty()) Close(workbooks.back());
}

HRESULT Fail(MemberCall& call, TextView description)
{
    return call.Raise(description, EXCEPTION_SOURCE);
}

HRESULT FailWith(MemberCall& call, const WorkbookError& error)
{
    return call.Raise(error.message, EXCEPTION_SOURCE, ExceptionFill::Immediate, FailureCodeOf(error));
}

HRESULT CheckRunning(MemberCall& call, const Session& session)
{
    return session.quit ? Fail(call, u"The spreadsheet application has quit; create a new one.") : S_OK;
}

HRESULT ReturnObject(MemberCall& call, IDispatch* object)
{
    call.Result().vt = VT_DISPATCH;
    call.Result().pdispVal = object;
    return S_OK;
}

HRESULT ReturnEnumerator(MemberCall& call, const std::vector<IDispatch*>& items)
{
    std::vector<VARIANT> values(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        values[i].vt = VT_DISPATCH;
        values[i].pdispVal = items[i];
    }
    IEnumVARIANT* enumerator = NewVariantEnumerator(values);
    for (VARIANT& value : values) VariantClear(&value);  // the enumerator holds references of its own
    if (enumerator == nullptr) return E_OUTOFMEMORY;
    call.Result().vt = VT_UNKNOWN;
    call.Result().punkVal = enumerator;
    return S_OK;
}

HRESULT SheetRef::CheckUsable(MemberCall& call) const
{
    if (const HRESULT hr = CheckRunning(call, *session); FAILED(hr)) return hr;
    return workbook->file.IsOpen() ? S_OK : Fail(call, u"The workbook has been closed.");
}

HRESULT SheetRef::Read(MemberCall& call, std::int32_t row, std::int32_t column, CellValue& cell) const
{
    if (const HRESULT hr = CheckUsable(call); FAILED(hr)) return hr;
    auto read = workbook->file.ReadCell(sheet, row, column);
    if (!read.Ok()) return FailWith(call, read.Error());
    cell = std::move(read.Value());
    return S_OK;
}

HRESULT SheetRef::Write(MemberCall& call, std::int32_t row, std::int32_t column, const VARIANT& value) const
{
    if (const HRESULT hr = CheckUsable(call); FAILED(hr)) return hr;
    CellValue cell;
    if (FAILED(VariantToCell(value, cell))) return Fail(call, u"A cell cannot hold a value of this type.");
    const WorkbookStatus written = workbook->file.WriteCell(sheet, row, column, cell);
    if (!written.Ok()) return FailWith(call, written.Error());
    RaiseSheetChange(*this, row, column);
    return S_OK;
}

}  // namespace spreadsheet
