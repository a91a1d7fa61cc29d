// The workbook's shared-string table, read item by item: its bytes are kept (as UTF-8, converted
// once when read in another encoding) and indexed by the offset of each <si>, and an item is
// decoded only when a cell that names it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xlsx/part_bytes.h"
#include "platform/xlsx/workbook.h"

class SharedStrings {
public:
    // Unreadable, saying why, when the part is not a well-formed <sst> or not text in its encoding.
    WorkbookStatus Load(PartBytes bytes);
    // The text of item `index`; nothing when there is no such item.
    std::optional<Text> At(std::size_t index) const;

private:
    PartBytes bytes_;                                             // UTF-8
    LargeVector<std::pair<std::uint32_t, std::uint32_t>> items_;  // each <si>'s bytes: offset, length
};
