/*
 * Opens, creates, reads, changes and saves a workbook held in memory as its package bytes and a
 * model of each worksheet. Reads, writes and saves first pass CheckUsable or CheckCell, then run
 * inside WithoutExceptions, or inside Changing when they alter the content. WriteCell changes a
 * sheet's model and records the value; a save gathers the changed parts into a new package, reads
 * that back against the record, and then replaces the file. Content carries the lock, the file's
 * identity and the package bytes from one save to the next.
 */
#include "platform/xlsx/workbook.h"

#include <cmath>

#include "platform/xlsx/atomic_save.h"
#include "platform/xlsx/workbook_content.h"
#include "platform/xlsx/workbook_file.h"
#include "platform/xlsx/xlsx_cell.h"
#include "platform/xlsx/xlsx_xml.h"

namespace {

constexpr std::string_view NEW_WORKBOOK_FAILED = "A new workbook cannot be made: ";

WorkbookError ErrorOf(WorkbookErrorKind kind, const std::string& message)
{
    return {kind, Utf8ToText(message)};
}

WorkbookError ClosedError()
{
    return ErrorOf(WorkbookErrorKind::Closed, "The workbook is closed");
}

WorkbookError OutOfMemory(const std::string& during)
{
    return ErrorOf(WorkbookErrorKind::OutOfMemory, "Memory ran out while " + during);
}

// Runs `step`, giving what it gives; an exception from below (memory running out, a thread that
// cannot be had) becomes an OutOfMemory failure instead of ending the process. `during()` says
// what was being done; it is asked only then, so that a cell read pays for no message.
template <typename Describe, typename Step>
auto WithoutExceptions(Describe during, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const std::exception&) {
        return OutOfMemory(during());
    }
}

// Takes the calculation chain out of the package, with its relationship and content type, because
// it names a formula that is gone; the application rebuilds it.
void RemoveCalcChain(Workbook::Content& content, std::vector<PartChange>& changes, std::vector<std::string>& parts)
{
    for (pugi::xml_node relationship : content.workbookRelationships.document_element().children("Relationship")) {
        // The relationship is known by its type, not by its target. The loop must end right after
        // the removal, because its iterator stands on the removed node.
        if (RelationshipKind(relationship.attribute("Type").value()) == "calcChain") {
            content.workbookRelationships.document_element().remove_child(relationship);
            break;
        }
    }
    // Content types name a part from the package root with a leading slash, which the part names
    // kept here lack: "xl/calcChain.xml" is listed as "/xl/calcChain.xml".
    const std::string partName = "/" + content.calcChainPart;
    for (pugi::xml_node override : content.contentTypes.document_element().children("Override")) {
        if (partName == override.attribute("PartName").value()) {
            content.contentTypes.document_element().remove_child(override);
            break;
        }
    }
    // The changes refer to these strings where they lie in `parts`, so the caller must have
    // reserved room for the two added here and must keep them until the package is rewritten.
    parts.push_back(SerializeXml(content.contentTypes));
    changes.push_back({"[Content_Types].xml", parts.back()});
    parts.push_back(SerializeXml(content.workbookRelationships));
    changes.push_back({content.workbookRelationshipsPart, parts.back()});
    // A change without bytes takes the part out of the package.
    changes.push_back({content.calcChainPart, std::nullopt});
}

std::string CellName(std::size_t sheet, std::int32_t row, std::int32_t column)
{
    return "the cell " + CellReference(row, column) + " of worksheet " + std::to_string(sheet);
}

