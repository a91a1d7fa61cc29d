#include "platform/text/text.h"

TextView TextPart(TextView text, TextView separator, std::size_t number)
{
    if (number == 0) return {};
    if (separator.empty()) return number == 1 ? text : TextView{};
    std::size_t start = 0;
    for (std::size_t part = 1; part < number; ++part) {
        const std::size_t found = text.find(separator, start);
        if (found == TextView::npos) return {};
        start = found + separator.size();
    }
    const std::size_t end = text.find(separator, start);
    return text.substr(start, end == TextView::npos ? TextView::npos : end - start);
}

std::size_t TextPartCount(TextView text, TextView separator)
{
    if (separator.empty()) return 1;
    std::size_t count = 1;
    for (std::size_t at = text.find(separator); at != TextView::npos; at = text.find(separator, at + separator.size()))
        ++count;
    return count;
}

TextView TrimText(TextView text, TextView set)
{
    const std::size_t first = text.find_first_not_of(set);
    if (first == TextView::npos) return {};
    const std::size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string_view TrimLine(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

Text ReplaceAll(TextView text, TextView from, TextView to)
{
    if (from.empty()) return Text(text);
    Text result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != TextView::npos; at = text.find(from, start)) {
        result.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    result.append(text.substr(start));
    return result;
}
