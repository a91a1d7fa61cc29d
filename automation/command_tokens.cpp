#include "automation/command_parser_steps.h"

#include <algorithm>
#include <cstdint>

namespace {

// The delimiters as a set: a command is tokenized unit by unit.
class DelimiterSet {
public:
    explicit DelimiterSet(TextView delimiters) : others_(delimiters)
    {
        for (const char16_t unit : delimiters)
            if (unit < 128) ascii_[unit / 64] |= std::uint64_t{1} << (unit % 64);
    }
    bool Contains(char16_t unit) const
    {
        if (unit < 128) return (ascii_[unit / 64] >> (unit % 64)) & 1;
        return others_.find(unit) != TextView::npos;
    }

private:
    std::uint64_t ascii_[2] = {};
    TextView others_;
};

}  // namespace

std::int32_t TokenizeCommand(TextView command, TextView delimiters, CommandTokens& table)
{
    const DelimiterSet delimiterSet(delimiters);
    table.tokens.clear();
    // No more tokens can be stored than the components take, however long the command.
    table.tokens.reserve(std::min<std::size_t>(command.size(), MAX_PATH_COMPONENTS * MAX_COMPONENT_TOKENS));
    std::int32_t k = 1;
    std::int32_t equalsCount = 0;
    table.first[k] = 0;
    table.tokenCount[k] = table.openCount[k] = table.closeCount[k] = 0;

    // Stores a token and tells whether the component may take more.
    auto store = [&](TextView token) {
        table.tokens.push_back(token);
        return ++table.tokenCount[k] < MAX_COMPONENT_TOKENS;
    };
    auto balanced = [&] {
        return table.openCount[k] == table.closeCount[k] && table.openCount[k] <= 1 && table.tokenCount[k] >= 1;
    };

    const std::size_t n = command.size();
    std::size_t wordStart = TextView::npos;  // start of the word being read; npos: none
    std::size_t p = 0;
    bool more = true;
    while (more && p < n) {
        const char16_t unit = command[p];
        if (!delimiterSet.Contains(unit)) {
            if (wordStart == TextView::npos) wordStart = p;
            ++p;
            if (p == n) more = store(command.substr(wordStart, p - wordStart));
            continue;
        }
        if (wordStart != TextView::npos) {
            more = store(command.substr(wordStart, p - wordStart));
            wordStart = TextView::npos;
            continue;  // the delimiter is handled on the next pass
        }
        switch (unit) {
            case u'\'': {
                const std::size_t close = command.find(u'\'', p + 1);
                if (close == TextView::npos) return 0;
                more = store(command.substr(p, close + 1 - p));
                p = close + 1;
                continue;
            }
            case u'(':
                ++table.openCount[k];
                break;
            case u')':
                if (table.openCount[k] == 0) return 0;
                ++table.closeCount[k];
                break;
            case u'=':
                if (++equalsCount > 1) return 0;
                break;
            case u',':
                break;
            case u'\\':
                if (k >= MAX_PATH_COMPONENTS || !balanced() || equalsCount != 0) return 0;
                ++k;
                table.first[k] = static_cast<std::int32_t>(table.tokens.size());
                table.tokenCount[k] = table.openCount[k] = table.closeCount[k] = 0;
                ++p;
                continue;
            default:  // a space, or a delimiter of the caller's with no meaning of its own
                ++p;
                continue;
        }
        more = store(command.substr(p, 1));  // ( ) = and , are tokens of their own
        ++p;
    }
    return balanced() ? k : 0;
}