// Opens the package a save made from its bytes, with the reader that opens a workbook, before it
// replaces the file: every part the workbook reads must load and every cell written since the
// workbook was opened must read back as written. A fault anywhere between the cells and the bytes
// then fails the save and leaves the old file, rather than saving a ledger that lost a row.
WorkbookStatus CheckSavedPackage(Workbook::Content& content, PartBytes& package)
{
    const WorkbookResult<ZipReader> replaced = ZipReader::Open(content.packageBytes);
    if (!replaced.Ok()) return replaced.Error();
    Workbook::Content saved;
    // The package is lent to `saved` without a copy and handed back below whatever the verdict,
    // because WritePackage still has to write it to the file.
    saved.packageBytes = std::move(package);
    WorkbookStatus verdict = LoadWorkbookContent(saved, content.helper, &replaced.Value());
    // This comes before the cells are compared, because the loop uses sheet numbers recorded for
    // `content` as indexes into the sheets of `saved`.
    if (verdict.Ok() && saved.sheets.size() != content.sheets.size())
        verdict = WorkbookError{WorkbookErrorKind::WriteFailed, u"its worksheets are not those written"};
    // When the shared strings are as in the replaced package, the table already in memory serves
    // for both, and the one in `saved` is not consulted.
    const SharedStrings& sharedStrings = saved.sharedStringsAsReplaced ? content.sharedStrings : saved.sharedStrings;
    for (auto written = content.written.begin(); verdict.Ok() && written != content.written.end(); ++written) {
        const auto& [sheet, row, column] = written->first;
        const CellValue read = saved.sheets[sheet - 1].model->Read(row, column, sharedStrings);
        // A value that clears its cell reads back as an empty cell, not as the value given to
        // WriteCell, so the comparison has to expect the empty one.
        const CellValue expected = ClearsCell(written->second) ? EmptyCell() : written->second;
        if (read != expected)
            verdict = WorkbookError{WorkbookErrorKind::WriteFailed,
                                    Utf8ToText(CellName(sheet, row, column) + " does not read back as written")};
    }
    package = std::move(saved.packageBytes);
    return verdict;
}

// Writes the package with its changed parts to the file `path`, which must still be `expected`
// when given; on success the written package becomes the one the next save starts from.
WorkbookStatus WritePackage(Workbook::Content& content, const std::filesystem::path& path,
                            const std::optional<FileIdentity>& expected)
{
    std::vector<PartChange> changes;
    for (Worksheet& sheet : content.sheets) {
        if (!sheet.changed) continue;
        // The bytes stay valid until this sheet is next written or serialized, so nothing may do
        // either before RewritePackage has used them.
        changes.push_back({sheet.part, sheet.model->Serialize()});
        // An earlier save leaves the future without a state, and such a future must not be asked
        // for its result. Otherwise get() waits for a map still being made, and its result may be
        // empty. The change points into that result, so the future has to be kept until the
        // package is built.
        if (sheet.storedBlocks.valid() && sheet.storedBlocks.get()) {
            changes.back().storedBlocks = &*sheet.storedBlocks.get();
            changes.back().unchanged = sheet.model->Unchanged();
        }
    }
    std::vector<std::string> parts;
    parts.reserve(2);  // the changes point into it
    // If the save fails later on, it can be repeated: dropCalcChain stays set, the loops then find
    // nothing more to remove, and the same two parts are written out again.
    if (content.dropCalcChain) RemoveCalcChain(content, changes, parts);

    WorkbookResult<PartBytes> package = RewritePackage(content.packageBytes, changes, content.helper);
    if (!package.Ok())
        return InContext(WorkbookErrorKind::WriteFailed,
                         "The workbook " + path.string() + " cannot be saved: ", package.Error());
    if (WorkbookStatus checked = CheckSavedPackage(content, package.Value()); !checked.Ok())
        return InContext(WorkbookErrorKind::WriteFailed,
                         "The workbook " + path.string() + " was not saved: what it would have saved fails its check: ",
                         checked.Error());
    // Up to here the file on disk is untouched. A failure returns before the identity, the flags
    // and the package bytes are updated, so the sheets still count as changed and the next save
    // includes them again.
    WorkbookResult<FileIdentity> replaced = ReplaceFileAtomically(path, package.Value(), expected);
    if (!replaced.Ok()) return replaced.Error();
    // The file now there is the one just written. The next Save compares against this identity;
    // with the old one it would take its own work for somebody else's change.
    content.identity = replaced.Value();

    // The maps were of the package being replaced, which a map still being made reads.
    for (Worksheet& sheet : content.sheets) {
        if (sheet.storedBlocks.valid()) sheet.storedBlocks.wait();
        sheet.storedBlocks = {};
    }
    content.packageBytes = std::move(package.Value());
    for (Worksheet& sheet : content.sheets) sheet.changed = false;
    if (content.dropCalcChain) content.calcChainPart.clear(), content.dropCalcChain = false;
    content.saved = true;
    return {};
}

}  // namespace

