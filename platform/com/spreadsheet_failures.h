// Why the spreadsheet server could not use a workbook, as the code its exception carries (the
// scode beside the English description), so that a client tells its own user why in that user's
// words. Interface-specific codes of the server's own; any other failure carries E_FAIL.
#pragma once

#include "platform/com/types.h"

inline constexpr HRESULT SPREADSHEET_E_NOT_FOUND = MakeHresult(0x80040A01);
inline constexpr HRESULT SPREADSHEET_E_READ_ONLY = MakeHresult(0x80040A02);
inline constexpr HRESULT SPREADSHEET_E_IN_USE = MakeHresult(0x80040A03);
inline constexpr HRESULT SPREADSHEET_E_UNREADABLE = MakeHresult(0x80040A04);
inline constexpr HRESULT SPREADSHEET_E_NOT_SAVED = MakeHresult(0x80040A05);
inline constexpr HRESULT SPREADSHEET_E_FOLDER_NOT_WRITABLE = MakeHresult(0x80040A06);
inline constexpr HRESULT SPREADSHEET_E_DISK_FULL = MakeHresult(0x80040A07);
inline constexpr HRESULT SPREADSHEET_E_CHANGED_UNDERNEATH = MakeHresult(0x80040A08);
inline constexpr HRESULT SPREADSHEET_E_OUT_OF_MEMORY = MakeHresult(0x80040A09);
