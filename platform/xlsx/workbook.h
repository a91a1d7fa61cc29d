// platform/xlsx — the .xlsx engine: workbooks as files, opened, read and written cell by cell, and
// saved safely. It knows nothing of COM; the automation server (platform/spreadsheet) stands on it.
//
// Contract of the workbook file layer:
// - A Workbook holds one .xlsx package in memory. Parts that are not changed are saved byte for
//   byte as they came; a written worksheet is saved with everything it held (styles, merged cells,
//   column widths, panes, conditional formats, unknown markup), only its cells changed: its written
//   rows and its dimension are spliced into its bytes and the rest of them stays as it was.
// - A workbook is its file: a symbolic link is resolved once, at Open or SaveAs, and the file it
//   leads to is locked, read and replaced, so that every name of one file is one workbook.
// - Saving writes a temporary file of its own (".<name>.<pid>-<n>.saving") beside the file, gives
//   it the file's group and mode (or fails, rather than shut the group's other accounts out),
//   syncs it, renames it over the file and syncs the folder: at every moment the path names either
//   the old or the new workbook, complete. The file must still be the one that was read or last
//   saved (device, inode, size, modification time); one that a program ignoring the lock files
//   wrote or replaced meanwhile fails the save and stays.
// - A file that its user may not write (for root, one without any write bit) is refused at Open
//   as ReadOnly: the rename would replace it all the same.
// - One writer at a time: an open workbook holds an exclusive flock(2) on the lock file
//   ".<name>.lock" beside it, for as long as it is open. Another opener, in this process or
//   another, waits up to its lock wait and then fails with InUse. The lock ends with Close, the
//   destructor or the death of the process. The lock file itself stays: it is made by the first
//   opener and never removed, so flock alone decides (see workbook_lock.cpp).
// - A workbook that another spreadsheet program has open (its lock file ".~lock.<name>#" or
//   "~$<name>" lies beside it) is in use as well: the opener waits the same lock wait, then fails
//   with InUse and a message naming who has it open and the lock file to delete if that program
//   crashed.
// - Opening reads every worksheet once and indexes its rows (the offset of each in the sheet's
//   bytes); a cell's XML is read when the cell is, and a shared string when a cell names it. So a
//   cell costs the same to reach at row 50,000 as at row 5, and one appended row costs little
//   beyond reading the file. Every sheet is read this one way: rows and cells without their
//   numbers are numbered as spreadsheet programs number them, comments, processing instructions
//   and CDATA sections in rows and cells are read and kept, a sheet in another encoding than
//   UTF-8 is converted once (and saved as UTF-8). A workbook that cannot be read (broken markup, a
//   zero byte, rows or cells out of order or repeated) is refused as Unreadable and left untouched.
// - Texts are stored as inline strings and stay texts ("00123" keeps its zeros). A new cell takes
//   the style of the nearest cell above it in its column, so a ledger's borders continue down.
// - Before the rename that makes a save final, the new package is opened from its bytes by the same
//   reader: every part the workbook reads must load, and every cell written since the workbook was
//   opened must read back as written; else the save fails and the old file stays.
// - Only a part read as a calculation chain is ever removed as one: a calcChain relationship that
//   names a part the workbook reads, or a part that is no <calcChain>, makes the workbook unreadable.
// - Failures are values (WorkbookResult), never exceptions, running out of memory included; messages
//   are English.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/text/text.h"

enum class WorkbookErrorKind {
    NotFound,     // no file at the path
    ReadOnly,     // the file is there, but this user may not write it
    InUse,        // another writer held the lock, or another program the workbook, for the whole wait
    Unreadable,   // not an .xlsx package this layer can read
    WriteFailed,  // the lock file or the saved workbook could not be written
    OutOfRange,   // no such worksheet, row or column, or a number no cell can hold
    Closed,       // the workbook was closed (or moved from)
    OutOfMemory,  // memory ran out; a workbook that it stopped while changing is no longer usable
};

// Why a workbook could not be written, where the system told us more than the kind: a user of the
// program is told what to do about it.
enum class WorkbookErrorCause {
    Unspecified,
    FolderNotWritable,  // the lock file or the save's temporary file cannot be made in the folder
    DiskFull,
    ChangedUnderneath,  // a program that ignores the lock files wrote the file since it was read
};

struct WorkbookError {
    WorkbookErrorKind kind;
    Text message;
    WorkbookErrorCause cause = WorkbookErrorCause::Unspecified;
};

// The cause a failed system call's errno tells of.
WorkbookErrorCause CauseOfSystemError(int error);

