// fetch/http_internal.h — the steps of an HTTP fetch, reached by the fetch itself and its tests:
// where a link points, the request's bytes, and the reading of the response off a connection.
#pragma once

#include <cstdint>
#include <string>

#include "fetch/charset.h"
#include "fetch/http.h"

// Where a link points: the host, the port and the path of the request.
struct LinkParts {
    Text host;
    std::int32_t port = 0;
    Text path;  // without its leading "/", query and fragment kept
};

// A leading "http://" or "https://" (any letter case) is dropped; a port below 1, missing or not
// a number gives DEFAULT_HTTP_PORT.
LinkParts SplitLink(TextView url);

// The UTF-8 request for METHOD_GET or METHOD_POST (postData form-encoded as its body); empty
// for any other method.
std::string BuildRequest(std::int32_t method, const LinkParts& link, TextView postData, TextView referer,
                         TextView userAgent);

enum class LineEnd { LineFeed, PeerClosed, Stalled, LimitReached };

// One header line read byte by byte, each byte standing for a character (0x80..0xFF as
// U+FF80..U+FFFF), zero bytes left out, CR and LF removed. It ends after LF, when the peer has
// closed, after stallTimeoutMs without a byte, or when byteBudget (decreased by every byte
// taken) is used up; howEnded tells which.
Text ReceiveLine(TcpConnection& connection, std::int32_t stallTimeoutMs, std::size_t& byteBudget,
                 LineEnd* howEnded = nullptr);

struct HttpResponse {
    Text headerText;  // every header line received, each followed by CR LF
    std::int32_t contentLength = 0;
    TextEncoding bodyEncoding = TextEncoding::Undecided;
    std::string bodyBytes;
};

// Polls until the first response byte is there; false when the peer closed or stalled first.
bool AwaitResponse(TcpConnection& connection, std::int32_t stallTimeoutMs);
// Reads the header lines up to the one that is (nearly) empty; false when the reading had to
// stop early (the peer stalled or the header limit was reached), so no body follows.
bool ReadHeaderBlock(TcpConnection& connection, const HttpWaitLimits& limits, HttpResponse& response);
// Reads the body: contentLength bytes when it is positive, else until the peer has closed and
// idleTimeoutMs more have passed.
void ReadBody(TcpConnection& connection, std::int32_t idleTimeoutMs, std::int32_t chunkSize,
              const ProgressCallback& progress, const HttpWaitLimits& limits, HttpResponse& response);
