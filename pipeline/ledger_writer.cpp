#include "pipeline/ledger_writer.h"

#include <optional>

#include "automation/error_state.h"
#include "pipeline/column_sources.h"
#include "platform/com/spreadsheet_progid.h"

namespace {

// The time of day by a mask: %hh, %ii and %ss become two-digit hours, minutes and seconds.
Text FormatTime(TextView mask, const std::tm& localTime)
{
    auto twoDigits = [](int value) { return Text{char16_t(u'0' + value / 10 % 10), char16_t(u'0' + value % 10)}; };
    Text text = ReplaceAll(mask, u"%hh", twoDigits(localTime.tm_hour));
    text = ReplaceAll(text, u"%ii", twoDigits(localTime.tm_min));
    return ReplaceAll(text, u"%ss", twoDigits(localTime.tm_sec));
}

std::tm LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    return localTime;
}

void AddLogLine(const MainWindow& window, TextView line)
{
    ToolkitAddLine(window.toolkit, window.logBox, 0, line);
}

// The reason of the last automation failure on one line of the log.
Text LastFailureReason()
{
    Text reason = GetAutomationErrorMessage();
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
    return reason;
}

Text CellCommand(std::int32_t row, std::size_t column)
{
    return u"Cells(" + DecimalText(row) + u"," + DecimalText(static_cast<std::int64_t>(column)) + u")";
}

// Writes the row's cells; false at the first cell the server refused, the last error saying why.
bool WriteRow(AutomationObject* excelObject, std::int32_t row, TextView writeorder, const FieldTable& fields)
{
    for (const PlannedColumn& planned : PlanColumns(writeorder, fields)) {
        if (planned.untouched) continue;
        const Text cell = CellCommand(row, planned.column);
        const Text value = planned.source.kind == ColumnSourceKind::Sequence
                               ? DecimalText(row - FIRST_DATA_ROW + 1)
                               : u"'" + EscapeCommandText(planned.text) + u"'";
        if (AutomationWriteProperty(excelObject, cell + u" = " + value) != S_OK) return false;
    }
    return true;
}

}  // namespace

FreeRow FindFreeRow(AutomationObject* excelObject)
{
    for (std::int32_t row = FIRST_DATA_ROW;; ++row) {
        const Text cell = CellCommand(row, 1);
        Text text = AutomationReadString(excelObject, cell);
        // A value that is no text, such as an error value, reads as the text the sheet shows.
        if (GetAutomationErrorCode() != S_OK) text = AutomationReadString(excelObject, cell + u"\\Text");
        if (GetAutomationErrorCode() != S_OK) return {row, false};
        if (text.empty()) return {row, true};
    }
}

Text LogLineOf(const std::tm& localTime, const FieldTable& fields)
{
    return FormatTime(LOG_LINE_MASK, localTime) + Text(fields.ValueOf(1)) + u"--" + Text(fields.ValueOf(3));
}

Text FailureLogLineOf(const std::tm& localTime, TextView link, TextView reason)
{
    const TextView timePart = TextView(LOG_LINE_MASK).substr(0, TextView(LOG_LINE_MASK).find(u"--"));
    return FormatTime(timePart, localTime) + Text(FAILURE_LOG_WORDS) + Text(link) + u"--" + Text(reason);
}

void AppendLogLine(const MainWindow& window, const FieldTable& fields)
{
    AddLogLine(window, LogLineOf(LocalTimeNow(), fields));
}

Text EscapeCommandText(TextView text)
{
    return ReplaceAll(ReplaceAll(text, u"$", u"$0024"), u"'", u"$0027");
}

bool FoundNoneOfItsFields(TextView writeorder, const FieldTable& fields)
{
    bool writesAField = false;
    for (const PlannedColumn& planned : PlanColumns(writeorder, fields)) {
        if (planned.source.kind != ColumnSourceKind::Field || planned.untouched || planned.source.field < 1) continue;
        if (!planned.text.empty()) return false;
        writesAField = true;
    }
    return writesAField;
}

void AppendFailureLine(const MainWindow& window, TextView link, TextView reason)
{
    AddLogLine(window, FailureLogLineOf(LocalTimeNow(), link, reason));
}

Text UnreadableRowReason(std::int32_t row)
{
    return u"台账第" + DecimalText(row) + u"行第1列无法读取";
}

Text ReasonWith(TextView reason, const std::optional<Text>& detail)
{
    return detail ? Text(reason) + u"：" + *detail : Text(reason);
}

void WriteLedgerRow(const MainWindow& window, const LedgerFiles& files, const SiteRule& rule, const FetchedPage& page,
                    TextView link)
{
    if (page.text.empty()) return AppendFailureLine(window, link, ReasonWith(NO_PAGE_REASON, page.fetchError));
    const FieldTable fields = ExtractFields(page.text, rule);
    // A site that changed its layout: a row of empty fields would only hide the lost scan.
    if (FoundNoneOfItsFields(rule.writeorder, fields))
        return AppendFailureLine(window, link, ReasonWith(NO_FIELDS_REASON, page.fetchError));

    AutomationObject* excelObject = CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true);
    if (excelObject == nullptr) return AppendFailureLine(window, link, LastFailureReason());
    AutomationWriteProperty(excelObject, u"Visible = #false");

    const Text open = u"Workbooks\\Open('" + EscapeCommandText(files.ledgerPath.u16string()) + u"')";
    std::optional<Text> failure;
    if (AutomationCallMethod(excelObject, open) != S_OK) {
        failure = LastFailureReason();
    } else {
        const FreeRow free = FindFreeRow(excelObject);
        if (!free.readable)
            failure = ReasonWith(UnreadableRowReason(free.row), LastFailureReason());
        else if (!WriteRow(excelObject, free.row, rule.writeorder, fields))
            failure = LastFailureReason();
        else if (AutomationCallMethod(excelObject, u"ActiveWorkbook\\save()") == S_OK)
            AppendLogLine(window, fields);
        else
            failure = LastFailureReason();
        // A row that was not saved is discarded with the workbook.
        AutomationCallMethod(excelObject, u"ActiveWorkbook\\Close(0)");
    }
    AutomationCallMethod(excelObject, u"Application\\Quit()");
    AutomationRelease(excelObject);
    if (failure) AppendFailureLine(window, link, *failure);
}
