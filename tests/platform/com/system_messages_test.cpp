#include "platform/com/system_messages.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace {

constexpr DWORD FROM_SYSTEM_ALLOCATED = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;

// The text as the automation layer asks for it, or nothing.
Text SystemText(DWORD number, DWORD* length = nullptr)
{
    LPOLESTR text = nullptr;
    const DWORD units = FormatMessageW(FROM_SYSTEM_ALLOCATED | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, number, 0,
                                       reinterpret_cast<LPOLESTR>(&text), 0, nullptr);
    if (length != nullptr) *length = units;
    Text result = text != nullptr ? Text(text) : Text();
    EXPECT_EQ(LocalFree(text), nullptr);
    return result;
}

TEST(FormatMessageW, GivesTheSystemTextsWordForWord)
{
    struct MessageCase {
        DWORD number;
        TextView text;
    };
    const MessageCase cases[] = {
        {0, u"The operation completed successfully.\r\n"},
        {2, u"The system cannot find the file specified.\r\n"},
        {3, u"The system cannot find the path specified.\r\n"},
        {5, u"Access is denied.\r\n"},
        {32, u"The process cannot access the file because it is being used by another process.\r\n"},
        {87, u"The parameter is incorrect.\r\n"},
        {112, u"There is not enough space on the disk.\r\n"},
        {1450, u"Insufficient system resources exist to complete the requested service.\r\n"},
    };
    for (const auto& c : cases) {
        DWORD length = 0;
        EXPECT_EQ(SystemText(c.number, &length), c.text) << c.number;
        EXPECT_EQ(length, c.text.size()) << c.number;
    }
    for (DWORD number : {1u, 4u, 6u, 8u, 14u, 15u, 19u, 21u, 33u, 80u, 110u, 122u, 123u, 183u, 206u, 1223u}) {
        const Text text = SystemText(number);
        EXPECT_GT(text.size(), 2u) << number;
        EXPECT_TRUE(text.ends_with(u".\r\n")) << number;
    }
}

TEST(FormatMessageW, HasNoTextForOtherNumbers)
{
    for (DWORD number : {7u, 9999u, 0x80070002u}) {
        DWORD length = 1;
        EXPECT_EQ(SystemText(number, &length), u"") << number;
        EXPECT_EQ(length, 0u) << number;
    }
    // Only the system is a source here.
    OLECHAR buffer[64];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"text", 0, 0, buffer, 64, nullptr), 0u);
}

TEST(FormatMessageW, CopiesIntoTheCallersBufferWhenItIsLargeEnough)
{
    OLECHAR buffer[20];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, 20, nullptr), 19u);
    EXPECT_EQ(Text(buffer), u"Access is denied.\r\n");
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, 19, nullptr), 0u);  // no room for 0
}

}  // namespace
