#include <array>

#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {
namespace {
constexpr std::array<IID, 1> OUTGOING_INTERFACES = {IID_SpreadsheetAppEvents};
}

ApplicationObject::ApplicationObject()
    : DispatchObject(SpreadsheetLibrary().TypeInfoOf(IID_SpreadsheetApplicationInterface)),
      session_(std::make_shared<Session>()),
      events_(static_cast<IDispatch&>(*this), OUTGOING_INTERFACES)
{
    session_->events = &events_;
}

ApplicationObject::~ApplicationObject()
{
    // Views that outlive the application raise nothing more.
    session_->events = nullptr;
    // The application ends with its last reference: nothing it held stays open or locked.
    session_->CloseAll();
    session_->quit = true;
}

IUnknown* ApplicationObject::FindInterface(REFIID iid)
{
    return iid == IID_IConnectionPointContainer ? &events_ : nullptr;
}

HRESULT ApplicationObject::OnActiveSheet(MemberCall& call, HRESULT (*use)(MemberCall&, const SheetRef&))
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    if (session_->active == nullptr) return Fail(call, u"No workbook is open.");
    return use(call, {session_, session_->active, session_->active->activeSheet});
}

HRESULT ApplicationObject::GetName(MemberCall& call)
{
    call.Result().vt = VT_BSTR;
    call.Result().bstrVal = SysAllocString(u"certledger spreadsheet");
    return S_OK;
}

HRESULT ApplicationObject::GetVisible(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    call.Result().vt = VT_BOOL;
    call.Result().boolVal = session_->visible ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ApplicationObject::PutVisible(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    // The server has no window of its own; the flag is kept for those who read it back.
    session_->visible = call.Argument(0).boolVal != VARIANT_FALSE;
    return S_OK;
}

HRESULT ApplicationObject::GetWorkbooks(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    return ReturnObject(call, new WorkbooksObject(session_));
}

HRESULT ApplicationObject::GetActiveWorkbook(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    return ReturnObject(call, session_->active ? new WorkbookObject(session_, session_->active) : nullptr);
}

HRESULT ApplicationObject::GetActiveSheet(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    if (session_->active == nullptr) return ReturnObject(call, nullptr);
    return ReturnObject(call, new WorksheetObject({session_, session_->active, session_->active->activeSheet}));
}

HRESULT ApplicationObject::GetCells(MemberCall& call)
{
    return OnActiveSheet(call, GetCellsOf);
}

HRESULT ApplicationObject::PutCells(MemberCall& call)
{
    return OnActiveSheet(call, PutCellsOf);
}

HRESULT ApplicationObject::GetRange(MemberCall& call)
{
    return OnActiveSheet(call, GetRangeOf);
}

HRESULT ApplicationObject::PutRange(MemberCall& call)
{
    return OnActiveSheet(call, PutRangeOf);
}

HRESULT ApplicationObject::Quit(MemberCall& call)
{
    if (const HRESULT hr = CheckRunning(call, *session_); FAILED(hr)) return hr;
    session_->CloseAll();  // what was not saved is discarded, as a quit without questions does
    session_->quit = true;
    events_.DisconnectAll();
    return S_OK;
}

HRESULT ApplicationObject::GetApplication(MemberCall& call)
{
    AddRef();
    return ReturnObject(call, this);
}

}  // namespace spreadsheet
