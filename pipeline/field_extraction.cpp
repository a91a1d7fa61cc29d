#include "pipeline/field_extraction.h"

namespace {

constexpr TextView ITEM_SEPARATOR = u"$$";
constexpr TextView MARKER_SEPARATOR = u"####";
constexpr TextView CASE_BLIND_MODE = u"nocase";

// Position (0-based) of the first occurrence of `marker` in `page` from `from`; npos when there is
// none, when the marker is empty or when the page is.
std::size_t FindMarker(TextView page, TextView marker, std::size_t from)
{
    if (marker.empty() || page.empty() || from > page.size()) return TextView::npos;
    return FindText(page, marker, from);
}

Text MarkerText(TextView written)
{
    // A "*" stands for a line break, as every fetched page has LF line ends.
    return ReplaceAll(written, u"*", u"\n");
}

// The value as it goes on: whole, or cut at the limit (never between the halves of a pair).
Text FieldValue(TextView value)
{
    if (value.size() <= FIELD_LIMIT_UNITS) return Text(value);
    std::size_t kept = FIELD_LIMIT_UNITS;
    if (value[kept - 1] >= 0xD800 && value[kept - 1] <= 0xDBFF) --kept;
    return Text(value.substr(0, kept)) + Text(FIELD_CUT_NOTE);
}

}  // namespace

TextView FieldTable::ValueOf(std::int64_t number) const
{
    if (number < 0 || static_cast<std::uint64_t>(number) > FieldCount()) return {};
    return fields[static_cast<std::size_t>(number)].value;
}

FieldTable ExtractFields(TextView page, const SiteRule& rule, ExtractionTrace* trace)
{
    const TextView tagcode = rule.tagcode;
    const std::size_t fieldCount = TextPartCount(tagcode, ITEM_SEPARATOR);
    FieldTable table{std::vector<Field>(fieldCount + 1)};
    if (trace) trace->assign(fieldCount + 1, MarkerTrace{});

    // Lower-case mapping is unit for unit, so positions in the lowered page are positions in the
    // page itself and values keep the page's own letter case.
    const bool caseBlind = rule.replace == CASE_BLIND_MODE;
    const Text loweredPage = caseBlind ? LowerText(page) : Text();
    const TextView searched = caseBlind ? TextView(loweredPage) : page;

    for (std::size_t number = 1; number <= fieldCount; ++number) {
        Field& field = table.fields[number];
        const TextView item = TextPart(tagcode, ITEM_SEPARATOR, number);
        field.startMarker = MarkerText(TextPart(item, MARKER_SEPARATOR, 1));
        field.endMarker = MarkerText(TextPart(item, MARKER_SEPARATOR, 2));

        const Text start = caseBlind ? LowerText(field.startMarker) : field.startMarker;
        const Text end = caseBlind ? LowerText(field.endMarker) : field.endMarker;
        const std::size_t startAt = FindMarker(searched, start, 0);
        if (startAt == TextView::npos) continue;
        if (trace) (*trace)[number].startAt = startAt;
        const std::size_t valueAt = startAt + start.size();
        const std::size_t endAt = FindMarker(searched, end, valueAt);
        if (endAt == TextView::npos) continue;
        if (trace) (*trace)[number].endAt = endAt;
        field.value = FieldValue(page.substr(valueAt, endAt - valueAt));
    }
    return table;
}
