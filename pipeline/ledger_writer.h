// The ledger writer: one new row of the ledger workbook per registered certificate, written by
// driving the spreadsheet automation server with command texts, and one line on top of the log.
// A registration that wrote no row -- no page, no field found on it, a cell or the save refused --
// is logged as a failure with its link and the reason, never as added.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

#include "automation/automation_object.h"
#include "fetch/fetched_page.h"
#include "pipeline/field_extraction.h"
#include "pipeline/main_window.h"
#include "pipeline/scan_outcome.h"

inline constexpr TextView LEDGER_FILE_NAME = u"计量器具检定校准台账.xlsx";
inline constexpr TextView TEMPLATE_FILE_NAME = u"s1.xlsx";
constexpr std::int32_t FIRST_DATA_ROW = 5;
inline constexpr TextView LOG_LINE_MASK = u"%hh:%ii:%ss--添加了记录：";
inline constexpr TextView FAILURE_LOG_WORDS = u"--登记失败：";
inline constexpr TextView DUPLICATE_LOG_WORDS = u"--未重复登记：";
// The reasons a failure line gives; a detail, when known, follows after "：".
inline constexpr TextView NO_PAGE_REASON = u"未能获取证书页面";
inline constexpr TextView UNRECOGNISED_LINK_REASON = u"未能识别的链接";
inline constexpr TextView NO_FIELDS_REASON = u"页面中未找到证书字段";
inline constexpr TextView EMPTY_FIRST_COLUMN_REASON = u"台账第1列将为空：这一行会被下一条记录覆盖，未写入";
// On top of the log while a registration waits for a ledger held elsewhere; its outcome replaces it.
inline constexpr TextView LEDGER_WAIT_LINE = u"台账被占用，正在等待……";

struct LedgerFiles {
    std::filesystem::path ledgerPath;
    std::filesystem::path templatePath;
};
LedgerFiles LedgerFilesIn(const std::filesystem::path& programDir);

// Restores a missing ledger from the template; an existing ledger is never touched, and a ledger
// another station creates meanwhile is never replaced nor seen half copied.
void EnsureLedgerFile(const LedgerFiles& files);

// Whether a certificate already in the ledger is written again: a department that keeps one row
// per scan says so with "duplicates = add".
enum class RepeatedCertificates { Refused, Added };

// Writes the row for `page` under `rule` and logs what became of it; `link` names the scan in a
// failure's log line. No row is written for a rule that has nothing to write (the empty rule), for
// an empty page, nor for a page on which none of the fields the rule writes was found; a row whose cells could not all
// be written is not saved. Unless repeats are added, no row is written either when an earlier row holds the same value
// in every column the rule fills from a field: a scanner's double read would count the instrument twice. While the
// ledger is held elsewhere, LEDGER_WAIT_LINE stands on top of the log, painted before the wait, until the outcome's
// line takes its place.
ScanOutcome WriteLedgerRow(const MainWindow& window, const LedgerFiles& files, const SiteRule& rule,
                           const FetchedPage& page, TextView link,
                           RepeatedCertificates repeats = RepeatedCertificates::Refused);

// Whether another writer or another spreadsheet program holds the ledger at this moment, so that
// opening it would wait.
bool IsLedgerHeldElsewhere(const LedgerFiles& files);

// Whether the rule writes at least one field and every field it writes is empty on this page.
bool FoundNoneOfItsFields(TextView writeorder, const FieldTable& fields);

// The first row from FIRST_DATA_ROW on whose column-1 cell reads as empty text; an error value
// reads as its text (#N/A). Where a cell of column 1 cannot be read at all, no row is taken as free
// that may hold a record: the search ends there, not readable, the last automation error saying
// why.
struct FreeRow {
    std::int32_t row;
    bool readable;
};
FreeRow FindFreeRow(AutomationObject* excelObject);

// The log line of an added record: the time by LOG_LINE_MASK, field 1, "--", field 3.
Text LogLineOf(const std::tm& localTime, const FieldTable& fields);
// The log line of a certificate already in `row`: the time, DUPLICATE_LOG_WORDS, "已在第 N 行",
// field 1, "--", field 3.
Text DuplicateLogLineOf(const std::tm& localTime, std::int32_t row, const FieldTable& fields);
// The log line of a failed registration: the time, FAILURE_LOG_WORDS, the link, "--", the reason.
Text FailureLogLineOf(const std::tm& localTime, TextView link, TextView reason);
void AppendLogLine(const MainWindow& window, const FieldTable& fields);
// Adds the failure line of the registration of `link`.
void AppendFailureLine(const MainWindow& window, TextView link, TextView reason);
// The reason of a registration that could not read column 1 of `row`, so wrote nothing.
Text UnreadableRowReason(std::int32_t row);
// NO_FIELDS_REASON, with the status of an answer that was no success: "页面中未找到证书字段（HTTP 404）".
Text NoFieldsReason(std::int32_t status);
// A reason with its detail when there is one: "未能获取证书页面：连接被拒绝".
Text ReasonWith(TextView reason, const std::optional<Text>& detail);

// "$" becomes "$0024", then "'" becomes "$0027": a text placed between quotes in a command
// can neither end the string nor add to the command.
Text EscapeCommandText(TextView text);
