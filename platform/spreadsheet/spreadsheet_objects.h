// The automation objects of the spreadsheet server, as its own files see them. Each object is a
// thin view: the state lives in a Session shared by the views of one application, so views hold
// no references to one another and a released application leaves no cycle behind.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/com.h"
#include "platform/spreadsheet/spreadsheet_server.h"
#include "platform/xlsx/workbook.h"

namespace spreadsheet {

// One workbook open in an application; `file` is closed once the workbook is.
struct OpenWorkbook {
    Workbook file;
    std::size_t activeSheet;
};

// The state of one application instance.
struct Session {
    bool visible = false;
    bool quit = false;
    std::vector<std::shared_ptr<OpenWorkbook>> workbooks;  // in the order they were opened
    std::shared_ptr<OpenWorkbook> active;                  // the active workbook, or none
    ConnectionPoints* events = nullptr;                    // the application's, while it lives

    // Closes one workbook without saving; the previously opened one becomes active.
    void Close(const std::shared_ptr<OpenWorkbook>& workbook);
    void CloseAll();
};
using SessionRef = std::shared_ptr<Session>;

constexpr IID IID_SpreadsheetApplicationInterface = {
    0xB79C75F0, 0xB4DA, 0x428F, {0x9D, 0x69, 0x77, 0x70, 0xA8, 0x9B, 0xFD, 0x31}};
constexpr IID IID_SpreadsheetWorkbooks = {0xFD07B2CB, 0x8DBF, 0x42AA, {0x9D, 0x35, 0x22, 0x74, 0xFD, 0x09, 0x6A, 0x32}};
constexpr IID IID_SpreadsheetWorkbook = {0x1A4B358B, 0xF106, 0x4A64, {0xA0, 0x40, 0xF3, 0x06, 0x83, 0x8A, 0x3D, 0xEE}};
constexpr IID IID_SpreadsheetWorksheets = {
    0x9C9365F9, 0x69EF, 0x4ACA, {0xAF, 0xD1, 0x12, 0x47, 0x97, 0x11, 0x63, 0x70}};
constexpr IID IID_SpreadsheetWorksheet = {0xD83B4F9B, 0x0BB1, 0x4928, {0x9C, 0x54, 0xCA, 0x15, 0x7C, 0x12, 0xED, 0x72}};
constexpr IID IID_SpreadsheetRange = {0xA9E07369, 0xA33D, 0x4F80, {0x8F, 0x27, 0x6E, 0x4E, 0x64, 0xBA, 0x40, 0x7D}};

TypeLibrary& SpreadsheetLibrary();

// A member call that fails with a description the caller can show.
HRESULT Fail(MemberCall& call, TextView description);
HRESULT FailWith(MemberCall& call, const WorkbookError& error);
// Fails a call made after Quit; S_OK while the application runs.
HRESULT CheckRunning(MemberCall& call, const Session& session);

// The result of a member that gives an object; `object` carries the reference handed over.
HRESULT ReturnObject(MemberCall& call, IDispatch* object);
// The result of a collection's _NewEnum: an enumerator over `items`, whose references it takes.
HRESULT ReturnEnumerator(MemberCall& call, const std::vector<IDispatch*>& items);

// Cell values as VARIANTs and back.
HRESULT CellToVariant(const CellValue& cell, VARIANT& value);
HRESULT VariantToCell(const VARIANT& value, CellValue& cell);
Text CellText(const CellValue& cell);

// One worksheet of one open workbook, as the sheet and range views reach it.
struct SheetRef {
    SessionRef session;
    std::shared_ptr<OpenWorkbook> workbook;
    std::size_t sheet;

