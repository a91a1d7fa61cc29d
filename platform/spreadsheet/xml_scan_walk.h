// The template body of WalkXml (xml_scan.h).
#pragma once

#include <vector>

// Checks nesting in one pass with a stack of open names, which are views into `xml`. `visit` runs
// as tags are found, so it may have seen many before an error is returned. For <a><b/></a> it gets
// depths 1, 2 and 1.
template <typename Visit>
std::optional<std::string> WalkXml(std::string_view xml, Visit&& visit)
{
    std::vector<std::string_view> open;
    bool rootSeen = false;
    bool malformed = false;
    std::optional<XmlTag> tag = NextXmlTag(xml, 0, malformed);
    for (; tag; tag = NextXmlTag(xml, tag->end, malformed)) {
        switch (tag->kind) {
            case XmlTagKind::Start:
            case XmlTagKind::Empty:
                if (open.empty()) {
                    if (rootSeen) return "bad XML (a second root element)";
                    rootSeen = true;
                }
                visit(*tag, open.size() + 1);
                if (tag->kind == XmlTagKind::Start) open.push_back(tag->name);
                break;
            case XmlTagKind::End:
                // The sizes are equal by now, so one-letter names need only a single character
                // compared.
                if (open.empty() || open.back().size() != tag->name.size() ||
                    (tag->name.size() == 1 ? open.back()[0] != tag->name[0] : open.back() != tag->name))
                    return "bad XML (the end tag </" + std::string(tag->name) + "> does not match)";
                // Visited before the pop, so an end tag reports the same depth as its start tag.
                visit(*tag, open.size());
                open.pop_back();
                break;
            case XmlTagKind::Other:
                visit(*tag, open.size() + 1);
                break;
        }
    }
    // Comes first, since a malformed tag also ends the loop and may leave elements open.
    if (malformed) return std::string("bad XML (a tag is malformed)");
    if (!rootSeen) return std::string("bad XML (no document element)");
    if (!open.empty()) return "bad XML (<" + std::string(open.back()) + "> is not closed)";
    return std::nullopt;
}
