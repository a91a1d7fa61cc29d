// A saved part copies the DEFLATE blocks of the stretch it left as it was read: the stream made of
// fresh runs and copied blocks inflates to exactly the new bytes and carries their checksum,
// whatever compressor wrote the blocks and wherever their bits fall; and no block is copied for
// bytes that are not what it holds.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/xlsx/deflate_blocks.h"

namespace {

// Runs the opening run of each compression beside the caller, as a workbook's helper does.
HelperThread& Helper()
{
    // Made at the first call and shared by all tests here.
    static HelperThread helper;
    return helper;
}

std::string Rows(std::size_t size)
{
    std::string text = "<worksheet><dimension ref=\"A1:C9\"/><sheetData>";
    // `size` is a lower bound: rows are added until it is reached, and the closing tags come on
    // top.
    for (std::size_t row = 1; text.size() < size; ++row)
        text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>" +
                std::to_string(row * 7919 % 100003) + "</v></c></row>";
    // The row numbers rise steadily while the cell values jump about: row 12 holds 95028 and row
    // 13, after the remainder, 2944.
    return text + "</sheetData></worksheet>";
}

// Rows with bytes that do not compress in the middle: compressors store those as they are.
std::string RowsAroundNoise(std::size_t size)
{
    std::string text = Rows(size);
    // A fixed seed gives the same noise in each run, so block borders do not move from one run to
    // the next.
    std::mt19937 random(7);
    std::string noise(300000, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    return text.insert(text.size() / 3, noise);
}

// `bytes` as zlib writes a zip entry at `level`, with a sync flush halfway when asked (which
// leaves an empty final block at the end).
std::string ZlibDeflate(std::string_view bytes, int level, bool flushHalfway = false)
{
    z_stream stream{};
    // The negative window size asks zlib for a raw stream without its header and trailer, which is
    // how a zip entry holds it.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound is meant for a single finishing call; the extra bytes leave room for the blocks
    // that the two flushes add.
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // The cast only satisfies zlib's non-const pointer; the input is read and not written.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    if (flushHalfway) {
        stream.avail_in = static_cast<uInt>(bytes.size() / 2);
        EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
        // Taken as the remainder and not as a second half, so an odd size loses no byte.
        stream.avail_in = static_cast<uInt>(bytes.size() - bytes.size() / 2);
        // All input has been used up after this flush, so finishing has nothing left to write but
        // the empty final block.
        EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
    } else {
        stream.avail_in = static_cast<uInt>(bytes.size());
    }
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::uint32_t Crc(std::string_view bytes)
{
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// Replaces the bytes from `begin` up to but not including `end`. When both are equal nothing is
// removed and `with` is inserted there.
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string with;
};

TEST(DeflateBlocks, AMapFindsEveryBlockWithItsContentsChecksum)
{
    const std::string part = Rows(3 << 20);
    // Level 0 stores without compressing and the others search harder for matches as they rise, so
    // the map meets blocks of different kinds and sizes.
    for (const int level : {0, 1, 6, 9}) {
        SCOPED_TRACE(level);
        const std::string stored = ZlibDeflate(part, level);
        const std::optional<DeflateBlockMap> map = MapDeflateBlocks(stored);
        ASSERT_TRUE(map.has_value());
        ASSERT_GT(map->blocks.size(), 3u);
        EXPECT_EQ(map->blocks.front().bit, 0u);
        EXPECT_EQ(map->size, part.size());
        // Positions count bits. For a stream of 10 bytes the end must lie from 73 to 80, since
        // less would leave the last byte unused.
        EXPECT_GT(map->endBit, (stored.size() - 1) * 8) << "the final block ends in the last byte";
        EXPECT_LE(map->endBit, stored.size() * 8);
        for (std::size_t block = 0; block < map->blocks.size(); ++block) {
            // A block does not carry its length in the map; it ends where the next begins, and the
            // last one ends with the contents.
            const std::uint64_t end = block + 1 < map->blocks.size() ? map->blocks[block + 1].offset : map->size;
            EXPECT_EQ(map->blocks[block].crc,
                      Crc(std::string_view(part).substr(map->blocks[block].offset, end - map->blocks[block].offset)));
            // DEFLATE may refer back at most 32768 bytes, so that much of the preceding contents
            // matters to a block. Near the start there is less: a block at offset 20000 has a
            // window of 20000 bytes.
            const std::uint64_t window = std::min<std::uint64_t>(map->blocks[block].offset, 32768);
            if (block > 0) {
                EXPECT_EQ(map->blocks[block].windowCrc,
                          Crc(std::string_view(part).substr(map->blocks[block].offset - window, window)));
            }
        }
    }
    // Cut short, the stream has no final block to arrive at, so there must be no map rather than a
    // partial one.
    const std::string damaged = ZlibDeflate(part, 6).substr(0, 100000);
    EXPECT_FALSE(MapDeflateBlocks(damaged).has_value());
}

TEST(DeflateBlocks, ASavedPartCopiesTheBlocksOfWhatItLeftAsItWas)
{
    // The noise makes the compressors write stored blocks at the higher levels too, which the
    // check further down relies on.
    const std::string part = RowsAroundNoise(3 << 20);
    const std::size_t tail = part.rfind("</sheetData>");
    const std::string newRows(5000, 'r');
    // The edits of a case are listed by rising offset and do not overlap, and their offsets are
    // those of the part before any edit. Applying them backwards depends on that order.
    const struct {
        const char* name;
        std::vector<Edit> edits;
        bool flushHalfway = false;
    } cases[] = {
        {"a new dimension, then rows at the end", {{12, 35, "<dimension ref=\"A1:C10000\"/>"}, {tail, tail, newRows}}},
        {"rows at the end only", {{tail, tail, newRows}}},
        {"a dimension only: the range goes on to the end", {{12, 35, "<dimension ref=\"A1:C1\"/>"}}},
        {"a dimension only, over an empty final block", {{12, 35, "<dimension ref=\"A1:C1\"/>"}}, true},
        {"a row rewritten in the middle", {{part.size() / 2, part.size() / 2 + 40, newRows}}},
        {"a row rewritten near the start and rows at the end", {{40000, 40100, "x"}, {tail - 99, tail, newRows}}},
    };
    for (const int level : {0, 1, 6}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + ", level " + std::to_string(level));
            const std::string stored = ZlibDeflate(part, level, testCase.flushHalfway);
            const std::optional<DeflateBlockMap> map = MapDeflateBlocks(stored);
            ASSERT_TRUE(map.has_value());
            // Stored blocks need separate cover: their contents begin on a byte boundary, so the
            // padding before them changes when they land on another bit.
            EXPECT_TRUE(std::any_of(map->blocks.begin(), map->blocks.end(),
                                    [](const DeflateBlock& block) { return block.stored; }));
            std::string bytes = part;
            // Starts as the whole part, at the same offset in the old and the new bytes; the
            // replacements then narrow and shift it.
            UnchangedRange unchanged{0, 0, part.size()};
            // From the last edit up, so that each one's offsets hold.
            for (auto edit = testCase.edits.rbegin(); edit != testCase.edits.rend(); ++edit) {
                bytes.replace(edit->begin, edit->end - edit->begin, edit->with);
                // Has to be told of the same replacements as `bytes`, in the same order, or old
                // and new offsets would no longer match.
                unchanged.Replace(edit->begin, edit->end, edit->with.size());
            }
            const std::optional<DeflatedPart> saved = DeflateReusingBlocks(bytes, stored, *map, unchanged, Helper());
            ASSERT_TRUE(saved.has_value());
            EXPECT_EQ(saved->size, bytes.size());
            EXPECT_EQ(saved->crc, Crc(bytes));
            const std::optional<PartBytes> inflated =
                Inflate({saved->deflated.data(), saved->deflated.size()}, saved->size, saved->crc);
            ASSERT_TRUE(inflated.has_value());
            // Compared inside a plain truth check, so a mismatch does not print megabytes of text.
            EXPECT_TRUE(std::string_view(*inflated) == bytes);
        }
    }
}

