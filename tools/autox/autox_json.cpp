#include <cstdio>
#include <string_view>

#include "tools/autox/autox.h"

std::string JsonLine(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string JsonString(std::string_view text)
{
    std::string quoted;
    AppendJsonString(quoted, text);
    return quoted;
}

void AppendJsonString(std::string& quoted, std::string_view text)
{
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    quoted.reserve(quoted.size() + text.size() + 2);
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