template <typename T>
class [[nodiscard]] WorkbookResult {
public:
    WorkbookResult() requires std::is_same_v<T, std::monostate> : content_(std::in_place_index<0>) {}
    WorkbookResult(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    WorkbookResult(WorkbookError error) : content_(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return content_.index() == 0; }
    T& Value() { return std::get<0>(content_); }
    const T& Value() const { return std::get<0>(content_); }
    const WorkbookError& Error() const { return std::get<1>(content_); }

private:
    std::variant<T, WorkbookError> content_;
};

// The outcome of an operation that gives nothing back.
using WorkbookStatus = WorkbookResult<std::monostate>;

// `error` as the failure of a larger step: `kind` and `context` (UTF-8, such as "The workbook x
// cannot be read: ") put in front of its message.
inline WorkbookError InContext(WorkbookErrorKind kind, std::string_view context, const WorkbookError& error)
{
    return {kind, Utf8ToText(context) + error.message, error.cause};
}

enum class CellKind { Empty, Number, Text, Boolean, Error };

struct CellValue {
    CellKind kind = CellKind::Empty;
    double number = 0;
    bool boolean = false;
    Text text;  // a Text cell's text, or an Error cell's code such as "#N/A"

    bool operator==(const CellValue&) const = default;
};

inline CellValue EmptyCell()
{
    return {};
}
inline CellValue NumberCell(double number)
{
    return {CellKind::Number, number, false, {}};
}
inline CellValue TextCell(Text text)
{
    return {CellKind::Text, 0, false, std::move(text)};
}
inline CellValue BooleanCell(bool boolean)
{
    return {CellKind::Boolean, 0, boolean, {}};
}
inline CellValue ErrorCell(Text code)
{
    return {CellKind::Error, 0, false, std::move(code)};
}

inline constexpr std::chrono::milliseconds DEFAULT_LOCK_WAIT{10000};
inline constexpr std::int32_t MAX_ROW = 1048576;
inline constexpr std::int32_t MAX_COLUMN = 16384;

struct WorksheetInfo {
    Text name;
    std::size_t index;  // 1-based, in the workbook's order
};

class Workbook {
public:
    // Opens the .xlsx file at `path`, waiting up to `lockWait` for another writer to let go.
    static WorkbookResult<Workbook> Open(const std::filesystem::path& path,
                                         std::chrono::milliseconds lockWait = DEFAULT_LOCK_WAIT);
    // A new workbook with one empty worksheet "Sheet1"; it has no file until SaveAs.
    static WorkbookResult<Workbook> Create();

    Workbook(Workbook&& other) noexcept;
    Workbook& operator=(Workbook&& other) noexcept;
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    ~Workbook();

    bool IsOpen() const { return content_ != nullptr; }

    // The worksheets (chart sheets are not among them), and the 1-based index of the one that the
    // workbook shows first (its active tab; the first worksheet when that is no worksheet).
    std::vector<WorksheetInfo> Worksheets() const;
    std::size_t ActiveWorksheet() const;

    // Row and column are 1-based. A cell never written reads as Empty.
    WorkbookResult<CellValue> ReadCell(std::size_t sheet, std::int32_t row, std::int32_t column) const;
    // The first row from `firstRow` to `lastRow` whose cell in `column` `matches`, or 0: one pass
    // over the row index, for a search through years of rows.
    WorkbookResult<std::int32_t> FindRow(std::size_t sheet, std::int32_t column, std::int32_t firstRow,
                                         std::int32_t lastRow,
                                         const std::function<bool(const CellValue&)>& matches) const;
    // Empty, and the empty text, clear the value and keep the cell's style. Overwriting a formula
    // drops it (and the workbook's calculation chain, which the application rebuilds).
    WorkbookStatus WriteCell(std::size_t sheet, std::int32_t row, std::int32_t column, const CellValue& value);

    // Save fails for a workbook that has no file yet. SaveAs to another path takes that path's
    // lock first (waiting up to `lockWait`) and lets go of the old one once the file is written.
    WorkbookStatus Save();
    WorkbookStatus SaveAs(const std::filesystem::path& path, std::chrono::milliseconds lockWait = DEFAULT_LOCK_WAIT);
    // Lets go of the workbook and its lock without saving.
    void Close();

    // The workbook's absolute path as the caller named it, its folder and its file name; empty
    // texts before the first SaveAs. A link stays the link: that is the name the caller knows the
    // workbook by and finds it under again (the file it leads to is what is saved).
    Text FullName() const;
    // Whether `path` names the file this workbook holds, whichever link leads to it.
    bool HoldsFile(const std::filesystem::path& path) const;
    Text Folder() const;
    Text Name() const;
    // False once a cell has been written and until the workbook is saved.
    bool Saved() const;

    struct Content;

private:
    explicit Workbook(std::unique_ptr<Content> content);
    static WorkbookResult<Workbook> OpenFile(const std::filesystem::path& path, std::chrono::milliseconds lockWait);
    static WorkbookResult<Workbook> CreateNew();
    WorkbookStatus SaveUnder(const std::filesystem::path& path, std::chrono::milliseconds lockWait);
    template <typename Describe, typename Change>
    WorkbookStatus Changing(Describe during, Change change);

    std::unique_ptr<Content> content_;
};
