// Strings, memory, identifiers and VARIANTs of the automation runtime.
//
// BSTR: UTF-16 units preceded by a 32-bit byte length and followed by a zero unit; a null BSTR
// is an empty string. VARIANT conversions behave as OLE Automation does under the en-US locale.
#pragma once

#include "platform/com/types.h"

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zero-filled
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* memory);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits; returns the units written
// including the terminating zero, or 0 when `capacity` is below 39.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);

void VariantInit(VARIANT* variant);
HRESULT VariantClear(VARIANT* variant);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source);
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type);
