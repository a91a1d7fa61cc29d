#include "platform/xlsx/deflate_blocks.h"

#include <libdeflate.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace {

// How far back a DEFLATE block may refer.
constexpr std::uint64_t WINDOW_BYTES = 32768;

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// The offset in bits up to which zlib has read its input.
std::uint64_t BitsRead(const z_stream& stream)
{
    return std::uint64_t{stream.total_in} * 8 - static_cast<unsigned>(stream.data_type & 7);
}

unsigned BitAt(std::string_view stream, std::uint64_t at)
{
    return static_cast<unsigned char>(stream[at / 8]) >> (at % 8) & 1u;
}

// A block's header is one bit for "final", then two for its type, stored being 0.
bool IsStoredAt(std::string_view stream, std::uint64_t bit)
{
    return bit + 3 <= std::uint64_t{stream.size()} * 8 && BitAt(stream, bit + 1) == 0 && BitAt(stream, bit + 2) == 0;
}

// Appends the bits [from, to) of `stream` to `out` from a byte boundary on, then an empty stored
// block, which brings the stream back to a byte boundary. Stored blocks among them keep their
// layout only when `from` is on a byte boundary.
void AppendBits(LargeVector<char>& out, std::string_view stream, std::uint64_t from, std::uint64_t to)
{
    const auto* in = reinterpret_cast<const unsigned char*>(stream.data()) + from / 8;
    const unsigned shift = static_cast<unsigned>(from % 8);
    const std::uint64_t count = to - from;
    const std::size_t whole = static_cast<std::size_t>(count / 8);
    const std::size_t start = out.size();
    out.resize(start + whole);
    auto* copied = reinterpret_cast<unsigned char*>(out.data()) + start;
    if (shift == 0) {
        std::memcpy(copied, in, whole);
    } else {
        // Eight bytes at a time (DEFLATE's bit order is the little-endian one), then the rest.
        static_assert(std::endian::native == std::endian::little);
        std::size_t at = 0;
        for (; at + 8 <= whole; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, in + at, 8);
            word = word >> shift | std::uint64_t{in[at + 8]} << (64 - shift);
            std::memcpy(copied + at, &word, 8);
        }
        for (; at < whole; ++at) copied[at] = static_cast<unsigned char>(in[at] >> shift | in[at + 1] << (8 - shift));
    }
    unsigned last = 0;
    const unsigned rest = static_cast<unsigned>(count % 8);
    for (unsigned bit = 0; bit < rest; ++bit) last |= BitAt(stream, from + whole * 8 + bit) << bit;
    // The stored block's header is three zero bits (not the final block, stored), after the last
    // bits and padded to the byte; then its length, none, and the length's complement.
    out.push_back(static_cast<char>(last));
    if (rest + 3 > 8) out.push_back('\0');
    for (const char byte : {'\0', '\0', '\xFF', '\xFF'}) out.push_back(byte);
}

// Appends the stored block of `stream` that begins at the bit `from` and ends at the byte
// boundary `to`, from a byte boundary on: its header again, then its lengths and content as they
// are (they begin on the first byte boundary after the header).
void AppendStoredBlock(LargeVector<char>& out, std::string_view stream, std::uint64_t from, std::uint64_t to)
{
    out.push_back('\0');
    const std::size_t lengths = static_cast<std::size_t>((from + 3 + 7) / 8);
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(lengths),
               stream.begin() + static_cast<std::ptrdiff_t>(to / 8));
}

}  // namespace

