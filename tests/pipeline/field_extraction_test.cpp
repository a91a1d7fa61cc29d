#include "pipeline/field_extraction.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

std::vector<Text> Values(TextView page, TextView tagcode, TextView replace = u"")
{
    SiteRule rule;
    rule.tagcode = Text(tagcode);
    rule.replace = Text(replace);
    const FieldTable table = ExtractFields(page, rule);
    std::vector<Text> values;
    for (const Field& field : table.fields) values.push_back(field.value);
    return values;
}

constexpr TextView PAGE =
    u"HTTP/1.0 200 OK\nServer: cert\n\n"
    u"<tr><td>器具名称</td><td>数字压力计</td></tr>\n"
    u"<tr><td>出厂编号</td>\n<td>SN-0042</td></tr>\n"
    u"<TR><TD>结论</TD><TD>Pass</TD></TR>\n";

TEST(ExtractFields, CutsEachFieldBetweenItsMarkers)
{
    struct Case {
        TextView tagcode;
        TextView replace;
        std::vector<Text> values;  // index 0 first, always empty
    } cases[] = {
        {u"", u"", {u"", u""}},
        {u"器具名称</td><td>####</td>$$出厂编号</td>*<td>####</td>", u"", {u"", u"数字压力计", u"SN-0042"}},
        {u"<td>结论</td><td>####</td>", u"", {u"", u""}},            // exact case misses
        {u"<td>结论</td><td>####</td>", u"nocase", {u"", u"Pass"}},  // value keeps its case
        {u"<td>结论</td><td>####</td>", u"NoCase", {u"", u""}},      // the mode is exact text
        {u"<td>####</td>$$<td>####</td>", u"", {u"", u"器具名称", u"器具名称"}},
        {u"器具名称####", u"", {u"", u""}},  // no end marker
        {u"器具名称</td><td>####</td>$$", u"", {u"", u"数字压力计", u""}},
        {u"<td>####<", u"", {u"", u"器具名称"}},  // first end after start
        {u"器具名称####</td>####ignored", u"", {u"", u""}},
        {u"</td><td>####</td></tr>", u"", {u"", u"数字压力计"}},
        {u"<td>器具名称</td><td>####</td>", u"", {u"", u"数字压力计"}},
        {u"Server: ####*", u"", {u"", u"cert"}},  // headers are page text too
        {u"absent####</td>$$出厂编号</td>*<td>####</td>", u"", {u"", u"", u"SN-0042"}},
        {u"<td>器具名称</td>####<td>", u"", {u"", u""}},  // empty value between markers
        {u"x$$$y", u"", {u"", u"", u""}},                 // "$$$" is "$$" then "$y"
    };
    for (const auto& c : cases) {
        const auto values = Values(PAGE, c.tagcode, c.replace);
        EXPECT_EQ(values, c.values) << TextToUtf8(c.tagcode);
    }
}

TEST(ExtractFields, EmptyValueRightAfterTheStartMarker)
{
    EXPECT_EQ(Values(u"<b></b>", u"<b>####</b>"), (std::vector<Text>{u"", u""}));
    EXPECT_EQ(Values(u"a<b>x", u"<b>####"), (std::vector<Text>{u"", u""}));
    EXPECT_EQ(Values(u"", u"a####b"), (std::vector<Text>{u"", u""}));
    EXPECT_EQ(Values(u"abc", u"abc####c"), (std::vector<Text>{u"", u""}));  // start marker ends the page
}

TEST(ExtractFields, TraceSaysWhereTheMarkersWereFoundAndChangesNoValue)
{
    using Offset = std::optional<std::size_t>;
    struct Case {
        TextView tagcode;
        TextView replace;
        std::vector<std::pair<Offset, Offset>> found;  // field 1 on: start and end marker
    } cases[] = {
        {u"器具名称</td><td>####</td>$$出厂编号</td>*<td>####</td>", u"", {{38, 56}, {75, 96}}},
        {u"<td>结论</td><td>####</td>", u"nocase", {{111, 130}}},
        {u"absent####x$$器具名称####</th>$$器具名称####$$", u"", {{{}, {}}, {38, {}}, {38, {}}, {{}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.tagcode));
        SiteRule rule;
        rule.tagcode = Text(c.tagcode);
        rule.replace = Text(c.replace);
        ExtractionTrace trace;
        const FieldTable traced = ExtractFields(PAGE, rule, &trace);
        const FieldTable plain = ExtractFields(PAGE, rule);
        ASSERT_EQ(trace.size(), c.found.size() + 1);
        for (std::size_t n = 1; n < trace.size(); ++n) {
            EXPECT_EQ(trace[n].startAt, c.found[n - 1].first) << n;
            EXPECT_EQ(trace[n].endAt, c.found[n - 1].second) << n;
            EXPECT_EQ(traced.fields[n].value, plain.fields[n].value) << n;
        }
    }
}

TEST(ExtractFields, KeepsMarkersWholeAndCutsAValueBeyondTheLimitSayingSo)
{
    const Text atLimit(FIELD_LIMIT_UNITS, u'x');
    const Text beyond = Text(FIELD_LIMIT_UNITS - 1, u'y') + u"\U0001F600" + Text(200000, u'\'');
    SiteRule rule;
    rule.tagcode = u"<v>####</v>$$a*b####c$$<w>####</w>";
    const FieldTable table = ExtractFields(u"<v>" + atLimit + u"</v><w>" + beyond + u"</w>", rule);
    ASSERT_EQ(table.FieldCount(), 3u);
    EXPECT_EQ(table.fields[1].value, atLimit);
    EXPECT_EQ(table.fields[2].startMarker, u"a\nb");
    EXPECT_EQ(table.fields[2].endMarker, u"c");
    // The pair that straddles the limit goes whole.
    EXPECT_EQ(table.fields[3].value, Text(FIELD_LIMIT_UNITS - 1, u'y') + Text(FIELD_CUT_NOTE));
    EXPECT_EQ(table.ValueOf(1), atLimit);
    EXPECT_EQ(table.ValueOf(0), u"");
    EXPECT_EQ(table.ValueOf(4), u"");
    EXPECT_EQ(table.ValueOf(-1), u"");
}

}  // namespace
