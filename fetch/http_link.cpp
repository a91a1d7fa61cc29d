#include "fetch/http_link.h"

#include "fetch/http.h"

namespace {

TextView WithoutScheme(TextView url)
{
    const Text lower = LowerText(url.substr(0, 8));
    if (lower.starts_with(u"http://")) return url.substr(7);
    if (lower.starts_with(u"https://")) return url.substr(8);
    return url;
}

}  // namespace

LinkParts SplitLink(TextView url)
{
    const TextView rest = WithoutScheme(url);
    const std::size_t slash = rest.find(u'/');
    const TextView hostPart = rest.substr(0, slash);
    LinkParts parts;
    if (slash != TextView::npos) parts.path = rest.substr(slash + 1);
    parts.port = static_cast<std::int32_t>(TextToInteger(TextPart(hostPart, u":", 2)));
    if (parts.port < 1) parts.port = DEFAULT_HTTP_PORT;
    parts.host = TextPart(hostPart, u":", 1);
    return parts;
}
