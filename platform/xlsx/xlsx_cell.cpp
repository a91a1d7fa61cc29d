/*
 * Turns the bytes of one cell into a value and stores a value back into such bytes. Reading starts
 * in CellValueOf, which tries the common layout through PlainCellText and otherwise walks the
 * child elements; the text it finds goes to StoredCellValue or StringItemText. Writing is done by
 * WriteCellValue, which copies what stays of the old cell and splices the new value in. If that
 * takes away the text of a shared formula, it reports the formula's index, and
 * WithoutSharedFormula can then strip the cells that followed it. Nothing is remembered between
 * calls.
 */
#include "platform/xlsx/xlsx_cell.h"

#include <array>
#include <charconv>

#include "platform/xlsx/xlsx_xml.h"
#include "platform/xlsx/xml_scan.h"
#include "platform/xlsx/xml_text.h"

namespace {

// The whole text has to be one number: an empty text, "12x", " 5" or a number too large for a
// double all give an empty cell. from_chars ignores the locale, so the decimal sign is a point on
// every system.
CellValue ReadNumber(std::string_view stored)
{
    double number = 0;
    const auto [end, failure] = std::from_chars(stored.data(), stored.data() + stored.size(), number);
    if (failure != std::errc{} || end != stored.data() + stored.size()) return EmptyCell();
    return NumberCell(number);
}

// to_chars writes the shortest digits that read back as the same double, so 0.1 becomes "0.1" and
// ReadNumber gets the identical value back. 32 characters are more than the longest such form
// needs.
std::string NumberText(double number)
{
    std::array<char, 32> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return std::string(digits.data(), end);
}

// XML spreadsheet readers may drop white space at the ends of a text that is not marked to be
// preserved. Spaces inside the text need no mark, so the first and last characters decide.
bool KeepsSpaces(TextView text)
{
    const auto isSpace = [](char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'; };
    return !text.empty() && (isSpace(text.front()) || isSpace(text.back()));
}

// `end` is a position one past the last byte, not a length. The result points into `bytes` and is
// valid no longer than they are.
std::string_view Slice(std::string_view bytes, std::size_t begin, std::size_t end)
{
    return bytes.substr(begin, end - begin);
}

bool Named(const XmlTag& tag, std::string_view name)
{
    return tag.kind != XmlTagKind::Other && tag.name == name;
}

// A cell without the attribute gives "", which StoredCellValue reads as a number.
std::string TypeOf(std::string_view startTag)
{
    return AttributeText(AttributeValue(startTag, "t").value_or(""));
}

// The first child element named `name` of `element`, whole.
std::optional<std::string_view> FirstChild(std::string_view element, std::string_view name)
{
    std::optional<std::string_view> found;
    ForEachChild(element, [&](const XmlTag& tag, std::size_t end) {
        if (Named(tag, name)) found = Slice(element, tag.begin, end);
        return !found;
    });
    return found;
}

// The value's element as the file stores it, and the cell's type for it ("" for a number).
std::pair<std::string, std::string_view> ValueElement(const CellValue& value)
{
    // Texts are encoded for storage first and escaped for XML second; reading undoes the two in
    // the opposite order. The types are literals, so the returned view stays valid after the call.
    switch (value.kind) {
        case CellKind::Number:
            return {"<v>" + NumberText(value.number) + "</v>", ""};
        case CellKind::Boolean:
            return {value.boolean ? "<v>1</v>" : "<v>0</v>", "b"};
        case CellKind::Error:
            return {"<v>" + EscapeXmlText(EncodeStoredString(value.text)) + "</v>", "e"};
        case CellKind::Text:
            return {std::string(KeepsSpaces(value.text) ? "<is><t xml:space=\"preserve\">" : "<is><t>") +
                        EscapeXmlText(EncodeStoredString(value.text)) + "</t></is>",
                    "inlineStr"};
        case CellKind::Empty:
            break;
    }
    return {};
}

}  // namespace

CellValue StoredCellValue(std::string_view type, std::string_view stored, const SharedStrings& sharedStrings)
{
    if (type == "s") {
        std::size_t index = 0;
        // An index that cannot be read, such as "" or "-1", gives an empty cell, and so does one
        // for which the table has no text.
        const auto [end, failure] = std::from_chars(stored.data(), stored.data() + stored.size(), index);
        if (failure != std::errc{}) return EmptyCell();
        std::optional<Text> text = sharedStrings.At(index);
        return text ? TextCell(std::move(*text)) : EmptyCell();
    }
    if (type == "str" || type == "d") return TextCell(DecodeStoredString(stored));
    if (type == "b") return BooleanCell(stored == "1" || stored == "true");
    if (type == "e") return ErrorCell(DecodeStoredString(stored));
    // An absent type, "n" and any type not handled above end here; text that is not a number then
    // leaves the cell empty.
    return ReadNumber(stored);
}

Text StringItemText(std::string_view item)
{
    // The pieces are joined as UTF-8 and decoded once at the end: runs "ab" and "c" give "abc".
    // Children that are neither plain text nor a run are passed over.
    std::string utf8;
    ForEachChild(item, [&](const XmlTag& tag, std::size_t end) {
        const std::string_view child = Slice(item, tag.begin, end);
        if (Named(tag, "t")) {
            utf8 += ElementText(child);
        } else if (Named(tag, "r")) {
            if (const std::optional<std::string_view> text = FirstChild(child, "t")) utf8 += ElementText(*text);
        }
        return true;
    });
    return DecodeStoredString(utf8);
}

std::optional<std::pair<std::string_view, std::size_t>> PlainCellText(std::string_view bytes, std::size_t from)
{
    constexpr std::string_view open = "<v>", close = "</v></c>";
    if (bytes.substr(from, open.size()) != open) return std::nullopt;
    // The text is a few bytes: looked at one by one rather than through a search.
    std::size_t textEnd = from + open.size();
    while (textEnd < bytes.size() && bytes[textEnd] != '<') ++textEnd;
    // If the loop ran off the end, nothing is left to compare and the cell is refused. For a value
    // 12 with `from` 0, the text lies at 3 to 5 and the closing tags take 8 bytes, so the cell
    // ends at 13.
    if (bytes.substr(textEnd, close.size()) != close) return std::nullopt;
    return std::pair(Slice(bytes, from + open.size(), textEnd), textEnd + close.size());
}

CellValue CellValueOf(std::string_view element, std::size_t startTagEnd, const SharedStrings& sharedStrings)
{
    const std::string_view startTag = element.substr(0, startTagEnd);
    const std::string_view rawType = AttributeValue(startTag, "t").value_or("");
    // The short way is taken only if it gives what the full walk would: the plain form must fill
    // the whole element, and neither text nor type may need unescaping. A cell that is just a
    // start tag has nothing after it to look at.
    if (startTagEnd < element.size() && rawType != "inlineStr")
        if (const auto plain = PlainCellText(element, startTagEnd); plain && plain->second == element.size() &&
                                                                    !NeedsUnescaping(plain->first) &&
                                                                    rawType.find('&') == std::string_view::npos)
            return StoredCellValue(rawType, plain->first, sharedStrings);
    const std::string type = TypeOf(startTag);
    if (type == "inlineStr") {
        const std::optional<std::string_view> item = FirstChild(element, "is");
        return item ? TextCell(StringItemText(*item)) : EmptyCell();
    }
    const std::optional<std::string_view> stored = FirstChild(element, "v");
    return stored ? StoredCellValue(type, ElementText(*stored), sharedStrings) : EmptyCell();
}

bool ClearsCell(const CellValue& value)
{
    return value.kind == CellKind::Empty || (value.kind == CellKind::Text && value.text.empty());
}

WrittenCell WriteCellValue(std::string_view element, const CellValue& value)
{
    WrittenCell written;
    bool malformed = false;
    const std::optional<XmlTag> start = NextXmlTag(element, 0, malformed, XmlTagCheck::AlreadyChecked);
    if (!start) return written;
    const std::pair<std::string, std::string_view> stored =
        ClearsCell(value) ? std::pair<std::string, std::string_view>{} : ValueElement(value);
    const std::string& valueElement = stored.first;
    const std::string_view type = stored.second;
    // Every value, formula and inline string goes: a second one left behind would read as the
    // cell's value. What else the cell holds stays, the value going before its extensions.
    std::string content;
    // `kept` is the first byte of the old content not yet copied or dropped. Each removed child
    // copies the bytes from there up to itself and then moves `kept` past its own end.
    std::size_t kept = start->end;
    // A value that clears the cell counts as placed, so nothing is inserted for it.
    bool valuePlaced = valueElement.empty();
    const std::optional<std::size_t> contentEnd = ForEachChild(element, [&](const XmlTag& tag, std::size_t end) {
        if (Named(tag, "extLst") && !valuePlaced) {
            content.append(Slice(element, kept, tag.begin));
            content += valueElement;
            kept = tag.begin;
            valuePlaced = true;
        }
        if (!Named(tag, "f") && !Named(tag, "v") && !Named(tag, "is")) return true;
        if (Named(tag, "f") && !written.formulaRemoved) {
            // The first cell of a shared formula holds its text for all the others: without it they
            // would name a formula that no longer exists.
            const std::string_view formulaTag = Slice(element, tag.begin, tag.end);
            // Only the cell that holds the shared text has a "ref"; a cell that merely follows the
            // formula leaves the index unset, as no other cell depends on it.
            if (AttributeValue(formulaTag, "t").value_or("") == "shared" && AttributeValue(formulaTag, "ref"))
                written.sharedFormulaIndex = AttributeText(AttributeValue(formulaTag, "si").value_or(""));
            written.formulaRemoved = true;
        }
        content.append(Slice(element, kept, tag.begin));
        kept = end;
        return true;
    });
    // Copies what follows the last removed child. An element without content has no content end,
    // and the fallback makes this slice empty.
    content.append(Slice(element, kept, contentEnd.value_or(kept)));
    if (!valuePlaced) content += valueElement;

    // The old type goes because the new value brings its own, and "cm" and "vm" because they point
    // to metadata belonging to what the cell held before.
    written.element = OpenStartTag(Slice(element, start->begin, start->end), {"t", "cm", "vm"});
    if (!type.empty()) written.element += " t=\"" + std::string(type) + "\"";
    // The start tag is still open here, so a cell left without content can be closed in place.
    written.element += content.empty() ? "/>" : ">" + content + "</c>";
    return written;
}

// Only the formula element is cut out, so the cell keeps its last stored value as a plain one. A
// formula with a "ref" holds the shared text itself and is left alone.
std::optional<std::string> WithoutSharedFormula(std::string_view element, std::string_view sharedIndex)
{
    std::optional<std::pair<std::size_t, std::size_t>> formula;
    ForEachChild(element, [&](const XmlTag& tag, std::size_t end) {
        if (!Named(tag, "f")) return true;
        const std::string_view formulaTag = Slice(element, tag.begin, tag.end);
        if (AttributeValue(formulaTag, "t").value_or("") == "shared" && !AttributeValue(formulaTag, "ref") &&
            AttributeText(AttributeValue(formulaTag, "si").value_or("")) == sharedIndex)
            formula.emplace(tag.begin, end);
        return false;  // the first formula is the cell's
    });
    if (!formula) return std::nullopt;
    return std::string(element.substr(0, formula->first)).append(element.substr(formula->second));
}

bool SpansCover(std::string_view spans, std::int32_t column)
{
    // Takes one range per turn, with both ends included. For "1:4 6:9", column 5 fails both ranges
    // and gives false, while column 7 is found in the second. A piece without a colon is skipped.
    while (!spans.empty()) {
        const std::size_t space = spans.find(' ');
        const std::string_view range = spans.substr(0, space);
        std::int32_t first = 0, last = 0;
        const std::size_t colon = range.find(':');
        if (colon != std::string_view::npos) {
            std::from_chars(range.data(), range.data() + colon, first);
            std::from_chars(range.data() + colon + 1, range.data() + range.size(), last);
            if (column >= first && column <= last) return true;
        }
        spans = space == std::string_view::npos ? std::string_view{} : spans.substr(space + 1);
    }
    return false;
}
