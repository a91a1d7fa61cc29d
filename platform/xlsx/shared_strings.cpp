#include "platform/xlsx/shared_strings.h"

#include <pugixml.hpp>

#include "platform/xlsx/xlsx_xml.h"
#include "platform/xlsx/xml_encoding.h"
#include "platform/xlsx/xml_scan.h"

namespace {

WorkbookError Damaged(const std::string& why)
{
    return {WorkbookErrorKind::Unreadable, Utf8ToText(why)};
}

// The raw text of an item whose "<si>" ends at `from`, and where the item ends, when the item is in
// the form nearly every one has: "<t>" (or "<t xml:space="preserve">"), text without markup,
// "</t></si>"; nothing for anything else (runs, phonetic hints, CDATA).
std::optional<std::pair<std::string_view, std::size_t>> PlainItem(std::string_view bytes, std::size_t from)
{
    constexpr std::string_view plain = "<t>", preserved = "<t xml:space=\"preserve\">", close = "</t></si>";
    const std::string_view rest = bytes.substr(from);
    const std::size_t open = rest.starts_with(plain)       ? plain.size()
                             : rest.starts_with(preserved) ? preserved.size()
                                                           : 0;
    const std::size_t textEnd = open == 0 ? std::string_view::npos : rest.find('<', open);
    if (textEnd == std::string_view::npos || rest.substr(textEnd, close.size()) != close) return std::nullopt;
    return std::pair(rest.substr(open, textEnd - open), from + textEnd + close.size());
}

// The text of `item` when it is a plain item (see PlainItem).
std::optional<Text> PlainItemText(std::string_view item)
{
    constexpr std::string_view start = "<si>";
    if (!item.starts_with(start)) return std::nullopt;
    const auto plain = PlainItem(item, start.size());
    if (!plain || plain->second != item.size()) return std::nullopt;
    if (!NeedsUnescaping(plain->first)) return DecodeStoredString(plain->first);
    const std::optional<std::string> text = UnescapeXmlText(plain->first);
    if (!text) return std::nullopt;
    return DecodeStoredString(*text);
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
            const auto plain = tag.kind == XmlTagKind::Start ? PlainItem(bytes, tag.end) : std::nullopt;
            const std::size_t plainEnd = plain ? plain->second : 0;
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
