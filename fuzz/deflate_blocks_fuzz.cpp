// A part saved again with the blocks of its stored data copied: whatever wrote the stream (zlib at
// any level, strategy and memory level, with flushes of every kind between its blocks, or this
// program's own saves) and whatever the save changed, the stream made must inflate to exactly the
// new bytes with their checksum. Anything else aborts.
#include <fuzzer/FuzzedDataProvider.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/xlsx/deflate_blocks.h"

namespace {

// Runs the opening run of each compression beside the caller, as a workbook's helper does.
HelperThread& Helper()
{
    static HelperThread helper;
    return helper;
}

constexpr std::size_t MAX_CONTENT = 256 << 10;

std::string Content(FuzzedDataProvider& input)
{
    std::string text;
    for (int pieces = input.ConsumeIntegralInRange(1, 8); pieces > 0 && text.size() < MAX_CONTENT; --pieces) {
        const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 4000);
        if (input.ConsumeBool()) {
            const unsigned seed = input.ConsumeIntegral<unsigned>();
            for (std::size_t row = 0; row < count; ++row)
                text += "<row r=\"" + std::to_string(seed + row) + "\"><c><v>" + std::to_string((seed * row) % 977) +
                        "</v></c></row>";
        } else {
            for (std::size_t byte = 0; byte < count; ++byte) text += static_cast<char>(std::rand());
        }
    }
    return text.substr(0, MAX_CONTENT);
}

std::string Compress(FuzzedDataProvider& input, const std::string& content)
{
    static constexpr int STRATEGIES[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    static constexpr int FLUSHES[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
    z_stream stream{};
    if (deflateInit2(&stream, input.ConsumeIntegralInRange(0, 9), Z_DEFLATED, -MAX_WBITS,
                     input.ConsumeIntegralInRange(1, 9), input.PickValueInArray(STRATEGIES)) != Z_OK)
        std::abort();
    std::string out(deflateBound(&stream, content.size()) + 4096, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    std::size_t given = 0;
    while (given < content.size()) {
        const std::size_t piece =
            std::min(content.size() - given, input.ConsumeIntegralInRange<std::size_t>(1, 100000));
        stream.avail_in = static_cast<uInt>(piece);
        given += piece;
        if (deflate(&stream, input.PickValueInArray(FLUSHES)) != Z_OK || stream.avail_in != 0) std::abort();
    }
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Replaces a few stretches of `bytes` as a save would, keeping `unchanged` true.
void Edit(FuzzedDataProvider& input, std::string& bytes, UnchangedRange& unchanged)
{
    for (int edits = input.ConsumeIntegralInRange(0, 3); edits > 0; --edits) {
        const std::size_t begin = input.ConsumeIntegralInRange<std::size_t>(0, bytes.size());
        const std::size_t end =
            begin + input.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(bytes.size() - begin, 300));
        const std::string with(input.ConsumeIntegralInRange<std::size_t>(0, 300), 'e');
        bytes.replace(begin, end - begin, with);
        unchanged.Replace(begin, end, with.size());
    }
}

// Saves `bytes` over `stored`, and checks what is made; the stream made, or `stored` when
// nothing could be copied.
std::string SaveAndCheck(FuzzedDataProvider& input, std::string& bytes, const std::string& stored)
{
    const std::optional<DeflateBlockMap> map = MapDeflateBlocks(stored);
    if (!map || map->size != bytes.size()) std::abort();
    UnchangedRange unchanged{0, 0, bytes.size()};
    Edit(input, bytes, unchanged);
    const std::optional<DeflatedPart> saved = DeflateReusingBlocks(bytes, stored, *map, unchanged, Helper());
    if (!saved) return {};
    if (saved->size != bytes.size() || saved->crc != libdeflate_crc32(0, bytes.data(), bytes.size())) std::abort();
    const std::optional<PartBytes> inflated =
        Inflate({saved->deflated.data(), saved->deflated.size()}, saved->size, saved->crc);
    if (!inflated || std::string_view(*inflated) != bytes) std::abort();
    return std::string(saved->deflated.data(), saved->deflated.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::srand(input.ConsumeIntegral<unsigned>());
    std::string bytes = Content(input);
    if (bytes.empty()) return 0;
    std::string stored = Compress(input, bytes);
    // A second save starts from the stream the first one made.
    for (int save = input.ConsumeIntegralInRange(1, 2); save > 0 && !stored.empty(); --save)
        stored = SaveAndCheck(input, bytes, stored);
    return 0;
}
