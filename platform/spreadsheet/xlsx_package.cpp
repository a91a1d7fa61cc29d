/*
 * Reads single parts out of a zip archive held in memory, and builds a new archive from an old one
 * plus a list of changes. ZipReader keeps a libzip handle open; Read sends ordinary deflated
 * entries through Inflate and the rest through libzip. RewritePackage opens a private copy of the
 * source, stages each change on that archive and closes it, which is when libzip writes, then
 * reads the result back from the same source. Failures come back as WorkbookError values,
 * Unreadable from the reader and WriteFailed from the rewrite.
 */
#include "platform/spreadsheet/xlsx_package.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/spreadsheet/deflate_codec.h"

namespace {

// A part of exactly this size still goes to libzip; only a larger one is deflated here.
constexpr std::size_t LARGE_PART_BYTES = 256 * 1024;

// Returns a copy, because libzip's string belongs to `error`: call this before zip_error_fini or
// zip_discard ends that error.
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

// Sources are reference counted, so this gives up one reference and the source lives on while an
// archive holds another.
struct SourceCloser {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceCloser>;

// unique_ptr skips the closer for a null pointer, so the result of a failed zip_fopen_index can be
// stored as it is.
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// Everything the source holds, read from its start.
WorkbookResult<PartBytes> ReadWholeSource(zip_source_t* source)
{
    zip_stat_t stat;
    if (zip_source_open(source) != 0 || zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return WriteError(ZipErrorText(zip_source_error(source)));
    PartBytes bytes(stat.size, '\0');
    const zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    // A short read is an error too, otherwise a truncated archive padded with zero bytes would be
    // returned.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        return WriteError("the new archive could not be read back");
    return bytes;
}

// A part compressed ahead of time, handed to libzip as data that is already deflated: its size,
// compressed size, checksum and method are known, so libzip copies the bytes as they are.
struct DeflatedSource {
    DeflatedPart part;
    // Next byte of `part.deflated` to hand out; stays between 0 and its size.
    std::size_t offset = 0;
    std::time_t modified = std::time(nullptr);
    // Needs zip_error_init before libzip can call the source, and zip_error_fini before the state
    // is deleted.
    zip_error_t error;
};

// The callback through which libzip drives a DeflatedSource, passed as `state`. The command
// decides what `data` and `length` mean: a buffer to fill when reading, a structure when asked for
// the stat or the error.
zip_int64_t ReadDeflatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<DeflatedSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            // Rewinding here lets libzip open and read the source more than once.
            source->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const PartBytes& deflated = source->part.deflated;
            // With 10000 deflated bytes and requests of 8192, the counts are 8192, 1808 and 0; the
            // 0 tells libzip that the data has ended.
            const std::size_t count = std::min<std::size_t>(length, deflated.size() - source->offset);
            std::memcpy(data, deflated.data() + source->offset, count);
            source->offset += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // Gives null and sets the error when `length` is too small for a zip_stat_t.
            zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
            if (stat == nullptr) return -1;
            zip_stat_init(stat);
            // libzip heeds only the fields flagged here. `size` and `crc` describe the inflated
            // data, `comp_size` the bytes that READ delivers.
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
            stat->size = source->part.size;
            stat->comp_size = source->part.deflated.size();
            stat->crc = source->part.crc;
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->mtime = source->modified;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_FREE:
            // The last command a source receives; libzip has owned the state since
            // zip_source_function succeeded, so it is deleted here.
            zip_error_fini(&source->error);
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The list must end with -1. It offers no seeking, so libzip reads the source from
            // front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// The data of a changed part: a large one deflated here (libzip's own compression of a sheet of
// megabytes costs several times more), a small one as it is, for libzip to compress.
zip_source_t* PartSource(zip_t* archive, std::string_view bytes)
{
    // The final 0 means libzip neither copies nor frees the bytes, so the caller's data must stay
    // valid until the archive is closed. A large part has no such tie, as its state owns the
    // deflated copy.
    if (bytes.size() <= LARGE_PART_BYTES) return zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    std::optional<DeflatedPart> deflated = Deflate(bytes);
    if (!deflated) return nullptr;
    auto* state = new DeflatedSource{std::move(*deflated), 0, std::time(nullptr), {}};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, ReadDeflatedSource, state);
    // Without a source there will be no FREE command, so the state has to be released here.
    if (source == nullptr) {
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

// A changed part replaces the old one where it is, or is added at the end. Gives the entry's
// index, or -1.
zip_int64_t PutPart(zip_t* archive, const std::string& name, zip_int64_t index, zip_source_t* data)
{
    // On success the archive owns `data`; on -1 it still belongs to the caller, who must free it.
    if (index >= 0) return zip_file_replace(archive, static_cast<zip_uint64_t>(index), data, 0) == 0 ? index : -1;
    return zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
}

}  // namespace

WorkbookResult<ZipReader> ZipReader::Open(std::string_view bytes)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The bytes are not copied (final 0), which is why they must outlive the reader.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zipError);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError) : nullptr;
    if (archive == nullptr) {
        WorkbookError error = ReadError("not a zip archive (" + ZipErrorText(&zipError) + ")");
        zip_error_fini(&zipError);
        // A failed open leaves the source with us; after a successful one the archive owns it and
        // zip_discard releases it.
        if (source) zip_source_free(source);
        return error;
    }
    zip_error_fini(&zipError);
    return ZipReader(archive);
}

