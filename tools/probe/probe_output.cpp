#include "tools/probe/probe.h"

#include <algorithm>
#include <iomanip>

#include <nlohmann/json.hpp>

namespace {

std::string Utf8(TextView text)
{
    return TextToUtf8(text);
}

// A page's text handed to `take` as UTF-8 a piece at a time, so that a large page is not held
// once more at three bytes per unit while it is converted. A piece never ends between the two
// halves of a surrogate pair.
template <class Take>
void ForEachUtf8Piece(TextView text, Take take)
{
    constexpr std::size_t PIECE_UNITS = 1024 * 1024;
    while (!text.empty()) {
        std::size_t size = std::min(PIECE_UNITS, text.size());
        if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
        take(TextToUtf8(text.substr(0, size)));
        text.remove_prefix(size);
    }
}

// Bytes enough for the UTF-8 of the text (a surrogate half counted as three), so that the
// text is never copied while it grows.
std::size_t Utf8SizeBound(TextView text)
{
    std::size_t size = 0;
    for (const char16_t unit : text) size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    return size;
}

std::string PageUtf8(TextView page)
{
    std::string bytes;
    bytes.reserve(Utf8SizeBound(page));
    ForEachUtf8Piece(page, [&bytes](const std::string& piece) { bytes += piece; });
    return bytes;
}

nlohmann::ordered_json TextOrNull(const std::optional<Text>& text)
{
    return text ? nlohmann::ordered_json(Utf8(*text)) : nlohmann::ordered_json(nullptr);
}

// A rule's text or a page's on one line of the listing: line breaks and tabs shown as escapes,
// so that a marker's "*" (a line feed) and a value's line breaks can be seen.
std::string OneLine(TextView text)
{
    std::string line;
    for (char c : Utf8(text)) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\t')
            line += "\\t";
        else
            line += c;
    }
    return line;
}

// A message as its box would show it: each of its line breaks (CR LF, CR or LF) starts a line of
// the listing, indented by `indent`.
std::string MessageLines(TextView text, std::size_t indent)
{
    std::string lines;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find_first_of(u"\r\n", at), text.size());
        if (at > 0) lines += '\n' + std::string(indent, ' ');
        lines += Utf8(text.substr(at, end - at));
        at = end + (text.substr(end).starts_with(u"\r\n") ? 2 : 1);
    }
    return lines;
}

// The page with its lines numbered as the markers' places count them.
void PrintNumberedPage(std::ostream& out, TextView page)
{
    std::size_t line = 0;
    bool atLineStart = true;
    ForEachUtf8Piece(page, [&](const std::string& piece) {
        for (std::size_t at = 0; at < piece.size();) {
            if (atLineStart) out << std::setw(6) << ++line << "| ";
            const std::size_t lineEnd = piece.find('\n', at);
            const std::size_t stop = lineEnd == std::string::npos ? piece.size() : lineEnd + 1;
            out.write(piece.data() + at, static_cast<std::streamsize>(stop - at));
            atLineStart = lineEnd != std::string::npos;
            at = stop;
        }
    });
    if (!atLineStart) out << '\n';
}

std::string PlaceText(const PagePlace& place)
{
    return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
}

nlohmann::ordered_json PlaceEntry(const std::optional<PagePlace>& place)
{
    if (!place) return nullptr;
    return {{"line", place->line}, {"column", place->column}};
}

nlohmann::ordered_json MarkersEntry(const MarkerReport& markers)
{
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (std::size_t n = 0; n < markers.fields.size(); ++n) {
        const FieldMarkers& field = markers.fields[n];
        fields.push_back({{"field", n + 1},
                          {"start", PlaceEntry(field.start)},
                          {"end", PlaceEntry(field.end)},
                          {"problem", field.problem ? nlohmann::ordered_json(*field.problem) : nullptr}});
    }
    const LimitMarkers& limits = markers.limits;
    return {
        {"fields", fields},
        {"limits",
         {{"used", limits.used},
          {"limit1", PlaceEntry(limits.limit1)},
          {"limit1Again", PlaceEntry(limits.limit1Again)},
          {"limit2", PlaceEntry(limits.limit2)},
          {"cut",
           {{"from", PlaceEntry(limits.cutFrom)}, {"to", PlaceEntry(limits.cutTo)}, {"characters", limits.cutUnits}}},
          {"ready", limits.ready}}}};
}

