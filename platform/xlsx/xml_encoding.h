// The bytes of an XML part in an encoding the XML parser does not read itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text in 16- or 32-bit units: a byte order mark other than UTF-8's, or a zero byte up front. The
// parser reads such a part; the indexes over bytes do not.
bool IsWideText(std::string_view bytes);

// The encoding that `xml` declares when it is an 8-bit one other than UTF-8 (ISO-8859-1,
// windows-1252, ...); empty for UTF-8 and the UTF-16/32 forms, which the parser tells from the
// bytes, and for a document without a declaration or with a malformed one.
std::string DeclaredEightBitEncoding(std::string_view xml);

// `bytes` in `encoding` as UTF-8; nothing when the encoding is unknown or the bytes are not text in it.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, const std::string& encoding);
