// Saving a large part again without compressing all of it. A part's DEFLATE stream is a run of
// blocks, each decoded from its own bits and the 32 KiB of content before it: when a save leaves
// a long stretch of the part as it was read (a ledger gains rows at its end and a new dimension at
// its start), the blocks inside that stretch are copied bit for bit and only what lies before and
// after them is compressed afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/xlsx/deflate_codec.h"

// One block of a stream: where it begins, in bits of the stream and in bytes of the content, the
// CRC-32 of the content it holds and of the (up to) 32 KiB of content before it, and whether it
// holds its content stored (a stored block is laid out on byte boundaries, so its bits cannot be
// moved by less than a byte).
struct DeflateBlock {
    std::uint64_t bit = 0;
    std::uint64_t offset = 0;
    std::uint32_t crc = 0;
    std::uint32_t windowCrc = 0;
    bool stored = false;
};
struct DeflateBlockMap {
    std::vector<DeflateBlock> blocks;  // in stream order; the last holds the final block
    std::uint64_t endBit = 0;          // just past the final block
    std::uint64_t size = 0;            // of the content
};

// The blocks of the raw DEFLATE stream `deflated`; nothing when it does not inflate.
std::optional<DeflateBlockMap> MapDeflateBlocks(std::string_view deflated);

// A stretch of a part's bytes still as it was read: the bytes at [now, now + size) are those that
// were at [asRead, asRead + size).
struct UnchangedRange {
    std::size_t asRead = 0;
    std::size_t now = 0;
    std::size_t size = 0;

    // Keeps the range true when the bytes at [begin, end) are replaced by `replacement` bytes: it
    // moves with them, or keeps the larger side of a replacement inside it.
    void Replace(std::size_t begin, std::size_t end, std::size_t replacement);
};

// `bytes` compressed with the blocks of `deflated` (mapped by `map`) that lie inside `unchanged`
// copied as they are, after the 32 KiB before them. Nothing when no block can be copied, or when
// the bytes in the range or the 32 KiB before it do not hold what the map says they held (the
// caller then compresses them whole): a copied block never stands for other bytes than it held.
std::optional<DeflatedPart> DeflateReusingBlocks(std::string_view bytes, std::string_view deflated,
                                                 const DeflateBlockMap& map, const UnchangedRange& unchanged,
                                                 HelperThread& helper);
