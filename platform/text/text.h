// platform/text — the text type of certledger's logic and the helpers every folder shares.
//
// Contract: texts are UTF-16 (`Text`, viewed as `TextView`); positions, where a caller speaks of
// them, count UTF-16 code units. Lower-case mapping works unit by unit. Decoding never fails:
// malformed UTF-8 becomes U+FFFD, unmappable ANSI (code page 936, GBK) bytes become U+FFFD.
// Splitting by a separator scans left to right without overlapping occurrences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Text = std::u16string;
using TextView = std::u16string_view;

// The integer value of a text: leading spaces and tabs skipped, then an optional "-" or "+", then
// "$" and hexadecimal digits, "%" and binary digits, or decimal digits, up to the first character
// that does not belong. Signed 64-bit with wrap-around; 0 when no digit was read.
std::int64_t TextToInteger(TextView text);

// The decimal digits of `number`, with "-" before a negative one.
Text DecimalText(std::int64_t number);

// The value of a digit of `base` (2 to 16; letters in either case), or -1 when `unit` is none.
int DigitValue(char16_t unit, int base);
inline bool IsDecimalDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

// Lower-case mapping of one UTF-16 unit (simple case mapping; surrogates map to themselves; beyond
// ASCII, units stay as they are where the ICU library cannot be loaded).
char16_t LowerUnit(char16_t unit);
// The text with every unit lower-cased.
Text LowerText(TextView text);
// Whether the texts are equal once each is lower-cased: how names are matched without regard to case.
bool SameTextIgnoringCase(TextView a, TextView b);

// Whether every byte or unit is ASCII (below 0x80).
bool IsAscii(std::string_view bytes);
bool IsAscii(TextView text);

// UTF-8 bytes to text; each malformed sequence becomes U+FFFD.
Text Utf8ToText(std::string_view bytes);
// What editors on the desktop put before UTF-8 text; it is never part of the text.
inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Text to UTF-8 bytes; an unpaired surrogate becomes U+FFFD.
std::string TextToUtf8(TextView text);
// Bytes in the ANSI code page (936, GBK) to text; empty when the ICU library, which converts
// them, cannot be loaded.
Text AnsiToText(std::string_view bytes);

// Part `number` (1-based) of `text` split by `separator`; the empty text beyond the last part.
// An empty separator never occurs, so part 1 is the whole text.
TextView TextPart(TextView text, TextView separator, std::size_t number);
// How many parts `text` has when split by `separator`: its occurrences plus one.
std::size_t TextPartCount(TextView text, TextView separator);

// The text without leading and trailing characters from `set`.
TextView TrimText(TextView text, TextView set);
inline TextView TrimSpaces(TextView text)
{
    return TrimText(text, u" ");
}
inline TextView TrimBlanks(TextView text)
{
    return TrimText(text, u" \t");
}
// A line of a text file without the spaces, tabs and carriage returns around it.
std::string_view TrimLine(std::string_view line);

// Position of the first occurrence of `pattern` in `text` at or after `from`; npos when none.
// Long patterns are searched with skips, so a page is not walked unit by unit.
std::size_t FindText(TextView text, TextView pattern, std::size_t from = 0);

// Every occurrence of `from` (non-overlapping, left to right) replaced by `to`.
Text ReplaceAll(TextView text, TextView from, TextView to);
