/*
 * Formats the number into a stack buffer, then widens each ASCII character to UTF-16.
 */
#include "platform/text/text.h"

#include <charconv>

Text DecimalText(std::int64_t number)
{
    char digits[20];  // "-9223372036854775808" is the longest
    char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return Text(digits, end);
}
