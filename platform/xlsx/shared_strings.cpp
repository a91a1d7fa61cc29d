#include "platform/xlsx/shared_strings.h"

#include "platform/xlsx/xlsx_cell.h"
#include "platform/xlsx/xlsx_xml.h"
#include "platform/xlsx/xml_encoding.h"
#include "platform/xlsx/xml_scan.h"
#include "platform/xlsx/xml_text.h"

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
    return DecodeStoredString(UnescapeXmlText(plain->first));
}

}  // namespace

WorkbookStatus SharedStrings::Load(PartBytes bytes)
{
    if (const std::string encoding = XmlEncodingOf(bytes); !encoding.empty()) {
        const std::optional<std::string> utf8 = XmlToUtf8(bytes, encoding);
        if (!utf8) return Damaged("its text cannot be read in the encoding " + encoding);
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
    if (malformed) return Damaged(*malformed);
    if (!rootIsTable) return Damaged("its root element is not <sst>");
    bytes_ = std::move(bytes);
    return {};
}

std::optional<Text> SharedStrings::At(std::size_t index) const
{
    if (index >= items_.size()) return std::nullopt;
    const std::string_view item = std::string_view(bytes_).substr(items_[index].first, items_[index].second);
    if (std::optional<Text> plain = PlainItemText(item)) return plain;
    return StringItemText(item);
}