// A station appends row after row: each save starts from the stream the last one wrote, whose
// joins are empty stored blocks at any bit.
TEST(DeflateBlocks, AStreamItWroteIsCopiedAgainAtTheNextSave)
{
    std::string bytes = Rows(3 << 20);
    std::string stored = ZlibDeflate(bytes, 6);
    for (int save = 1; save <= 4; ++save) {
        SCOPED_TRACE(save);
        const std::optional<DeflateBlockMap> map = MapDeflateBlocks(stored);
        ASSERT_TRUE(map.has_value());
        // Begins anew at each save, because it relates the bytes to the stream written last and
        // not to the first one.
        UnchangedRange unchanged{0, 0, bytes.size()};
        const std::size_t tail = bytes.rfind("</sheetData>");
        const std::string row = "<row r=\"" + std::to_string(900000 + save) + "\"/>";
        // The insertion at the end comes first, as the change near the start may move everything
        // behind it.
        bytes.insert(tail, row);
        unchanged.Replace(tail, tail, row.size());
        // Its length is the number of the save, and it replaces three bytes: the rest moves by -2,
        // -1, 0 and +1 over the four saves.
        const std::string dimension = std::string(static_cast<std::size_t>(save), 'D');
        bytes.replace(12, 3, dimension);
        unchanged.Replace(12, 15, dimension.size());
        const std::optional<DeflatedPart> saved = DeflateReusingBlocks(bytes, stored, *map, unchanged, Helper());
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->crc, Crc(bytes));
        const std::optional<PartBytes> inflated =
            Inflate({saved->deflated.data(), saved->deflated.size()}, saved->size, saved->crc);
        ASSERT_TRUE(inflated.has_value());
        EXPECT_TRUE(std::string_view(*inflated) == bytes);
        // The next round maps and copies from this stream, so its joins are read back as blocks.
        stored.assign(saved->deflated.data(), saved->deflated.size());
    }
}

