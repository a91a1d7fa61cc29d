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

void WriteRow(AutomationObject* excelObject, std::int32_t row, TextView writeorder, const FieldTable& fields)
{
    for (const PlannedColumn& planned : PlanColumns(writeorder, fields)) {
        if (planned.untouched) continue;
        const Text cell = CellCommand(row, planned.column);
        if (planned.source.kind == ColumnSourceKind::Sequence)
            AutomationWriteProperty(excelObject, cell + u" = " + DecimalText(row - FIRST_DATA_ROW + 1));
        else
            AutomationWriteProperty(excelObject, cell + u" = '" + EscapeCommandText(planned.text) + u"'");
    }
}

}  // namespace

LedgerFiles LedgerFilesIn(const std::filesystem::path& programDir)
{
    return {programDir / std::filesystem::path(Text(LEDGER_FILE_NAME)),
            programDir / std::filesystem::path(Text(TEMPLATE_FILE_NAME))};
}

void EnsureLedgerFile(const LedgerFiles& files)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(files.ledgerPath, error)) return;
    // The copy is made under another name and then linked into place, so that a half-copied
    // ledger never appears and a ledger another station created meanwhile is never replaced.
    auto partial = files.ledgerPath;
    partial += ".copying";
    if (!std::filesystem::copy_file(files.templatePath, partial, std::filesystem::copy_options::overwrite_existing,
                                    error))
        return;
    std::filesystem::create_hard_link(partial, files.ledgerPath, error);
    std::filesystem::remove(partial, error);
}

std::int32_t FindFreeRow(AutomationObject* excelObject)
{
    std::int32_t row = FIRST_DATA_ROW;
    while (!AutomationReadString(excelObject, CellCommand(row, 1)).empty()) ++row;
    return row;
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

void WriteLedgerRow(const MainWindow& window, const LedgerFiles& files, const SiteRule& rule, TextView page,
                    TextView link)
{
    AutomationObject* excelObject = CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true);
    if (excelObject == nullptr) {
        AddLogLine(window, FailureLogLineOf(LocalTimeNow(), link, LastFailureReason()));
        return;
    }
    AutomationWriteProperty(excelObject, u"Visible = #false");

    const Text open = u"Workbooks\\Open('" + EscapeCommandText(files.ledgerPath.u16string()) + u"')";
    std::optional<Text> failure;
    if (AutomationCallMethod(excelObject, open) != S_OK) {
        failure = LastFailureReason();
    } else {
        const std::int32_t row = FindFreeRow(excelObject);
        const FieldTable fields = ExtractFields(page, rule);
        WriteRow(excelObject, row, rule.writeorder, fields);
        if (AutomationCallMethod(excelObject, u"ActiveWorkbook\\save()") == S_OK)
            AppendLogLine(window, fields);
        else
            failure = LastFailureReason();
        // An unsaved row is discarded with the workbook.
        AutomationCallMethod(excelObject, u"ActiveWorkbook\\Close(0)");
    }
    AutomationCallMethod(excelObject, u"Application\\Quit()");
    AutomationRelease(excelObject);
    if (failure) AddLogLine(window, FailureLogLineOf(LocalTimeNow(), link, *failure));
}
