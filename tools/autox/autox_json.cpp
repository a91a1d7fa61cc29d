#include <cstdio>
#include <string_view>

#include "tools/autox/autox.h"

namespace {

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong form,
// no surrogate, nothing beyond U+10FFFF.
bool IsWellFormedUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

std::string JsonLine(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string JsonString(std::string_view text)
{
    // Bytes that are no UTF-8 are rare: the JSON library replaces them as it always did.
    if (!IsWellFormedUtf8(text)) return JsonLine(std::string(text));
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\b':
                quoted += "\\b";
                break;
            case '\f':
                quoted += "\\f";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    quoted += "\\u00";
                    quoted += HEX_DIGITS[c >> 4];
                    quoted += HEX_DIGITS[c & 0xF];
                } else {
                    quoted += c;
                }
        }
    }
    quoted += '"';
    return quoted;
}

nlohmann::ordered_json VariantJson(const VARIANT& value)
{
    nlohmann::ordered_json shown = {{"vt", value.vt}, {"value", nullptr}};
    if (value.vt & VT_BYREF) {
        shown["value"] = reinterpret_cast<std::uintptr_t>(value.byref);
        return shown;
    }
    switch (value.vt) {
        case VT_I1:
            shown["value"] = value.cVal;
            break;
        case VT_UI1:
            shown["value"] = value.bVal;
            break;
        case VT_I2:
            shown["value"] = value.iVal;
            break;
        case VT_UI2:
            shown["value"] = value.uiVal;
            break;
        case VT_I4:
            shown["value"] = value.lVal;
            break;
        case VT_UI4:
            shown["value"] = value.ulVal;
            break;
        case VT_INT:
            shown["value"] = value.intVal;
            break;
        case VT_UINT:
            shown["value"] = value.uintVal;
            break;
        case VT_I8:
            shown["value"] = value.llVal;
            break;
        case VT_UI8:
            shown["value"] = value.ullVal;
            break;
        case VT_R4:
            shown["value"] = value.fltVal;
            break;
        case VT_R8:
            shown["value"] = value.dblVal;
            break;
        case VT_DATE:
            shown["value"] = value.date;
            break;
        case VT_BOOL:
            shown["value"] = value.boolVal != VARIANT_FALSE;
            break;
        case VT_ERROR: {
            char code[11];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<std::uint32_t>(value.scode));
            shown["value"] = code;
            break;
        }
        case VT_BSTR:
            shown["value"] = TextToUtf8(value.bstrVal != nullptr ? TextView(value.bstrVal, SysStringLen(value.bstrVal))
                                                                 : TextView());
            break;
        default:
            break;  // empty, null and objects have no value to show
    }
    return shown;
}

nlohmann::ordered_json StatementJson(CommandStatement* statement)
{
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (std::int32_t component = 1; component <= statement->componentCount; ++component) {
        nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
        const VARIANT* rgvarg = ArgumentsOf(statement, component);
        for (std::int32_t i = 0; i < statement->argumentCount[component]; ++i)
            arguments.push_back(VariantJson(rgvarg[i]));
        components.push_back({{"name", TextToUtf8(statement->memberName[component])}, {"args", arguments}});
    }
    return {{"components", components}};
}
