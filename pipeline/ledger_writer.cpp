#include "pipeline/ledger_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "automation/error_state.h"
#include "pipeline/column_sources.h"
#include "pipeline/failure_reasons.h"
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

// The time part of the log line's mask, which every line of the log begins with.
TextView TimeOfDayMask()
{
    return LOG_LINE_MASK.substr(0, LOG_LINE_MASK.find(u"--"));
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

Text SequenceNumberOf(std::int32_t row)
{
    return DecimalText(row - FIRST_DATA_ROW + 1);
}

Text CellCommand(std::int32_t row, std::size_t column)
{
    return u"Cells(" + DecimalText(row) + u"," + DecimalText(static_cast<std::int64_t>(column)) + u")";
}

// Writes the row's cells; false at the first cell the server refused, the last error saying why.
bool WriteRow(AutomationObject* excelObject, std::int32_t row, const std::vector<PlannedColumn>& plan)
{
    for (const PlannedColumn& planned : plan) {
        if (planned.untouched) continue;
        const Text cell = CellCommand(row, planned.column);
        const Text value = planned.source.kind == ColumnSourceKind::Sequence
                               ? SequenceNumberOf(row)
                               : u"'" + EscapeCommandText(planned.text) + u"'";
        if (AutomationWriteProperty(excelObject, cell + u" = " + value) != S_OK) return false;
    }
    return true;
}

// What each written column of `row` received, as the journal keeps it.
std::vector<std::pair<std::size_t, Text>> ValuesWritten(std::int32_t row, const std::vector<PlannedColumn>& plan)
{
    std::vector<std::pair<std::size_t, Text>> values;
    for (const PlannedColumn& planned : plan) {
        if (planned.untouched) continue;
        values.emplace_back(planned.column,
                            planned.source.kind == ColumnSourceKind::Sequence ? SequenceNumberOf(row) : planned.text);
    }
    return values;
}

constexpr std::int32_t SEARCH_FAILED = -1;

// The earlier row, before `freeRow`, that holds the new row's value in every column filled from a
// field; 0 when there is none. The server finds the rows that match one non-empty field column;
// only those few rows are compared column by column.
std::int32_t RowHoldingFields(AutomationObject* excelObject, std::int32_t freeRow,
                              const std::vector<PlannedColumn>& plan)
{
    std::vector<const PlannedColumn*> fieldColumns;
    for (const PlannedColumn& planned : plan)
        if (planned.source.kind == ColumnSourceKind::Field && !planned.untouched) fieldColumns.push_back(&planned);
    const auto key =
        std::ranges::find_if(fieldColumns, [](const PlannedColumn* column) { return !column->text.empty(); });
    if (key == fieldColumns.end()) return 0;
    const Text search = u"MatchingRow(" + DecimalText(static_cast<std::int64_t>((*key)->column)) + u",'" +
                        EscapeCommandText((*key)->text) + u"',";
    for (std::int32_t first = FIRST_DATA_ROW; first < freeRow;) {
        const auto candidate = static_cast<std::int32_t>(
            AutomationReadInteger(excelObject, search + DecimalText(first) + u"," + DecimalText(freeRow - 1) + u")"));
        if (GetAutomationErrorCode() != S_OK) return SEARCH_FAILED;
        if (candidate == 0) return 0;
        const bool holdsAll = std::ranges::all_of(fieldColumns, [&](const PlannedColumn* column) {
            return AutomationReadString(excelObject, CellCommand(candidate, column->column)) == column->text;
        });
        if (holdsAll) return candidate;
        first = candidate + 1;
    }
    return 0;
}

// Why the last command on the ledger failed, in the operator's words.
Text LedgerFailureReason(const LedgerFiles& files)
{
    return LedgerFailureInChinese(files.ledgerPath, LocalTimeNow());
}

std::optional<Text> FetchFailureWords(const std::optional<FetchFailure>& failure)
{
    return failure ? std::optional(FetchFailureInChinese(*failure)) : std::nullopt;
}

ScanOutcome Failed(Text reason)
{
    return {ScanOutcomeKind::Failed, 0, {}, std::move(reason)};
}

// The row added to the open ledger, or why none was: the ledger is left unsaved unless it was.
ScanOutcome AddRowToOpenLedger(AutomationObject* excelObject, const LedgerFiles& files,
                               const std::vector<PlannedColumn>& plan, RepeatedCertificates repeats)
{
    const FreeRow free = FindFreeRow(excelObject);
    if (!free.readable) return Failed(ReasonWith(UnreadableRowReason(free.row), LedgerFailureReason(files)));
    if (repeats == RepeatedCertificates::Refused) {
        const std::int32_t held = RowHoldingFields(excelObject, free.row, plan);
        if (held == SEARCH_FAILED) return Failed(LedgerFailureReason(files));
        if (held != 0) return {ScanOutcomeKind::Duplicate, held, {}, {}};
    }
    if (!WriteRow(excelObject, free.row, plan)) return Failed(LedgerFailureReason(files));
    if (AutomationCallMethod(excelObject, u"ActiveWorkbook\\save()") != S_OK) return Failed(LedgerFailureReason(files));
    return {ScanOutcomeKind::Saved, free.row, ValuesWritten(free.row, plan), {}};
}

// One spreadsheet application for the row: started, the ledger opened, the row added, closed, quit.
ScanOutcome AddRow(const LedgerFiles& files, const std::vector<PlannedColumn>& plan, RepeatedCertificates repeats)
{
    AutomationObject* excelObject = CreateAutomationObject(SPREADSHEET_SERVER_PROGID, 0, true);
    if (excelObject == nullptr) return Failed(LedgerFailureReason(files));
    AutomationWriteProperty(excelObject, u"Visible = #false");
    const Text open = u"Workbooks\\Open('" + EscapeCommandText(files.ledgerPath.u16string()) + u"')";
    ScanOutcome outcome;
    if (AutomationCallMethod(excelObject, open) != S_OK) {
        outcome = Failed(LedgerFailureReason(files));
    } else {
        outcome = AddRowToOpenLedger(excelObject, files, plan, repeats);
        // A row that was not saved is discarded with the workbook.
        AutomationCallMethod(excelObject, u"ActiveWorkbook\\Close(0)");
    }
    AutomationCallMethod(excelObject, u"Application\\Quit()");
    AutomationRelease(excelObject);
    return outcome;
}

// The next free row is the first whose column 1 is empty: a row written without it would be taken
// again, and written over, by the next registration.
bool FirstColumnStaysEmpty(const std::vector<PlannedColumn>& plan)
{
    if (plan.empty()) return true;
    const PlannedColumn& first = plan.front();
    return first.source.kind != ColumnSourceKind::Sequence && (first.untouched || first.text.empty());
}

// The run is about to wait without reading events: the window says why before it freezes.
bool ShowWaitForLedger(const MainWindow& window, const LedgerFiles& files)
{
    if (!IsLedgerHeldElsewhere(files)) return false;
    AddLogLine(window, LEDGER_WAIT_LINE);
    ToolkitPaintNow(window.toolkit, window.logBox);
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

Text DuplicateLogLineOf(const std::tm& localTime, std::int32_t row, const FieldTable& fields)
{
    return FormatTime(TimeOfDayMask(), localTime) + Text(DUPLICATE_LOG_WORDS) + u"已在第 " + DecimalText(row) +
           u" 行--" + Text(fields.ValueOf(1)) + u"--" + Text(fields.ValueOf(3));
}

Text FailureLogLineOf(const std::tm& localTime, TextView link, TextView reason)
{
    return FormatTime(TimeOfDayMask(), localTime) + Text(FAILURE_LOG_WORDS) + Text(link) + u"--" + Text(reason);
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
    // A failure must stand out among the rows added: its certificate still waits for a row.
    ToolkitSetLineColour(window.toolkit, window.logBox, 0, TextColour::Red);
}

Text UnreadableRowReason(std::int32_t row)
{
    return u"台账第" + DecimalText(row) + u"行第1列无法读取";
}

Text NoFieldsReason(std::int32_t status)
{
    // An error page is the likelier story than a changed layout: the site said so itself.
    const bool answeredOk = status == 0 || (status >= 200 && status <= 299);
    return answeredOk ? Text(NO_FIELDS_REASON) : Text(NO_FIELDS_REASON) + u"（HTTP " + DecimalText(status) + u"）";
}

Text ReasonWith(TextView reason, const std::optional<Text>& detail)
{
    return detail ? Text(reason) + u"：" + *detail : Text(reason);
}

ScanOutcome WriteLedgerRow(const MainWindow& window, const LedgerFiles& files, const SiteRule& rule,
                           const FetchedPage& page, TextView link, RepeatedCertificates repeats)
{
    ScanOutcome outcome;
    const FieldTable fields = ExtractFields(page.text, rule);
    const std::vector<PlannedColumn> plan = PlanColumns(rule.writeorder, fields);
    if (WritesNothing(rule.writeorder))
        // Its row would stay free, and the next registration would write over it.
        outcome = Failed(Text(UNRECOGNISED_LINK_REASON));
    else if (page.text.empty())
        outcome = Failed(ReasonWith(NO_PAGE_REASON, FetchFailureWords(page.fetchError)));
    else if (FoundNoneOfItsFields(rule.writeorder, fields))
        // A site that changed its layout: a row of empty fields would only hide the lost scan.
        outcome = Failed(ReasonWith(NoFieldsReason(page.status), FetchFailureWords(page.fetchError)));
    else if (FirstColumnStaysEmpty(plan))
        outcome = Failed(Text(EMPTY_FIRST_COLUMN_REASON));
    else {
        const bool waitShown = ShowWaitForLedger(window, files);
        outcome = AddRow(files, plan, repeats);
        if (waitShown) ToolkitRemoveLine(window.toolkit, window.logBox, 0);
    }

    switch (outcome.kind) {
        case ScanOutcomeKind::Saved:
            AppendLogLine(window, fields);
            break;
        case ScanOutcomeKind::Duplicate:
            AddLogLine(window, DuplicateLogLineOf(LocalTimeNow(), outcome.row, fields));
            ToolkitSetLineColour(window.toolkit, window.logBox, 0, TextColour::Grey);
            break;
        case ScanOutcomeKind::Failed:
            AppendFailureLine(window, link, outcome.reason);
            break;
    }
    return outcome;
}
