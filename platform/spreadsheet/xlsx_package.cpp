#include "platform/spreadsheet/xlsx_package.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr std::size_t LARGE_PART_BYTES = 256 * 1024;

std::string ZipErrorText(zip_error_t* error)
{
    return zip_error_strerror(error);
}

WorkbookError ReadError(const std::string& why)
{
    return {WorkbookErrorKind::Unreadable, Utf8ToText(why)};
}

WorkbookError WriteError(const std::string& why)
{
    return {WorkbookErrorKind::WriteFailed, Utf8ToText(why)};
}

struct SourceCloser {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// Everything the source holds, read from its start.
WorkbookResult<std::string> ReadWholeSource(zip_source_t* source)
{
    zip_stat_t stat;
    if (zip_source_open(source) != 0 || zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return WriteError(ZipErrorText(zip_source_error(source)));
    std::string bytes(stat.size, '\0');
    const zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        return WriteError("the new archive could not be read back");
    return bytes;
}

// libzip honours a compression level only for entries it adds, and its default level makes saving
// a large sheet ten times slower; so a large part is taken out and added again (it moves to the
// end of the container), a small one is replaced where it is. Gives the entry's index, or -1.
zip_int64_t PutPart(zip_t* archive, const std::string& name, zip_int64_t index, zip_source_t* data, bool large)
{
    if (index >= 0 && !large)
        return zip_file_replace(archive, static_cast<zip_uint64_t>(index), data, 0) == 0 ? index : -1;
    if (index >= 0 && zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0) return -1;
    return zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
}

}  // namespace

WorkbookResult<ZipReader> ZipReader::Open(std::string_view bytes)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError) : nullptr;
    if (archive == nullptr) {
        WorkbookError error = ReadError("not a zip archive (" + ZipErrorText(&zipError) + ")");
        zip_error_fini(&zipError);
        if (source) zip_source_free(source);
        return error;
    }
    zip_error_fini(&zipError);
    return ZipReader(archive);
}

ZipReader::ZipReader(ZipReader&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}

ZipReader::~ZipReader()
{
    if (archive_) zip_discard(archive_);
}

bool ZipReader::Has(const std::string& name) const
{
    return zip_name_locate(archive_, name.c_str(), 0) >= 0;
}

WorkbookResult<std::string> ZipReader::Read(const std::string& name) const
{
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return ReadError("the part " + name + " is missing");
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > MAX_PART_BYTES)
        return ReadError("the part " + name + " is too large");
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
    std::string bytes(stat.size, '\0');
    // One byte more than promised is asked for, so that an entry longer than its header says shows.
    char probe;
    const bool complete = entry &&
                          zip_fread(entry.get(), bytes.data(), bytes.size()) == static_cast<zip_int64_t>(stat.size) &&
                          zip_fread(entry.get(), &probe, 1) == 0;
    if (!complete)
        return ReadError("the part " + name + " is damaged" +
                         (entry ? " (" + std::string(zip_file_strerror(entry.get())) + ")" : ""));
    return bytes;
}

WorkbookResult<std::string> RewritePackage(std::string_view source, const std::vector<PartChange>& changes)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // libzip may hand parts of the source over to the archive it writes and free them there with
    // free(), so it gets a copy of its own.
    void* copy = source.empty() ? nullptr : std::malloc(source.size());
    if (copy) std::memcpy(copy, source.data(), source.size());
    SourceHandle buffer(zip_source_buffer_create(copy, copy ? source.size() : 0, 1, &zipError));
    if (!buffer) std::free(copy);
    zip_t* archive =
        buffer ? zip_open_from_source(buffer.get(), source.empty() ? ZIP_TRUNCATE : 0, &zipError) : nullptr;
    if (archive == nullptr) {
        WorkbookError error = WriteError(ZipErrorText(&zipError));
        zip_error_fini(&zipError);
        return error;
    }
    zip_error_fini(&zipError);
    zip_source_keep(buffer.get());  // the archive's handle on it ends with the archive; ours lives on

    bool applied = true;
    for (const PartChange& change : changes) {
        const zip_int64_t index = zip_name_locate(archive, change.name.c_str(), 0);
        if (!change.bytes) {
            applied = applied && (index < 0 || zip_delete(archive, static_cast<zip_uint64_t>(index)) == 0);
            continue;
        }
        zip_source_t* data = zip_source_buffer(archive, change.bytes->data(), change.bytes->size(), 0);
        if (data == nullptr) {
            applied = false;
            continue;
        }
        const bool large = change.bytes->size() > LARGE_PART_BYTES;
        const zip_int64_t written = PutPart(archive, change.name, index, data, large);
        if (written < 0) {
            zip_source_free(data);
            applied = false;
            continue;
        }
        if (large) zip_set_file_compression(archive, static_cast<zip_uint64_t>(written), ZIP_CM_DEFLATE, 1);
    }
    if (!applied || zip_close(archive) != 0) {
        WorkbookError error = WriteError(ZipErrorText(zip_get_error(archive)));
        zip_discard(archive);
        return error;
    }
    return ReadWholeSource(buffer.get());
}
