#include "fetch/http.h"

#include "fetch/http_internal.h"
#include "fetch/redirect.h"

namespace {

FetchFailure OpenFailureOf(const OpenedConnection& opened, const FetchClock& clock, const HttpWaitLimits& limits)
{
    FetchFailure failure{FetchFailureKind::CannotConnect, opened.atProxy};
    switch (opened.failure) {
        case OpenFailure::PortOutOfRange:
            failure.kind = FetchFailureKind::PortOutOfRange;
            break;
        case OpenFailure::CannotResolve:
            failure.kind = FetchFailureKind::CannotResolve;
            break;
        case OpenFailure::Refused:
            failure.kind = FetchFailureKind::Refused;
            break;
        case OpenFailure::TimedOut:
            failure.kind = clock.TimeUp() ? FetchFailureKind::TimeUp : FetchFailureKind::NoConnectionInTime;
            failure.milliseconds = clock.TimeUp() ? limits.totalTimeoutMs : limits.connectTimeoutMs;
            break;
        case OpenFailure::Tunnel:
            failure.kind = FetchFailureKind::TunnelRefused;
            break;
        case OpenFailure::Certificate:
            failure.kind = FetchFailureKind::Certificate;
            failure.certificate = opened.certificate;
            break;
        case OpenFailure::Handshake:
            failure.kind = FetchFailureKind::Handshake;
            break;
        case OpenFailure::TrustStore:
            failure.kind = FetchFailureKind::TrustStore;
            break;
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
    }
    failure.words = Utf8ToText(opened.problem);
    return failure;
}

// The page text: the header lines and the body decoded into one buffer. The body's bytes are
// let go of as soon as the text exists, so a large page is not held twice for longer than needed.
Text PageTextOf(HttpResponse& response)
{
    if (response.bodyEncoding == TextEncoding::Undecided) {
        response.bodyEncoding = EncodingFromBody(response.bodyBytes);
    }
    Text page = ComposePage(response.headerText, response.bodyBytes, response.bodyEncoding);
    std::string().swap(response.bodyBytes);
    return page;
}

// What one request to one link may be sent with.
struct Request {
    std::int32_t method;
    TextView postData;
    TextView referer;
    TextView userAgent;
    std::int32_t idleTimeoutMs;
    std::int32_t chunkSize;
    const ProgressCallback& progress;
};

// One request and its answer. A redirect's answer is read up to its header: its body is not
// wanted. The page, the error and the route are filled in; true when the answer is a redirect to
// follow, whose header the response then holds.
bool Exchange(const LinkParts& link, const Request& request, const FetchClock& clock, const HttpWaitLimits& limits,
              const NetworkSettings& network, HttpResponse& response, FetchedPage& page)
{
    const ProxyChoice proxy = ChooseProxy(network.proxy, link.secure, TextToUtf8(link.host));
    if (proxy.problem) {
        page.fetchError = FetchFailure{FetchFailureKind::ProxySetting, true, 0, 0, 0, Utf8ToText(*proxy.problem)};
        return false;
    }
    page.proxy = proxy.server ? std::optional(proxy.server->shown) : std::nullopt;
    const OpenedConnection opened = OpenConnection({link.host, link.port, link.secure}, proxy.server, network.trust,
                                                   clock.WaitMs(limits.connectTimeoutMs));
    page.tls = opened.tls;
    if (!opened.connection) {
        page.fetchError = OpenFailureOf(opened, clock, limits);
        return false;
    }
    Connection& connection = *opened.connection;
    RequestRoute route;
    if (proxy.server && !link.secure) route = {true, proxy.server->authorization};
    // A failed send shows as a response that never comes, which the wait below bounds.
    connection.Send(BuildRequest(request.method, link, request.postData, request.referer, request.userAgent, route));

    if (!AwaitResponse(connection, clock, response)) {
        page.fetchError = ResponseEndFailure(response, limits);
        return false;
    }
    const bool headerRead = ReadHeaderBlock(connection, clock, limits, response);
    page.status = response.status;
    if (headerRead) {
        if (IsRedirectStatus(response.status) && response.location) return true;
        // Nothing can follow a TLS stream's end, so its end ends the reading at once.
        const std::int32_t idleTail = link.secure ? 0 : request.idleTimeoutMs;
        ReadBody(connection, idleTail, request.chunkSize, request.progress, clock, limits, response);
    }
    connection.Close();
    page.fetchError = ResponseEndFailure(response, limits);
    page.text = PageTextOf(response);
    return false;
}

}  // namespace

FetchedPage FetchHttpPage(TextView url, std::int32_t method, TextView postData, TextView referer,
                          std::int32_t idleTimeoutMs, std::int32_t chunkSize, TextView userAgent,
                          const ProgressCallback& progress, const HttpWaitLimits& limits,
                          const NetworkSettings& network)
{
    const FetchClock clock(limits);
    FetchedPage page;
    Request request{method, postData, referer, userAgent, idleTimeoutMs, chunkSize, progress};
    Text link(url);
    for (;;) {
        if (HostPartHoldsControls(link)) {
            page.fetchError = FetchFailure{FetchFailureKind::HostHoldsControls};
            return page;
        }
        const LinkParts parts = SplitLink(link);
        HttpResponse response;
        if (!Exchange(parts, request, clock, limits, network, response, page)) return page;
        if (page.redirects.size() == MAX_REDIRECTS) {
            page.fetchError = FetchFailure{FetchFailureKind::TooManyRedirects};
            return page;
        }
        RedirectTarget target = RedirectTargetOf(parts, *response.location);
        if (target.refusal) {
            page.fetchError = std::move(target.refusal);
            return page;
        }
        link = std::move(*target.link);
        page.redirects.push_back(link);
        // As browsers do: only 307 and 308 ask for the same request again.
        if (response.status != 307 && response.status != 308) {
            request.method = METHOD_GET;
            request.postData = u"";
        }
    }
}

Text FetchPageByHttp(TextView url, std::int32_t method, TextView postData, TextView referer, std::int32_t idleTimeoutMs,
                     std::int32_t chunkSize, TextView userAgent, const ProgressCallback& progress,
                     const HttpWaitLimits& limits, const NetworkSettings& network)
{
    return FetchHttpPage(url, method, postData, referer, idleTimeoutMs, chunkSize, userAgent, progress, limits, network)
        .text;
}
