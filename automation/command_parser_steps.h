// The steps of ParseCommand, open to the parser's own files and tests.
#pragma once

#include <array>
#include <vector>

#include "automation/command_statement.h"

// The delimiters of a command text: ( ) , \ ' = and space.
constexpr TextView COMMAND_DELIMITERS = u"(),\\'= ";

// The tokens of every component, views into the command text; component k's tokens are
// tokens[first[k]] .. tokens[first[k] + tokenCount[k] - 1].
struct CommandTokens {
    std::vector<TextView> tokens;
    std::array<std::int32_t, MAX_PATH_COMPONENTS + 1> first{};
    std::array<std::int32_t, MAX_PATH_COMPONENTS + 1> tokenCount{};
    std::array<std::int32_t, MAX_PATH_COMPONENTS + 1> openCount{};
    std::array<std::int32_t, MAX_PATH_COMPONENTS + 1> closeCount{};
};

// The number of components, or 0 when the text does not tokenize.
std::int32_t TokenizeCommand(TextView command, TextView delimiters, CommandTokens& table);
HRESULT BuildComponent(CommandStatement* statement, std::int32_t component, const CommandTokens& table);
// Fills `slot` with the number the token spells; E_INVALIDARG when the token is no number,
// DISP_E_OVERFLOW when its decimal is beyond the range of a double.
HRESULT ParseNumberArgument(TextView token, VARIANT* slot);
// Turns $XXXX escapes into the characters of their low byte.
void DecodeStringEscapes(Text& text);
