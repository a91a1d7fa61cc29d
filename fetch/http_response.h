// Reading a response off a connection, every wait bounded by HttpWaitLimits.
#pragma once

#include <cstdint>
#include <string>

#include "fetch/charset.h"
#include "fetch/http.h"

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
