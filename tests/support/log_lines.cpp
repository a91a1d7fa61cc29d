/*
 * Splits log text at CR LF and strips a checked clock time from a line, so tests can compare the
 * rest.
 */
#include "tests/support/log_lines.h"

std::vector<std::string> LinesOf(TextView text)
{
    std::vector<std::string> lines;
    const std::string all = TextToUtf8(text);
    std::size_t start = 0;
    // Empty text gives no lines, while "a\r\n" gives "a" and a final empty line.
    while (!all.empty()) {
        const std::size_t end = all.find("\r\n", start);
        lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

std::string AfterTimeOfDay(const std::string& text)
{
    const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    const auto twoDigits = [&](std::size_t at, int below) {
        return digit(at) && digit(at + 1) && (text[at] - '0') * 10 + (text[at + 1] - '0') < below;
    };
    const bool timeOfDay = twoDigits(0, 24) && text[2] == ':' && twoDigits(3, 60) && text[5] == ':' && twoDigits(6, 60);
    // Cuts just the eight characters of hh:mm:ss: "12:34:56 x" leaves " x", and "24:00:00 x" comes
    // back marked.
    return timeOfDay ? text.substr(8) : "(no time of day) " + text;
}

std::string AfterTimeOfDay(TextView line)
{
    return AfterTimeOfDay(TextToUtf8(line));
}
