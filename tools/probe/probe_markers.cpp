#include <algorithm>

#include "tools/probe/probe.h"

namespace {

// Collects the offsets whose places are wanted, then finds them all in one walk over the page,
// however large the page and however the offsets are ordered.
class PlaceFinder {
public:
    void Ask(std::size_t offset, PagePlace& place) { asks_.push_back({offset, &place}); }
    void Ask(std::optional<std::size_t> offset, std::optional<PagePlace>& place)
    {
        if (offset) Ask(*offset, place.emplace());
    }

    void FindIn(TextView page)
    {
        std::ranges::sort(asks_, {}, &Asked::offset);
        std::size_t line = 1;
        std::size_t lineStart = 0;
        std::size_t at = 0;
        for (const Asked& asked : asks_) {
            for (; at < asked.offset; ++at) {
                if (page[at] == u'\n') {
                    ++line;
                    lineStart = at + 1;
                }
            }
            *asked.place = {line, asked.offset - lineStart + 1};
        }
    }

private:
    struct Asked {
        std::size_t offset;
        PagePlace* place;
    };
    std::vector<Asked> asks_;
};

std::optional<std::string> WhyEmpty(const Field& field, const MarkerTrace& trace)
{
    if (field.startMarker.empty()) return "the item has no start marker";
    if (!trace.startAt) return "start marker not in the page";
    if (field.endMarker.empty()) return "the item has no \"####\" and so no end marker";
    if (!trace.endAt) return "end marker not found after the start marker";
    return std::nullopt;
}

}  // namespace

bool MarkerReport::AnyFieldFound() const
{
    return std::ranges::any_of(fields, [](const FieldMarkers& field) { return !field.problem; });
}

MarkerReport DescribeMarkers(TextView page, const SiteRule& rule, const FieldTable& fields,
                             const ExtractionTrace& extraction, const ReadinessTrace& readiness, bool ready)
{
    MarkerReport report;
    PlaceFinder finder;
    report.fields.resize(fields.FieldCount());
    for (std::size_t number = 1; number <= fields.FieldCount(); ++number) {
        FieldMarkers& markers = report.fields[number - 1];
        finder.Ask(extraction[number].startAt, markers.start);
        finder.Ask(extraction[number].endAt, markers.end);
        markers.problem = WhyEmpty(fields.fields[number], extraction[number]);
    }

    LimitMarkers& limits = report.limits;
    limits.used = FetchesWithBrowser(rule);
    limits.ready = ready;
    limits.cutUnits = readiness.cutTo - readiness.cutFrom;
    finder.Ask(readiness.startAt, limits.limit1);
    finder.Ask(readiness.startAgainAt, limits.limit1Again);
    finder.Ask(readiness.endAt, limits.limit2);
    finder.Ask(readiness.cutFrom, limits.cutFrom);
    finder.Ask(readiness.cutTo, limits.cutTo);

    finder.FindIn(page);
    return report;
}
