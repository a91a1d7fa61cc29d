// Reading XML text tag by tag without building a tree: the sheet index finds its rows and cells
// this way, and reads one cell's bytes only when the cell is asked for.
#pragma once

#include <cstddef>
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
// depth. Nothing when the text ends first or a tag is malformed.
std::optional<std::size_t> ElementEnd(std::string_view xml, const XmlTag& start, XmlTagCheck check = XmlTagCheck::Full);

// The raw (still escaped) value of the attribute `name` in the start tag `tag`.
std::optional<std::string_view> AttributeValue(std::string_view tag, std::string_view name);

// Character data with its references (the five named ones, decimal and hexadecimal) replaced,
// as UTF-8; nothing for anything else (an unknown entity, a raw carriage return, whose line-end
// handling the XML parser owns), so the caller reads those with the parser.
std::optional<std::string> UnescapeXmlText(std::string_view raw);
// Whether character data holds a reference or a raw carriage return, which only UnescapeXmlText
// reads right; text without them is its own value. A cell's or an item's few bytes are looked at
// one by one (a search for either byte would make a call per byte).
bool NeedsUnescaping(std::string_view raw);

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
