#include "fetch/fetch_failure.h"

#include "fetch/fetched_page.h"

namespace {

Text Received(const FetchFailure& failure)
{
    return GroupedDecimal(failure.bytes) + u" bytes";
}

// The failures of opening a connection, which the proxy may have met instead of the site.
bool IsConnectionFailure(FetchFailureKind kind)
{
    switch (kind) {
        case FetchFailureKind::PortOutOfRange:
        case FetchFailureKind::CannotResolve:
        case FetchFailureKind::Refused:
        case FetchFailureKind::NoConnectionInTime:
        case FetchFailureKind::CannotConnect:
        case FetchFailureKind::TimeUp:
            return true;
        default:
            return false;
    }
}

Text EnglishWords(const FetchFailure& failure)
{
    switch (failure.kind) {
        case FetchFailureKind::HostHoldsControls:
            return u"the link's host holds a space or control character";
        case FetchFailureKind::PortOutOfRange:
            return u"the link's port is out of range";
        case FetchFailureKind::CannotResolve:
            return u"cannot resolve host";
        case FetchFailureKind::Refused:
            return u"connection refused";
        case FetchFailureKind::NoConnectionInTime:
            return u"no connection within " + SecondsText(failure.milliseconds);
        case FetchFailureKind::CannotConnect:
            return u"cannot connect";
        case FetchFailureKind::ProxySetting:
        case FetchFailureKind::TunnelRefused:
        case FetchFailureKind::Certificate:
        case FetchFailureKind::Handshake:
        case FetchFailureKind::TrustStore:
        case FetchFailureKind::BrowserRefused:
        case FetchFailureKind::BrowserUnavailable:
            return failure.words;
        case FetchFailureKind::ClosedUnanswered:
            return u"closed without an answer";
        case FetchFailureKind::NoAnswer:
            return u"no answer within " + SecondsText(failure.milliseconds);
        case FetchFailureKind::ClosedInHeader:
            return u"closed before the end of the header";
        case FetchFailureKind::CutShort:
            return u"cut short: " + GroupedDecimal(failure.bytes) + u" of " + GroupedDecimal(failure.expected) +
                   u" bytes";
        case FetchFailureKind::Stalled:
            return u"no byte within " + SecondsText(failure.milliseconds) + u" after " + Received(failure);
        case FetchFailureKind::Reset:
            return u"connection reset after " + Received(failure);
        case FetchFailureKind::BrokenOff:
            return u"connection failed after " + Received(failure);
        case FetchFailureKind::TimeUp:
            return u"gave up after " + SecondsText(failure.milliseconds);
        case FetchFailureKind::HeaderLimit:
            return u"stopped at the " + SizeText(static_cast<std::size_t>(failure.bytes)) + u" header cap";
        case FetchFailureKind::BodyLimit:
            return u"stopped at the " + SizeText(static_cast<std::size_t>(failure.bytes)) + u" cap";
        case FetchFailureKind::TooManyRedirects:
            return u"too many redirects";
        case FetchFailureKind::RedirectScheme:
            return u"redirect to " + failure.words + u": refused";
        case FetchFailureKind::RedirectToHttp:
            return u"redirect from https to http refused";
        case FetchFailureKind::NoRule:
            return u"the site has no rule";
        case FetchFailureKind::NotReady:
            return u"no ready page within " + SecondsText(failure.milliseconds);
    }
    return u"cannot connect";
}

}  // namespace

Text FetchFailureInEnglish(const FetchFailure& failure)
{
    const Text words = EnglishWords(failure);
    return failure.atProxy && IsConnectionFailure(failure.kind) ? u"proxy: " + words : words;
}

std::optional<Text> FetchFailureInEnglish(const std::optional<FetchFailure>& failure)
{
    if (!failure) return std::nullopt;
    return FetchFailureInEnglish(*failure);
}
