#include <array>

#include "platform/spreadsheet/spreadsheet_objects.h"

namespace spreadsheet {
namespace {

// The application's connection points when a sink listens to its events, else null.
ConnectionPoints* Listening(const Session& session)
{
    ConnectionPoints* events = session.events;
    return events != nullptr && events->HasSinks(IID_SpreadsheetAppEvents) ? events : nullptr;
}

// The arguments of one event, last first as DISPPARAMS holds them; the objects among them are
// released once the event is over.
template <std::size_t COUNT>
struct EventArguments {
    std::array<VARIANT, COUNT> values{};

    EventArguments() = default;
    EventArguments(const EventArguments&) = delete;
    EventArguments& operator=(const EventArguments&) = delete;
    ~EventArguments()
    {
        for (VARIANT& value : values) VariantClear(&value);
    }
};

void SetObject(VARIANT& argument, IDispatch* object)
{
    argument.vt = VT_DISPATCH;
    argument.pdispVal = object;
}

void SetBool(VARIANT& argument, bool value)
{
    argument.vt = VT_BOOL;
    argument.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetReference(VARIANT& argument, VARIANT_BOOL& variable)
{
    argument.vt = VT_BYREF | VT_BOOL;
    argument.pboolVal = &variable;
}

}  // namespace

void RaiseWorkbookEvent(const SessionRef& session, SpreadsheetAppEvent event,
                        const std::shared_ptr<OpenWorkbook>& workbook)
{
    ConnectionPoints* events = Listening(*session);
    if (events == nullptr) return;
    EventArguments<1> arguments;
    SetObject(arguments.values[0], new WorkbookObject(session, workbook));
    events->Raise(IID_SpreadsheetAppEvents, event, arguments.values);
}

bool RaiseWorkbookBeforeSave(const SessionRef& session, const std::shared_ptr<OpenWorkbook>& workbook)
{
    ConnectionPoints* events = Listening(*session);
    if (events == nullptr) return false;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EventArguments<3> arguments;  // (Wb, SaveAsUI, Cancel)
    SetReference(arguments.values[0], cancel);
    SetBool(arguments.values[1], false);  // the server never shows a dialog
    SetObject(arguments.values[2], new WorkbookObject(session, workbook));
    events->Raise(IID_SpreadsheetAppEvents, DISPID_APPEVENT_WORKBOOK_BEFORE_SAVE, arguments.values);
    return cancel != VARIANT_FALSE;
}

bool RaiseWorkbookBeforeClose(const SessionRef& session, const std::shared_ptr<OpenWorkbook>& workbook)
{
    ConnectionPoints* events = Listening(*session);
    if (events == nullptr) return false;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EventArguments<2> arguments;  // (Wb, Cancel)
    SetReference(arguments.values[0], cancel);
    SetObject(arguments.values[1], new WorkbookObject(session, workbook));
    events->Raise(IID_SpreadsheetAppEvents, DISPID_APPEVENT_WORKBOOK_BEFORE_CLOSE, arguments.values);
    return cancel != VARIANT_FALSE;
}

void RaiseSheetChange(const SheetRef& sheet, std::int32_t row, std::int32_t column)
{
    ConnectionPoints* events = Listening(*sheet.session);
    if (events == nullptr) return;
    EventArguments<2> arguments;  // (Sh, Target)
    SetObject(arguments.values[0], new RangeObject(sheet, row, column));
    SetObject(arguments.values[1], new WorksheetObject(sheet));
    events->Raise(IID_SpreadsheetAppEvents, DISPID_APPEVENT_SHEET_CHANGE, arguments.values);
}

}  // namespace spreadsheet
