/*
 * Turns a command text into a CommandStatement that owns its names and argument blocks.
 * ParseCommand has TokenizeCommand cut the text into views, then runs BuildComponent on each
 * component; that walks the tokens as a small state machine and hands each argument to
 * BuildArgument, which reads a plain value first and then applies its suffixes. A number used as
 * an address is looked up with RegisteredAddress before its target is used. A failure drops the
 * whole statement, which works because its memory starts zeroed and each piece is attached as it
 * is built.
 */
#include <cstdlib>

#include "automation/address_registry.h"
#include "automation/automation_object.h"
#include "automation/command_parser_steps.h"
#include "automation/error_state.h"
#include "platform/com/oleauto.h"

using namespace std::string_view_literals;

namespace {

// What the last token left behind. Opened is kept apart from ExpectArgument so that "f()" passes
// while "f(1,)" is refused: both can take an argument next, but ")" may follow only Opened or
// AfterArgument.
enum class ComponentState { ExpectArgument, AfterArgument, Opened, Closed, Named };

struct TypeKeyword {
    TextView word;
    VARTYPE type;
};

constexpr TypeKeyword TYPE_KEYWORDS[] = {
    {u"boolean", VT_BOOL},
    {u"string", VT_BSTR},
    {u"bstr", VT_BSTR},
    {u"byte", VT_I1},
    {u"ubyte", VT_UI1},
    {u"word", VT_I2},
    {u"uword", VT_UI2},
    {u"long", VT_I4},
    {u"dword", VT_I4},
    {u"ulong", VT_UI4},
    {u"udword", VT_UI4},
    {u"quad", VT_I8},
    {u"qword", VT_I8},
    {u"uquad", VT_UI8},
    {u"uqword", VT_UI8},
    {u"integer", VT_INT},
    {u"int", VT_INT},
    {u"uinteger", VT_UINT},
    {u"uint", VT_UINT},
    {u"date", VT_DATE},
    {u"object", VT_DISPATCH},
    {u"idispatch", VT_DISPATCH},
    {u"autoxobject", VT_DISPATCH},
    {u"iunknown", VT_UNKNOWN},
    {u"float", VT_R4},
    {u"single", VT_R4},
    {u"double", VT_R8},
    {u"variant", VT_VARIANT},
};

const TypeKeyword* FindTypeKeyword(TextView lowered)
{
    for (const TypeKeyword& keyword : TYPE_KEYWORDS)
        if (keyword.word == lowered) return &keyword;
    return nullptr;
}

// The integer an address argument holds, or nothing when the slot holds no integer.
bool AddressIn(const VARIANT& slot, std::int64_t& address)
{
    // The signed types suffice, because ParseNumberArgument stores whole numbers as one of these
    // four. Decimals, strings and #true fall to the default and cannot serve as addresses.
    switch (slot.vt) {
        case VT_I1:
            address = slot.cVal;
            return true;
        case VT_I2:
            address = slot.iVal;
            return true;
        case VT_I4:
            address = slot.lVal;
            return true;
        case VT_I8:
            address = slot.llVal;
            return true;
        default:
            return false;
    }
}

// The value of a token: a string, a constant or a number; E_INVALIDARG for anything else,
// DISP_E_OVERFLOW for a decimal beyond the range of a double.
HRESULT ReadValue(TextView token, VARIANT* slot)
{
    // Only constants begin with "#": a number or a string is taken without lower-casing it.
    const Text lowered = !token.empty() && token.front() == u'#' ? LowerText(token) : Text();
    if (lowered == u"#nullstring"sv) token = {};
    // The tokenizer stores no empty tokens, so an empty one here is #nullstring; both it and ''
    // become a zero-length BSTR, not a null one. For 'ab', four units long, substr(1, 2) drops the
    // quotes.
    if (token.empty() || token.front() == u'\'') {
        Text text(token.size() >= 2 ? token.substr(1, token.size() - 2) : TextView());
        if (!text.empty()) DecodeStringEscapes(text);
        slot->vt = VT_BSTR;
        slot->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return slot->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    if (lowered == u"#false"sv || lowered == u"#true"sv) {
        slot->vt = VT_BOOL;
        slot->boolVal = lowered == u"#true"sv ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (lowered == u"#empty"sv || lowered == u"#optional"sv || lowered == u"#opt"sv) {
        // Automation's convention for an omitted optional argument; #empty gives the same, not
        // VT_EMPTY.
        slot->vt = VT_ERROR;
        slot->scode = DISP_E_PARAMNOTFOUND;
    } else if (lowered == u"#void"sv) {
        slot->vt = VT_I4;
        slot->lVal = 0;
    } else {
        return ParseNumberArgument(token, slot);
    }
    return S_OK;
}

// Places the interface the address names, with a reference of the slot's own.
HRESULT PlaceInterface(VARIANT* slot, const TextView keyword, VARTYPE type)
{
    std::int64_t address = 0;
    if (!AddressIn(*slot, address)) return E_INVALIDARG;
    IUnknown* placed = nullptr;
    // The keyword is needed since "autoxobject" and "object" share VT_DISPATCH: the first names a
    // wrapper, whose dispatch is used, the second the interface itself.
    if (keyword == u"autoxobject"sv) {
        auto* object = static_cast<AutomationObject*>(RegisteredAddress(address, AddressKind::AutomationObject));
        placed = object != nullptr ? object->dispatch : nullptr;
    } else {
        const AddressKind kind = type == VT_DISPATCH ? AddressKind::Dispatch : AddressKind::Unknown;
        placed = static_cast<IUnknown*>(RegisteredAddress(address, kind));
    }
    if (placed == nullptr) return E_INVALIDARG;
    // VariantClear releases this reference later. Until vt changes, the slot is still a plain
    // integer, so the failures above leave nothing to release.
    placed->AddRef();
    slot->vt = type;
    slot->punkVal = placed;
    return S_OK;
}

// Builds the argument at tokens[t] (and its suffixes, advancing t) into `slot`.
HRESULT BuildArgument(const TextView* tokens, std::int32_t count, std::int32_t& t, VARIANT* slot)
{
    HRESULT hr = ReadValue(tokens[t], slot);
    if (FAILED(hr)) return hr;

    auto nextIs = [&](TextView word) { return t + 1 < count && SameTextIgnoringCase(tokens[t + 1], word); };
    bool byReference = false;
    if (nextIs(u"byref"sv)) byReference = true, ++t;
    VARTYPE requested = slot->vt;
    TextView keyword;
    // An "as" with no type after it is not consumed here; BuildComponent then meets it after an
    // argument and refuses it.
    if (t + 2 < count && nextIs(u"as"sv)) {
        const Text lowered = LowerText(tokens[t + 2]);
        const TypeKeyword* found = FindTypeKeyword(lowered);
        if (found == nullptr) return E_INVALIDARG;
        requested = found->type;
        // Taken from the table, not from `lowered`, which is gone at the end of this block.
        keyword = found->word;
        t += 2;
    }
    if (nextIs(u"byref"sv)) byReference = true, ++t;

    std::int64_t address = 0;
    // "70000 as long byref" asks for a registered VT_I4 variable at 70000 and yields VT_I4 |
    // VT_BYREF. Without "as", the type is the one the address itself was stored in: VT_I4 for
    // 70000, but VT_I2 for 300.
    if (byReference) {
        if (!AddressIn(*slot, address)) return E_INVALIDARG;
        void* variable = RegisteredAddress(address, AddressKind::Variable, requested);
        if (variable == nullptr) return E_INVALIDARG;
        slot->vt = static_cast<VARTYPE>(requested | VT_BYREF);
        slot->byref = variable;
        return S_OK;
    }
    switch (requested) {
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return PlaceInterface(slot, keyword, requested);
        case VT_VARIANT: {
            if (!AddressIn(*slot, address)) return E_INVALIDARG;
            if (address == 0) return S_OK;
            const auto* source = static_cast<VARIANT*>(RegisteredAddress(address, AddressKind::Variant));
            if (source == nullptr) return E_INVALIDARG;
            return VariantCopy(slot, source);
        }
        default:
            // Converts in place: "5 as string" is read as VT_I1 and becomes the BSTR "5".
            return requested == slot->vt ? S_OK : VariantChangeType(slot, slot, VARIANT_LOCALBOOL, requested);
    }
}

}  // namespace

HRESULT BuildComponent(CommandStatement* statement, std::int32_t component, const CommandTokens& table)
{
    auto* block = static_cast<VARIANT*>(std::calloc(MAX_ARGUMENTS, sizeof(VARIANT)));
    if (block == nullptr) return E_OUTOFMEMORY;
    // Attached before any later step can fail, so that FreeCommandStatement finds the block.
    statement->argumentBlock[component] = block;

    const TextView* tokens = table.tokens.data() + table.first[component];
    const std::int32_t count = table.tokenCount[component];
    std::int32_t slot = MAX_ARGUMENTS;
    ComponentState state = ComponentState::ExpectArgument;
    bool inParens = false;
    for (std::int32_t t = 0; t < count; ++t) {
        const TextView token = tokens[t];
        // A quoted token keeps its quotes, so a parenthesis inside a string is not taken for
        // punctuation.
        if (token == u"("sv) {
            if (t != 1) return E_INVALIDARG;
            inParens = true;
            state = ComponentState::Opened;
        } else if (token == u")"sv) {
            if (state != ComponentState::Opened && state != ComponentState::AfterArgument) return E_INVALIDARG;
            inParens = false;
            state = ComponentState::Closed;
        } else if (token == u"="sv) {
            // In "x(1) = 5" the value continues the same slots: 1 goes to slot 20 and 5 to slot
            // 19, so ArgumentsOf starts at the 5, where a property put expects its value.
            if (state != ComponentState::Closed && state != ComponentState::Named) return E_INVALIDARG;
            state = ComponentState::ExpectArgument;
        } else if (token == u","sv) {
            if (!inParens || state != ComponentState::AfterArgument) return E_INVALIDARG;
            state = ComponentState::ExpectArgument;
        } else if (t == 0) {
            statement->memberName[component] = SysAllocStringLen(token.data(), static_cast<UINT>(token.size()));
            if (statement->memberName[component] == nullptr) return E_OUTOFMEMORY;
            state = ComponentState::Named;
        } else if (state == ComponentState::ExpectArgument || state == ComponentState::Opened) {
            if (slot < 1) return E_OUTOFMEMORY;  // a 21st argument
            VARIANT* argument = &block[slot - 1];
            const HRESULT hr = BuildArgument(tokens, count, t, argument);
            if (FAILED(hr)) {
                VariantClear(argument);  // not yet counted, so the statement would not free it
                return hr;
            }
            ++statement->argumentCount[component];
            --slot;
            state = ComponentState::AfterArgument;
        } else {
            return E_INVALIDARG;
        }
    }
    return S_OK;
}

HRESULT ParseCommand(TextView command, CommandStatement** statement)
{
    *statement = nullptr;
    if (command.empty()) return E_INVALIDARG;
    // Zeroed memory gives null names, null blocks and zero counts, so the statement can be freed
    // at whatever stage building stops.
    auto* made = static_cast<CommandStatement*>(std::calloc(1, sizeof(CommandStatement)));
    if (made == nullptr) return E_OUTOFMEMORY;

    CommandTokens table;
    made->componentCount = TokenizeCommand(command, COMMAND_DELIMITERS, table);
    if (made->componentCount == 0) {
        std::free(made);
        return E_INVALIDARG;
    }
    for (std::int32_t component = 1; component <= made->componentCount; ++component) {
        const HRESULT hr = BuildComponent(made, component, table);
        if (FAILED(hr)) {
            // The discard records S_OK as the last error, so the failure reaches the caller only
            // through the returned code.
            DiscardCommandStatement(made);
            return hr;
        }
    }
    *statement = made;
    return S_OK;
}

void FreeCommandStatement(CommandStatement* statement)
{
    if (statement == nullptr) return;
    for (std::int32_t component = 1; component <= statement->componentCount; ++component) {
        SysFreeString(statement->memberName[component]);
        if (VARIANT* block = statement->argumentBlock[component]) {
            // With two arguments this clears slots 20 and 19, which are block[19] and block[18].
            // Clearing a byref slot leaves its variable untouched.
            for (std::int32_t slot = MAX_ARGUMENTS; slot > MAX_ARGUMENTS - statement->argumentCount[component]; --slot)
                VariantClear(&block[slot - 1]);
            std::free(block);
        }
    }
    std::free(statement);
}

int DiscardCommandStatement(CommandStatement* statement)
{
    FreeCommandStatement(statement);
    RecordResult(S_OK);
    return 0;
}
