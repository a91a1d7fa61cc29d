#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/charset.h"

namespace {

TEST(EncodingFromContentType, ReadsTheCharsetOfTheHeaderLine)
{
    struct Case {
        TextView line;
        TextEncoding expected;
    };
    for (const Case& c : std::vector<Case>{
             {u"Content-Type: text/html; charset=UTF-8", TextEncoding::Utf8},
             {u"Content-Type: text/html; charset=utf8", TextEncoding::Utf8},
             {u"Content-Type: text/html; charset= utf-8 ", TextEncoding::Utf8},
             {u"Content-Type: text/html; charset=big5", TextEncoding::Utf8},
             {u"Content-Type: text/html; charset=GBK", TextEncoding::Ansi},
             {u"content-type: text/html; charset=gb2312", TextEncoding::Ansi},
             // The value ends at the second ":".
             {u"Content-Type: text/html; charset=utf-8:extra", TextEncoding::Utf8},
             {u"Content-Type: text/html", TextEncoding::Undecided},
             {u"Content-Type: text/html; charset=\"utf-8\"", TextEncoding::Undecided},
             {u"Content-Type: text/html; charset=utf-8; format=flowed", TextEncoding::Undecided},
             {u"Content-Type: text/html; charset=iso-8859-1", TextEncoding::Undecided},
             {u"Content-Type: text/html; charset=\uFFE4", TextEncoding::Undecided},
             {u"Content-Type", TextEncoding::Undecided},
         }) {
        EXPECT_EQ(EncodingFromContentType(c.line), c.expected) << std::string(c.line.begin(), c.line.end());
    }
}

TEST(EncodingFromBody, TakesTheFirstDeclarationInThePage)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string_view body;
        TextEncoding expected;
    };
    for (const Case& c : std::vector<Case>{
             {"<meta charset=\"UTF-8\">", TextEncoding::Utf8},
             {"<meta charset = 'utf-8' >", TextEncoding::Utf8},
             {"<META CHARSET=UTF8>", TextEncoding::Utf8},
             {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", TextEncoding::Ansi},
             {"<meta charset=utf-16>", TextEncoding::Utf16Le},
             {"<meta charset=utf-32>", TextEncoding::Ansi},
             {"<html>no declaration</html>", TextEncoding::Ansi},
             {"<meta charset=utf-8", TextEncoding::Ansi},     // no ">" after it
             {"<meta charset=\tutf-8>", TextEncoding::Ansi},  // tabs are not removed
             {"<meta charset=gbk><meta charset=utf-8>", TextEncoding::Ansi},
             {"<meta charset=utf-8><meta charset=gbk>", TextEncoding::Utf8},
             {"<p>\0</p><meta charset=utf-8>"sv, TextEncoding::Ansi},
             {"", TextEncoding::Ansi},
         }) {
        EXPECT_EQ(EncodingFromBody(c.body), c.expected) << c.body;
    }
}

TEST(DecodeBody, DecodesUpToTheFirstZero)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes;
        TextEncoding encoding;
        TextView expected;
    };
    for (const Case& c : std::vector<Case>{
             {"h\xC3\xA9llo", TextEncoding::Utf8, u"h\u00E9llo"},
             {"a\xFF"
              "b\xE4\xB8",
              TextEncoding::Utf8, u"a\uFFFDb\uFFFD"},
             {"ab\0cd"sv, TextEncoding::Utf8, u"ab"},
             {"\xD6\xD0\xCE\xC4", TextEncoding::Ansi, u"\u4E2D\u6587"},
             {"x\0\xD6\xD0"sv, TextEncoding::Ansi, u"x"},
             {"\xD6\xD0", TextEncoding::Undecided, u"\u4E2D"},
             {"a\0\x2D\x4E"sv, TextEncoding::Utf16Le, u"a\u4E2D"},
             {"a\0b"sv, TextEncoding::Utf16Le, u"a"},
             {"a\0\0\0b\0"sv, TextEncoding::Utf16Le, u"a"},
             {"\0a"sv, TextEncoding::Utf16Le, u"\u6100"},
         }) {
        EXPECT_EQ(DecodeBody(c.bytes, c.encoding), c.expected) << c.bytes;
    }
}

TEST(ComposePageText, MakesEveryLineEndALineFeed)
{
    EXPECT_EQ(ComposePageText(u"HTTP/1.0 200 OK\r\nA: b\r\n\r\n", u"x\r\ny\rz\n\r\r\n"),
              u"HTTP/1.0 200 OK\nA: b\n\nx\ny\nz\n\n\n");
    EXPECT_EQ(ComposePageText(u"HTTP/1.0 200 OK\r\n\r\n", u""), u"HTTP/1.0 200 OK\n\n");
    // A CR ending the header text and an LF starting the body are one line end.
    EXPECT_EQ(ComposePageText(u"a\r", u"\nb"), u"a\nb");
}

// Bytes of several pieces' length, ending in a piece of the given text: mostly the multi-byte
// characters of each encoding, with line ends, ASCII and malformed sequences mixed in.
std::string MixedBody(std::size_t size, std::uint32_t seed)
{
    const std::vector<std::string> parts{"\xE4\xB8\xAD", "\xD6\xD0",         "\r\n", "\r",   "\n", "a",   "<p>", "\x80",
                                         "\xE4\xB8",     "\xF0\x9F\x98\x80", "\xC3", "\xFF", "0",  "\x81"};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
    std::string body;
    while (body.size() < size) body += parts[pick(random)];
    return body;
}

TEST(ComposePage, GivesWhatDecodingTheWholeBodyAtOnceGives)
{
    const Text header = u"HTTP/1.0 200 OK\r\nX: \uFFE4\r\n\r\n";
    const std::string body = MixedBody(3 * 1024 * 1024 + 17, 7);
    const auto whole = [&](TextView bodyText) {
        return ReplaceAll(ReplaceAll(header + Text(bodyText), u"\r\n", u"\n"), u"\r", u"\n");
    };
    EXPECT_EQ(ComposePage(header, body, TextEncoding::Utf8), whole(Utf8ToText(body)));
    EXPECT_EQ(ComposePage(header, body, TextEncoding::Ansi), whole(AnsiToText(body)));
    EXPECT_EQ(ComposePage(header, body, TextEncoding::Undecided), whole(AnsiToText(body)));
    EXPECT_EQ(ComposePage(header, body, TextEncoding::Utf16Le), whole(DecodeBody(body, TextEncoding::Utf16Le)));
    // The text ends at a zero byte, wherever it stands.
    const std::string cut = body.substr(0, 2 * 1024 * 1024) + '\0' + "after";
    EXPECT_EQ(ComposePage(header, cut, TextEncoding::Utf8), whole(Utf8ToText(body.substr(0, 2 * 1024 * 1024))));
}

}  // namespace