nlohmann::ordered_json RuleFileEntry(const ProbeResult& result)
{
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const RuleFileWarning& warning : result.ruleFileWarnings)
        warnings.push_back(
            {{"line", warning.line ? nlohmann::ordered_json(*warning.line) : nullptr}, {"text", warning.text}});
    return {{"path", result.ruleFile}, {"warnings", warnings}};
}

void PrintFieldMarkers(std::ostream& out, const FieldMarkers& markers)
{
    out << "     ";
    if (markers.start) out << "start marker at " << PlaceText(*markers.start);
    if (markers.end) out << "; end marker at " << PlaceText(*markers.end);
    if (markers.problem) out << (markers.start ? "; " : "") << *markers.problem;
    out << '\n';
}

void PrintLimits(std::ostream& out, const SiteRule& rule, const LimitMarkers& limits)
{
    out << "limits:      "
        << (limits.used ? "the browser's wait ends when the stretch they cut holds text"
                        : "not used by this rule (only gethtml=web waits for them)")
        << '\n';
    if (rule.limit1.empty() && rule.limit2.empty()) {
        out << "  limit1 and limit2 are empty: any page counts as ready\n";
        return;
    }
    if (!rule.limit1.empty()) {
        out << "  limit1 \"" << OneLine(rule.limit1) << "\" ";
        if (!limits.limit1)
            out << "not in the page: nothing to look at, the page never counts as ready\n";
        else
            out << "at " << PlaceText(*limits.limit1) << "; "
                << (limits.limit1Again ? "again at " + PlaceText(*limits.limit1Again)
                                       : std::string("not again: the stretch runs to the end of the page"))
                << '\n';
    }
    if (!rule.limit2.empty())
        out << "  limit2 \"" << OneLine(rule.limit2) << "\" "
            << (limits.limit2 ? "at " + PlaceText(*limits.limit2) : std::string("not in the stretch")) << '\n';
    if (!rule.limit1.empty() && !limits.limit1) return;
    out << "  stretch:   " << PlaceText(limits.cutFrom) << " to " << PlaceText(limits.cutTo) << " (" << limits.cutUnits
        << " characters): "
        << (limits.ready ? "holds text, the page counts as ready" : "blank, the page does not count as ready") << '\n';
}

struct NamedField {
    const char* name;
    const Text SiteRule::*field;
};

constexpr NamedField RULE_FIELDS[] = {
    {"name", &SiteRule::name},     {"gethtml", &SiteRule::gethtml}, {"limit1", &SiteRule::limit1},
    {"limit2", &SiteRule::limit2}, {"replace", &SiteRule::replace}, {"textprocess", &SiteRule::textprocess},
    {"tags", &SiteRule::tags},     {"tagcode", &SiteRule::tagcode}, {"writeorder", &SiteRule::writeorder},
};

nlohmann::ordered_json TlsEntry(const std::optional<TlsPeer>& tls)
{
    if (!tls) return nullptr;
    return {{"protocol", tls->protocol}, {"subject", tls->subject}, {"issuer", tls->issuer}, {"expires", tls->expires}};
}

nlohmann::ordered_json RowEntry(const PlannedColumn& column)
{
    nlohmann::ordered_json entry = {{"column", column.column}};
    switch (column.source.kind) {
        case ColumnSourceKind::Sequence:
            entry["kind"] = "sequence";
            break;
        case ColumnSourceKind::Constant:
            entry["kind"] = "constant";
            entry["text"] = Utf8(column.text);
            break;
        case ColumnSourceKind::Field:
            entry["kind"] = column.untouched ? "untouched" : "field";
            entry["field"] = column.source.field;
            if (!column.untouched) entry["text"] = Utf8(column.text);
            break;
    }
    return entry;
}

}  // namespace

