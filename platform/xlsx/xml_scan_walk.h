// The template bodies of XmlWalk::Walk and ForEachChild (xml_scan.h).
#pragma once

#include <type_traits>

// `next_` and `open_` carry the walk from one call to the next, so a call with a larger `until`
// resumes at the tag where the last one stopped. `open_` holds views of the names in `xml`, so
// that text must stay in place for as long as the walk is used.
template <typename Visit>
void XmlWalk::Walk(std::string_view xml, Visit&& visit, std::size_t until)
{
    if (next_ == std::string_view::npos) return;
    bool malformed = false;
    std::optional<XmlTag> tag = NextXmlTag(xml, next_, malformed);
    for (; tag && tag->begin < until; tag = NextXmlTag(xml, next_, malformed)) {
        next_ = tag->end;
        switch (tag->kind) {
            case XmlTagKind::Start:
            case XmlTagKind::Empty:
                if (open_.empty()) {
                    if (rootSeen_) {
                        error_ = "bad XML (a second root element)";
                        next_ = std::string_view::npos;
                        return;
                    }
                    rootSeen_ = true;
                }
                // Only a return type of exactly std::size_t can skip an element; a visitor
                // returning any other type, int included, has its result ignored.
                if constexpr (std::is_same_v<decltype(visit(*tag, std::size_t{})), std::size_t>) {
                    if (const std::size_t elementEnd = visit(*tag, open_.size() + 1);
                        elementEnd != 0 && tag->kind == XmlTagKind::Start) {
                        // The walk lands past the end tag, so the name is not pushed: nothing
                        // would pop it.
                        next_ = elementEnd;
                        break;
                    }
                } else {
                    visit(*tag, open_.size() + 1);
                }
                if (tag->kind == XmlTagKind::Start) open_.push_back(tag->name);
                break;
            case XmlTagKind::End:
                if (open_.empty() || open_.back().size() != tag->name.size() ||
                    (tag->name.size() == 1 ? open_.back()[0] != tag->name[0] : open_.back() != tag->name)) {
                    error_ = "bad XML (the end tag </" + std::string(tag->name) + "> does not match)";
                    next_ = std::string_view::npos;
                    return;
                }
                // Visited before the pop, so the end tag gets its start tag's depth: for the root,
                // 0 + 1 there and 1 here.
                visit(*tag, open_.size());
                open_.pop_back();
                break;
            case XmlTagKind::Other:
                visit(*tag, open_.size() + 1);
                break;
        }
    }
    if (malformed) error_ = "bad XML (a tag is malformed)";
    // A tag left over here is the first one at or after `until`; with none left, or a malformed
    // one, npos makes later calls do nothing.
    next_ = tag && !malformed ? tag->begin : std::string_view::npos;
}

template <typename Visit>
std::optional<std::size_t> ForEachChild(std::string_view element, Visit&& visit)
{
    bool malformed = false;
    const std::optional<XmlTag> start = NextXmlTag(element, 0, malformed, XmlTagCheck::AlreadyChecked);
    if (!start || start->kind == XmlTagKind::End || start->kind == XmlTagKind::Other) return std::nullopt;
    if (start->kind == XmlTagKind::Empty) return start->end;
    for (auto tag = NextXmlTag(element, start->end, malformed, XmlTagCheck::AlreadyChecked); tag;) {
        // Children are jumped over whole, so the first end tag met at this level is the element's
        // own.
        if (tag->kind == XmlTagKind::End) return tag->begin;
        const std::optional<std::size_t> end = ElementEnd(element, *tag, XmlTagCheck::AlreadyChecked);
        if (!end) return std::nullopt;
        if (!visit(*tag, *end)) return tag->begin;
        tag = NextXmlTag(element, *end, malformed, XmlTagCheck::AlreadyChecked);
    }
    return std::nullopt;
}
