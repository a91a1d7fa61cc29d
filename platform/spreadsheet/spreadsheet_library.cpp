#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {
namespace {

constexpr GUID LIBID_Spreadsheet = {0x752A7037, 0x8112, 0x42FC, {0x96, 0x5E, 0x81, 0x1D, 0xC8, 0x2F, 0x1C, 0xBA}};

enum : DISPID {
    DISPID_NAME = 1,
    DISPID_VISIBLE,
    DISPID_WORKBOOKS,
    DISPID_ACTIVEWORKBOOK,
    DISPID_ACTIVESHEET,
    DISPID_CELLS,
    DISPID_RANGE,
    DISPID_QUIT,
    DISPID_APPLICATION,
    DISPID_COUNT,
    DISPID_ITEM,
    DISPID_OPEN,
    DISPID_ADD,
    DISPID_CLOSE,
    DISPID_FULLNAME,
    DISPID_PATH,
    DISPID_SAVE,
    DISPID_SAVEAS,
    DISPID_WORKSHEETS,
    DISPID_SHEETS,
    DISPID_SAVED,
    DISPID_INDEX,
    DISPID_TEXT,
    DISPID_ROW,
    DISPID_COLUMN,
    DISPID_MATCHINGROW,
};

std::vector<DispatchParameter> CellParameters()
{
    return {Param(u"RowIndex", VT_I4), Param(u"ColumnIndex", VT_I4)};
}

// A cell assigned a value: its row, its column, then the value.
std::vector<DispatchParameter> CellAssignmentParameters()
{
    auto parameters = CellParameters();
    parameters.push_back(Param(u"RHS", VT_VARIANT));
    return parameters;
}

std::vector<DispatchParameter> MatchingRowParameters()
{
    return {Param(u"ColumnIndex", VT_I4), Param(u"Text", VT_BSTR), Param(u"FirstRow", VT_I4), Param(u"LastRow", VT_I4)};
}

}  // namespace