std::optional<DeflateBlockMap> MapDeflateBlocks(std::string_view deflated)
{
    if (deflated.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    const std::unique_ptr<z_stream, InflateEnd> ending(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    // The content is only looked at for its checksums, a window at a time.
    std::vector<unsigned char> window(std::size_t{256} << 10);
    std::vector<unsigned char> history(WINDOW_BYTES);
    DeflateBlockMap map;
    map.blocks.push_back({0, 0, 0, 0, IsStoredAt(deflated, 0)});
    std::uint32_t crc = 0;
    for (;;) {
        stream.next_out = window.data();
        stream.avail_out = static_cast<uInt>(window.size());
        // Z_BLOCK: zlib stops at the end of each block, besides when the window is full.
        const int status = inflate(&stream, Z_BLOCK);
        crc = libdeflate_crc32(crc, window.data(), window.size() - stream.avail_out);
        if (status == Z_STREAM_END) break;
        if (status != Z_OK) return std::nullopt;
        // Between two blocks; or just past the final block (64), where zlib stops once more
        // before it ends the stream.
        const bool betweenBlocks = (stream.data_type & 128) != 0;
        if (betweenBlocks && (stream.data_type & 64) != 0) {
            map.endBit = BitsRead(stream);
        } else if (betweenBlocks && BitsRead(stream) != map.blocks.back().bit) {
            map.blocks.back().crc = crc;
            crc = 0;
            // zlib keeps the content a block may refer back to: its last 32 KiB.
            uInt kept = 0;
            if (inflateGetDictionary(&stream, history.data(), &kept) != Z_OK) return std::nullopt;
            map.blocks.push_back({BitsRead(stream), stream.total_out, 0, libdeflate_crc32(0, history.data(), kept),
                                  IsStoredAt(deflated, BitsRead(stream))});
        }
    }
    map.blocks.back().crc = crc;
    map.size = stream.total_out;
    if (map.endBit <= map.blocks.back().bit) return std::nullopt;
    return map;
}

namespace {

// The opening run of a stream through libdeflate, several times faster than zlib: its whole
// stream with the final block made not final, then brought to a byte boundary.
std::optional<LargeVector<char>> DeflateOpeningBlocks(std::string_view bytes)
{
    std::optional<LargeVector<char>> whole = DeflateClosingRun(bytes);
    if (!whole) return std::nullopt;
    const std::string_view stream(whole->data(), whole->size());
    const std::optional<DeflateBlockMap> map = MapDeflateBlocks(stream);
    if (!map || map->size != bytes.size()) return std::nullopt;
    const std::uint64_t finalBit = map->blocks.back().bit;
    (*whole)[finalBit / 8] = static_cast<char>((*whole)[finalBit / 8] & ~(1 << (finalBit % 8)));
    LargeVector<char> opening;
    opening.reserve(whole->size() + 6);
    AppendBits(opening, stream, 0, map->endBit);  // from bit 0, stored blocks keep their layout
    return opening;
}

}  // namespace

void UnchangedRange::Replace(std::size_t begin, std::size_t end, std::size_t replacement)
{
    const std::size_t rangeEnd = now + size;
    if (end <= now) {
        now = now + replacement - (end - begin);
        return;
    }
    if (begin >= rangeEnd) return;
    const std::size_t before = begin > now ? begin - now : 0;
    const std::size_t after = end < rangeEnd ? rangeEnd - end : 0;
    if (before >= after) {
        size = before;
        return;
    }
    asRead += end - now;
    now = begin + replacement;
    size = after;
}

std::optional<DeflatedPart> DeflateReusingBlocks(std::string_view bytes, std::string_view deflated,
                                                 const DeflateBlockMap& map, const UnchangedRange& unchanged,
                                                 HelperThread& helper)
{
    const std::vector<DeflateBlock>& blocks = map.blocks;
    if (blocks.empty() || blocks.back().bit >= std::uint64_t{deflated.size()} * 8) return std::nullopt;
    // Copied: the blocks from the first with 32 KiB of the range before it, up to the last that
    // ends in the range; never the final block, whose end closes the stream. Checked: those
    // blocks and the 32 KiB before them.
    const std::uint64_t rangeEnd = std::uint64_t{unchanged.asRead} + unchanged.size;
    std::size_t first = 0;
    while (first < blocks.size() && blocks[first].offset < unchanged.asRead + WINDOW_BYTES) ++first;
    std::size_t last = first;
    while (last + 1 < blocks.size() && blocks[last + 1].offset <= rangeEnd) ++last;
    if (first >= last || blocks[last].offset > rangeEnd) return std::nullopt;

    const auto now = [&](std::uint64_t asRead) { return asRead - unchanged.asRead + unchanged.now; };
    if (now(blocks[last].offset) > bytes.size()) return std::nullopt;
    std::uint32_t copiedCrc = 0;
    for (std::size_t block = first; block < last; ++block)
        copiedCrc = CombineCrc(copiedCrc, blocks[block].crc, blocks[block + 1].offset - blocks[block].offset);
    const std::uint64_t copiedSize = blocks[last].offset - blocks[first].offset;
    const std::string_view checkedBytes =
        bytes.substr(now(blocks[first].offset) - WINDOW_BYTES, WINDOW_BYTES + copiedSize);
    if (libdeflate_crc32(0, checkedBytes.data(), checkedBytes.size()) !=
        CombineCrc(blocks[first].windowCrc, copiedCrc, copiedSize))
        return std::nullopt;

    const std::string_view opening = bytes.substr(0, now(blocks[first].offset));
    const std::string_view closing = bytes.substr(now(blocks[last].offset));
    std::optional<DeflatedRuns> runs = DeflateRunsAtOnce(opening, closing, DeflateOpeningBlocks, helper);
    if (!runs) return std::nullopt;

    DeflatedPart part;
    part.size = bytes.size();
    part.deflated = std::move(runs->opening);
    part.deflated.reserve(part.deflated.size() + (blocks[last].bit - blocks[first].bit) / 8 + 8 + runs->closing.size());
    // Runs of blocks that are not stored are copied bit for bit; stored ones from their lengths on,
    // which sit on a byte boundary and so cannot follow bits moved by less than a byte.
    for (std::size_t block = first; block < last;) {
        if (blocks[block].stored) {
            if (blocks[block + 1].bit % 8 != 0) return std::nullopt;
            AppendStoredBlock(part.deflated, deflated, blocks[block].bit, blocks[block + 1].bit);
            ++block;
            continue;
        }
        std::size_t runEnd = block;
        while (runEnd < last && !blocks[runEnd].stored) ++runEnd;
        AppendBits(part.deflated, deflated, blocks[block].bit, blocks[runEnd].bit);
        block = runEnd;
    }
    part.deflated.insert(part.deflated.end(), runs->closing.begin(), runs->closing.end());
    part.crc = CombineCrc(CombineCrc(runs->openingCrc, copiedCrc, copiedSize), runs->closingCrc, closing.size());
    return part;
}
