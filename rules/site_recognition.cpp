#include "rules/site_recognition.h"

Text SiteKeyOf(TextView link)
{
    const std::size_t scheme = link.find(u"://");
    if (scheme == TextView::npos) return {};
    std::size_t start = scheme + 3;

    // A user part ("user:password@") before the host is skipped, but an "@" in the path is not one.
    const std::size_t at = link.find(u'@', start);
    const std::size_t slash = link.find(u'/', start);
    if (at != TextView::npos && (slash == TextView::npos || at < slash)) start = at + 1;

    // A bracketed IPv6 literal is one host, colons and all.
    const std::size_t closing = link.find(u']', start);
    if (link.substr(start).starts_with(u'[') && closing != TextView::npos) {
        return LowerText(link.substr(start, closing - start + 1));
    }
    const std::size_t end = link.find_first_of(u":/", start);
    return LowerText(link.substr(start, end == TextView::npos ? TextView::npos : end - start));
}

Text UnrecognisedSiteWarning(TextView link)
{
    return Text(UNRECOGNISED_SITE_TEXT) + Text(link);
}
