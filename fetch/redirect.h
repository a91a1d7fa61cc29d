// Following a redirect: which answers are one, and where their Location leads.
#pragma once

#include <optional>

#include "fetch/http_internal.h"

// 301, 302, 303, 307 and 308.
bool IsRedirectStatus(std::int32_t status);

// The reference resolved against the base link as a browser resolves it: a scheme starts a link
// of its own, "//" keeps the base's scheme, "/" its host, "?" its path, and anything else is
// taken from the base's folder; "." and ".." segments are removed.
Text ResolveReference(TextView base, TextView reference);

struct RedirectTarget {
    std::optional<Text> link;             // where to go next
    std::optional<FetchFailure> refusal;  // why not: a scheme other than http and https, or https to http
};

// Where the Location of an answer to `from` leads, if it may be followed.
RedirectTarget RedirectTargetOf(const LinkParts& from, TextView location);
