#include "fetch/redirect.h"

namespace {

bool IsSchemeCharacter(char16_t unit, bool first)
{
    const bool letter = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
    if (first) return letter;
    return letter || (unit >= u'0' && unit <= u'9') || unit == u'+' || unit == u'-' || unit == u'.';
}

// The scheme a reference starts with ("https" of "https://…"), empty when it has none.
TextView SchemeOf(TextView reference)
{
    const std::size_t colon = reference.find(u':');
    if (colon == TextView::npos || colon == 0) return {};
    for (std::size_t at = 0; at < colon; ++at)
        if (!IsSchemeCharacter(reference[at], at == 0)) return {};
    return reference.substr(0, colon);
}

// The path with its "." and ".." segments worked out; it starts with "/".
Text WithoutDotSegments(TextView path)
{
    std::vector<TextView> segments;
    bool endsInFolder = false;
    while (!path.empty()) {
        path.remove_prefix(1);  // the "/"
        const std::size_t slash = path.find(u'/');
        const TextView segment = path.substr(0, slash);
        path = slash == TextView::npos ? TextView() : path.substr(slash);
        endsInFolder = segment == u"." || segment == u"..";
        if (segment == u"..") {
            if (!segments.empty()) segments.pop_back();
        } else if (segment != u".") {
            segments.push_back(segment);
        }
    }
    Text resolved;
    for (const TextView segment : segments) resolved += u"/" + Text(segment);
    if (endsInFolder || resolved.empty()) resolved += u"/";
    return resolved;
}

struct LinkPieces {
    TextView origin;  // scheme and authority
    TextView path;    // from the first "/" after the authority, without query and fragment
    TextView query;   // from "?", without the fragment
};

LinkPieces PiecesOf(TextView link)
{
    LinkPieces pieces;
    const std::size_t authority = link.find(u"://");
    const std::size_t pathStart = link.find_first_of(u"/?#", authority == TextView::npos ? 0 : authority + 3);
    pieces.origin = link.substr(0, pathStart);
    if (pathStart == TextView::npos) return pieces;
    TextView rest = link.substr(pathStart);
    rest = rest.substr(0, rest.find(u'#'));
    const std::size_t question = rest.find(u'?');
    pieces.path = rest.substr(0, question);
    if (question != TextView::npos) pieces.query = rest.substr(question);
    return pieces;
}

// The reference's path resolved, with its query and fragment as they are.
Text WithResolvedPath(TextView origin, TextView reference)
{
    const std::size_t pathEnd = reference.find_first_of(u"?#");
    return Text(origin) + WithoutDotSegments(reference.substr(0, pathEnd)) +
           Text(pathEnd == TextView::npos ? TextView() : reference.substr(pathEnd));
}

}  // namespace

bool IsRedirectStatus(std::int32_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Text ResolveReference(TextView base, TextView reference)
{
    const LinkPieces pieces = PiecesOf(base);
    if (!SchemeOf(reference).empty()) {
        const LinkPieces target = PiecesOf(reference);
        return WithResolvedPath(target.origin, reference.substr(target.origin.size()));
    }
    if (reference.starts_with(u"//")) {
        const TextView scheme = SchemeOf(base);
        return ResolveReference(base, Text(scheme) + u":" + Text(reference));
    }
    if (reference.starts_with(u'/')) return WithResolvedPath(pieces.origin, reference);
    const Text basePath = pieces.path.empty() ? Text(u"/") : Text(pieces.path);
    if (reference.empty()) return Text(pieces.origin) + basePath + Text(pieces.query);
    if (reference.starts_with(u'?')) return Text(pieces.origin) + basePath + Text(reference);
    if (reference.starts_with(u'#')) return Text(pieces.origin) + basePath + Text(pieces.query) + Text(reference);
    const Text folder = basePath.substr(0, basePath.rfind(u'/') + 1);
    return WithResolvedPath(pieces.origin, folder + Text(reference));
}

RedirectTarget RedirectTargetOf(const LinkParts& from, TextView location)
{
    RedirectTarget target;
    const Text link = ResolveReference(LinkText(from), location);
    const Text scheme = LowerText(SchemeOf(link));
    if (scheme != u"http" && scheme != u"https") {
        target.refusal = FetchFailure{FetchFailureKind::RedirectScheme, false, 0, 0, 0, scheme};
    } else if (from.secure && scheme == u"http") {
        target.refusal = FetchFailure{FetchFailureKind::RedirectToHttp};
    } else {
        target.link = link;
    }
    return target;
}
