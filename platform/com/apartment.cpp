#include "platform/com/registry.h"

namespace {

thread_local ULONG comInitializations = 0;
thread_local ULONG oleInitializations = 0;

}  // namespace

HRESULT CoInitialize(void* reserved)
{
    if (reserved != nullptr) return E_INVALIDARG;
    return comInitializations++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (comInitializations > 0) --comInitializations;
}

HRESULT OleInitialize(void* reserved)
{
    const HRESULT hr = CoInitialize(reserved);
    if (FAILED(hr)) return hr;
    return oleInitializations++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize()
{
    if (oleInitializations == 0) return;
    --oleInitializations;
    CoUninitialize();
}

bool IsComInitialized()
{
    return comInitializations > 0;
}
