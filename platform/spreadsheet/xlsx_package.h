// The zip container of a workbook, held in memory: read its entries, or write a new container in
// which unchanged entries are copied as they are (compressed data included) and only the changed
// ones are written afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "platform/spreadsheet/part_bytes.h"
#include "platform/spreadsheet/workbook.h"

// A part larger than this is refused rather than inflated: a damaged or hostile file must not
// claim all memory.
inline constexpr std::size_t MAX_PART_BYTES = std::size_t{1} << 30;

class ZipReader {
public:
    // Reads the container in `bytes`, which must outlive the reader; Unreadable when it is not a
    // zip archive.
    static WorkbookResult<ZipReader> Open(std::string_view bytes);
    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&&) = delete;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader();

    bool Has(const std::string& name) const;
    // The entry's bytes; Unreadable when it is missing or damaged.
    WorkbookResult<PartBytes> Read(const std::string& name) const;

private:
    explicit ZipReader(zip_t* archive) : archive_(archive) {}
    WorkbookResult<PartBytes> ReadDeflated(zip_uint64_t index, const zip_stat_t& stat) const;
    zip_t* archive_;
};

struct PartChange {
    std::string name;
    std::optional<std::string_view> bytes;  // nothing removes the part; held by the caller
};

// The container `source` (empty: a new one) with `changes` applied in order, as bytes;
// WriteFailed when it could not be written.
WorkbookResult<PartBytes> RewritePackage(std::string_view source, const std::vector<PartChange>& changes);
