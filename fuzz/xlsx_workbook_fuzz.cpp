// The .xlsx reader on any workbook, and the save after one cell is written. An input that
// starts with "PK" is a workbook's bytes as they are. Any other input is the parts of a package,
// each "<part name>\n<part bytes>", separated by "\x1B|", which the harness stores uncompressed in
// a package of its own: a changed byte in a compressed part would mostly fail the package's
// checksum, so this is how changes reach the XML readers.
//
// Beyond "no crash": when the workbook opens, the cells of a small grid on its first two
// worksheets are read and held against what an independent reader (reference_sheet_reader.h)
// reads from the same bytes; a workbook whose rows that reader finds out of order must not open.
// Then one cell (chosen and valued from the input's hash, among texts with line ends, markup
// characters and characters beyond 16 bits, numbers, booleans and the empty value) is written and
// the workbook saved. The saved workbook must open again, the written cell must read as written
// and every other cell of the grid as before, by the engine and by the independent reader alike.
#include <unistd.h>
#include <zip.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reference_sheet_reader.h"
#include "platform/xlsx/workbook.h"

namespace {

constexpr std::string_view PART_SEPARATOR = "\x1B|";
constexpr std::size_t GRID_SHEETS = 2;
constexpr std::chrono::milliseconds NO_WAIT{0};

// Files on a memory file system where there is one: the saves sync, and a disk made the runs wait
// on it rather than on the reader. The folder goes when the run ends.
struct WorkFolderOwner {
    std::filesystem::path folder;
    WorkFolderOwner()
    {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        folder = base / ("xlsx-workbook-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    ~WorkFolderOwner()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const std::filesystem::path& WorkFolder()
{
    static const WorkFolderOwner owner;
    return owner.folder;
}

bool WriteRaw(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The parts stored in a new package at `path`; false when libzip takes none of it (a name it
// refuses, two parts of one name), which the input then does not test.
bool WritePackage(const std::filesystem::path& path, std::string_view parts)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) std::abort();
    for (;;) {
        const std::size_t separator = parts.find(PART_SEPARATOR);
        const std::string_view part = parts.substr(0, separator);
        const std::size_t nameEnd = part.find('\n');
        const std::string name(part.substr(0, nameEnd));
        const std::string_view bytes =
            nameEnd == std::string_view::npos ? std::string_view() : part.substr(nameEnd + 1);
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (separator == std::string_view::npos) break;
        parts.remove_prefix(separator + PART_SEPARATOR.size());
    }
    return zip_close(archive) == 0;
}

std::uint64_t HashOf(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    return hash;
}

CellValue ValueFor(std::uint64_t hash)
{
    switch (hash % 9) {
        case 0:
            return TextCell(u"line one\r\nline two\rthree\nfour");
        case 1:
            return TextCell(u"<a b=\"c\">&amp; ]]> '&#10;");
        case 2:
            return TextCell(u"  00123  ");
        case 3:
            return TextCell(u"\U0001F600 \u00E9\u4E2D \t tab");
        case 4:
            return NumberCell(-1.5e300);
        case 5:
            return NumberCell(0.1);
        case 6:
            return BooleanCell(true);
        case 7:
            return EmptyCell();
        default:
            return TextCell(u"");
    }
}

// Equal values, a NaN read from a cell being equal to itself.
bool SameCell(const CellValue& a, const CellValue& b)
{
    if (a.kind == CellKind::Number && b.kind == CellKind::Number && std::isnan(a.number) && std::isnan(b.number))
        return true;
    return a == b;
}

using Grid = std::vector<SheetGrid>;

bool SameGrid(const Grid& a, const Grid& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t sheet = 0; sheet < a.size(); ++sheet)
        for (std::int32_t r = 0; r < GRID_ROWS; ++r)
            for (std::int32_t c = 0; c < GRID_COLUMNS; ++c)
                if (!SameCell(a[sheet][r][c], b[sheet][r][c])) return false;
    return true;
}

// Whether the independent reader reads `grid` from the workbook at `path`, or cannot say.
// `mustRead`: the workbook is one the engine saved from one the reader read, so it must read it.
bool ReferenceAgrees(const std::filesystem::path& path, const Grid& grid, bool mustRead)
{
    const auto reference = ReadReferenceGrids(path, GRID_SHEETS);
    if (std::holds_alternative<RowsDamaged>(reference)) return false;
    if (std::holds_alternative<NotCompared>(reference)) return !mustRead;
    return SameGrid(std::get<Grid>(reference), grid);
}

Grid ReadGrid(const Workbook& workbook)
{
    const std::size_t sheets = std::min(workbook.Worksheets().size(), GRID_SHEETS);
    Grid grid(sheets);
    for (std::size_t sheet = 1; sheet <= sheets; ++sheet) {
        for (std::int32_t row = 1; row <= GRID_ROWS; ++row) {
            for (std::int32_t column = 1; column <= GRID_COLUMNS; ++column) {
                WorkbookResult<CellValue> cell = workbook.ReadCell(sheet, row, column);
                if (!cell.Ok()) std::abort();  // a cell of an open worksheet always reads
                grid[sheet - 1][row - 1][column - 1] = std::move(cell.Value());
            }
        }
    }
    return grid;
}

// What a written value reads back as: the empty text clears the cell.
CellValue AsRead(const CellValue& written)
{
    if (written.kind == CellKind::Text && written.text.empty()) return EmptyCell();
    return written;
}

void CheckWriteAndSave(const std::filesystem::path& path, std::uint64_t hash)
{
    WorkbookResult<Workbook> opened = Workbook::Open(path, NO_WAIT);
    if (!opened.Ok()) return;
    Workbook& workbook = opened.Value();
    Grid grid = ReadGrid(workbook);
    if (grid.empty()) return;
    if (!ReferenceAgrees(path, grid, false)) std::abort();  // the engine misreads a cell
    const bool referenceRead = std::holds_alternative<Grid>(ReadReferenceGrids(path, GRID_SHEETS));

    const std::int32_t row = static_cast<std::int32_t>((hash >> 8) % GRID_ROWS) + 1;
    const std::int32_t column = static_cast<std::int32_t>((hash >> 16) % GRID_COLUMNS) + 1;
    const CellValue value = ValueFor(hash);
    if (!workbook.WriteCell(1, row, column, value).Ok()) std::abort();
    if (!workbook.Save().Ok()) std::abort();
    workbook.Close();
    grid[0][row - 1][column - 1] = AsRead(value);

    WorkbookResult<Workbook> reopened = Workbook::Open(path, NO_WAIT);
    if (!reopened.Ok()) std::abort();  // what was saved reads again
    if (!SameGrid(ReadGrid(reopened.Value()), grid)) std::abort();
    if (!ReferenceAgrees(path, grid, referenceRead)) std::abort();  // and reads so to others
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path path = WorkFolder() / "book.xlsx";
    const bool written = input.starts_with("PK") ? WriteRaw(path, input) : WritePackage(path, input);
    if (written) CheckWriteAndSave(path, HashOf(input));
    return 0;
}
