#include "fetch/http_response.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ElapsedMs(Clock::time_point since, Clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

void PauseForData()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(DATA_POLL_INTERVAL_MS));
}

void TakeHeaderLine(TextView line, HttpResponse& response)
{
    response.headerText += line;
    response.headerText += u"\r\n";
    const Text name = LowerText(TextPart(line, u":", 1));
    if (name == u"content-length") {
        response.contentLength = static_cast<std::int32_t>(TextToInteger(TrimSpaces(TextPart(line, u":", 2))));
    } else if (name == u"content-type" && response.bodyEncoding == TextEncoding::Undecided) {
        response.bodyEncoding = EncodingFromContentType(line);
    }
}

// How many bytes the next receive may ask for without passing the body limit.
std::size_t NextReceiveSize(const std::vector<char>& buffer, const HttpResponse& response, const HttpWaitLimits& limits)
{
    return std::min(buffer.size(), limits.bodyLimitBytes - response.bodyBytes.size());
}

void TakeBodyBytes(const std::vector<char>& buffer, std::ptrdiff_t count, HttpResponse& response)
{
    response.bodyBytes.append(buffer.data(), static_cast<std::size_t>(count));
}

std::int32_t Received(const HttpResponse& response)
{
    return static_cast<std::int32_t>(response.bodyBytes.size());
}

void ReadKnownLength(TcpConnection& connection, std::vector<char>& buffer, const ProgressCallback& progress,
                     const HttpWaitLimits& limits, HttpResponse& response)
{
    while (Received(response) < response.contentLength && response.bodyBytes.size() < limits.bodyLimitBytes) {
        const std::ptrdiff_t count =
            connection.ReceiveWithin(buffer.data(), NextReceiveSize(buffer, response, limits), limits.stallTimeoutMs);
        if (count <= 0) return;  // closed, failed or stalled: what came is the body
        TakeBodyBytes(buffer, count, response);
        if (progress) progress(Received(response), response.contentLength);
    }
}

// Reads until the peer has closed and then idleTimeoutMs more, as pages without a length have
// always been read; a pass that got nothing pauses so the tail does not spin.
void ReadUntilClosed(TcpConnection& connection, std::vector<char>& buffer, std::int32_t idleTimeoutMs,
                     const ProgressCallback& progress, const HttpWaitLimits& limits, HttpResponse& response)
{
    Clock::time_point lastOpen = Clock::now();
    while (response.bodyBytes.size() < limits.bodyLimitBytes) {
        const std::ptrdiff_t count =
            connection.ReceiveWithin(buffer.data(), NextReceiveSize(buffer, response, limits), limits.stallTimeoutMs);
        if (count == TCP_TIMED_OUT) return;
        if (count > 0) {
            TakeBodyBytes(buffer, count, response);
            response.contentLength = Received(response);
            if (progress) progress(Received(response), response.contentLength);
        }
        const Clock::time_point now = Clock::now();
        if (connection.Poll() != PollState::Closed) lastOpen = now;
        if (ElapsedMs(lastOpen, now) >= idleTimeoutMs) return;
        if (count <= 0) PauseForData();
    }
}

}  // namespace

bool AwaitResponse(TcpConnection& connection, std::int32_t stallTimeoutMs)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        const PollState state = connection.Poll();
        if (state == PollState::DataAvailable) return true;
        if (state == PollState::Closed || ElapsedMs(start, Clock::now()) >= stallTimeoutMs) return false;
        PauseForData();
    }
}

bool ReadHeaderBlock(TcpConnection& connection, const HttpWaitLimits& limits, HttpResponse& response)
{
    std::size_t byteBudget = limits.headerLimitBytes;
    for (;;) {
        LineEnd end = LineEnd::LineFeed;
        const Text line = ReceiveLine(connection, limits.stallTimeoutMs, byteBudget, &end);
        TakeHeaderLine(line, response);
        if (end == LineEnd::Stalled || end == LineEnd::LimitReached) return false;
        if (TrimSpaces(line).size() <= 1) return true;
    }
}

void ReadBody(TcpConnection& connection, std::int32_t idleTimeoutMs, std::int32_t chunkSize,
              const ProgressCallback& progress, const HttpWaitLimits& limits, HttpResponse& response)
{
    // A buffer of no bytes could never make progress.
    std::vector<char> buffer(static_cast<std::size_t>(std::max(chunkSize, 1)));
    if (progress) progress(0, response.contentLength);
    if (response.contentLength > 0) {
        ReadKnownLength(connection, buffer, progress, limits, response);
    } else {
        ReadUntilClosed(connection, buffer, idleTimeoutMs, progress, limits, response);
    }
}
