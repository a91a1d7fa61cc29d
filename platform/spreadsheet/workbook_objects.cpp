#include <algorithm>
#include <filesystem>

#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {
namespace {

HRESULT ReturnText(MemberCall& call, TextView text)
{
    call.Result().vt = VT_BSTR;
    call.Result().bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return call.Result().bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The 1-based position an Item argument names: a number, or a name found by `nameAt`.
template <class NameAt>
std::size_t PositionNamed(const VARIANT& index, std::size_t count, NameAt nameAt)
{
    VARIANT converted;
    VariantInit(&converted);
    std::size_t position = 0;
    if (SUCCEEDED(VariantChangeType(&converted, &index, 0, VT_I4)) && converted.lVal >= 1 &&
        static_cast<std::size_t>(converted.lVal) <= count) {
        position = static_cast<std::size_t>(converted.lVal);
    } else if (SUCCEEDED(VariantChangeType(&converted, &index, 0, VT_BSTR))) {
        for (std::size_t i = 1; i <= count && position == 0; ++i)
            if (SameTextIgnoringCase(nameAt(i), converted.bstrVal != nullptr ? converted.bstrVal : u"")) position = i;
    }
    VariantClear(&converted);
    return position;
}

}  // namespace

WorkbooksObject::WorkbooksObject(SessionRef session)
    : DispatchObject(SpreadsheetLibrary().TypeInfoOf(IID_SpreadsheetWorkbooks)), session_(std::move(session))
{
}

HRESULT WorkbooksObject::GetCount(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    call.Result().vt = VT_I4;
    call.Result().lVal = static_cast<LONG>(session_->workbooks.size());
    return S_OK;
}

HRESULT WorkbooksObject::GetItem(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    const auto& workbooks = session_->workbooks;
    const std::size_t position =
        PositionNamed(call.Argument(0), workbooks.size(), [&](std::size_t i) { return workbooks[i - 1]->file.Name(); });
    if (position == 0) return Fail(call, u"There is no such workbook open.");
    return ReturnObject(call, new WorkbookObject(session_, workbooks[position - 1]));
}

HRESULT WorkbooksObject::Open(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    const BSTR name = call.Argument(0).bstrVal;
    std::error_code error;
    const auto path = std::filesystem::absolute(std::filesystem::path(Text(name != nullptr ? name : u"")), error);
    // A workbook that is open already is the one handed back, as it is the one holding the lock;
    // under whatever name it was opened, a link or the file's own path.
    for (const auto& open : session_->workbooks) {
        if (std::filesystem::path(open->file.FullName()) == path || open->file.HoldsFile(path)) {
            session_->active = open;
            return ReturnObject(call, new WorkbookObject(session_, open));
        }
    }
    return Adopt(call, Workbook::Open(path), DISPID_APPEVENT_WORKBOOK_OPEN);
}

HRESULT WorkbooksObject::Adopt(MemberCall& call, WorkbookResult<Workbook> opened, SpreadsheetAppEvent event)
{
    if (!opened.Ok()) return FailWith(call, opened.Error());
    const std::size_t activeSheet = opened.Value().ActiveWorksheet();
    auto workbook = std::make_shared<OpenWorkbook>(OpenWorkbook{std::move(opened.Value()), activeSheet});
    session_->workbooks.push_back(workbook);
    session_->active = workbook;
    RaiseWorkbookEvent(session_, event, workbook);
    return ReturnObject(call, new WorkbookObject(session_, workbook));
}

HRESULT WorkbooksObject::Add(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    return Adopt(call, Workbook::Create(), DISPID_APPEVENT_NEW_WORKBOOK);
}

HRESULT WorkbooksObject::Close(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    // A copy: sinks may open and close workbooks while they are asked about each one.
    const auto workbooks = session_->workbooks;
    for (const auto& workbook : workbooks) {
        if (!workbook->file.IsOpen() || RaiseWorkbookBeforeClose(session_, workbook)) continue;
        session_->Close(workbook);
    }
    return S_OK;
}

HRESULT WorkbooksObject::NewEnum(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    std::vector<IDispatch*> items;
    for (const auto& workbook : session_->workbooks) items.push_back(new WorkbookObject(session_, workbook));
    return ReturnEnumerator(call, items);
}

WorkbookObject::WorkbookObject(SessionRef session, std::shared_ptr<OpenWorkbook> workbook)
    : DispatchObject(SpreadsheetLibrary().TypeInfoOf(IID_SpreadsheetWorkbook)),
      session_(std::move(session)),
      workbook_(std::move(workbook))
{
}

HRESULT WorkbookObject::CheckOpen(MemberCall& call)
{
    return SheetRef{session_, workbook_, 0}.CheckUsable(call);
}

HRESULT WorkbookObject::GetName(MemberCall& call)
{
    const HRESULT hr = CheckOpen(call);
    return FAILED(hr) ? hr : ReturnText(call, workbook_->file.Name());
}

HRESULT WorkbookObject::GetFullName(MemberCall& call)
{
    const HRESULT hr = CheckOpen(call);
    return FAILED(hr) ? hr : ReturnText(call, workbook_->file.FullName());
}

HRESULT WorkbookObject::GetPath(MemberCall& call)
{
    const HRESULT hr = CheckOpen(call);
    return FAILED(hr) ? hr : ReturnText(call, workbook_->file.Folder());
}

HRESULT WorkbookObject::Save(MemberCall& call)
{
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;
    if (RaiseWorkbookBeforeSave(session_, workbook_)) return S_OK;
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;  // a sink may have closed it
    const WorkbookStatus saved = workbook_->file.Save();
    return saved.Ok() ? S_OK : FailWith(call, saved.Error());
}

HRESULT WorkbookObject::SaveAs(MemberCall& call)
{
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;
    if (RaiseWorkbookBeforeSave(session_, workbook_)) return S_OK;
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;  // a sink may have closed it
    const BSTR name = call.Argument(0).bstrVal;
    std::error_code error;
    const auto path = std::filesystem::absolute(std::filesystem::path(Text(name != nullptr ? name : u"")), error);
    const WorkbookStatus saved = workbook_->file.SaveAs(path);
    return saved.Ok() ? S_OK : FailWith(call, saved.Error());
}

HRESULT WorkbookObject::Close(MemberCall& call)
{
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;
    const bool saveChanges = !call.IsOmitted(0) && call.Argument(0).boolVal != VARIANT_FALSE;
    if (RaiseWorkbookBeforeClose(session_, workbook_)) return S_OK;
    // A sink may have closed the workbook itself: done, unless its changes were to be saved.
    if (!saveChanges && !workbook_->file.IsOpen()) return S_OK;
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;
    if (saveChanges && !workbook_->file.Saved()) {
        const WorkbookStatus saved = workbook_->file.Save();
        if (!saved.Ok()) return FailWith(call, saved.Error());  // the workbook stays open with its changes
    }
    session_->Close(workbook_);
    return S_OK;
}

HRESULT WorkbookObject::GetWorksheets(MemberCall& call)
{
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;
    return ReturnObject(call, new WorksheetsObject(session_, workbook_));
}

HRESULT WorkbookObject::GetActiveSheet(MemberCall& call)
{
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;
    return ReturnObject(call, new WorksheetObject({session_, workbook_, workbook_->activeSheet}));
}

HRESULT WorkbookObject::GetSaved(MemberCall& call)
{
    if (const HRESULT hr = CheckOpen(call); FAILED(hr)) return hr;
    call.Result().vt = VT_BOOL;
    call.Result().boolVal = workbook_->file.Saved() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

WorksheetsObject::WorksheetsObject(SessionRef session, std::shared_ptr<OpenWorkbook> workbook)
    : DispatchObject(SpreadsheetLibrary().TypeInfoOf(IID_SpreadsheetWorksheets)),
      session_(std::move(session)),
      workbook_(std::move(workbook))
{
}

HRESULT WorksheetsObject::GetCount(MemberCall& call)
{
    if (const HRESULT hr = SheetRef{session_, workbook_, 0}.CheckUsable(call); FAILED(hr)) return hr;
    call.Result().vt = VT_I4;
    call.Result().lVal = static_cast<LONG>(workbook_->file.Worksheets().size());
    return S_OK;
}

HRESULT WorksheetsObject::GetItem(MemberCall& call)
{
    if (const HRESULT hr = SheetRef{session_, workbook_, 0}.CheckUsable(call); FAILED(hr)) return hr;
    const auto sheets = workbook_->file.Worksheets();
    const std::size_t position =
        PositionNamed(call.Argument(0), sheets.size(), [&](std::size_t i) { return sheets[i - 1].name; });
    if (position == 0) return Fail(call, u"There is no such worksheet in the workbook.");
    return ReturnObject(call, new WorksheetObject({session_, workbook_, sheets[position - 1].index}));
}

HRESULT WorksheetsObject::NewEnum(MemberCall& call)
{
    if (const HRESULT hr = SheetRef{session_, workbook_, 0}.CheckUsable(call); FAILED(hr)) return hr;
    std::vector<IDispatch*> items;
    for (const WorksheetInfo& sheet : workbook_->file.Worksheets())
        items.push_back(new WorksheetObject({session_, workbook_, sheet.index}));
    return ReturnEnumerator(call, items);
}

}  // namespace spreadsheet
