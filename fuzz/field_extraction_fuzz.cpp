// Field extraction on any page with any rule. The UTF-8 input is the rule's "replace" setting up
// to the first line end, its tagcode up to the second, and the page after it.
//
// Beyond "no crash": a rule has one field per "$$" item; each value found stands in the page
// right after the first occurrence of its start marker and right before the first occurrence
// of its end marker after that (found here with the standard library's own search, letter case
// lowered on both sides when the rule says "nocase"), cut at FIELD_LIMIT_UNITS with its note when
// longer; and a field with no value has no such markers in the page. Traced, the extraction gives
// the same values and says where those first occurrences are.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pipeline/field_extraction.h"

namespace {

std::string_view TakeLine(std::string_view& input)
{
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// Where the value of a field with these markers starts and ends in `page`, by the definition;
// false when the page has no such value.
bool ExpectedSpan(TextView page, TextView start, TextView end, std::size_t& valueAt, std::size_t& endAt)
{
    if (start.empty() || end.empty()) return false;
    const std::size_t startAt = page.find(start);
    if (startAt == TextView::npos) return false;
    valueAt = startAt + start.size();
    endAt = page.find(end, valueAt);
    return endAt != TextView::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    SiteRule rule;
    rule.replace = Utf8ToText(TakeLine(input));
    rule.tagcode = Utf8ToText(TakeLine(input));
    const Text page = Utf8ToText(input);

    const FieldTable table = ExtractFields(page, rule);
    if (table.FieldCount() != TextPartCount(rule.tagcode, u"$$")) std::abort();
    if (!table.ValueOf(0).empty()) std::abort();
    ExtractionTrace trace;
    const FieldTable traced = ExtractFields(page, rule, &trace);
    if (trace.size() != table.fields.size()) std::abort();

    const bool caseBlind = rule.replace == u"nocase";
    const Text searched = caseBlind ? LowerText(page) : page;
    for (std::size_t number = 1; number <= table.FieldCount(); ++number) {
        const Field& field = table.fields[number];
        const Text start = caseBlind ? LowerText(field.startMarker) : field.startMarker;
        const Text end = caseBlind ? LowerText(field.endMarker) : field.endMarker;
        if (traced.fields[number].value != field.value) std::abort();
        const std::size_t startFound = start.empty() ? TextView::npos : searched.find(start);
        const std::size_t endFound = startFound == TextView::npos || end.empty()
                                         ? TextView::npos
                                         : searched.find(end, startFound + start.size());
        if (trace[number].startAt.value_or(TextView::npos) != startFound) std::abort();
        if (trace[number].endAt.value_or(TextView::npos) != endFound) std::abort();
        std::size_t valueAt = 0;
        std::size_t endAt = 0;
        if (!ExpectedSpan(searched, start, end, valueAt, endAt)) {
            if (!field.value.empty()) std::abort();
            continue;
        }
        const TextView span = TextView(page).substr(valueAt, endAt - valueAt);
        if (span.size() <= FIELD_LIMIT_UNITS
                ? field.value != span
                : !field.value.ends_with(FIELD_CUT_NOTE) ||
                      !span.starts_with(TextView(field.value).substr(0, field.value.size() - FIELD_CUT_NOTE.size())))
            std::abort();
    }
    return 0;
}
