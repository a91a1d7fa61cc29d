#include <memory>
#include <mutex>
#include <vector>

#include "automation/error_state.h"
#include "platform/com/oleauto.h"
#include "platform/com/thread_storage.h"

namespace {

struct AutomationErrorRecord {
    HRESULT code = S_OK;
    Text message;
    HRESULT exceptionCode = S_OK;
};

constexpr DWORD NO_SLOT = TLS_OUT_OF_INDEXES;  // also the value after teardown

// 0 before the first recording; NO_SLOT when no index could be had or after teardown.
DWORD errorSlot = 0;
// Every record made since the last teardown, so that teardown frees those of all threads.
std::vector<std::unique_ptr<AutomationErrorRecord>> errorRecordList;
// The automation work of this program runs on one thread; the lock keeps the shared list sound
// should another thread record too.
std::mutex errorStateLock;

bool SlotAllocated()
{
    return errorSlot != 0 && errorSlot != NO_SLOT;
}

AutomationErrorRecord* ThreadRecord()
{
    return SlotAllocated() ? static_cast<AutomationErrorRecord*>(TlsGetValue(errorSlot)) : nullptr;
}

}  // namespace

void SetAutomationError(HRESULT code, bool fromInvocation, TextView detail, HRESULT exceptionCode)
{
    const std::lock_guard guard(errorStateLock);
    if (!SlotAllocated()) errorSlot = TlsAlloc();
    if (errorSlot == NO_SLOT || code == ERROR_ALREADY_SET) return;
    // The description the invocation recorded for this very exception stays.
    if (code == DISP_E_EXCEPTION && !fromInvocation) return;

    AutomationErrorRecord* record = ThreadRecord();
    if (record == nullptr) {
        auto made = std::make_unique<AutomationErrorRecord>();
        if (!TlsSetValue(errorSlot, made.get())) return;
        record = errorRecordList.emplace_back(std::move(made)).get();
    }
    record->code = code;
    record->message = AutomationErrorMessage(code, detail);
    record->exceptionCode = code == DISP_E_EXCEPTION ? exceptionCode : S_OK;
}

HRESULT RecordResult(HRESULT code)
{
    SetAutomationError(code, false, u"");
    return code;
}

HRESULT RecordInvocationResult(HRESULT code)
{
    return code == ERROR_ALREADY_SET ? S_FALSE : RecordResult(code);
}

void RecordDispatchException(EXCEPINFO& exception)
{
    if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
    SysFreeString(exception.bstrSource);
    const BSTR description = exception.bstrDescription;
    SetAutomationError(DISP_E_EXCEPTION, true, description != nullptr ? TextView(description) : TextView(),
                       exception.scode);
    SysFreeString(description);
    SysFreeString(exception.bstrHelpFile);
}

HRESULT GetAutomationErrorCode()
{
    const std::lock_guard guard(errorStateLock);
    const AutomationErrorRecord* record = ThreadRecord();
    return record != nullptr ? record->code : S_OK;
}

HRESULT GetAutomationExceptionCode()
{
    const std::lock_guard guard(errorStateLock);
    const AutomationErrorRecord* record = ThreadRecord();
    return record != nullptr ? record->exceptionCode : S_OK;
}

Text GetAutomationErrorMessage()
{
    const std::lock_guard guard(errorStateLock);
    const AutomationErrorRecord* record = ThreadRecord();
    return record != nullptr ? record->message : Text();
}

void ReleaseErrorState()
{
    const std::lock_guard guard(errorStateLock);
    if (errorSlot == NO_SLOT) return;
    errorRecordList.clear();
    if (errorSlot != 0) TlsFree(errorSlot);
    errorSlot = NO_SLOT;
}
