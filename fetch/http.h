// One page fetched by HTTP/1.0 requests: plain or over TLS, straight or through a proxy, following
// the redirects the site answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "fetch/fetched_page.h"
#include "platform/net/open.h"
#include "platform/text/text.h"

inline constexpr std::int32_t METHOD_GET = 0;
inline constexpr std::int32_t METHOD_POST = 1;
inline constexpr std::int32_t DEFAULT_HTTP_PORT = 80;
inline constexpr std::int32_t DEFAULT_HTTPS_PORT = 443;
inline constexpr int MAX_REDIRECTS = 5;
inline constexpr std::int32_t DATA_POLL_INTERVAL_MS = 5;
inline constexpr std::int32_t HTTP_IDLE_TIMEOUT_MS = 1000;
inline constexpr std::int32_t HTTP_CHUNK_SIZE = 1024;
inline constexpr TextView HTTP_USER_AGENT = u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
inline constexpr TextView FORM_ENCODING_MODE = u"122";
inline constexpr std::size_t HTTP_BODY_LIMIT = 64 * 1024 * 1024;
inline constexpr std::size_t HTTP_HEADER_LIMIT = 1024 * 1024;

// Notified as body bytes arrive: bytes received so far, bytes expected. Empty means none.
using ProgressCallback = std::function<void(std::int32_t received, std::int32_t expected)>;

// Bounds on what a peer can make a fetch wait for or hold. A wait that runs out, or a limit that
// is reached, ends the reading: the page is made of what came until then.
struct HttpWaitLimits {
    std::int32_t connectTimeoutMs = 20000;
    std::int32_t stallTimeoutMs = 15000;  // without a byte: first response byte, header, body
    std::size_t headerLimitBytes = HTTP_HEADER_LIMIT;
    std::size_t bodyLimitBytes = HTTP_BODY_LIMIT;
    // The whole fetch, from the start of the connect to the last byte: a peer that sends a byte
    // just before each stall wait runs out cannot hold it longer.
    std::int32_t totalTimeoutMs = 30000;
};
inline constexpr HttpWaitLimits DEFAULT_HTTP_WAIT_LIMITS{};

// The response as page text: the header lines, then the decoded body, every line end LF; empty
// when the connection cannot be opened or the peer ends it before answering. An https link is
// fetched over TLS with the site's certificate verified; a 301, 302, 303, 307 or 308 answer with a
// Location is followed (at most MAX_REDIRECTS times, only to http and https, never from https to
// http), and the page is that of the last answer. The proxy, if any, is chosen for each link by
// `network` and the environment. Beside the page, how the fetch ended: no fetchError when the
// peer closed after the body or the whole Content-Length came, else why the page is empty or
// incomplete; and the way it came (links followed, TLS, proxy).
FetchedPage FetchHttpPage(TextView url, std::int32_t method, TextView postData, TextView referer,
                          std::int32_t idleTimeoutMs, std::int32_t chunkSize, TextView userAgent,
                          const ProgressCallback& progress, const HttpWaitLimits& limits = DEFAULT_HTTP_WAIT_LIMITS,
                          const NetworkSettings& network = {});

// The page text of FetchHttpPage alone.
Text FetchPageByHttp(TextView url, std::int32_t method, TextView postData, TextView referer, std::int32_t idleTimeoutMs,
                     std::int32_t chunkSize, TextView userAgent, const ProgressCallback& progress,
                     const HttpWaitLimits& limits = DEFAULT_HTTP_WAIT_LIMITS, const NetworkSettings& network = {});

// The form text as a POST body: the mode's three digits choose what becomes of spaces, of the
// plain characters and of the rest of ASCII (1 "+", 2 unchanged, 3 "%XX", else dropped);
// everything from U+0080 up is sent as percent-escaped UTF-8 of each unit.
Text EncodeFormData(TextView text, TextView mode);
