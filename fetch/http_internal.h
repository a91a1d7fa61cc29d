// fetch/http_internal.h — the steps of an HTTP fetch, reached by the fetch itself and its tests:
// where a link points, the request's bytes, and the reading of the response off a connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "fetch/charset.h"
#include "fetch/http.h"

// Where a link points: the host, the port and the path of the request, and whether it is spoken
// over TLS.
struct LinkParts {
    Text host;  // an IPv6 literal without its brackets
    std::int32_t port = 0;
    Text path;  // without its leading "/", query and fragment kept
    bool secure = false;
};

// A leading "http://" or "https://" (any letter case) is dropped, and "https://" asks for TLS; a
// bracketed IPv6 literal is one host; a port below 1, missing or not a number gives
// DEFAULT_HTTP_PORT, or DEFAULT_HTTPS_PORT for TLS.
LinkParts SplitLink(TextView url);

// The link the parts stand for, with its scheme, the port only where it is not the default.
Text LinkText(const LinkParts& link);

// Whether the host part of the link (host and port) holds a space, a control character or DEL,
// which no host name has and which must never reach the request.
bool HostPartHoldsControls(TextView url);

// The text with every space, control character and DEL percent-escaped.
Text EscapedControls(TextView text);
// "%" and the two upper-case hexadecimal digits of the byte.
void AppendEscapedByte(Text& out, unsigned byte);

// How a request travels: through a proxy, its target is the whole link and the proxy's
// credentials go with it.
struct RequestRoute {
    bool throughProxy = false;
    std::string proxyAuthorization;  // the Proxy-Authorization value; empty for none
};

// The UTF-8 request for METHOD_GET or METHOD_POST (postData form-encoded as its body); empty
// for any other method. Spaces, control characters and DEL in the path and the referer are
// percent-escaped, so a link can never add to the request's lines.
std::string BuildRequest(std::int32_t method, const LinkParts& link, TextView postData, TextView referer,
                         TextView userAgent, const RequestRoute& route = {});

// The bounds on the waits of one fetch, started with the fetch: each wait ends at its own bound
// or when the whole fetch's time is up, whichever comes first.
class FetchClock {
public:
    explicit FetchClock(const HttpWaitLimits& limits);
    std::int32_t StallTimeoutMs() const { return stallTimeoutMs_; }
    // The wait allowed for a bound of boundMs: no longer than the time the fetch has left.
    std::int32_t WaitMs(std::int32_t boundMs) const;
    // The wait allowed for the next byte.
    std::int32_t ByteWaitMs() const { return WaitMs(stallTimeoutMs_); }
    bool TimeUp() const;

private:
    std::int32_t stallTimeoutMs_;
    std::chrono::steady_clock::time_point deadline_;
};

enum class LineEnd { LineFeed, PeerClosed, Reset, Failed, Stalled, TimeUp, LimitReached };

// One header line read byte by byte, each byte standing for a character (0x80..0xFF as
// U+FF80..U+FFFF), zero bytes left out, CR and LF removed. It ends after LF, when the peer has
// closed or reset the connection, when no byte comes within the clock's wait, or when byteBudget
// (decreased by every byte taken) is used up; howEnded tells which.
Text ReceiveLine(Connection& connection, const FetchClock& clock, std::size_t& byteBudget, LineEnd* howEnded = nullptr);

// How the reading of a response ended; the first way that is not Complete is the one reported.
enum class ResponseEnd {
    Complete,            // the peer closed after the body, or the whole Content-Length came
    ClosedUnanswered,    // the peer closed without sending a byte
    NoAnswer,            // no byte within the stall time after the request
    ClosedInHeader,      // the peer closed before the header block ended
    CutShort,            // the peer closed before Content-Length bytes came
    Stalled,             // no byte within the stall time in the middle of the response
    Reset,               // the peer reset the connection
    Failed,              // the connection failed otherwise
    TimeUp,              // the whole fetch's time was up
    HeaderLimitReached,  // the header was longer than the limit
    BodyLimitReached,    // the body was longer than the limit
};

struct HttpResponse {
    Text headerText;               // every header line received, each followed by CR LF
    std::int32_t status = 0;       // the status line's code; 0 when there is none
    std::optional<Text> location;  // the first Location header's value
    std::int32_t contentLength = 0;
    TextEncoding bodyEncoding = TextEncoding::Undecided;
    std::string bodyBytes;
    std::size_t receivedBytes = 0;  // header and body
    ResponseEnd end = ResponseEnd::Complete;
};

// The Content-Length of a header value read as a number (leading blanks, sign, "$" hex, "%"
// binary or decimal digits); 0, the same as none, when it does not fit the 32-bit field.
std::int32_t ContentLengthOf(TextView value);

// Polls until the first response byte is there; false when the peer closed or stalled first.
bool AwaitResponse(Connection& connection, const FetchClock& clock, HttpResponse& response);
// Reads the header lines up to the one that is (nearly) empty; false when the reading had to
// stop early (the peer stalled, the time was up or the header limit was reached), so no body
// follows.
bool ReadHeaderBlock(Connection& connection, const FetchClock& clock, const HttpWaitLimits& limits,
                     HttpResponse& response);
// Reads the body: contentLength bytes when it is positive, else until the peer has closed and
// idleTimeoutMs more have passed (0: not a moment more).
void ReadBody(Connection& connection, std::int32_t idleTimeoutMs, std::int32_t chunkSize,
              const ProgressCallback& progress, const FetchClock& clock, const HttpWaitLimits& limits,
              HttpResponse& response);

// How the response ended as a fetch's failure; none when it came complete.
std::optional<FetchFailure> ResponseEndFailure(const HttpResponse& response, const HttpWaitLimits& limits);