TEST(DeflateBlocks, NoBlockIsCopiedForBytesThatAreNotWhatItHolds)
{
    const std::string part = Rows(3 << 20);
    const std::string stored = ZlibDeflate(part, 6);
    const std::optional<DeflateBlockMap> map = MapDeflateBlocks(stored);
    ASSERT_TRUE(map.has_value());

    // The second position lies ten bytes before block 1, inside the window that block may refer
    // back to. The block's own bytes still match, but its references could bring back the old
    // byte.
    for (const std::size_t changed : {part.size() / 2, std::size_t(map->blocks[1].offset - 10)}) {
        std::string changedUnseen = part;
        // The letter does not occur in the rows, so the byte really changes. The range still
        // claims that nothing did, so the change has to be found in the bytes themselves.
        changedUnseen[changed] = 'X';
        EXPECT_FALSE(DeflateReusingBlocks(changedUnseen, stored, *map, {0, 0, part.size()}, Helper()).has_value())
            << changed;
    }

    std::string shifted = "<!-- moved -->" + part;
    EXPECT_FALSE(DeflateReusingBlocks(shifted, stored, *map, {0, 0, part.size()}, Helper()).has_value());
    // The comment put in front is 14 bytes long, so with that as the new offset the range is right
    // and blocks can be copied again.
    EXPECT_TRUE(DeflateReusingBlocks(shifted, stored, *map, {0, 14, part.size()}, Helper()).has_value());

    // A range of 20000 bytes is shorter than the 32768 of a full window.
    EXPECT_FALSE(DeflateReusingBlocks(part, stored, *map, {0, 0, 20000}, Helper()).has_value())
        << "no room for the window";
    // The range claims more bytes than the text has, and must be refused instead of being read
    // past the end.
    EXPECT_FALSE(DeflateReusingBlocks(part.substr(0, 1000), stored, *map, {0, 0, part.size()}, Helper()).has_value());
}

TEST(DeflateBlocks, AnUnchangedRangeFollowsTheReplacementsAroundIt)
{
    const struct {
        const char* name;
        Edit edit;
        UnchangedRange expected;
    } cases[] = {
        {"grown before it", {0, 10, std::string(15, 'x')}, {100, 105, 1000}},
        {"inserted at its start", {100, 100, "xy"}, {100, 102, 1000}},
        {"inserted at its end", {1100, 1100, "xy"}, {100, 100, 1000}},
        {"replaced after it", {1200, 1300, ""}, {100, 100, 1000}},
        {"replaced near its start: the rest stays", {150, 160, "x"}, {160, 151, 940}},
        {"replaced near its end: the start stays", {1000, 1050, "x"}, {100, 100, 900}},
        {"replaced across it all", {50, 1200, "x"}, {100, 100, 0}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Covers 100 up to 1100. A replacement inside splits it and the longer side is kept: for
        // 150 to 160, 50 bytes stay before and 940 after, so it goes on from 160 in the old bytes
        // and, with one byte put in, from 151 in the new. For 1000 to 1050 the 900 bytes in front
        // win over the 50 behind.
        UnchangedRange range{100, 100, 1000};
        range.Replace(testCase.edit.begin, testCase.edit.end, testCase.edit.with.size());
        EXPECT_EQ(range.asRead, testCase.expected.asRead);
        EXPECT_EQ(range.now, testCase.expected.now);
        EXPECT_EQ(range.size, testCase.expected.size);
    }
}

}  // namespace
