#include "fetch/charset.h"
#include "fetch/http.h"
#include "fetch/http_link.h"
#include "fetch/http_request.h"
#include "fetch/http_response.h"

Text FetchPageByHttp(TextView url, std::int32_t method, TextView postData, TextView referer, std::int32_t idleTimeoutMs,
                     std::int32_t chunkSize, TextView userAgent, const ProgressCallback& progress,
                     const HttpWaitLimits& limits)
{
    const LinkParts link = SplitLink(url);
    TcpConnection connection = OpenTcpConnection(link.host, link.port, limits.connectTimeoutMs);
    if (!connection.IsOpen()) return {};
    // A failed send shows as a response that never comes, which the wait below bounds.
    connection.Send(BuildRequest(method, link, postData, referer, userAgent));
    if (!AwaitResponse(connection, limits.stallTimeoutMs)) return {};

    HttpResponse response;
    if (ReadHeaderBlock(connection, limits, response)) {
        ReadBody(connection, idleTimeoutMs, chunkSize, progress, limits, response);
    }
    connection.Close();

    if (response.bodyEncoding == TextEncoding::Undecided) {
        response.bodyEncoding = EncodingFromBody(response.bodyBytes);
    }
    return ComposePageText(response.headerText, DecodeBody(response.bodyBytes, response.bodyEncoding));
}
