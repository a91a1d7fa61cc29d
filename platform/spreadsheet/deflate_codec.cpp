#include "platform/spreadsheet/deflate_codec.h"

#include <libdeflate.h>

#include <cstdlib>
#include <memory>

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

std::optional<DeflatedPart> Deflate(std::string_view bytes)
{
    UsePopulatedMemory();
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(FAST_LEVEL));
    if (!compressor) return std::nullopt;
    // Markup shrinks several times over: room for a third of the bytes is nearly always enough,
    // and the worst case is allocated only when it is not.
    DeflatedPart part;
    std::size_t written = 0;
    for (const std::size_t room : {bytes.size() / 3 + 4096, libdeflate_deflate_compress_bound(compressor.get(), bytes.size())}) {
        part.deflated.resize(room);
        written = libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), part.deflated.data(), room);
        if (written != 0) break;
    }
    if (written == 0) return std::nullopt;
    part.deflated.resize(written);
    part.size = bytes.size();
    part.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    return part;
}
