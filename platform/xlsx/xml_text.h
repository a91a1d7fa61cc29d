// Character data as XML reads and writes it: the text of an element, its references and line ends
// resolved; attribute values; and text escaped for writing.
#pragma once

#include <string>
#include <string_view>

// Whether character data holds a reference or a raw carriage return, which only UnescapeXmlText
// reads right; text without them is its own value. A cell's or an item's few bytes are looked at
// one by one (a search for either byte would make a call per byte).
bool NeedsUnescaping(std::string_view raw);
// Character data as XML reads it, as UTF-8: CR LF and a lone CR read as LF, then the references
// (the five named ones, decimal and hexadecimal ones of a character XML allows) replaced. Anything
// else after an "&" stays as it is, as the XML parser the layer used to have read it.
std::string UnescapeXmlText(std::string_view raw);
// An attribute's value as XML reads it: references replaced and every tab, line end and carriage
// return read as a space.
std::string AttributeText(std::string_view raw);

// The character data directly inside `element` (a whole element, start tag to end tag): its text
// and CDATA sections, in order; comments, processing instructions and child elements are not
// part of it. The element comes from text already walked and found well-formed.
std::string ElementText(std::string_view element);

// `utf8` as the character data of an element: markup characters as references, and a carriage
// return as "&#13;", which a reader's line-end handling would otherwise turn into a line feed.
std::string EscapeXmlText(std::string_view utf8);
// `utf8` as an attribute's value between double quotes: markup characters, the quote, and tabs
// and line ends (which a reader would read as spaces) as references.
std::string EscapeXmlAttribute(std::string_view utf8);
