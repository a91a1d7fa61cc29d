// Choosing how a page's bytes are decoded and turning them into page text.
#pragma once

#include <string_view>

#include "platform/text/text.h"

enum class TextEncoding { Undecided, Utf8, Ansi, Utf16Le };

// The encoding named by the charset of one Content-Type header line (characters standing for
// bytes); Undecided when it names none that is known.
TextEncoding EncodingFromContentType(TextView headerLine);
// The encoding declared by the first "charset=" in the page; Ansi when none is recognised.
TextEncoding EncodingFromBody(std::string_view bodyBytes);
// The body as text, ending at the first zero byte (zero unit for Utf16Le). Undecided decodes
// like Ansi, the encoding a page without a usable declaration gets.
Text DecodeBody(std::string_view bodyBytes, TextEncoding encoding);
// The header lines followed by the body text, every CR LF and lone CR made LF.
Text ComposePageText(TextView headerText, TextView bodyText);
// ComposePageText of the header lines and DecodeBody of the bytes, made in one buffer: the body
// is decoded into it piece by piece and its line ends are changed where they stand, so a large
// page needs no more than its bytes and its text at once.
Text ComposePage(TextView headerText, std::string_view bodyBytes, TextEncoding encoding);
