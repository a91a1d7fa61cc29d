// A part of megabytes is compressed in two runs at once (zlib's opening run, then libdeflate's):
// the joined stream inflates to the part and carries the part's checksum, whatever the runs hold.
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <random>
#include <string>

#include "platform/xlsx/deflate_codec.h"

namespace {

// Runs the opening run of each compression beside the caller, as a workbook's helper does.
HelperThread& Helper()
{
    static HelperThread helper;
    return helper;
}

std::string Markup(std::size_t size)
{
    std::string text;
    for (std::size_t row = 1; text.size() < size; ++row)
        text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>" +
                std::to_string(row * 7 % 1000) + "</v></c></row>";
    text.resize(size);
    return text;
}

std::string Noise(std::size_t size)
{
    std::mt19937 random(static_cast<std::uint32_t>(size));
    std::string text(size, '\0');
    for (char& byte : text) byte = static_cast<char>(random());
    return text;
}

TEST(DeflateCodec, APartInTwoRunsInflatesToItselfWithItsChecksum)
{
    constexpr std::size_t MIB = std::size_t{1} << 20;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"markup just below two runs", Markup(MIB - 1)},          {"markup at two runs", Markup(MIB)},
        {"a sheet of megabytes", Markup(4 * MIB + 12345)},        {"noise, stored in both runs", Noise(2 * MIB)},
        {"noise, then markup", Noise(MIB / 2) + Markup(2 * MIB)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<DeflatedPart> part = Deflate(testCase.bytes, Helper());
        ASSERT_TRUE(part.has_value());
        EXPECT_EQ(part->size, testCase.bytes.size());
        EXPECT_EQ(part->crc, libdeflate_crc32(0, testCase.bytes.data(), testCase.bytes.size()));
        const std::optional<PartBytes> inflated =
            Inflate({part->deflated.data(), part->deflated.size()}, part->size, part->crc);
        ASSERT_TRUE(inflated.has_value());
        EXPECT_TRUE(std::string_view(*inflated) == testCase.bytes);
    }
}

}  // namespace