TypeLibrary& SpreadsheetLibrary()
{
    static TypeLibrary library(
        u"Spreadsheet", LIBID_Spreadsheet,
        {
            DispatchMembers<ApplicationObject>()
                .Get(u"Name", DISPID_NAME, {}, VT_BSTR, &ApplicationObject::GetName)
                .Get(u"Visible", DISPID_VISIBLE, {}, VT_BOOL, &ApplicationObject::GetVisible)
                .Put(u"Visible", DISPID_VISIBLE, {Param(u"RHS", VT_BOOL)}, &ApplicationObject::PutVisible)
                .Get(u"Workbooks", DISPID_WORKBOOKS, {}, VT_DISPATCH, &ApplicationObject::GetWorkbooks)
                .Get(u"ActiveWorkbook", DISPID_ACTIVEWORKBOOK, {}, VT_DISPATCH, &ApplicationObject::GetActiveWorkbook)
                .Get(u"ActiveSheet", DISPID_ACTIVESHEET, {}, VT_DISPATCH, &ApplicationObject::GetActiveSheet)
                .Get(u"Cells", DISPID_CELLS, CellParameters(), VT_DISPATCH, &ApplicationObject::GetCells)
                .Put(u"Cells", DISPID_CELLS, CellAssignmentParameters(), &ApplicationObject::PutCells)
                .Get(u"Range", DISPID_RANGE, {Param(u"Cell1", VT_BSTR)}, VT_DISPATCH, &ApplicationObject::GetRange)
                .Put(u"Range", DISPID_RANGE, {Param(u"Cell1", VT_BSTR), Param(u"RHS", VT_VARIANT)},
                     &ApplicationObject::PutRange)
                .Method(u"MatchingRow", DISPID_MATCHINGROW, MatchingRowParameters(), VT_I4,
                        &ApplicationObject::MatchingRow)
                .Method(u"Quit", DISPID_QUIT, {}, VT_VOID, &ApplicationObject::Quit)
                .Get(u"Application", DISPID_APPLICATION, {}, VT_DISPATCH, &ApplicationObject::GetApplication)
                .Interface(u"Application", IID_SpreadsheetApplicationInterface),
            DispatchMembers<WorkbooksObject>()
                .Get(u"Count", DISPID_COUNT, {}, VT_I4, &WorkbooksObject::GetCount)
                .Get(u"Item", DISPID_ITEM, {Param(u"Index", VT_VARIANT)}, VT_DISPATCH, &WorkbooksObject::GetItem)
                .Method(u"Open", DISPID_OPEN, {Param(u"Filename", VT_BSTR)}, VT_DISPATCH, &WorkbooksObject::Open)
                .Method(u"Add", DISPID_ADD, {}, VT_DISPATCH, &WorkbooksObject::Add)
                .Method(u"Close", DISPID_CLOSE, {}, VT_VOID, &WorkbooksObject::Close)
                .Get(u"_NewEnum", DISPID_NEWENUM, {}, VT_UNKNOWN, &WorkbooksObject::NewEnum)
                .Interface(u"Workbooks", IID_SpreadsheetWorkbooks),
            DispatchMembers<WorkbookObject>()
                .Get(u"Name", DISPID_NAME, {}, VT_BSTR, &WorkbookObject::GetName)
                .Get(u"FullName", DISPID_FULLNAME, {}, VT_BSTR, &WorkbookObject::GetFullName)
                .Get(u"Path", DISPID_PATH, {}, VT_BSTR, &WorkbookObject::GetPath)
                .Method(u"Save", DISPID_SAVE, {}, VT_VOID, &WorkbookObject::Save)
                .Method(u"SaveAs", DISPID_SAVEAS, {Param(u"Filename", VT_BSTR)}, VT_VOID, &WorkbookObject::SaveAs)
                .Method(u"Close", DISPID_CLOSE, {OptionalParam(u"SaveChanges", VT_BOOL)}, VT_VOID,
                        &WorkbookObject::Close)
                .Get(u"Worksheets", DISPID_WORKSHEETS, {}, VT_DISPATCH, &WorkbookObject::GetWorksheets)
                .Get(u"Sheets", DISPID_SHEETS, {}, VT_DISPATCH, &WorkbookObject::GetWorksheets)
                .Get(u"ActiveSheet", DISPID_ACTIVESHEET, {}, VT_DISPATCH, &WorkbookObject::GetActiveSheet)
                .Get(u"Saved", DISPID_SAVED, {}, VT_BOOL, &WorkbookObject::GetSaved)
                .Interface(u"Workbook", IID_SpreadsheetWorkbook),
            DispatchMembers<WorksheetsObject>()
                .Get(u"Count", DISPID_COUNT, {}, VT_I4, &WorksheetsObject::GetCount)
                .Get(u"Item", DISPID_ITEM, {Param(u"Index", VT_VARIANT)}, VT_DISPATCH, &WorksheetsObject::GetItem)
                .Get(u"_NewEnum", DISPID_NEWENUM, {}, VT_UNKNOWN, &WorksheetsObject::NewEnum)
                .Interface(u"Worksheets", IID_SpreadsheetWorksheets),
            DispatchMembers<WorksheetObject>()
                .Get(u"Name", DISPID_NAME, {}, VT_BSTR, &WorksheetObject::GetName)
                .Get(u"Index", DISPID_INDEX, {}, VT_I4, &WorksheetObject::GetIndex)
                .Get(u"Cells", DISPID_CELLS, CellParameters(), VT_DISPATCH, &WorksheetObject::GetCells)
                .Put(u"Cells", DISPID_CELLS, CellAssignmentParameters(), &WorksheetObject::PutCells)
                .Get(u"Range", DISPID_RANGE, {Param(u"Cell1", VT_BSTR)}, VT_DISPATCH, &WorksheetObject::GetRange)
                .Put(u"Range", DISPID_RANGE, {Param(u"Cell1", VT_BSTR), Param(u"RHS", VT_VARIANT)},
                     &WorksheetObject::PutRange)
                .Method(u"MatchingRow", DISPID_MATCHINGROW, MatchingRowParameters(), VT_I4,
                        &WorksheetObject::MatchingRow)
                .Interface(u"Worksheet", IID_SpreadsheetWorksheet),
            DispatchMembers<RangeObject>()
                .Get(u"Value", DISPID_VALUE, {}, VT_VARIANT, &RangeObject::GetValue)
                .Put(u"Value", DISPID_VALUE, {Param(u"RHS", VT_VARIANT)}, &RangeObject::PutValue)
                .Get(u"Text", DISPID_TEXT, {}, VT_BSTR, &RangeObject::GetText)
                .Get(u"Row", DISPID_ROW, {}, VT_I4, &RangeObject::GetRow)
                .Get(u"Column", DISPID_COLUMN, {}, VT_I4, &RangeObject::GetColumn)
                .Interface(u"Range", IID_SpreadsheetRange),
            DispatchInterface{
                u"AppEvents",
                IID_SpreadsheetAppEvents,
                {
                    Event(u"NewWorkbook", DISPID_APPEVENT_NEW_WORKBOOK, {Param(u"Wb", VT_DISPATCH)}),
                    Event(u"WorkbookOpen", DISPID_APPEVENT_WORKBOOK_OPEN, {Param(u"Wb", VT_DISPATCH)}),
                    Event(u"WorkbookBeforeSave", DISPID_APPEVENT_WORKBOOK_BEFORE_SAVE,
                          {Param(u"Wb", VT_DISPATCH), Param(u"SaveAsUI", VT_BOOL), RefParam(u"Cancel", VT_BOOL)}),
                    Event(u"WorkbookBeforeClose", DISPID_APPEVENT_WORKBOOK_BEFORE_CLOSE,
                          {Param(u"Wb", VT_DISPATCH), RefParam(u"Cancel", VT_BOOL)}),
                    Event(u"SheetChange", DISPID_APPEVENT_SHEET_CHANGE,
                          {Param(u"Sh", VT_DISPATCH), Param(u"Target", VT_DISPATCH)}),
                },
            },
        });
    return library;
}

}  // namespace spreadsheet
