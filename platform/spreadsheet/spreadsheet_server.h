// The spreadsheet automation server: the application behind the ProgID "Excel.Application",
// over real .xlsx workbooks.
//
// Contract: every CreateInstance starts an application of its own (Application, Workbooks,
// Workbook, Worksheets, Worksheet, Range with the members command texts use; names without regard
// to case). Cell values keep their kind: numbers stay numbers, texts stay texts exactly, an empty
// text empties a cell. Failures are dispatch exceptions with an English description. Quit closes
// every workbook without saving, lets go of every event sink, and any later call fails.
// MatchingRow(column, text, firstRow, lastRow) of the application (its active sheet) and of a
// worksheet gives the first row in the bounds whose non-empty cell shows the text, or 0, in one
// pass over the sheet's rows.
//
// Workbooks and Worksheets answer DISPID_NEWENUM ("_NewEnum") with an IEnumVARIANT over their
// items in order. The application raises the events of its outgoing dispatch interface "AppEvents"
// through its IConnectionPointContainer; a sink may call back into the application from inside an
// event. A sink that sets Cancel in WorkbookBeforeSave or WorkbookBeforeClose stops the save (or
// the close) of that workbook, and the call that asked for it still succeeds.
#pragma once

#include "platform/com/spreadsheet_progid.h"
#include "platform/com/types.h"

constexpr CLSID CLSID_SpreadsheetApplication = {
    0x808E4DBF, 0x839F, 0x45C0, {0x83, 0x5A, 0x44, 0x2A, 0xEA, 0x4B, 0xE3, 0x17}};

// Registers the server in the process's class registry; every program of certledger calls it
// once at start-up.
HRESULT RegisterSpreadsheetServer();

// The application's outgoing dispatch interface "AppEvents".
constexpr IID IID_SpreadsheetAppEvents = {0xAFA4942F, 0x34A5, 0x4163, {0x90, 0xAA, 0x70, 0xB3, 0x5B, 0x9A, 0xC7, 0x5D}};

// The events of "AppEvents" (parameters as sinks receive them, first to last):
enum SpreadsheetAppEvent : DISPID {
    DISPID_APPEVENT_NEW_WORKBOOK = 1,       // NewWorkbook(Wb): Workbooks.Add made Wb
    DISPID_APPEVENT_WORKBOOK_OPEN,          // WorkbookOpen(Wb): Workbooks.Open opened Wb
    DISPID_APPEVENT_WORKBOOK_BEFORE_SAVE,   // WorkbookBeforeSave(Wb, SaveAsUI, Cancel by reference)
    DISPID_APPEVENT_WORKBOOK_BEFORE_CLOSE,  // WorkbookBeforeClose(Wb, Cancel by reference)
    DISPID_APPEVENT_SHEET_CHANGE,           // SheetChange(Sh, Target): a cell of Sh was assigned
};
