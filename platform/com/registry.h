// The class registry of the automation runtime: per-thread initialisation and the process-wide
// table of in-process servers, each registered under a ProgID and a CLSID with its class factory.
#pragma once

#include <functional>

#include "platform/com/interfaces.h"

// Counted per thread: S_OK the first time, S_FALSE while the thread is already initialised; each
// successful call is balanced by one CoUninitialize. `reserved` must be null.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// OLE on top of COM, counted on its own; initialises COM for the thread as well.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
// Whether the calling thread holds a CoInitialize.
bool IsComInitialized();

// Registers an in-process server for the whole process; the registry holds one reference to the
// factory. A ProgID (compared without regard to case) or a CLSID registered before is replaced.
HRESULT RegisterInprocServer(LPCOLESTR progId, REFCLSID clsid, IClassFactory* factory);
// REGDB_E_CLASSNOTREG when the class is not registered.
HRESULT RevokeInprocServer(REFCLSID clsid);

// An unknown ProgID gives CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits in either case) is read whether or
// not the class is registered; any other text is looked up as a ProgID; null gives IID_NULL.
// Malformed text and unknown ProgIDs give CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// The registered ProgID in task memory (CoTaskMemFree), or REGDB_E_CLASSNOTREG.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// The factory of a registered class, asked for `iid`. CO_E_NOTINITIALIZED on a thread that has not
// called CoInitialize; REGDB_E_CLASSNOTREG for a class not registered or a context without
// CLSCTX_INPROC_SERVER. `serverInfo` is not used by in-process servers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);

// A class factory (reference count 1) whose CreateInstance calls `createInstance` with the IID
// asked for and the out pointer. Aggregation is refused with CLASS_E_NOAGGREGATION.
IClassFactory* NewClassFactory(std::function<HRESULT(REFIID iid, void** object)> createInstance);
