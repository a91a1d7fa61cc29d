// The spreadsheet server driven as any automation client drives it: an application made through
// its class factory, members called by name through IDispatch.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/com.h"

// A new application (COM initialised on the thread first; balanced by CoUninitialize); null when
// the server is not registered.
InterfaceRef<IDispatch> NewSpreadsheetApplication();

// Calls member `name` of `object` with `arguments`, first to last; they are cleared afterwards.
// A put passes its last argument as the assigned value.
HRESULT CallMember(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> arguments = {},
                   VARIANT* result = nullptr);
// What a property (or a method) gives: an object, or null; a value as text, or "" on failure.
InterfaceRef<IDispatch> MemberObject(IDispatch* object, const char16_t* name, std::vector<VARIANT> arguments = {});
Text MemberText(IDispatch* object, const char16_t* name, std::vector<VARIANT> arguments = {});
bool HasMember(IDispatch* object, const char16_t* name);

