#include <algorithm>

#include "fetch/http_internal.h"

namespace {

struct SchemeAndRest {
    bool secure = false;
    TextView rest;
};

SchemeAndRest WithoutScheme(TextView url)
{
    const Text lower = LowerText(url.substr(0, 8));
    if (lower.starts_with(u"http://")) return {false, url.substr(7)};
    if (lower.starts_with(u"https://")) return {true, url.substr(8)};
    return {false, url};
}

TextView HostPartOf(TextView rest)
{
    return rest.substr(0, rest.find(u'/'));
}

// Spaces and control characters end a request line's fields or its lines; DEL is a control too.
bool IsControlOrSpace(char16_t unit)
{
    return unit < 0x21 || unit == 0x7F;
}

}  // namespace

LinkParts SplitLink(TextView url)
{
    const auto [secure, rest] = WithoutScheme(url);
    const TextView hostPart = HostPartOf(rest);
    LinkParts parts;
    parts.secure = secure;
    if (hostPart.size() < rest.size()) parts.path = rest.substr(hostPart.size() + 1);
    TextView afterHost = hostPart;
    const std::size_t closing = hostPart.find(u']');
    if (hostPart.starts_with(u'[') && closing != TextView::npos) {
        // An IPv6 literal holds colons of its own: the port follows its closing bracket.
        parts.host = hostPart.substr(1, closing - 1);
        afterHost = hostPart.substr(closing + 1);
        parts.port =
            afterHost.starts_with(u':') ? static_cast<std::int32_t>(TextToInteger(TextPart(afterHost, u":", 2))) : 0;
    } else {
        parts.host = TextPart(hostPart, u":", 1);
        parts.port = static_cast<std::int32_t>(TextToInteger(TextPart(hostPart, u":", 2)));
    }
    if (parts.port < 1) parts.port = secure ? DEFAULT_HTTPS_PORT : DEFAULT_HTTP_PORT;
    return parts;
}

Text LinkText(const LinkParts& link)
{
    Text text = link.secure ? u"https://" : u"http://";
    text += HostInUrl(link.host);
    if (link.port != (link.secure ? DEFAULT_HTTPS_PORT : DEFAULT_HTTP_PORT)) text += u":" + DecimalText(link.port);
    return text + u"/" + link.path;
}

bool HostPartHoldsControls(TextView url)
{
    const TextView hostPart = HostPartOf(WithoutScheme(url).rest);
    return std::any_of(hostPart.begin(), hostPart.end(), IsControlOrSpace);
}

Text EscapedControls(TextView link)
{
    Text escaped;
    escaped.reserve(link.size());
    for (const char16_t unit : link) {
        if (IsControlOrSpace(unit))
            AppendEscapedByte(escaped, unit);
        else
            escaped += unit;
    }
    return escaped;
}
