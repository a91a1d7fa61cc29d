// The bytes of an XML part in another encoding than UTF-8: which encoding it is, and the part as
// UTF-8. The scanner reads UTF-8 alone, so the sheets and the shared strings are converted once,
// when read; the small parts parsed whole are converted where the parser does not read them itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The encoding that `xml` declares when it is an 8-bit one other than UTF-8 (ISO-8859-1,
// windows-1252, ...); empty for UTF-8 and the UTF-16/32 forms, which are told from the bytes, and
// for a document without a declaration or with a malformed one.
std::string DeclaredEightBitEncoding(std::string_view xml);

// `bytes` in `encoding` as UTF-8; nothing when the encoding is unknown or the bytes are not text in it.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& encoding);

// The encoding of `xml` when it is not UTF-8: UTF-16 or UTF-32 with its byte order ("UTF-16LE") as
// the byte order mark or the first character shows it, else the 8-bit one it declares; empty for
// UTF-8.
std::string XmlEncodingOf(std::string_view xml);
// `xml` in `encoding` (as XmlEncodingOf names it) as UTF-8, without a byte order mark and under a
// declaration that names UTF-8; nothing when it is not text in that encoding.
std::optional<std::string> XmlToUtf8(std::string_view xml, const std::string& encoding);
