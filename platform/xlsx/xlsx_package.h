// The zip container of a workbook, held in memory: read its entries, or write a new container in
// which unchanged entries are copied as they are (compressed data included) and only the changed
// ones are compressed afresh. The container is read and written here directly over the bytes:
// every offset and length it claims is checked against them before use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/deflate_blocks.h"
#include "platform/xlsx/part_bytes.h"
#include "platform/xlsx/workbook.h"

// A part larger than this is refused rather than inflated: a damaged or hostile file must not
// claim all memory.
inline constexpr std::size_t MAX_PART_BYTES = std::size_t{1} << 30;

// One entry as the central directory describes it.
struct ZipEntry {
    std::string name;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t dataOffset = 0;  // where its (compressed) data starts in the container
};

class ZipReader {
public:
    // Reads the directory of the container in `bytes`, which must outlive the reader; Unreadable
    // when it is not a zip archive or claims more than it holds.
    static WorkbookResult<ZipReader> Open(std::string_view bytes);

    bool Has(const std::string& name) const;
    // The entry's bytes; Unreadable when it is missing or damaged.
    WorkbookResult<PartBytes> Read(const std::string& name) const;

    const std::vector<ZipEntry>& Entries() const { return entries_; }
    // The entry's data as stored (compressed, for a deflated entry).
    std::string_view StoredData(const ZipEntry& entry) const;
    // Whether the entry `name` is stored here exactly as in `other`: the same method, sizes,
    // checksum and stored bytes, so it reads the same from either.
    bool StoresAsIn(const ZipReader& other, const std::string& name) const;
    // The DEFLATE stream of the entry `name`; nothing when it is missing or not deflated.
    std::optional<std::string_view> DeflatedData(const std::string& name) const;

private:
    ZipReader(std::string_view bytes, std::vector<ZipEntry> entries) : bytes_(bytes), entries_(std::move(entries)) {}
    const ZipEntry* Find(std::string_view name) const;

    std::string_view bytes_;
    std::vector<ZipEntry> entries_;
};

struct PartChange {
    std::string name;
    std::optional<std::string_view> bytes;  // nothing removes the part; held by the caller
    // The blocks of the part's stored data, when they were mapped, and what of its bytes is still
    // as that data holds them: those blocks are copied rather than compressed again.
    const DeflateBlockMap* storedBlocks = nullptr;
    UnchangedRange unchanged{};
};

// The container `source` (empty: a new one) with `changes` applied in order, as bytes, compressing
// beside `helper`; WriteFailed when it could not be written.
WorkbookResult<PartBytes> RewritePackage(std::string_view source, const std::vector<PartChange>& changes,
                                         HelperThread& helper);
