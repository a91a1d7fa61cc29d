// Raw DEFLATE, as zip entries hold it, through libdeflate: several times faster than zlib on a
// sheet of megabytes, which a save otherwise spends most of its time compressing. A part of
// megabytes is compressed in two runs at once, the first by zlib (see Deflate).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xlsx/helper_thread.h"
#include "platform/xlsx/part_bytes.h"

// `deflated` inflated to exactly `size` bytes whose CRC-32 is `crc`, in a string with room to
// grow; nothing when the data is damaged, longer or shorter than that, or has another checksum.
std::optional<PartBytes> Inflate(std::string_view deflated, std::size_t size, std::uint32_t crc);

struct DeflatedPart {
    LargeVector<char> deflated;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};
// `bytes` compressed at the fastest level, in two runs at once, the first by `helper`: sheets are
// mostly markup, which that level already shrinks about tenfold. Nothing when the compressor
// cannot be had.
std::optional<DeflatedPart> Deflate(std::string_view bytes, HelperThread& helper);

// `bytes` as a whole stream through libdeflate, referring back to nothing before it: the closing
// run of a stream made of several. Nothing when the compressor cannot be had.
std::optional<LargeVector<char>> DeflateClosingRun(std::string_view bytes);

// A stream's opening and closing runs compressed at once, the opening by `openingRun` on `helper`
// and the closing by libdeflate, each with the checksum of its bytes. Nothing when either run
// cannot be made.
struct DeflatedRuns {
    LargeVector<char> opening;
    std::uint32_t openingCrc = 0;
    LargeVector<char> closing;
    std::uint32_t closingCrc = 0;
};
using OpeningRun = std::optional<LargeVector<char>> (*)(std::string_view bytes);
std::optional<DeflatedRuns> DeflateRunsAtOnce(std::string_view opening, std::string_view closing, OpeningRun openingRun,
                                              HelperThread& helper);

// The checksum of `first` followed by `second`, from the checksums of each.
std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize);
