// The spreadsheet automation server: the application behind the ProgID "Excel.Application",
// over real .xlsx workbooks.
//
// Contract: every CreateInstance starts an application of its own (Application, Workbooks,
// Workbook, Worksheets, Worksheet, Range with the members command texts use; names without regard
// to case). Cell values keep their kind: numbers stay numbers, texts stay texts exactly, an empty
// text empties a cell. Failures are dispatch exceptions with an English description. Quit closes
// every workbook without saving; any later call fails.
#pragma once

#include "platform/com/types.h"

inline constexpr const char16_t* SPREADSHEET_SERVER_PROGID = u"Excel.Application";
constexpr CLSID CLSID_SpreadsheetApplication = {
    0x808E4DBF, 0x839F, 0x45C0, {0x83, 0x5A, 0x44, 0x2A, 0xEA, 0x4B, 0xE3, 0x17}};

// Registers the server in the process's class registry; every program of certledger calls it
// once at start-up.
HRESULT RegisterSpreadsheetServer();
