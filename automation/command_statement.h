// A command text parsed into the member path to walk and each member's arguments, converted to
// VARIANTs and laid out last-first as IDispatch::Invoke takes them.
//
// Syntax: components separated by "\" (at most 20); a component is a member name, optionally one
// argument list in parentheses, optionally "=" and one argument (in the last component only).
// Arguments: 'strings' with $XXXX escapes, numbers, constants (#true #false #opt #optional
// #empty #void #nullstring), optionally followed by "byref" and "as <type>".
#pragma once

#include <cstdint>

#include "platform/com/types.h"
#include "platform/text/text.h"

constexpr std::int32_t MAX_PATH_COMPONENTS = 20;
constexpr std::int32_t MAX_ARGUMENTS = 20;
constexpr std::int32_t MAX_COMPONENT_TOKENS = 200;

// Indexed by component number 1..MAX_PATH_COMPONENTS; entry 0 is unused. Argument slots are
// numbered 1..MAX_ARGUMENTS: the first argument of the text is in slot 20, the next in slot 19,
// so the used slots, from 21 - argumentCount up, form the rgvarg array of DISPPARAMS.
struct CommandStatement {
    std::int32_t componentCount;
    BSTR memberName[MAX_PATH_COMPONENTS + 1];
    std::int32_t argumentCount[MAX_PATH_COMPONENTS + 1];
    VARIANT* argumentBlock[MAX_PATH_COMPONENTS + 1];  // each MAX_ARGUMENTS slots; slot n is [n - 1]
};

// The used argument slots of component `component` as rgvarg (last argument of the text first);
// null when it has none.
inline VARIANT* ArgumentsOf(CommandStatement* statement, std::int32_t component)
{
    const std::int32_t count = statement->argumentCount[component];
    return count > 0 ? statement->argumentBlock[component] + (MAX_ARGUMENTS - count) : nullptr;
}

// S_OK and the statement, or a failure code and no statement.
HRESULT ParseCommand(TextView command, CommandStatement** statement);
void FreeCommandStatement(CommandStatement* statement);
// Frees the statement and records success as the last automation error; returns 0.
int DiscardCommandStatement(CommandStatement* statement);
