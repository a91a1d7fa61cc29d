// Thread-local storage slots: an index allocated for the process names one pointer-sized value per
// thread. A fresh slot reads null on every thread. Indexes are never 0, so that callers may keep 0
// to mean "none yet".
#pragma once

#include "platform/com/types.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

// A new index, or TLS_OUT_OF_INDEXES when none is left.
DWORD TlsAlloc();
// The calling thread's value; null for an index that is not allocated.
void* TlsGetValue(DWORD index);
// FALSE for an index that is not allocated.
BOOL TlsSetValue(DWORD index, void* value);
// Releases the index; values still stored by threads are not freed. FALSE when not allocated.
BOOL TlsFree(DWORD index);