    // A failed call unless the application runs and the workbook is still open.
    HRESULT CheckUsable(MemberCall& call) const;
    HRESULT Read(MemberCall& call, std::int32_t row, std::int32_t column, CellValue& cell) const;
    HRESULT Write(MemberCall& call, std::int32_t row, std::int32_t column, const VARIANT& value) const;
};

// The application's events (application_events.cpp). Each builds its arguments only when a sink
// listens, so a server nobody listens to pays nothing for them. The Before events say whether a
// sink cancelled.
void RaiseWorkbookEvent(const SessionRef& session, SpreadsheetAppEvent event,
                        const std::shared_ptr<OpenWorkbook>& workbook);
bool RaiseWorkbookBeforeSave(const SessionRef& session, const std::shared_ptr<OpenWorkbook>& workbook);
bool RaiseWorkbookBeforeClose(const SessionRef& session, const std::shared_ptr<OpenWorkbook>& workbook);
void RaiseSheetChange(const SheetRef& sheet, std::int32_t row, std::int32_t column);

// Cells(row, column) and Range(address) of a worksheet, read as a Range or assigned a value; the
// application's members of the same names reach its active worksheet through them.
HRESULT GetCellsOf(MemberCall& call, const SheetRef& sheet);
HRESULT PutCellsOf(MemberCall& call, const SheetRef& sheet);
HRESULT GetRangeOf(MemberCall& call, const SheetRef& sheet);
HRESULT PutRangeOf(MemberCall& call, const SheetRef& sheet);
// MatchingRow(ColumnIndex, Text, FirstRow, LastRow) of a worksheet (row_search.cpp).
HRESULT MatchingRowOf(MemberCall& call, const SheetRef& sheet);

class ApplicationObject final : public DispatchObject {
public:
    ApplicationObject();
    HRESULT GetVisible(MemberCall& call);
    HRESULT PutVisible(MemberCall& call);
    HRESULT GetWorkbooks(MemberCall& call);
    HRESULT GetActiveWorkbook(MemberCall& call);
    HRESULT GetActiveSheet(MemberCall& call);
    HRESULT GetCells(MemberCall& call);
    HRESULT PutCells(MemberCall& call);
    HRESULT GetRange(MemberCall& call);
    HRESULT PutRange(MemberCall& call);
    HRESULT MatchingRow(MemberCall& call);
    HRESULT Quit(MemberCall& call);
    HRESULT GetApplication(MemberCall& call);
    HRESULT GetName(MemberCall& call);

protected:
    IUnknown* FindInterface(REFIID iid) override;

private:
    ~ApplicationObject() override;
    // Runs `use` on the active worksheet; a failed call when no workbook is open.
    HRESULT OnActiveSheet(MemberCall& call, HRESULT (*use)(MemberCall&, const SheetRef&));

    SessionRef session_;
    ConnectionPoints events_;
};

class WorkbooksObject final : public DispatchObject {
public:
    explicit WorkbooksObject(SessionRef session);
    HRESULT GetCount(MemberCall& call);
    HRESULT GetItem(MemberCall& call);
    HRESULT Open(MemberCall& call);
    HRESULT Add(MemberCall& call);
    HRESULT Close(MemberCall& call);
    HRESULT NewEnum(MemberCall& call);

private:
    // Makes a workbook just opened or created the active one of the application and tells the
    // application's sinks with `event`.
    HRESULT Adopt(MemberCall& call, WorkbookResult<Workbook> opened, SpreadsheetAppEvent event);

    SessionRef session_;
};

class WorkbookObject final : public DispatchObject {
public:
    WorkbookObject(SessionRef session, std::shared_ptr<OpenWorkbook> workbook);
    HRESULT GetName(MemberCall& call);
    HRESULT GetFullName(MemberCall& call);
    HRESULT GetPath(MemberCall& call);
    HRESULT Save(MemberCall& call);
    HRESULT SaveAs(MemberCall& call);
    HRESULT Close(MemberCall& call);
    HRESULT GetWorksheets(MemberCall& call);
    HRESULT GetActiveSheet(MemberCall& call);
    HRESULT GetSaved(MemberCall& call);

private:
    // The open workbook, or a failed call when it has been closed.
    HRESULT CheckOpen(MemberCall& call);

    SessionRef session_;
    std::shared_ptr<OpenWorkbook> workbook_;
};

class WorksheetsObject final : public DispatchObject {
public:
    WorksheetsObject(SessionRef session, std::shared_ptr<OpenWorkbook> workbook);
    HRESULT GetCount(MemberCall& call);
    HRESULT GetItem(MemberCall& call);
    HRESULT NewEnum(MemberCall& call);

private:
    SessionRef session_;
    std::shared_ptr<OpenWorkbook> workbook_;
};

class WorksheetObject final : public DispatchObject {
public:
    explicit WorksheetObject(SheetRef sheet);
    HRESULT GetName(MemberCall& call);
    HRESULT GetIndex(MemberCall& call);
    HRESULT GetCells(MemberCall& call);
    HRESULT PutCells(MemberCall& call);
    HRESULT GetRange(MemberCall& call);
    HRESULT PutRange(MemberCall& call);
    HRESULT MatchingRow(MemberCall& call);

private:
    SheetRef sheet_;
};

class RangeObject final : public DispatchObject {
public:
    RangeObject(SheetRef sheet, std::int32_t row, std::int32_t column);
    HRESULT GetValue(MemberCall& call);
    HRESULT PutValue(MemberCall& call);
    HRESULT GetText(MemberCall& call);
    HRESULT GetRow(MemberCall& call);
    HRESULT GetColumn(MemberCall& call);

private:
    SheetRef sheet_;
    std::int32_t row_;
    std::int32_t column_;
};

}  // namespace spreadsheet