Workbook::Workbook(std::unique_ptr<Content> content) : content_(std::move(content)) {}
// A workbook that was moved from has no content, and so answers as a closed one.
Workbook::Workbook(Workbook&& other) noexcept = default;
Workbook& Workbook::operator=(Workbook&& other) noexcept = default;
// Destroying the unique_ptr needs Content to be a complete type, which it is here.
Workbook::~Workbook() = default;

WorkbookResult<Workbook> Workbook::Open(const std::filesystem::path& path, std::chrono::milliseconds lockWait)
{
    return WithoutExceptions([&] { return "opening the workbook " + path.string(); },
                             [&] { return OpenFile(path, lockWait); });
}

WorkbookResult<Workbook> Workbook::OpenFile(const std::filesystem::path& path, std::chrono::milliseconds lockWait)
{
    auto content = std::make_unique<Content>();
    content->helper.Start();
    std::error_code ignored;
    content->path = std::filesystem::absolute(path, ignored);
    const std::string shown = content->path.string();
    const std::optional<std::filesystem::path> file = ResolvedPath(content->path);
    if (!file || !std::filesystem::is_regular_file(*file, ignored))
        return ErrorOf(WorkbookErrorKind::NotFound, "The workbook " + shown + " does not exist");
    // `path` keeps the name the caller used, for messages and FullName, while `file` is where its
    // links lead. Locking, reading and replacing go by `file`, so that a save replaces the linked
    // file and not the link.
    content->file = *file;
    if (WorkbookStatus writable = CheckWritable(content->file); !writable.Ok()) return writable.Error();

    // The lock comes before the reading: taken afterwards, it would let another holder save in
    // between, and this workbook would start from outdated bytes.
    WorkbookResult<WorkbookLock> lock = WorkbookLock::Acquire(content->file, lockWait);
    if (!lock.Ok()) return lock.Error();
    content->lock = std::move(lock.Value());

    WorkbookResult<WorkbookFileContents> read = ReadWorkbookFile(content->file);
    if (!read.Ok()) return read.Error();
    content->packageBytes = std::move(read.Value().bytes);
    content->identity = read.Value().identity;
    if (WorkbookStatus loaded = LoadWorkbookContent(*content, content->helper); !loaded.Ok())
        return InContext(WorkbookErrorKind::Unreadable, "The workbook " + shown + " cannot be read: ", loaded.Error());
    return Workbook(std::move(content));
}

WorkbookResult<Workbook> Workbook::Create()
{
    return WithoutExceptions([] { return std::string("making a new workbook"); }, [] { return CreateNew(); });
}

WorkbookResult<Workbook> Workbook::CreateNew()
{
    auto content = std::make_unique<Content>();
    content->helper.Start();
    const std::vector<NewPart> parts = NewWorkbookParts();
    std::vector<PartChange> changes;
    for (const NewPart& part : parts) changes.push_back({part.name, part.bytes});
    // Starting from an empty package, the changes supply all the parts. Path, file and lock stay
    // unset, which is why Save refuses until SaveAs has given the workbook a name.
    WorkbookResult<PartBytes> package = RewritePackage({}, changes, content->helper);
    if (!package.Ok()) return InContext(WorkbookErrorKind::WriteFailed, NEW_WORKBOOK_FAILED, package.Error());
    content->packageBytes = std::move(package.Value());
    // The new package is loaded just as an opened file is, so the later calls need not tell the
    // two apart.
    if (WorkbookStatus loaded = LoadWorkbookContent(*content, content->helper); !loaded.Ok())
        return InContext(WorkbookErrorKind::WriteFailed, NEW_WORKBOOK_FAILED, loaded.Error());
    return Workbook(std::move(content));
}

std::vector<WorksheetInfo> Workbook::Worksheets() const
{
    std::vector<WorksheetInfo> sheets;
    if (!content_) return sheets;
    // Callers count worksheets from 1, so the first entry of the vector is worksheet 1; the cell
    // calls take the 1 off again.
    for (std::size_t index = 0; index < content_->sheets.size(); ++index)
        sheets.push_back({content_->sheets[index].name, index + 1});
    return sheets;
}

std::size_t Workbook::ActiveWorksheet() const
{
    return content_ ? content_->activeSheet : 0;
}

