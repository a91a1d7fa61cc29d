/*
 * Checks how a config.ini of site groups becomes a SiteRuleTable. Most tests write literal bytes
 * to a temporary file through Load and then look rules up by exact group name with RuleFor.
 * Between them they fix the encoding choice, line ends, trimming, merging of repeated groups and
 * the optional RuleFileReading record, which notes line numbers and ignored keys without changing
 * the table.
 */
#include "rules/site_rules.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// The file is read completely before this returns, so lookups on the returned table don't need it
// any more.
SiteRuleTable Load(const TempDir& dir, std::string_view bytes)
{
    SiteRuleTable table;
    LoadSiteRules(table, dir.Write("config.ini", bytes));
    return table;
}

TEST(SiteRules, MissingFileLeavesTableEmpty)
{
    TempDir dir;
    SiteRuleTable table;
    LoadSiteRules(table, dir.path / "config.ini");
    EXPECT_EQ(table.RuleCount(), 0u);
    // An unknown name still gives a rule that can be read; its empty name is how a miss is told
    // from a hit.
    const SiteRule& rule = RuleFor(table, u"jl.example.cn");
    EXPECT_TRUE(rule.name.empty());
    EXPECT_TRUE(rule.tagcode.empty());
}

TEST(SiteRules, ReadsEveryKeyOfAGroup)
{
    TempDir dir;
    // The values contain "<", "####" and "$$" and must arrive unchanged: loading stores tagcode
    // and writeorder as raw text and does not split them.
    const auto table = Load(dir,
                            "[jl.example.cn]\n"
                            "gethtml=web\nlimit1=<table\nlimit2=</table>\nreplace=nocase\n"
                            "textprocess=x\ntags=y\ntagcode=A####B$$C####D\nwriteorder=0,1,2\n");
    const SiteRule& rule = RuleFor(table, u"jl.example.cn");
    EXPECT_EQ(rule.name, u"jl.example.cn");
    EXPECT_EQ(rule.gethtml, u"web");
    EXPECT_EQ(rule.limit1, u"<table");
    EXPECT_EQ(rule.limit2, u"</table>");
    EXPECT_EQ(rule.replace, u"nocase");
    EXPECT_EQ(rule.textprocess, u"x");
    EXPECT_EQ(rule.tags, u"y");
    EXPECT_EQ(rule.tagcode, u"A####B$$C####D");
    EXPECT_EQ(rule.writeorder, u"0,1,2");
}

TEST(SiteRules, EncodingFollowsTheByteOrderMark)
{
    // The same two characters take six bytes in UTF-8 and four in code page 936, so reading with
    // the wrong encoding cannot give the expected text.
    const std::string utf8Marker = "\xE5\x99\xA8\xE5\x85\xB7";  // 器具 in UTF-8
    const std::string gbkMarker = "\xC6\xF7\xBE\xDF";           // 器具 in code page 936
    struct Case {
        std::string bytes;
        bool readsChinese;
    } cases[] = {
        {"\xEF\xBB\xBF[s]\ntagcode=" + utf8Marker + "\n", true},
        {"[s]\ntagcode=" + gbkMarker + "\n", true},
        {"[s]\ntagcode=" + utf8Marker + "\n", false},  // UTF-8 without the mark is read as ANSI
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The table is a temporary that lives until the end of this full expression. Keeping the
        // reference from RuleFor beyond it would leave it dangling.
        EXPECT_EQ(RuleFor(Load(dir, c.bytes), u"s").tagcode == u"器具", c.readsChinese) << c.bytes;
    }
}

TEST(SiteRules, LineEndsOfEveryKindSeparateLines)
{
    for (std::string_view end : {"\r\n", "\n", "\r"}) {
        TempDir dir;
        std::string bytes;
        // The empty string adds a blank line inside the group, which must not end it: tagcode
        // after it still belongs to [s].
        for (std::string_view line : {"[s]", "tags", "writeorder=1", "", "tagcode=a"}) bytes.append(line).append(end);
        const auto table = Load(dir, bytes);
        const SiteRule& rule = RuleFor(table, u"s");
        EXPECT_EQ(rule.tags, u"");  // a key line without "=" gives an empty value
        EXPECT_EQ(rule.writeorder, u"1");
        EXPECT_EQ(rule.tagcode, u"a");
    }
}

