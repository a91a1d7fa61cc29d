/*
 * Reads the zip archive that holds a workbook and builds a new one with some parts changed.
 * ZipReader::Open finds the end record, takes the directory's place from it and checks each entry
 * against its local header, so that later calls can cut out an entry's data without checking
 * again. RewritePackage lists the old entries as views of the source, replaces, adds or removes
 * parts, and hands the list to WriteArchive, which lays everything out in one buffer. Untouched
 * parts are copied in their compressed form. The views mean that the source, the changes and the
 * newly compressed data must all live until the archive is written.
 */
#include "platform/xlsx/xlsx_package.h"

#include <libdeflate.h>

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "platform/xlsx/deflate_codec.h"

namespace {

// Records and fields of the zip format (little-endian, at fixed offsets).
constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr std::uint32_t END_SIGNATURE = 0x06054B50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr std::uint32_t DATA_DESCRIPTOR_SIGNATURE = 0x08074B50;
constexpr std::size_t LOCAL_HEADER_BYTES = 30;
constexpr std::size_t CENTRAL_HEADER_BYTES = 46;
constexpr std::size_t END_BYTES = 22;
constexpr std::size_t ZIP64_LOCATOR_BYTES = 20;
constexpr std::size_t ZIP64_END_BYTES = 56;
// Four fields of 4 bytes, counting the signature, which WriteArchive writes although the format
// leaves it optional.
constexpr std::size_t DATA_DESCRIPTOR_BYTES = 16;
// The comment's length is a 16-bit field, which limits how far back FindEndRecord has to search.
constexpr std::size_t MAX_COMMENT_BYTES = 0xFFFF;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;
constexpr std::uint16_t ENCRYPTED_FLAG = 0x0001;
constexpr std::uint16_t DATA_DESCRIPTOR_FLAG = 0x0008;
constexpr std::uint16_t UTF8_NAME_FLAG = 0x0800;
constexpr std::uint16_t VERSION_NEEDED = 20;  // 2.0: deflate
constexpr std::uint16_t VERSION_MADE_BY_UNIX = (3 << 8) | VERSION_NEEDED;
constexpr std::uint32_t REGULAR_FILE_ATTRIBUTES = 0100644u << 16;  // -rw-r--r--
// In a 32-bit field this value means that the real one is in the 64-bit extension. Reading follows
// it there, and writing must stay below it.
constexpr std::uint32_t FIELD_32_MAX = 0xFFFFFFFF;
constexpr std::uint16_t FIELD_16_MAX = 0xFFFF;

WorkbookError ReadError(const std::string& why)
{
    return {WorkbookErrorKind::Unreadable, Utf8ToText(why)};
}

WorkbookError WriteError(const std::string& why)
{
    return {WorkbookErrorKind::WriteFailed, Utf8ToText(why)};
}

// Goes from the highest byte down because the format puts the lowest first: the bytes 34 12 (hex)
// give 0x12, then 0x1234. The caller must have checked that `width` bytes lie at `at`.
std::uint64_t Field(std::string_view bytes, std::uint64_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t U16(std::string_view bytes, std::uint64_t at)
{
    return static_cast<std::uint16_t>(Field(bytes, at, 2));
}
std::uint32_t U32(std::string_view bytes, std::uint64_t at)
{
    return static_cast<std::uint32_t>(Field(bytes, at, 4));
}
std::uint64_t U64(std::string_view bytes, std::uint64_t at)
{
    return Field(bytes, at, 8);
}

// Positions count from the start of the archive. ReadDirectoryRecord returns one only when
// `offset` + `size` does not pass `end`.
struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;  // where the records after the directory start
};

// The end-of-directory record: the last one whose comment fits in what follows it.
std::optional<std::uint64_t> FindEndRecord(std::string_view bytes)
{
    if (bytes.size() < END_BYTES) return std::nullopt;
    const std::size_t last = bytes.size() - END_BYTES;
    const std::size_t lowest = last > MAX_COMMENT_BYTES ? last - MAX_COMMENT_BYTES : 0;
    // Searches backwards from the last place where a record fits. `at` starts one too high because
    // the condition lowers it before the body runs, so in a file of exactly 22 bytes position 0 is
    // tried once. Requiring the comment to fit passes over signatures that merely turn up in other
    // data.
    for (std::size_t at = last + 1; at-- > lowest;)
        if (U32(bytes, at) == END_SIGNATURE && U16(bytes, at + 20) <= last - at) return at;
    return std::nullopt;
}

WorkbookResult<Directory> ReadDirectoryRecord(std::string_view bytes)
{
    const std::optional<std::uint64_t> end = FindEndRecord(bytes);
    if (!end) return ReadError("not a zip archive (it has no end of central directory)");
    const WorkbookError split = ReadError("a zip archive split over several files");
    // Both disk numbers must be 0, and the entries on this disk must be all the entries there are.
    if (U16(bytes, *end + 4) != 0 || U16(bytes, *end + 6) != 0 || U16(bytes, *end + 8) != U16(bytes, *end + 10))
        return split;
    Directory directory{U16(bytes, *end + 10), U32(bytes, *end + 12), U32(bytes, *end + 16), *end};
    // One field at its maximum is enough to send the reader to the 64-bit record, from which all
    // three values are then taken.
    if (directory.entries == FIELD_16_MAX || directory.size == FIELD_32_MAX || directory.offset == FIELD_32_MAX) {
        // The 64-bit extension: a locator just before the record names where its own record is.
        const WorkbookError broken = ReadError("its 64-bit end of central directory is damaged");
        // The size test comes first, since the subtraction would wrap around in a file with too
        // little before the end record.
        if (*end < ZIP64_LOCATOR_BYTES || U32(bytes, *end - ZIP64_LOCATOR_BYTES) != ZIP64_LOCATOR_SIGNATURE)
            return broken;
        const std::uint64_t record = U64(bytes, *end - ZIP64_LOCATOR_BYTES + 8);
        // `record` is an arbitrary 64-bit number from the file. Comparing it with the locator's
        // position before subtracting keeps the difference from wrapping, and the whole record
        // must fit in front of the locator.
        if (record > *end - ZIP64_LOCATOR_BYTES || *end - ZIP64_LOCATOR_BYTES - record < ZIP64_END_BYTES ||
            U32(bytes, record) != ZIP64_END_SIGNATURE)
            return broken;
        if (U32(bytes, record + 16) != 0 || U32(bytes, record + 20) != 0 ||
            U64(bytes, record + 24) != U64(bytes, record + 32))
            return split;
        // The directory now has to end before the 64-bit record, so `end` moves there from the
        // ordinary end record.
        directory = {U64(bytes, record + 32), U64(bytes, record + 40), U64(bytes, record + 48), record};
    }
    // The size is compared with the room left rather than added to the offset, because a sum of
    // two 64-bit values from the file could overflow and pass.
    if (directory.offset > directory.end || directory.size > directory.end - directory.offset)
        return ReadError("its central directory lies outside the archive");
    return directory;
}

// The 64-bit sizes and offset that a central header's extra field holds for those of its 32-bit
// fields that are at their maximum; false when the extra field is damaged or lacks one.
bool ReadZip64Extra(std::string_view extra, ZipEntry& entry, std::uint64_t& localOffset)
{
    // Noted before any field is overwritten, as the fields themselves are replaced by their 64-bit
    // values further down.
    const bool wantsSize = entry.size == FIELD_32_MAX;
    const bool wantsCompressed = entry.compressedSize == FIELD_32_MAX;
    const bool wantsOffset = localOffset == FIELD_32_MAX;
    for (std::size_t at = 0; at < extra.size();) {
        if (extra.size() - at < 4) return false;
        const std::uint16_t id = U16(extra, at);
        const std::uint16_t length = U16(extra, at + 2);
        if (extra.size() - at - 4 < length) return false;
        if (id == ZIP64_EXTRA_ID) {
            const std::string_view values = extra.substr(at + 4, length);
            std::size_t next = 0;
            // The block holds values only for the fields that need them, packed in this fixed
            // order. If just the offset is at its maximum, it is the first 8 bytes; if the size is
            // too, the offset is preceded by it.
            for (auto [wanted, field] :
                 {std::pair{wantsSize, &entry.size}, std::pair{wantsCompressed, &entry.compressedSize},
                  std::pair{wantsOffset, &localOffset}}) {
                if (!wanted) continue;
                if (values.size() - next < 8) return false;
                *field = U64(values, next);
                next += 8;
            }
            return true;
        }
        // Skips a block of another kind: 4 bytes of id and length, then its contents.
        at += 4 + length;
    }
    // Without a 64-bit block the entry is sound only if no field asked for one.
    return !wantsSize && !wantsCompressed && !wantsOffset;
}

WorkbookResult<std::vector<ZipEntry>> ReadEntries(std::string_view bytes, const Directory& directory)
{
    const WorkbookError damaged = ReadError("its central directory is damaged");
    // Cannot overflow, since ReadDirectoryRecord has checked that this sum stays within the
    // archive.
    const std::uint64_t directoryEnd = directory.offset + directory.size;
    std::vector<ZipEntry> entries;
    // The count is only a claim of the file, so the reservation is also limited by how many
    // headers fit: a directory of 460 bytes reserves at most 10 entries, whatever number it
    // states.
    entries.reserve(std::min<std::uint64_t>(directory.entries, directory.size / CENTRAL_HEADER_BYTES));
    std::unordered_set<std::string_view> names;
    std::uint64_t at = directory.offset;
    for (std::uint64_t index = 0; index < directory.entries; ++index) {
        // `at` never passes `directoryEnd`, because it advances only by record lengths already
        // found to fit; the subtraction therefore cannot wrap.
        if (directoryEnd - at < CENTRAL_HEADER_BYTES || U32(bytes, at) != CENTRAL_HEADER_SIGNATURE) return damaged;
        const std::uint16_t nameLength = U16(bytes, at + 28);
        const std::uint16_t extraLength = U16(bytes, at + 30);
        const std::uint16_t commentLength = U16(bytes, at + 32);
        const std::uint64_t recordLength = CENTRAL_HEADER_BYTES + nameLength + extraLength + commentLength;
        if (directoryEnd - at < recordLength) return damaged;

        ZipEntry entry;
        entry.versionMadeBy = U16(bytes, at + 4);
        entry.versionNeeded = U16(bytes, at + 6);
        entry.flags = U16(bytes, at + 8);
        entry.method = U16(bytes, at + 10);
        entry.time = U16(bytes, at + 12);
        entry.date = U16(bytes, at + 14);
        entry.crc = U32(bytes, at + 16);
        entry.compressedSize = U32(bytes, at + 20);
        entry.size = U32(bytes, at + 24);
        entry.externalAttributes = U32(bytes, at + 38);
        std::uint64_t localOffset = U32(bytes, at + 42);
        entry.name = bytes.substr(at + CENTRAL_HEADER_BYTES, nameLength);
        if (!ReadZip64Extra(bytes.substr(at + CENTRAL_HEADER_BYTES + nameLength, extraLength), entry, localOffset))
            return damaged;

        // The local header must agree on the name and the method, and the data must lie before the
        // directory.
        const WorkbookError badEntry = ReadError("its entry " + entry.name + " is damaged");
        // The 64-bit offset may have come from the extra field, so its range is tested before
        // anything is read there.
        if (localOffset > directory.offset || directory.offset - localOffset < LOCAL_HEADER_BYTES ||
            U32(bytes, localOffset) != LOCAL_HEADER_SIGNATURE || U16(bytes, localOffset + 8) != entry.method)
            return badEntry;
        const std::uint16_t localNameLength = U16(bytes, localOffset + 26);
        // The local extra field may differ in length from the one in the directory, so the start
        // of the data is worked out from the local header's own lengths.
        entry.dataOffset = localOffset + LOCAL_HEADER_BYTES + localNameLength + U16(bytes, localOffset + 28);
        if (localNameLength != nameLength || entry.dataOffset > directory.offset ||
            entry.compressedSize > directory.offset - entry.dataOffset ||
            bytes.substr(localOffset + LOCAL_HEADER_BYTES, nameLength) != entry.name)
            return badEntry;
        entries.push_back(std::move(entry));
        at += recordLength;
    }
    // The set holds views of the names, so it is filled only once the vector has stopped growing.
    // A short name is stored inside its string object, and moving the entry would leave a view of
    // it dangling.
    for (const ZipEntry& entry : entries)
        if (!names.insert(entry.name).second) return ReadError("it holds two entries named " + entry.name);
    return entries;
}

// The time `when` in the form zip entries keep it (local time, two-second steps, from 1980).
std::pair<std::uint16_t, std::uint16_t> DosTimeAndDate(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    // The year field has 7 bits counted from 1980, which reaches to 2107; a clock outside that
    // range is held at the nearest end.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // The fields are packed into 16 bits each. 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079; an
    // odd second is rounded down.
    return {static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
            static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

// An entry of the archive being written: its record, and its data as it is to be stored.
struct OutputEntry {
    // `data` is not owned: it points into the source archive, into a change's bytes or into a
    // buffer kept in `held`.
    ZipEntry record;
    std::string_view data;
};

// A changed part compressed now (beside `helper`), unless it comes `deflated` already (or stored,
// when compressing does not make it smaller).
WorkbookResult<OutputEntry> NewEntry(const std::string& name, std::string_view bytes,
                                     std::optional<DeflatedPart> deflated, std::vector<LargeVector<char>>& held,
                                     const std::pair<std::uint16_t, std::uint16_t>& now, HelperThread& helper)
{
    if (bytes.size() > MAX_PART_BYTES) return WriteError("the part " + name + " is too large");
    OutputEntry entry;
    entry.record.name = name;
    entry.record.versionMadeBy = VERSION_MADE_BY_UNIX;
    entry.record.versionNeeded = VERSION_NEEDED;
    entry.record.flags = IsAscii(name) ? 0 : UTF8_NAME_FLAG;
    entry.record.time = now.first;
    entry.record.date = now.second;
    entry.record.externalAttributes = REGULAR_FILE_ATTRIBUTES;
    entry.record.size = bytes.size();
    // Compresses only when no reused result was passed in. An empty part is not compressed at all
    // and ends up stored.
    if (!deflated && !bytes.empty()) deflated = Deflate(bytes, helper);
    // Equal size counts as no gain: 5 bytes that deflate to 5 or 7 are stored as they are.
    if (deflated && deflated->deflated.size() < bytes.size()) {
        entry.record.method = DEFLATED;
        entry.record.crc = deflated->crc;
        // The buffer is moved to its lasting place first and the view taken from there, since
        // `deflated` is gone when this function returns.
        held.push_back(std::move(deflated->deflated));
        entry.data = {held.back().data(), held.back().size()};
    } else {
        // A stored part keeps pointing at the caller's bytes, and its checksum, which compressing
        // would have supplied, is computed here.
        entry.record.method = STORED;
        entry.record.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
        entry.data = bytes;
    }
    entry.record.compressedSize = entry.data.size();
    return entry;
}

void Put(PartBytes& out, std::uint64_t value, std::size_t width)
{
    // Writes the lowest byte first, the reverse of Field: 0x1234 in two bytes becomes 34 12 (hex).
    // Bits above `width` bytes are dropped, so callers must pass values that fit.
    for (std::size_t i = 0; i < width; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// The header fields a local header and a central header share, from "version needed" on.
void PutCommonFields(PartBytes& out, const ZipEntry& entry)
{
    // The order and widths are the format's own and apply to both kinds of header, so a change
    // here changes both.
    Put(out, entry.versionNeeded, 2);
    Put(out, entry.flags, 2);
    Put(out, entry.method, 2);
    Put(out, entry.time, 2);
    Put(out, entry.date, 2);
    Put(out, entry.crc, 4);
    Put(out, entry.compressedSize, 4);
    Put(out, entry.size, 4);
    Put(out, entry.name.size(), 2);
}

std::uint64_t EntryBytes(const OutputEntry& entry)
{
    // Counts all that WriteArchive writes for one entry, and has to change along with it. A name
    // of 10 bytes with 100 bytes of data takes 30 + 10 + 100 + 46 + 10 = 196 bytes, or 212 with a
    // data descriptor.
    const bool descriptor = (entry.record.flags & DATA_DESCRIPTOR_FLAG) != 0;
    return LOCAL_HEADER_BYTES + entry.record.name.size() + entry.data.size() +
           (descriptor ? DATA_DESCRIPTOR_BYTES : 0) + CENTRAL_HEADER_BYTES + entry.record.name.size();
}

// The archive of `entries`, in one buffer of exactly its size.
WorkbookResult<PartBytes> WriteArchive(const std::vector<OutputEntry>& entries)
{
    std::uint64_t total = END_BYTES;
    for (const OutputEntry& entry : entries) total += EntryBytes(entry);
    // Without the 64-bit extension offsets and sizes are 32-bit: a workbook never comes near that.
    if (entries.size() >= FIELD_16_MAX || total >= FIELD_32_MAX)
        return WriteError("the workbook would be too large for a zip archive");

    PartBytes out;
    out.reserve(total);
    std::vector<std::uint32_t> offsets;
    offsets.reserve(entries.size());
    for (const OutputEntry& entry : entries) {
        // A copied entry gets a new position too, as the parts before it may have changed in size.
        // The cast loses nothing because the total was found to be below the 32-bit limit.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        Put(out, LOCAL_HEADER_SIGNATURE, 4);
        PutCommonFields(out, entry.record);
        Put(out, 0, 2);  // no extra field
        out += entry.record.name;
        out += entry.data;
        // A copied entry that says its sizes follow its data keeps saying so, with the sizes there.
        if (entry.record.flags & DATA_DESCRIPTOR_FLAG) {
            Put(out, DATA_DESCRIPTOR_SIGNATURE, 4);
            Put(out, entry.record.crc, 4);
            Put(out, entry.record.compressedSize, 4);
            Put(out, entry.record.size, 4);
        }
    }
    const std::size_t directoryOffset = out.size();
    // The directory repeats the entries in the order in which their data was written, so `offsets`
    // is matched by index.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ZipEntry& record = entries[index].record;
        Put(out, CENTRAL_HEADER_SIGNATURE, 4);
        Put(out, record.versionMadeBy, 2);
        PutCommonFields(out, record);
        Put(out, 0, 2);  // no extra field
        Put(out, 0, 2);  // no comment
        Put(out, 0, 2);  // disk
        Put(out, 0, 2);  // internal attributes
        Put(out, record.externalAttributes, 4);
        Put(out, offsets[index], 4);
        out += record.name;
    }
    // Measured before the end record is added, so that it covers the central headers alone.
    const std::size_t directorySize = out.size() - directoryOffset;
    Put(out, END_SIGNATURE, 4);
    Put(out, 0, 4);  // this disk, the directory's disk
    // The count appears twice, as entries on this disk and entries in all, the pair that
    // ReadDirectoryRecord compares.
    Put(out, entries.size(), 2);
    Put(out, entries.size(), 2);
    Put(out, directorySize, 4);
    Put(out, directoryOffset, 4);
    Put(out, 0, 2);  // no comment
    return out;
}

}  // namespace

// The entries hold positions within `bytes`, not copies of the data. Any damage in the directory
// refuses the archive as a whole, even if the damaged part would never be read.
WorkbookResult<ZipReader> ZipReader::Open(std::string_view bytes)
{
    WorkbookResult<Directory> directory = ReadDirectoryRecord(bytes);
    if (!directory.Ok()) return directory.Error();
    WorkbookResult<std::vector<ZipEntry>> entries = ReadEntries(bytes, directory.Value());
    if (!entries.Ok()) return entries.Error();
    return ZipReader(bytes, std::move(entries.Value()));
}

// A plain search from the front suffices, as ReadEntries refuses archives in which a name occurs
// twice. The pointer leads into the reader's own list.
const ZipEntry* ZipReader::Find(std::string_view name) const
{
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const ZipEntry& e) { return e.name == name; });
    return found == entries_.end() ? nullptr : &*found;
}

bool ZipReader::Has(const std::string& name) const
{
    return Find(name) != nullptr;
}

std::string_view ZipReader::StoredData(const ZipEntry& entry) const
{
    // ReadEntries has checked that this range lies before the directory, so substr neither throws
    // nor cuts it short.
    return bytes_.substr(entry.dataOffset, entry.compressedSize);
}

// A part that is missing, encrypted or not deflated gives nothing, so a result can be treated as a
// raw deflate stream.
std::optional<std::string_view> ZipReader::DeflatedData(const std::string& name) const
{
    const ZipEntry* entry = Find(name);
    if (entry == nullptr || entry->method != DEFLATED || (entry->flags & ENCRYPTED_FLAG)) return std::nullopt;
    return StoredData(*entry);
}

// Compares the parts as stored, without unpacking them. True means equal contents; false can also
// mean the same contents compressed differently, or a part missing on either side. The cheap
// fields come before the data.
bool ZipReader::StoresAsIn(const ZipReader& other, const std::string& name) const
{
    const ZipEntry* mine = Find(name);
    const ZipEntry* theirs = other.Find(name);
    return mine != nullptr && theirs != nullptr && mine->method == theirs->method && mine->crc == theirs->crc &&
           mine->size == theirs->size && StoredData(*mine) == other.StoredData(*theirs);
}

WorkbookResult<PartBytes> ZipReader::Read(const std::string& name) const
{
    const ZipEntry* entry = Find(name);
    if (entry == nullptr) return ReadError("the part " + name + " is missing");
    // Both sizes are claims of the archive, so they are tested before anything is unpacked on
    // their word.
    if (entry->size > MAX_PART_BYTES || entry->compressedSize > MAX_PART_BYTES)
        return ReadError("the part " + name + " is too large");
    if (entry->flags & ENCRYPTED_FLAG) return ReadError("the part " + name + " is encrypted");
    const WorkbookError damaged = ReadError("the part " + name + " is damaged");
    const std::string_view stored = StoredData(*entry);
    if (entry->method == DEFLATED) {
        // The stated size and checksum are passed along, and no result is reported as damage.
        std::optional<PartBytes> bytes = Inflate(stored, entry->size, entry->crc);
        if (!bytes) return damaged;
        return std::move(*bytes);
    }
    if (entry->method != STORED)
        return ReadError("the part " + name + " is compressed in a way this program does not read (method " +
                         std::to_string(entry->method) + ")");
    // For an uncompressed part the two sizes must agree, and the checksum is computed only when
    // they do.
    if (stored.size() != entry->size || libdeflate_crc32(0, stored.data(), stored.size()) != entry->crc) return damaged;
    return PartBytes(stored);
}

WorkbookResult<PartBytes> RewritePackage(std::string_view source, const std::vector<PartChange>& changes,
                                         HelperThread& helper)
{
    std::optional<ZipReader> reader;
    std::vector<OutputEntry> entries;
    // An empty source means a new archive, made of the changes alone.
    if (!source.empty()) {
        WorkbookResult<ZipReader> opened = ZipReader::Open(source);
        // Reading fails with the kind Unreadable, but the caller asked for a write, so the message
        // is kept and the kind replaced.
        if (!opened.Ok()) return WorkbookError{WorkbookErrorKind::WriteFailed, opened.Error().message};
        reader.emplace(std::move(opened.Value()));
        for (const ZipEntry& entry : reader->Entries()) entries.push_back({entry, reader->StoredData(entry)});
    }
    std::vector<LargeVector<char>> held;  // the compressed data of changed parts
    // At most one buffer is added per change, so this room is enough and the buffers already
    // referred to are not moved.
    held.reserve(changes.size());
    const auto now = DosTimeAndDate(std::time(nullptr));
    for (const PartChange& change : changes) {
        // The search runs over the list as earlier changes have left it, so a second change to the
        // same name works on the result of the first.
        const auto existing = std::find_if(entries.begin(), entries.end(),
                                           [&](const OutputEntry& entry) { return entry.record.name == change.name; });
        // A change without bytes removes the part; if there is no such part, nothing happens.
        if (!change.bytes) {
            if (existing != entries.end()) entries.erase(existing);
            continue;
        }
        std::optional<DeflatedPart> reused;
        // Blocks can be taken over only from an old part that is itself deflated. Otherwise
        // `reused` stays empty and NewEntry compresses the whole part. This has to happen before
        // the old entry is overwritten below.
        if (change.storedBlocks && existing != entries.end() && existing->record.method == DEFLATED)
            reused =
                DeflateReusingBlocks(*change.bytes, existing->data, *change.storedBlocks, change.unchanged, helper);
        WorkbookResult<OutputEntry> made = NewEntry(change.name, *change.bytes, std::move(reused), held, now, helper);
        if (!made.Ok()) return made.Error();
        if (existing == entries.end()) {
            entries.push_back(std::move(made.Value()));
        } else {
            // A replaced part keeps its place and the attributes its file had.
            made.Value().record.versionMadeBy = existing->record.versionMadeBy;
            // How these attributes are to be read depends on the system named in versionMadeBy, so
            // the two are carried over together.
            made.Value().record.externalAttributes = existing->record.externalAttributes;
            *existing = std::move(made.Value());
        }
    }
    // Has to run while `held` and `reader` are still alive, as it copies the data the entries only
    // point to.
    return WriteArchive(entries);
}
