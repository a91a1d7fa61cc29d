// Reading XML text tag by tag without building a tree: the sheet index finds its rows and cells
// this way, and reads one cell's bytes only when the cell is asked for.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class XmlTagKind {
    Start,  // <name ...>
    End,    // </name>
    Empty,  // <name .../>
    Other,  // a comment, processing instruction, CDATA section or declaration
};

struct XmlTag {
    XmlTagKind kind = XmlTagKind::Other;
    std::size_t begin = 0;  // the offset of its "<"
    std::size_t end = 0;    // the offset just past its ">"
    std::string_view name;  // empty for Other
};

// How much of a tag is checked: everything (names, attribute syntax, no attribute twice), or only
// where it ends, for text already walked and found well-formed (a row of an indexed sheet).
enum class XmlTagCheck { Full, AlreadyChecked };

// The tag starting at the first "<" at or after `at`; nothing when there is none, or when the
// text ends inside it or the tag is malformed (`malformed` is set then).
std::optional<XmlTag> NextXmlTag(std::string_view xml, std::size_t at, bool& malformed,
                                 XmlTagCheck check = XmlTagCheck::Full);

// The offset just past the element whose start (or empty) tag is `start`: its end tag matched by
// depth. A comment, processing instruction or CDATA section ends where its tag does. Nothing when
// the text ends first or a tag is malformed.
std::optional<std::size_t> ElementEnd(std::string_view xml, const XmlTag& start, XmlTagCheck check = XmlTagCheck::Full);

// The raw (still escaped) value of the attribute `name` in the start tag `tag`.
std::optional<std::string_view> AttributeValue(std::string_view tag, std::string_view name);
// The start tag `tag` without its closing ">" or "/>", and without the attributes named in
// `without` (each with the space before it): attributes may be added to it before it is closed.
std::string OpenStartTag(std::string_view tag, std::initializer_list<std::string_view> without = {});

// Calls visit(tag, end) for each piece of markup directly inside `element` (a whole element of text
// already walked and found well-formed), in order: a child element's start tag and the offset just
// past the child, a comment's, instruction's or CDATA section's tag and its end; text is passed
// over. Gives where it stopped: the start of the piece for which visit returned false, else the
// "<" of the element's end tag (the end of an empty element), where content added at its end goes;
// nothing when `element` is not an element.
template <typename Visit>
std::optional<std::size_t> ForEachChild(std::string_view element, Visit&& visit);

// A walk over the tags of a document that may go in pieces, and may begin inside the document
// at a tag whose enclosing elements are known: two threads can each walk half of a long document.
// It checks that start and end tags pair up and that there is one root element, and calls
// visit(tag, depth) for each tag, the root element at depth 1 (an end tag has the depth of its
// element). A visitor that returns a std::size_t may return, for a start tag, the offset just past
// its element, having found what lies between them to be text and tags that pair up: the walk goes
// on from there without visiting what the element holds (0 walks into it).
class XmlWalk {
public:
    XmlWalk() = default;
    // A walk that begins at `from`, the "<" of a tag inside the elements `open` (the root first).
    XmlWalk(std::size_t from, std::vector<std::string_view> open);

    // Walks on up to the first tag that begins at or after `until`, or to the end of the text.
    template <typename Visit>
    void Walk(std::string_view xml, Visit&& visit, std::size_t until = std::string_view::npos);

    // The "<" of the tag the walk goes on from; npos once the text is walked or found malformed.
    std::size_t Position() const { return next_; }
    const std::vector<std::string_view>& OpenElements() const { return open_; }
    // Once walked to the end: why the document is malformed, or nothing.
    std::optional<std::string> Verdict() const;

private:
    std::vector<std::string_view> open_;
    bool rootSeen_ = false;
    std::size_t next_ = 0;
    std::optional<std::string> error_;
};

// Walks the whole document `xml` (see XmlWalk); gives why it is malformed, or nothing.
template <typename Visit>
std::optional<std::string> WalkXml(std::string_view xml, Visit&& visit)
{
    XmlWalk walk;
    walk.Walk(xml, visit);
    return walk.Verdict();
}

#include "platform/xlsx/xml_scan_walk.h"