TEST(SiteRules, ReadingRecordsGroupsAndIgnoredKeysByLine)
{
    for (std::string_view end : {"\r\n", "\n", "\r"}) {
        TempDir dir;
        std::string bytes = "\xEF\xBB\xBF";
        for (std::string_view line : {"tags=x", "[s]", "", "TagCode=a", "tagcode=b", "; [c]", "[S:80]", "tag code"})
            bytes.append(line).append(end);
        SiteRuleTable table;
        RuleFileReading reading;
        LoadSiteRules(table, dir.Write("config.ini", bytes), &reading);
        EXPECT_TRUE(reading.opened);
        EXPECT_TRUE(reading.byteOrderMark);
        ASSERT_EQ(reading.groups.size(), 2u);
        EXPECT_EQ(reading.groups[0].line, 2u);
        EXPECT_EQ(reading.groups[1].line, 7u);
        EXPECT_EQ(reading.groups[1].name, u"S:80");
        // Three keys are ignored: one ahead of the first group, one in the wrong case and one
        // unknown. The last has no "=" and is still reported as a key.
        ASSERT_EQ(reading.ignoredKeys.size(), 3u);
        using Why = IgnoredRuleKey::Why;
        EXPECT_EQ(reading.ignoredKeys[0].line, 1u);
        EXPECT_EQ(reading.ignoredKeys[0].why, Why::BeforeAnyGroup);
        EXPECT_EQ(reading.ignoredKeys[1].line, 4u);
        EXPECT_EQ(reading.ignoredKeys[1].key, u"TagCode");
        EXPECT_EQ(reading.ignoredKeys[1].why, Why::WrongCase);
        EXPECT_EQ(reading.ignoredKeys[2].line, 8u);
        EXPECT_EQ(reading.ignoredKeys[2].why, Why::Unknown);
        // The table is the same as without the record.
        EXPECT_EQ(RuleFor(table, u"s").tagcode, u"b");
        // "tags=x" stood before the first group, so it must not drift into [s].
        EXPECT_EQ(RuleFor(table, u"s").tags, u"");
    }

    TempDir dir;
    SiteRuleTable table;
    RuleFileReading reading;
    LoadSiteRules(table, dir.Write("config.ini", "[s]\n"), &reading);
    EXPECT_FALSE(reading.byteOrderMark);
    RuleFileReading missing;
    LoadSiteRules(table, dir.path / "missing.ini", &missing);
    EXPECT_FALSE(missing.opened);
}

TEST(SiteRules, LineFormatRules)
{
    TempDir dir;
    // The first "=" splits a line and blanks around key and value are dropped, so "tags = a=b;c
    // ####" gives "a=b;c ####". A semicolon starts a comment only as the first non-blank character
    // of a line.
    const auto table = Load(dir,
                            "writeorder=before any group\n"
                            "  \t[ spaced name ]ignored\n"
                            "tags = a=b;c ####\t \n"
                            ";tagcode=commented out\n"
                            "  ;writeorder=also a comment\n"
                            "Gethtml=web\n"
                            "tagcode\t =x\n"
                            "[Upper.Case\n"
                            "gethtml=web\n");
    const SiteRule& spaced = RuleFor(table, u" spaced name ");
    EXPECT_EQ(spaced.name, u" spaced name ");
    EXPECT_EQ(spaced.tags, u"a=b;c ####");
    EXPECT_EQ(spaced.tagcode, u"x");
    EXPECT_EQ(spaced.gethtml, u"");  // key names are case-sensitive
    // One writeorder line precedes the first group and the other is commented out, so neither
    // counts.
    EXPECT_EQ(spaced.writeorder, u"");
    EXPECT_EQ(RuleFor(table, u"Upper.Case").gethtml, u"web");  // a header without "]" runs to the line end
    // Lookup neither trims nor folds case; the spaces inside the brackets are part of the name.
    EXPECT_TRUE(RuleFor(table, u"spaced name").name.empty());
    EXPECT_TRUE(RuleFor(table, u"upper.case").name.empty());
}

TEST(SiteRules, RepeatedKeysAndGroupsMerge)
{
    TempDir dir;
    const auto table = Load(dir,
                            "[s]\ntags=first\ntags=second\nlimit1=kept\n"
                            "[t]\ntags=other\n"
                            "[s]\nlimit2=added\ntagcode=later\n");
    // The second [s] continues the first instead of replacing it: a repeated key takes the later
    // value, and limit1 survives. That makes two rules, not three.
    const SiteRule& rule = RuleFor(table, u"s");
    EXPECT_EQ(rule.tags, u"second");
    EXPECT_EQ(rule.limit1, u"kept");
    EXPECT_EQ(rule.limit2, u"added");
    EXPECT_EQ(rule.tagcode, u"later");
    EXPECT_EQ(table.RuleCount(), 2u);
}

TEST(SiteRules, EmptyGroupNameServesKeysWithoutASite)
{
    TempDir dir;
    // Empty brackets open a real group whose name is the empty string.
    const auto table = Load(dir, "[]\ntags=nameless\n");
    EXPECT_EQ(RuleFor(table, u"").tags, u"nameless");
}

TEST(SiteRules, ManyMoreRulesThanSlots)
{
    std::string bytes;
    // Three times as many names as slots means that slots must be shared, so each lookup has to
    // find its own rule among several.
    for (int i = 0; i < 3 * static_cast<int>(SITE_RULE_SLOTS); ++i)
        bytes += "[site" + std::to_string(i) + ".cn]\ntags=" + std::to_string(i) + "\n";
    TempDir dir;
    const auto table = Load(dir, bytes);
    EXPECT_EQ(table.RuleCount(), 3 * SITE_RULE_SLOTS);
    for (int i = 0; i < 3 * static_cast<int>(SITE_RULE_SLOTS); ++i) {
        const std::string key = "site" + std::to_string(i) + ".cn";
        // Widening char by char is correct here because the names and digits are ASCII.
        const SiteRule& rule = RuleFor(table, Text(key.begin(), key.end()));
        const std::string tags = std::to_string(i);
        ASSERT_EQ(rule.tags, Text(tags.begin(), tags.end()));
    }
}

}  // namespace