void PrintJson(std::ostream& out, const ProbeResult& result)
{
    nlohmann::ordered_json rule = nlohmann::ordered_json::object();
    for (const auto& [name, field] : RULE_FIELDS) rule[name] = Utf8(result.rule.*field);
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const Field& field : result.fields.fields) fields.push_back(Utf8(field.value));
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    for (const PlannedColumn& column : result.row) row.push_back(RowEntry(column));
    nlohmann::ordered_json redirects = nlohmann::ordered_json::array();
    for (const Text& link : result.redirects) redirects.push_back(Utf8(link));

    nlohmann::ordered_json report = {
        {"link", Utf8(result.link)},
        {"siteKey", Utf8(result.siteKey)},
        {"recognised", result.recognised},
        {"rule", rule},
        {"fetch", result.fetch},
        {"fetchError", TextOrNull(result.fetchError)},
        {"redirects", redirects},
        {"tls", TlsEntry(result.tls)},
        {"proxy", result.proxy ? nlohmann::ordered_json(*result.proxy) : nlohmann::ordered_json(nullptr)},
        {"page", nullptr},  // filled in below by moving, as a list would copy the text
        {"fields", fields},
        {"markers", MarkersEntry(result.markers)},
        {"row", row},
        {"warning", TextOrNull(result.warning)},
        {"ruleFile", RuleFileEntry(result)},
    };
    report["page"] = PageUtf8(result.page);
    out << report << '\n';  // written as it is serialised, without a copy of the whole text
}

void PrintListing(std::ostream& out, const ProbeResult& result)
{
    out << "link:        " << OneLine(result.link) << '\n'
        << "site key:    " << OneLine(result.siteKey) << '\n'
        << "recognised:  " << (result.recognised ? "yes" : "no") << '\n';
    if (result.warning) out << "warning:     " << MessageLines(*result.warning, 13) << '\n';
    out << "rule file:   " << result.ruleFile << '\n';
    for (const RuleFileWarning& warning : result.ruleFileWarnings)
        out << "  " << (warning.line ? "line " + std::to_string(*warning.line) + ": " : std::string()) << warning.text
            << '\n';
    out << "rule:\n";
    for (const auto& [name, field] : RULE_FIELDS)
        out << "  " << name << std::string(12 - std::char_traits<char>::length(name), ' ') << "= "
            << OneLine(result.rule.*field) << '\n';
    out << "fetch:       " << result.fetch << " (" << result.page.size() << " characters)\n"
        << "fetchError:  " << (result.fetchError ? OneLine(*result.fetchError) : "none") << '\n';
    for (const Text& link : result.redirects) out << "redirect:    " << OneLine(link) << '\n';
    if (result.tls)
        out << "tls:         " << result.tls->protocol << ", subject " << result.tls->subject << ", issuer "
            << result.tls->issuer << ", expires " << result.tls->expires << '\n';
    out << "proxy:       " << result.proxy.value_or("none (direct)") << '\n' << "fields:\n";
    for (std::size_t n = 1; n < result.fields.fields.size(); ++n) {
        const Field& field = result.fields.fields[n];
        out << "  " << n << ": \"" << OneLine(field.value) << "\"   [between \"" << OneLine(field.startMarker)
            << "\" and \"" << OneLine(field.endMarker) << "\"]\n";
        PrintFieldMarkers(out, result.markers.fields[n - 1]);
    }
    PrintLimits(out, result.rule, result.markers.limits);
    out << "row:\n";
    for (const PlannedColumn& column : result.row) {
        out << "  column " << column.column << ": ";
        switch (column.source.kind) {
            case ColumnSourceKind::Sequence:
                out << "sequence number";
                break;
            case ColumnSourceKind::Constant:
                out << "constant \"" << OneLine(column.text) << '"';
                break;
            case ColumnSourceKind::Field:
                if (column.untouched)
                    out << "untouched (there is no field " << column.source.field << ')';
                else
                    out << "field " << column.source.field << " \"" << OneLine(column.text) << '"';
                break;
        }
        out << '\n';
    }
    out << "page:\n";
    PrintNumberedPage(out, result.page);
}
