/*
 * Tests the path from typed characters to a matched site rule: text in the scan box yields a link
 * once a line end arrives, the link is cut down to a lower-case host key, and the key picks a rule
 * from a loaded table. A headless toolkit stands in for the window system, so keystrokes are
 * queued and warnings are read back as data. The later stages are called directly with literal
 * links, so each group fails on its own.
 */
#include "pipeline/scan_intake.h"

#include <gtest/gtest.h>

#include "pipeline/column_sources.h"
#include "platform/toolkit/headless_toolkit.h"
#include "tests/support/temp_dir.h"

namespace {

struct ScanBoxFixture : ::testing::Test {
    ScanBoxFixture()
    {
        window.toolkit = &toolkit;
        window.scanBox = ToolkitCreateRichEdit(&toolkit, 10, 25, 480, 50, false);
    }
    // Delivers every queued keystroke and returns what TakeCompleteScan said after each one.
    std::vector<std::optional<Text>> DeliverAll()
    {
        std::vector<std::optional<Text>> seen;
        while (ToolkitWaitForEvent(&toolkit) == ToolkitEvent::ControlEvent) seen.push_back(TakeCompleteScan(window));
        return seen;
    }
    // Declared before window, which holds its address, so it is destroyed after window.
    HeadlessToolkit toolkit;
    MainWindow window;
};

TEST_F(ScanBoxFixture, ScanIsCompleteOnlyAfterTheLineEnd)
{
    toolkit.Type(window.scanBox, u"http://a/b\n");
    const auto seen = DeliverAll();
    // Ten characters plus the line feed give eleven events, one result each. Stopping here on a
    // mismatch keeps seen.back() off an empty vector.
    ASSERT_EQ(seen.size(), 11u);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_FALSE(seen[i].has_value()) << i;
    EXPECT_EQ(seen.back(), Text(u"http://a/b"));
    EXPECT_EQ(toolkit.ControlOf(window.scanBox).text, u"http://a/b\r\n");  // never changed by the take
}

// The text must end in a line feed to count as complete. All trailing line feeds go first, then
// all trailing carriage returns, in one pass: "b\r\n\r\n" loses "\n", then "\r", and keeps the
// inner "\r\n". Spaces and earlier lines stay.
TEST_F(ScanBoxFixture, TrimsLineFeedsThenCarriageReturns)
{
    struct Case {
        TextView boxText;
        std::optional<Text> link;
    } cases[] = {
        {u"", std::nullopt},
        {u"http://a/b", std::nullopt},
        {u"http://a/b\r", std::nullopt},
        {u"http://a/b\r\n", u"http://a/b"},
        {u"http://a/b\n\n", u"http://a/b"},
        {u"http://a/b\r\n\r\n", u"http://a/b\r\n"},
        {u"\r\n", u""},
        {u" x \r\nhttp://a/b \r\n", u" x \r\nhttp://a/b "},
    };
    for (const auto& c : cases) {
        toolkit.ControlOf(window.scanBox).text = Text(c.boxText);
        EXPECT_EQ(TakeCompleteScan(window), c.link);
    }
}

// The host runs from the first "://" to the next slash, so an "@" after that slash is not a user
// part and a "?" without a slash stays in the key. A port is cut at the colon, except inside
// closed brackets.
TEST(SiteKeyOf, TakesTheLowerCasedHost)
{
    struct Case {
        TextView link;
        TextView key;
    } cases[] = {
        {u"http://www.Example-JL.cn/cert?no=1", u"www.example-jl.cn"},
        {u"HTTPS://JL.CN", u"jl.cn"},
        {u"ftp://host:8080/x", u"host"},
        {u"http://user:pw@host.cn/x", u"host.cn"},
        {u"http://host.cn/x@y", u"host.cn"},
        {u"http://user@host.cn", u"host.cn"},
        {u"http://host.cn?q=1#f", u"host.cn?q=1#f"},
        {u"no scheme here", u""},
        {u"", u""},
        {u"http://a/b\r\nhttp://c/d", u"a"},
        {u"prefix http://Host/x", u"host"},
        {u"http://[2001:DB8::1]:8080/c", u"[2001:db8::1]"},
        {u"https://user@[::1]/c", u"[::1]"},
        {u"http://[::1", u"["},  // no closing bracket: cut at the colon as before
    };
    for (const auto& c : cases) EXPECT_EQ(SiteKeyOf(c.link), c.key);
}

// A site is recognised when a rule was written for its key and that rule puts something in a row.
TEST(RecogniseSite, WarnsForALinkWithoutARuleThatWritesAndReturnsNothing)
{
    TempDir dir;
    SiteRuleTable table;
    LoadSiteRules(table, dir.Write("config.ini",
                                   "[jl.example.cn]\ntagcode=a####b\nwriteorder=0,1\n[Caps.cn]\n"
                                   "writeorder=1\n[no.writes.cn]\ntagcode=a####b\n"));
    HeadlessToolkit toolkit;

    const std::optional<SiteRule> known = RecogniseSite(&toolkit, table, u"http://JL.example.cn/c");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->tagcode, u"a####b");
    EXPECT_TRUE(toolkit.messages.empty());

    const TextView unrecognised[] = {
        u"http://Caps.cn/c",       // capitals never match
        u"http://no.writes.cn/c",  // an empty writeorder writes nothing
        u"jl.example.cn/c",        // no "://": the empty key, whose empty rule writes nothing
        u"",                       // an Enter alone
    };
    for (const TextView link : unrecognised) {
        // Cleared per link so that the count of one below belongs to this link alone.
        toolkit.messages.clear();
        EXPECT_FALSE(RecogniseSite(&toolkit, table, link)) << TextToUtf8(link);
        ASSERT_EQ(toolkit.messages.size(), 1u);
        EXPECT_EQ(toolkit.messages[0].title, u"提示");
        EXPECT_EQ(toolkit.messages[0].text, u"未能识别的链接:\r\n" + Text(link));
        EXPECT_EQ(toolkit.messages[0].icon, MessageIcon::Warning);
    }
}

// One item that writes is enough for false, as ",3" shows. The match on field 0 is exact: "0"
// writes, but " 0" with its leading space does not.
TEST(WritesNothing, OnlyAWriteorderOfFieldZeroItems)
{
    const std::pair<TextView, bool> cases[] = {
        {u"", true}, {u" 0", true}, {u"x,,-2", true}, {u"0", false}, {u"'计量室'", false}, {u",3", false},
    };
    for (const auto& [writeorder, nothing] : cases)
        EXPECT_EQ(WritesNothing(writeorder), nothing) << TextToUtf8(writeorder);
}

}  // namespace
