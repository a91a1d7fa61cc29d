#include "platform/xlsx/deflate_codec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

namespace {

constexpr int FAST_LEVEL = 1;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};
struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The compressor's tables are some hundreds of kilobytes, written all over: they come with their
// pages present.
void UsePopulatedMemory()
{
    static const bool set = (libdeflate_set_memory_allocator(MallocPopulated, std::free), true);
    (void)set;
}

}  // namespace

std::optional<PartBytes> Inflate(std::string_view deflated, std::size_t size, std::uint32_t crc)
{
    UsePopulatedMemory();
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    // Room to grow by a few percent, so that rows written into the part later move only what
    // follows them; capacity not yet used costs no memory.
    PartBytes bytes;
    bytes.reserve(size + size / 32 + 4096);
    bytes.resize(size);
    // No actual size asked for: libdeflate then insists that the data fills `size` exactly.
    if (libdeflate_deflate_decompress(decompressor.get(), deflated.data(), deflated.size(), bytes.data(), size,
                                      nullptr) != LIBDEFLATE_SUCCESS)
        return std::nullopt;
    if (libdeflate_crc32(0, bytes.data(), bytes.size()) != crc) return std::nullopt;
    return bytes;
}

std::optional<LargeVector<char>> DeflateClosingRun(std::string_view bytes)
{
    UsePopulatedMemory();
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(FAST_LEVEL));
    if (!compressor) return std::nullopt;
    // Markup shrinks several times over: room for a third of the bytes is nearly always enough,
    // and the worst case is allocated only when it is not.
    LargeVector<char> deflated;
    std::size_t written = 0;
    for (const std::size_t room :
         {bytes.size() / 3 + 4096, libdeflate_deflate_compress_bound(compressor.get(), bytes.size())}) {
        deflated.resize(room);
        written = libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), deflated.data(), room);
        if (written != 0) break;
    }
    if (written == 0) return std::nullopt;
    deflated.resize(written);
    return deflated;
}

namespace {

// `bytes` as the opening run of a stream, through zlib: its sync flush ends the run on a byte
// boundary with the stream still open, so that another stream's blocks can follow directly.
std::optional<LargeVector<char>> DeflateOpeningRun(std::string_view bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, FAST_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    // Room for a third first, as for the closing run; more while zlib fills what it has.
    LargeVector<char> deflated;
    std::size_t written = 0;
    int flushed = Z_OK;
    for (std::size_t room = bytes.size() / 3 + 4096; flushed == Z_OK; room *= 2) {
        deflated.resize(room);
        stream.next_out = reinterpret_cast<Bytef*>(deflated.data() + written);
        stream.avail_out = static_cast<uInt>(room - written);
        flushed = deflate(&stream, Z_SYNC_FLUSH);
        written = room - stream.avail_out;
        if (stream.avail_out > 0) break;  // all of the input is in, flush included
    }
    deflateEnd(&stream);
    if (flushed != Z_OK || stream.avail_in != 0) return std::nullopt;
    deflated.resize(written);
    return deflated;
}

}  // namespace

std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize)
{
    return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

namespace {

// Parts from this size are compressed in two runs at once: the opening run by zlib on the
// workbook's helper, the rest by libdeflate, about twice as fast but making only whole streams.
// The opening run's share is such that both end at about the same time.
constexpr std::size_t TWO_RUN_BYTES = std::size_t{1} << 20;
constexpr std::size_t OPENING_SHARE_PERCENT = 30;

}  // namespace

std::optional<DeflatedPart> Deflate(std::string_view bytes, HelperThread& helper)
{
    DeflatedPart part;
    part.size = bytes.size();
    if (bytes.size() < TWO_RUN_BYTES) {
        std::optional<LargeVector<char>> whole = DeflateClosingRun(bytes);
        if (!whole) return std::nullopt;
        part.deflated = std::move(*whole);
        part.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
        return part;
    }
    const std::string_view opening = bytes.substr(0, bytes.size() / 100 * OPENING_SHARE_PERCENT);
    const std::string_view rest = bytes.substr(opening.size());
    std::optional<DeflatedRuns> runs = DeflateRunsAtOnce(opening, rest, DeflateOpeningRun, helper);
    if (!runs) return std::nullopt;
    part.deflated = std::move(runs->opening);
    part.deflated.insert(part.deflated.end(), runs->closing.begin(), runs->closing.end());
    part.crc = CombineCrc(runs->openingCrc, runs->closingCrc, rest.size());
    return part;
}

std::optional<DeflatedRuns> DeflateRunsAtOnce(std::string_view opening, std::string_view closing, OpeningRun openingRun,
                                              HelperThread& helper)
{
    auto openingRuns = helper.Run([opening, openingRun] {
        return std::pair(openingRun(opening), libdeflate_crc32(0, opening.data(), opening.size()));
    });
    const WaitAtExit openingRead{openingRuns};
    std::optional<LargeVector<char>> closingDeflated = DeflateClosingRun(closing);
    const std::uint32_t closingCrc = libdeflate_crc32(0, closing.data(), closing.size());
    auto [openingDeflated, openingCrc] = openingRuns.get();
    if (!openingDeflated || !closingDeflated) return std::nullopt;
    return DeflatedRuns{std::move(*openingDeflated), openingCrc, std::move(*closingDeflated), closingCrc};
}