namespace {

WorkbookStatus CheckUsable(const Workbook::Content* content)
{
    if (content == nullptr) return ClosedError();
    if (content->unusable) return WorkbookError{WorkbookErrorKind::OutOfMemory, *content->unusable};
    return {};
}

WorkbookStatus CheckCell(const Workbook::Content* content, std::size_t sheet, std::int32_t row, std::int32_t column)
{
    // This must come first: the bounds check on the next line reads the content, which a closed
    // workbook does not have.
    if (WorkbookStatus usable = CheckUsable(content); !usable.Ok()) return usable;
    if (sheet < 1 || sheet > content->sheets.size())
        return ErrorOf(WorkbookErrorKind::OutOfRange, "The workbook has no worksheet " + std::to_string(sheet));
    if (row < 1 || row > MAX_ROW || column < 1 || column > MAX_COLUMN)
        return ErrorOf(WorkbookErrorKind::OutOfRange,
                       "There is no cell at row " + std::to_string(row) + ", column " + std::to_string(column));
    return {};
}

}  // namespace

WorkbookResult<CellValue> Workbook::ReadCell(std::size_t sheet, std::int32_t row, std::int32_t column) const
{
    if (WorkbookStatus checked = CheckCell(content_.get(), sheet, row, column); !checked.Ok()) return checked.Error();
    // Reading changes nothing, so a failure leaves the workbook usable.
    return WithoutExceptions([&] { return "reading " + CellName(sheet, row, column); },
                             [&]() -> WorkbookResult<CellValue> {
                                 return content_->sheets[sheet - 1].model->Read(row, column, content_->sharedStrings);
                             });
}

WorkbookResult<std::int32_t> Workbook::FindRow(std::size_t sheet, std::int32_t column, std::int32_t firstRow,
                                               std::int32_t lastRow,
                                               const std::function<bool(const CellValue&)>& matches) const
{
    // With the end cut to MAX_ROW, checking the first row is enough for the whole range. An empty
    // range, such as 5 to 4, gives 0 before anything is checked, and so does one that starts
    // beyond MAX_ROW. Rows count from 1, so 0 can stand for no match.
    lastRow = std::min(lastRow, MAX_ROW);
    if (firstRow > lastRow) return 0;
    if (WorkbookStatus checked = CheckCell(content_.get(), sheet, firstRow, column); !checked.Ok())
        return checked.Error();
    return WithoutExceptions([&] { return "searching column " + std::to_string(column); },
                             [&]() -> WorkbookResult<std::int32_t> {
                                 for (std::int32_t row = firstRow; row <= lastRow; ++row) {
                                     WorkbookResult<CellValue> cell =
                                         content_->sheets[sheet - 1].model->Read(row, column, content_->sharedStrings);
                                     if (!cell.Ok()) return cell.Error();
                                     if (matches(cell.Value())) return row;
                                 }
                                 return 0;
                             });
}

// Runs `change`, which alters the workbook; when memory runs out in the middle of it, the workbook
// is left unusable (its cells may be half written), and says so from then on.
template <typename Describe, typename Change>
WorkbookStatus Workbook::Changing(Describe during, Change change)
{
    // Callers run CheckUsable first, so there is content to mark. Other failures, such as a lock
    // that cannot be had, leave the workbook usable. After memory runs out, CheckUsable gives the
    // stored message to later calls, for instance "Memory ran out while writing the cell B7 of
    // worksheet 1; the workbook can no longer be used and has not been saved".
    WorkbookStatus outcome = WithoutExceptions(during, change);
    if (!outcome.Ok() && outcome.Error().kind == WorkbookErrorKind::OutOfMemory)
        content_->unusable = outcome.Error().message + u"; the workbook can no longer be used and has not been saved";
    return outcome;
}

