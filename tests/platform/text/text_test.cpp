/*
 * Checks the text helpers with fixed examples and, for the UTF-8 and UTF-16 conversions and
 * FindText, against ICU and the standard library's own search. The random inputs are drawn from
 * small sets of awkward values, so that edge cases come up often. The generators have fixed seeds,
 * so a round that fails comes again in the next run, and the failure message spells out the input.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>

namespace {

struct IntegerCase {
    TextView text;
    std::int64_t value;
};

TEST(TextToInteger, ReadsEveryNotation)
{
    // The sign comes before the notation mark, so "-$10" is minus sixteen. Reading stops at the
    // first character that is no digit of the notation: "%102" keeps the binary 10 and gives 2,
    // while "$1F" gives 1 * 16 + 15 = 31. With no digit at all the answer is 0. INT64_MIN has a
    // magnitude one larger than INT64_MAX, so it cannot be read as a positive signed value and
    // then negated.
    const IntegerCase cases[] = {
        {u"", 0},
        {u"abc", 0},
        {u"-", 0},
        {u"42", 42},
        {u" \t 42", 42},
        {u"\n42", 0},  // only spaces and tabs are skipped
        {u"+7", 7},
        {u"-12", -12},
        {u"- 12", 0},  // no blank between sign and digits
        {u"12abc", 12},
        {u"007", 7},
        {u"3.9", 3},
        {u"$1F", 31},
        {u"$ff", 255},
        {u"-$10", -16},
        {u"$g", 0},
        {u"%1011", 11},
        {u"%102", 2},
        {u"9223372036854775807", INT64_MAX},
        {u"-9223372036854775808", INT64_MIN},
        {u"１２", 0},  // full-width digits are not digits here
    };
    for (const auto& c : cases) EXPECT_EQ(TextToInteger(c.text), c.value) << TextToUtf8(c.text);
}

TEST(TextToInteger, OverlongNumberWrapsWithoutFault)
{
    // Keeping the low 64 bits of 2^64 leaves 0, and an overlong number is therefore not clamped to
    // INT64_MAX.
    EXPECT_EQ(TextToInteger(u"18446744073709551616"), 0);  // 2^64
}

TEST(DecimalText, SpellsEveryInt64)
{
    EXPECT_EQ(DecimalText(0), u"0");
    EXPECT_EQ(DecimalText(20), u"20");
    EXPECT_EQ(DecimalText(-7), u"-7");
    EXPECT_EQ(DecimalText(INT64_MAX), u"9223372036854775807");
    // The magnitude of INT64_MIN does not fit in an int64, so a plain negation before spelling the
    // digits would overflow.
    EXPECT_EQ(DecimalText(INT64_MIN), u"-9223372036854775808");
}

TEST(LowerCase, MapsUnitByUnit)
{
    EXPECT_EQ(LowerText(u"WWW.Example-JLY.GOV.CN"), u"www.example-jly.gov.cn");
    EXPECT_EQ(LowerText(u"ÄÖÜ ΣΑΒ Ж"), u"äöü σαβ ж");
    EXPECT_EQ(LowerText(u"检定 ＡＢ"), u"检定 ａｂ");
    // This character takes two UTF-16 units. Mapping goes unit by unit, and neither half may
    // change, or the pair would name another character.
    const Text surrogatePair = u"\U0001D400";
    EXPECT_EQ(LowerText(surrogatePair), surrogatePair);
    EXPECT_EQ(LowerUnit(u'I'), u'i');
}

TEST(LowerCase, MatchesNamesWithoutRegardToCase)
{
    EXPECT_TRUE(SameTextIgnoringCase(u"Workbooks", u"WORKBOOKS"));
    EXPECT_TRUE(SameTextIgnoringCase(u"Σheet", u"σHEET"));
    EXPECT_TRUE(SameTextIgnoringCase(u"", u""));
    // Tried in both orders, so that a name that is only the beginning of the other differs
    // whichever comes first.
    EXPECT_FALSE(SameTextIgnoringCase(u"Sheet", u"Sheets"));
    EXPECT_FALSE(SameTextIgnoringCase(u"Sheets", u"Sheet"));
    EXPECT_FALSE(SameTextIgnoringCase(u"Sheet1", u"Sheet2"));
}

TEST(Utf8, RoundTripsAndReplacesMalformedInput)
{
    EXPECT_EQ(Utf8ToText("\xE6\xA3\x80\xE5\xAE\x9A ok"), u"检定 ok");
    // The literal is split because a hexadecimal escape takes in as many digits as follow, and the
    // b would become part of it.
    EXPECT_EQ(Utf8ToText("a\xFF"
                         "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToText("\xE6\xA3"), u"\uFFFD");  // truncated sequence at the end
    // The length is given because a plain literal would end at the zero byte.
    EXPECT_EQ(Utf8ToText(std::string_view("a\0b", 3)), Text(u"a\0b", 3));
    EXPECT_EQ(TextToUtf8(u"检定\U0001F600"), "\xE6\xA3\x80\xE5\xAE\x9A\xF0\x9F\x98\x80");
    EXPECT_EQ(TextToUtf8(Text(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Bytes that are mostly pieces of UTF-8: leads of every length, continuations, the bytes that
// never appear, and the edges of each lead's second-byte range.
constexpr unsigned char UTF8_PIECES[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                         0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                         0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
// UTF-16 units that are mostly surrogates, paired or not, among characters of each UTF-8 length.
constexpr char16_t UTF16_PIECES[] = {u'a',   0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0x68C0,
                                     0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};

// Up to `longest` units, each one of `pieces` at random.
template <typename Unit, typename Piece, std::size_t count>
std::basic_string<Unit> RandomPieces(std::mt19937& random, const Piece (&pieces)[count], std::size_t longest)
{
    // The length runs from 0 to `longest` inclusive, so empty input is tried too.
    std::basic_string<Unit> units(random() % (longest + 1), Unit{});
    for (Unit& unit : units) unit = static_cast<Unit>(pieces[random() % count]);
    return units;
}

// What the ICU library makes of the same input, each ill-formed piece replaced by U+FFFD.
Text IcuUtf8ToText(std::string_view bytes)
{
    // One unit per byte is always enough: a sequence of up to three bytes gives one unit, one of
    // four bytes gives two, and a replaced piece is at least one byte long.
    Text text(bytes.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    text.resize(length);
    return text;
}

std::string IcuTextToUtf8(TextView text)
{
    // Three bytes per unit are enough: a lone unit, or the U+FFFD put in its place, takes at most
    // three, and a surrogate pair takes four for its two units.
    std::string bytes(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(bytes.data(), static_cast<int32_t>(bytes.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    bytes.resize(length);
    return bytes;
}

// Bytes or units as numbers, for a failure's message.
template <typename Unit>
std::string Numbers(std::basic_string_view<Unit> units)
{
    std::string shown;
    // Without the unsigned type, a byte such as 0xFF would show as -1 where char is signed.
    for (const Unit unit : units) shown += std::to_string(static_cast<std::make_unsigned_t<Unit>>(unit)) + " ";
    return shown;
}

TEST(Utf8, ReplacesEachIllFormedPieceAsTheIcuLibraryDoes)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 200000; ++round) {
        const std::string bytes = RandomPieces<char>(random, UTF8_PIECES, 11);
        ASSERT_EQ(Utf8ToText(bytes), IcuUtf8ToText(bytes)) << Numbers<char>(bytes);
        const Text text = RandomPieces<char16_t>(random, UTF16_PIECES, 9);
        ASSERT_EQ(TextToUtf8(text), IcuTextToUtf8(text)) << Numbers<char16_t>(text);
    }
}

TEST(Ansi, DecodesCodePage936)
{
    EXPECT_EQ(AnsiToText("\xBC\xEC\xB6\xA8\xC8\xD5\xC6\xDA"), u"检定日期");
    EXPECT_EQ(AnsiToText("abc"), u"abc");
    EXPECT_EQ(AnsiToText(""), u"");
    const Text truncated = AnsiToText("a\xBC");
    EXPECT_EQ(truncated.substr(0, 1), u"a");
    EXPECT_EQ(truncated.size(), 2u);  // the lone lead byte becomes one replacement character
}

TEST(TextParts, SplitWithoutOverlap)
{
    // Parts count from 1, and one past the last is empty. Separators are taken from the left: in
    // "a$$$b" the first two signs separate, and the third opens part 2.
    EXPECT_EQ(TextPart(u"a$$b$$c", u"$$", 1), u"a");
    EXPECT_EQ(TextPart(u"a$$b$$c", u"$$", 3), u"c");
    EXPECT_EQ(TextPart(u"a$$b$$c", u"$$", 4), u"");
    EXPECT_EQ(TextPart(u"a$$$b", u"$$", 2), u"$b");
    EXPECT_EQ(TextPart(u"abc", u"$$", 1), u"abc");
    EXPECT_EQ(TextPart(u"a$$", u"$$", 2), u"");
    EXPECT_EQ(TextPartCount(u"", u"$$"), 1u);
    EXPECT_EQ(TextPartCount(u"a$$$b", u"$$"), 2u);
    EXPECT_EQ(TextPartCount(u"$$$$", u"$$"), 3u);
    EXPECT_EQ(TextPart(u"x", u"", 1), u"x");
}

TEST(TextHelpers, TrimAndReplace)
{
    EXPECT_EQ(TrimBlanks(u" \t a b \t"), u"a b");
    EXPECT_EQ(TrimSpaces(u"\t a "), u"\t a");
    EXPECT_EQ(TrimSpaces(u"   "), u"");
    EXPECT_EQ(ReplaceAll(u"a*b**", u"*", u"\n"), u"a\nb\n\n");
    EXPECT_EQ(ReplaceAll(u"\r\n\r", u"\r\n", u"\n"), u"\n\r");
}

}  // namespace

namespace {

// Small alphabet whose units share low bytes, so that skip-table collisions are exercised.
Text RandomText(std::mt19937& random, std::size_t length)
{
    // The units pair up by low byte: 0x4E61 with 'a' (0x61), 0x5662 with 'b' (0x62), and 0xFF0A
    // with the line feed (0x0A).
    constexpr char16_t ALPHABET[] = {u'a', u'b', u'\n', char16_t(0x4E61), char16_t(0x5662), char16_t(0xFF0A)};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(ALPHABET) - 1);
    Text text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(ALPHABET[pick(random)]);
    return text;
}

TEST(FindText, AgreesWithAPlainSearch)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 20000; ++round) {
        const Text text = RandomText(random, random() % 60);
        const Text pattern = RandomText(random, 1 + random() % 7);
        // Texts have at most 59 units and the start goes up to 63, so a search from beyond the end
        // is covered as well.
        const std::size_t from = random() % 64;
        ASSERT_EQ(FindText(text, pattern, from), TextView(text).find(pattern, from))
            << TextToUtf8(text) << " / " << TextToUtf8(pattern) << " from " << from;
    }
}

}  // namespace
