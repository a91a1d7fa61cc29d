#include "platform/spreadsheet/shared_strings.h"

#include <algorithm>

#include <pugixml.hpp>

#include "platform/spreadsheet/xlsx_xml.h"
#include "platform/spreadsheet/xml_encoding.h"
#include "platform/spreadsheet/xml_scan.h"

namespace {

WorkbookError Damaged(const std::string& why)
{
    return {WorkbookErrorKind::Unreadable, Utf8ToText(why)};
}

// "<si><t>plain</t></si>" as its text; nothing for anything else (runs, phonetic hints, CDATA).
std::optional<Text> PlainItemText(std::string_view item)
{
    constexpr std::string_view open = "<si><t", close = "</t></si>";
    if (!item.starts_with(open) || !item.ends_with(close)) return std::nullopt;
    const std::size_t textBegin = item.find('>', open.size());
    if (textBegin == std::string_view::npos) return std::nullopt;
    const std::string_view attributes = item.substr(open.size(), textBegin - open.size());
    if (!attributes.empty() && attributes != " xml:space=\"preserve\"") return std::nullopt;
    const std::string_view raw = item.substr(textBegin + 1, item.size() - close.size() - textBegin - 1);
    // Looked at byte by byte: a search for any of three bytes makes one call per byte.
    const auto special = std::find_if(raw.begin(), raw.end(), [](char c) { return c == '<' || c == '&' || c == '\r'; });
    if (special == raw.end()) return DecodeStoredString(raw);
    if (*special == '<') return std::nullopt;
    const std::optional<std::string> text = UnescapeXmlText(raw);
    if (!text) return std::nullopt;
    return DecodeStoredString(*text);
}

// Where an item that begins at `from` with "<t>" (or "<t xml:space="preserve">"), text without
// markup, "</t></si>" ends; 0 for an item in any other form.
std::size_t PlainItemEnd(std::string_view bytes, std::size_t from)
{
    constexpr std::string_view plain = "<t>", preserved = "<t xml:space=\"preserve\">", close = "</t></si>";
    const std::string_view rest = bytes.substr(from);
    const std::size_t open = rest.starts_with(plain)       ? plain.size()
                             : rest.starts_with(preserved) ? preserved.size()
                                                           : 0;
    const std::size_t textEnd = open == 0 ? std::string_view::npos : rest.find('<', open);
    if (textEnd == std::string_view::npos || rest.substr(textEnd, close.size()) != close) return 0;
    return from + textEnd + close.size();
}

}  // namespace

// Reads the whole table with the XML parser, which also says why a table cannot be read.
WorkbookStatus SharedStrings::Decode(std::string_view bytes)
{
    items_.clear();
    pugi::xml_document table;
    if (WorkbookStatus parsed = ParseXml(table, bytes, "sst"); !parsed.Ok()) return parsed;
    for (pugi::xml_node item : table.document_element().children("si")) decoded_.push_back(StringItemText(item));
    indexed_ = false;
    return {};
}

WorkbookStatus SharedStrings::Load(PartBytes bytes)
{
    if (IsWideText(bytes)) return Decode(bytes);
    if (const std::string declared = DeclaredEightBitEncoding(bytes); !declared.empty()) {
        std::optional<std::string> utf8 = ConvertToUtf8(bytes, declared);
        if (!utf8) return Damaged("its text cannot be read in the encoding " + declared + " it declares");
        bytes.assign(utf8->data(), utf8->size());
    }
    bool rootIsTable = false;
    const auto malformed = WalkXml(bytes, [&](const XmlTag& tag, std::size_t depth) {
        if (depth == 1 && tag.kind != XmlTagKind::Other) rootIsTable = tag.name == "sst";
        if (depth == 2 && tag.name == "si") {
            if (tag.kind == XmlTagKind::Start || tag.kind == XmlTagKind::Empty)
                items_.emplace_back(static_cast<std::uint32_t>(tag.begin), 0);
            // Nearly every item is plain text: such an item is taken whole.
            const std::size_t plainEnd = tag.kind == XmlTagKind::Start ? PlainItemEnd(bytes, tag.end) : 0;
            if (tag.kind == XmlTagKind::End || tag.kind == XmlTagKind::Empty || plainEnd != 0)
                items_.back().second =
                    static_cast<std::uint32_t>((plainEnd != 0 ? plainEnd : tag.end) - items_.back().first);
            return plainEnd;
        }
        return std::size_t{0};
    });
    if (malformed || !rootIsTable) return Decode(bytes);
    bytes_ = std::move(bytes);
    return {};
}

std::optional<Text> SharedStrings::At(std::size_t index) const
{
    if (!indexed_) return index < decoded_.size() ? std::optional(decoded_[index]) : std::nullopt;
    if (index >= items_.size()) return std::nullopt;
    const std::string_view item = std::string_view(bytes_).substr(items_[index].first, items_[index].second);
    if (std::optional<Text> plain = PlainItemText(item)) return plain;
    pugi::xml_document document;
    if (!ParseXml(document, item, "si").Ok()) return Text{};
    return StringItemText(document.document_element());
}
