// The system's English texts of common Win32 error numbers, given out as FormatMessageW does.
#pragma once

#include "platform/com/types.h"

using HLOCAL = void*;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// Only FORMAT_MESSAGE_FROM_SYSTEM is a source here; the texts hold no inserts and end in CR LF.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really an LPOLESTR* that receives a text to be
// released with LocalFree (at least `size` units); otherwise the text is copied into `buffer` of
// `size` units. Returns the length in units without the terminating zero, or 0 when the number
// has no text, the source is not supported or the buffer is too small. There is only the English
// text, whatever `languageId` asks for.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPOLESTR buffer, DWORD size,
                     void* arguments);

// Releases memory handed out by FormatMessageW; null on success, as the platform's does.
HLOCAL LocalFree(HLOCAL memory);