WorkbookStatus Workbook::WriteCell(std::size_t sheet, std::int32_t row, std::int32_t column, const CellValue& value)
{
    if (WorkbookStatus checked = CheckCell(content_.get(), sheet, row, column); !checked.Ok()) return checked;
    // Refused before Changing begins, so neither the sheet nor the record of written cells is
    // touched.
    if (value.kind == CellKind::Number && !std::isfinite(value.number))
        return ErrorOf(WorkbookErrorKind::OutOfRange, "A cell cannot hold an infinite number or NaN");
    return Changing([&] { return "writing " + CellName(sheet, row, column); },
                    [&]() -> WorkbookStatus {
                        Worksheet& worksheet = content_->sheets[sheet - 1];
                        const WorkbookResult<bool> formulaRemoved = worksheet.model->Write(row, column, value);
                        // A refused write leaves the sheet as it was, so it must return before the
                        // record and the flags below claim a change.
                        if (!formulaRemoved.Ok()) return formulaRemoved.Error();
                        if (formulaRemoved.Value() && !content_->calcChainPart.empty()) content_->dropCalcChain = true;
                        // The record keeps the last value for a cell: after writing 1 and then 2
                        // to the same cell, the check of the saved package expects 2.
                        content_->written[{sheet, row, column}] = value;
                        worksheet.changed = true;
                        content_->saved = false;
                        return {};
                    });
}

WorkbookStatus Workbook::Save()
{
    if (WorkbookStatus usable = CheckUsable(content_.get()); !usable.Ok()) return usable;
    if (content_->path.empty())
        return ErrorOf(WorkbookErrorKind::WriteFailed,
                       "The new workbook has no file yet; it must be saved under a name");
    // The identity from the last read or save goes along, so the save fails if the file is no
    // longer the one this workbook knows.
    return Changing([&] { return "saving the workbook " + content_->path.string(); },
                    [&] { return WritePackage(*content_, content_->file, content_->identity); });
}

WorkbookStatus Workbook::SaveAs(const std::filesystem::path& path, std::chrono::milliseconds lockWait)
{
    if (WorkbookStatus usable = CheckUsable(content_.get()); !usable.Ok()) return usable;
    return Changing([&] { return "saving the workbook as " + path.string(); },
                    [&] { return SaveUnder(path, lockWait); });
}

WorkbookStatus Workbook::SaveUnder(const std::filesystem::path& path, std::chrono::milliseconds lockWait)
{
    std::error_code ignored;
    const std::filesystem::path target = std::filesystem::absolute(path, ignored);
    const std::optional<std::filesystem::path> file = ResolvedPath(target);
    if (!file)
        return ErrorOf(WorkbookErrorKind::WriteFailed,
                       "The workbook cannot be saved as " + target.string() + ": its link leads nowhere");
    // Saving under the workbook's own file, even by another link to it, goes through Save: the
    // lock is already held, and acquiring it again would meet this workbook's own. A target that
    // does not exist is not equivalent and goes on below.
    if (!content_->file.empty() && std::filesystem::equivalent(*file, content_->file, ignored)) return Save();
    if (WorkbookStatus writable = CheckWritable(*file); !writable.Ok()) return writable;

    WorkbookResult<WorkbookLock> lock = WorkbookLock::Acquire(*file, lockWait);
    if (!lock.Ok()) return lock.Error();
    // No identity is expected here, so a file already at the target is replaced whatever it holds.
    if (WorkbookStatus written = WritePackage(*content_, *file, std::nullopt); !written.Ok()) return written;
    // The workbook moves to the new file once that is written. Until then it keeps its former
    // lock, path and file, so after a failed attempt that leaves it usable, Save still goes to the
    // former file.
    content_->lock = std::move(lock.Value());
    content_->path = target;
    content_->file = *file;
    return {};
}

void Workbook::Close()
{
    // Cells written since the last save are dropped without a question; a caller who wants them
    // must save first.
    content_.reset();
}

Text Workbook::FullName() const
{
    return content_ ? Utf8ToText(content_->path.string()) : Text{};
}

bool Workbook::HoldsFile(const std::filesystem::path& path) const
{
    if (!content_ || content_->file.empty()) return false;
    std::error_code ignored;
    // Both sides have had their links resolved, so a link and the file it leads to count as the
    // same. A workbook not yet saved holds no file and was answered above.
    const std::optional<std::filesystem::path> file = ResolvedPath(std::filesystem::absolute(path, ignored));
    return file && *file == content_->file;
}

Text Workbook::Folder() const
{
    // A new workbook has no path yet, so it has no folder, just like a closed one.
    return content_ && !content_->path.empty() ? Utf8ToText(content_->path.parent_path().string()) : Text{};
}

Text Workbook::Name() const
{
    return content_ ? Utf8ToText(content_->path.filename().string()) : Text{};
}

bool Workbook::Saved() const
{
    // A closed workbook has nothing left to save, so it counts as saved.
    return !content_ || content_->saved;
}
