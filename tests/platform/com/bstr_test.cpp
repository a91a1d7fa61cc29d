#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/oleauto.h"
#include "platform/text/text.h"

namespace {

std::uint32_t StoredByteCount(BSTR text)
{
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof(bytes), sizeof(bytes));
    return bytes;
}

TEST(Bstr, CarriesItsByteCountAndAClosingZero)
{
    BSTR text = SysAllocString(u"检定 ok");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(StoredByteCount(text), 10u);
    EXPECT_EQ(text[5], 0);
    EXPECT_EQ(TextView(text), u"检定 ok");
    SysFreeString(text);
}

TEST(Bstr, LengthCountsEmbeddedZeros)
{
    const char16_t units[] = {u'a', 0, u'b'};
    BSTR text = SysAllocStringLen(units, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(std::memcmp(text, units, sizeof(units)), 0);
    SysFreeString(text);
}

TEST(Bstr, NullTextGivesZeroFilledUnits)
{
    BSTR text = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 4u);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(text[i], 0);
    SysFreeString(text);
}

TEST(Bstr, NullAndEmpty)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR empty = SysAllocStringLen(u"abc", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
}

TEST(Bstr, LengthBeyondTheByteCountFails)
{
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
}

TEST(TaskMemory, EvenAnEmptyRequestGivesABlock)
{
    void* block = CoTaskMemAlloc(0);
    EXPECT_NE(block, nullptr);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

TEST(GuidText, WritesBracedUpperCaseDigits)
{
    OLECHAR text[39];
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 39), 39);
    EXPECT_EQ(TextView(text), u"{00020400-0000-0000-C000-000000000046}");

    constexpr GUID mixed = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    EXPECT_EQ(StringFromGUID2(mixed, text, 39), 39);
    EXPECT_EQ(TextView(text), u"{B196B284-BAB4-101A-B69C-00AA00341D07}");
}

TEST(GuidText, RefusesASmallBuffer)
{
    OLECHAR text[39] = {u'x'};
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 38), 0);
    EXPECT_EQ(text[0], u'x');
}

}  // namespace