// The moved-from reader is left with null, so its destructor does not discard the archive a second
// time.
ZipReader::ZipReader(ZipReader&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}

ZipReader::~ZipReader()
{
    if (archive_) zip_discard(archive_);
}

bool ZipReader::Has(const std::string& name) const
{
    return zip_name_locate(archive_, name.c_str(), 0) >= 0;
}

WorkbookResult<PartBytes> ZipReader::Read(const std::string& name) const
{
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return ReadError("the part " + name + " is missing");
    // The size is the archive's own claim, so it is checked before a buffer of that size is
    // allocated.
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > MAX_PART_BYTES)
        return ReadError("the part " + name + " is too large");
    // The direct route needs the checksum and both sizes, since Inflate is handed them. Stored
    // entries, other methods and incomplete headers take the libzip route below.
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_DEFLATE && (stat.valid & ZIP_STAT_CRC) &&
        (stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size <= MAX_PART_BYTES)
        return ReadDeflated(static_cast<zip_uint64_t>(index), stat);
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
    PartBytes bytes(stat.size, '\0');
    // One byte more than promised is asked for, so that an entry longer than its header says shows.
    char probe;
    // The order matters: a null entry stops the chain before any read, and the probe makes sense
    // only after all promised bytes have arrived.
    const bool complete = entry &&
                          zip_fread(entry.get(), bytes.data(), bytes.size()) == static_cast<zip_int64_t>(stat.size) &&
                          zip_fread(entry.get(), &probe, 1) == 0;
    if (!complete)
        return ReadError("the part " + name + " is damaged" +
                         (entry ? " (" + std::string(zip_file_strerror(entry.get())) + ")" : ""));
    return bytes;
}

// A deflated entry's data taken as it is stored and inflated here, faster than through libzip.
WorkbookResult<PartBytes> ZipReader::ReadDeflated(zip_uint64_t index, const zip_stat_t& stat) const
{
    const WorkbookError damaged = ReadError("the part " + std::string(stat.name) + " is damaged");
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED));
    if (!entry) return damaged;
    PartBytes deflated(stat.comp_size, '\0');
    if (zip_fread(entry.get(), deflated.data(), deflated.size()) != static_cast<zip_int64_t>(deflated.size()))
        return damaged;
    std::optional<PartBytes> bytes = Inflate(deflated, stat.size, stat.crc);
    if (!bytes) return damaged;
    // `*bytes` is not a local variable by itself, so without the move the whole part would be
    // copied into the result.
    return std::move(*bytes);
}

WorkbookResult<PartBytes> RewritePackage(std::string_view source, const std::vector<PartChange>& changes)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // libzip may hand parts of the source over to the archive it writes and free them there with
    // free(), so it gets a copy of its own.
    void* copy = source.empty() ? nullptr : MallocPopulated(source.size());
    if (copy) std::memcpy(copy, source.data(), source.size());
    // The final 1 hands `copy` to the source, which frees it; if creation fails, ownership has not
    // passed and the next line frees it.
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
        // Looked up afresh for each change, because an earlier one may have added or deleted the
        // same name.
        const zip_int64_t index = zip_name_locate(archive, change.name.c_str(), 0);
        if (!change.bytes) {
            // Removing a part that is not there counts as success.
            applied = applied && (index < 0 || zip_delete(archive, static_cast<zip_uint64_t>(index)) == 0);
            continue;
        }
        zip_source_t* data = PartSource(archive, *change.bytes);
        if (data == nullptr || PutPart(archive, change.name, index, data) < 0) {
            if (data) zip_source_free(data);
            applied = false;
        }
    }
    // If a change failed, zip_close is skipped and nothing is written. A failed zip_close leaves
    // the archive open, so both cases end in zip_discard, after the error text has been taken from
    // it.
    if (!applied || zip_close(archive) != 0) {
        WorkbookError error = WriteError(ZipErrorText(zip_get_error(archive)));
        zip_discard(archive);
        return error;
    }
    return ReadWholeSource(buffer.get());
}
