#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "fetch/http_internal.h"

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

// What a receive that gave no byte says about the connection.
LineEnd EndOfReceive(std::ptrdiff_t count, const FetchClock& clock)
{
    if (count == CONNECTION_TIMED_OUT) return clock.TimeUp() ? LineEnd::TimeUp : LineEnd::Stalled;
    if (count == CONNECTION_RESET) return LineEnd::Reset;
    if (count < 0) return LineEnd::Failed;
    return LineEnd::PeerClosed;
}

// Records how the response ended unless an earlier way already was.
void NoteEnd(HttpResponse& response, ResponseEnd end)
{
    if (response.end == ResponseEnd::Complete) response.end = end;
}

ResponseEnd ResponseEndOf(LineEnd end)
{
    switch (end) {
        case LineEnd::Reset:
            return ResponseEnd::Reset;
        case LineEnd::Failed:
            return ResponseEnd::Failed;
        case LineEnd::Stalled:
            return ResponseEnd::Stalled;
        case LineEnd::TimeUp:
            return ResponseEnd::TimeUp;
        case LineEnd::LimitReached:
            return ResponseEnd::HeaderLimitReached;
        case LineEnd::PeerClosed:
            return ResponseEnd::ClosedInHeader;
        case LineEnd::LineFeed:
            break;
    }
    return ResponseEnd::Complete;
}

}  // namespace

FetchClock::FetchClock(const HttpWaitLimits& limits)
    : stallTimeoutMs_(limits.stallTimeoutMs), deadline_(Clock::now() + std::chrono::milliseconds(limits.totalTimeoutMs))
{
}

std::int32_t FetchClock::WaitMs(std::int32_t boundMs) const
{
    const std::int64_t left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, std::max(boundMs, 0)));
}

bool FetchClock::TimeUp() const
{
    return Clock::now() >= deadline_;
}

Text ReceiveLine(Connection& connection, const FetchClock& clock, std::size_t& byteBudget, LineEnd* howEnded)
{
    Text line;
    LineEnd end = LineEnd::LimitReached;
    while (byteBudget > 0) {
        unsigned char byte = 0;
        const std::ptrdiff_t count = connection.ReceiveWithin(reinterpret_cast<char*>(&byte), 1, clock.ByteWaitMs());
        if (count <= 0) {
            end = EndOfReceive(count, clock);
            break;
        }
        --byteBudget;
        // A header byte stands for the character of its sign-extended value: 0x80..0xFF become
        // U+FF80..U+FFFF, which the header parsing never mistakes for ASCII.
        if (byte != 0 && byte != '\r' && byte != '\n')
            line.push_back(static_cast<char16_t>(byte >= 0x80 ? 0xFF00 | byte : byte));
        if (byte == '\n') {
            end = LineEnd::LineFeed;
            break;
        }
    }
    if (howEnded != nullptr) *howEnded = end;
    return line;
}

std::int32_t ContentLengthOf(TextView value)
{
    std::size_t at = value.find_first_not_of(u" \t");
    if (at == TextView::npos) return 0;
    const bool negative = value[at] == u'-';
    if (value[at] == u'-' || value[at] == u'+') ++at;
    int base = 10;
    if (at < value.size() && (value[at] == u'$' || value[at] == u'%')) base = value[at++] == u'$' ? 16 : 2;
    std::int64_t number = 0;
    for (int digit; at < value.size() && (digit = DigitValue(value[at], base)) >= 0; ++at) {
        number = number * base + digit;
        if (number > INT32_MAX) return 0;  // beyond the field: as if there were no length
    }
    return static_cast<std::int32_t>(negative ? -number : number);
}

namespace {

// A header line's characters stand for its bytes; a Location is UTF-8 text as it was sent.
Text HeaderValueText(TextView value)
{
    std::string bytes;
    bytes.reserve(value.size());
    for (const char16_t unit : value) bytes += static_cast<char>(unit & 0xFF);
    return Utf8ToText(bytes);
}

void TakeHeaderLine(TextView line, HttpResponse& response)
{
    if (response.headerText.empty() && line.starts_with(u"HTTP/"))
        response.status = static_cast<std::int32_t>(TextToInteger(TextPart(line, u" ", 2)));
    response.headerText += line;
    response.headerText += u"\r\n";
    const Text name = LowerText(TextPart(line, u":", 1));
    if (name == u"location" && !response.location) {
        response.location = HeaderValueText(TrimSpaces(line.substr(line.find(u':') + 1)));
    } else if (name == u"content-length") {
        response.contentLength = ContentLengthOf(TrimSpaces(TextPart(line, u":", 2)));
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
    response.receivedBytes += static_cast<std::size_t>(count);
}

std::int32_t Received(const HttpResponse& response)
{
    return static_cast<std::int32_t>(response.bodyBytes.size());
}

bool AtBodyLimit(const HttpResponse& response, const HttpWaitLimits& limits)
{
    return response.bodyBytes.size() >= limits.bodyLimitBytes;
}

void ReadKnownLength(Connection& connection, std::vector<char>& buffer, const ProgressCallback& progress,
                     const FetchClock& clock, const HttpWaitLimits& limits, HttpResponse& response)
{
    while (Received(response) < response.contentLength) {
        if (AtBodyLimit(response, limits)) return NoteEnd(response, ResponseEnd::BodyLimitReached);
        if (clock.TimeUp()) return NoteEnd(response, ResponseEnd::TimeUp);
        const std::ptrdiff_t count =
            connection.ReceiveWithin(buffer.data(), NextReceiveSize(buffer, response, limits), clock.ByteWaitMs());
        if (count <= 0) {  // what came is the body
            const LineEnd end = EndOfReceive(count, clock);
            return NoteEnd(response, end == LineEnd::PeerClosed ? ResponseEnd::CutShort : ResponseEndOf(end));
        }
        TakeBodyBytes(buffer, count, response);
        if (progress) progress(Received(response), response.contentLength);
    }
}

// Reads until the peer has closed and then idleTimeoutMs more, as pages without a length have
// always been read; a pass that got nothing pauses so the tail does not spin.
void ReadUntilClosed(Connection& connection, std::vector<char>& buffer, std::int32_t idleTimeoutMs,
                     const ProgressCallback& progress, const FetchClock& clock, const HttpWaitLimits& limits,
                     HttpResponse& response)
{
    Clock::time_point lastOpen = Clock::now();
    bool closed = false;
    for (;;) {
        if (AtBodyLimit(response, limits)) return NoteEnd(response, ResponseEnd::BodyLimitReached);
        // Once the peer has closed, the page is whole, however the idle tail ends.
        if (clock.TimeUp()) return NoteEnd(response, closed ? ResponseEnd::Complete : ResponseEnd::TimeUp);
        const std::ptrdiff_t count =
            connection.ReceiveWithin(buffer.data(), NextReceiveSize(buffer, response, limits), clock.ByteWaitMs());
        if (count > 0) {
            TakeBodyBytes(buffer, count, response);
            response.contentLength = Received(response);
            if (progress) progress(Received(response), response.contentLength);
        } else if (count < 0) {
            return NoteEnd(response, ResponseEndOf(EndOfReceive(count, clock)));
        }
        const Clock::time_point now = Clock::now();
        if (count != 0 && connection.Poll() != PollState::Closed) {
            lastOpen = now;
        } else {
            closed = true;
        }
        if (closed && ElapsedMs(lastOpen, now) >= idleTimeoutMs) return;
        if (count <= 0) PauseForData();
    }
}

}  // namespace

bool AwaitResponse(Connection& connection, const FetchClock& clock, HttpResponse& response)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        const PollState state = connection.Poll();
        if (state == PollState::DataAvailable) return true;
        if (state == PollState::Closed) {
            // Closed or reset: the receive tells which.
            char byte;
            const std::ptrdiff_t count = connection.ReceiveWithin(&byte, 1, 0);
            NoteEnd(response, count == CONNECTION_RESET ? ResponseEnd::Reset : ResponseEnd::ClosedUnanswered);
            return false;
        }
        if (clock.TimeUp()) {
            NoteEnd(response, ResponseEnd::TimeUp);
            return false;
        }
        if (ElapsedMs(start, Clock::now()) >= clock.StallTimeoutMs()) {
            NoteEnd(response, ResponseEnd::NoAnswer);
            return false;
        }
        PauseForData();
    }
}

bool ReadHeaderBlock(Connection& connection, const FetchClock& clock, const HttpWaitLimits& limits,
                     HttpResponse& response)
{
    std::size_t byteBudget = limits.headerLimitBytes;
    for (;;) {
        LineEnd end = LineEnd::LineFeed;
        const std::size_t budgetBefore = byteBudget;
        const Text line = ReceiveLine(connection, clock, byteBudget, &end);
        response.receivedBytes += budgetBefore - byteBudget;
        TakeHeaderLine(line, response);
        NoteEnd(response, ResponseEndOf(end));
        // A header cut short by the close or a reset goes on as if it had ended there.
        if (end == LineEnd::Stalled || end == LineEnd::TimeUp || end == LineEnd::LimitReached) return false;
        if (TrimSpaces(line).size() <= 1) return true;
    }
}

void ReadBody(Connection& connection, std::int32_t idleTimeoutMs, std::int32_t chunkSize,
              const ProgressCallback& progress, const FetchClock& clock, const HttpWaitLimits& limits,
              HttpResponse& response)
{
    // A buffer of no bytes could never make progress.
    std::vector<char> buffer(static_cast<std::size_t>(std::max(chunkSize, 1)));
    if (progress) progress(0, response.contentLength);
    if (response.contentLength > 0) {
        ReadKnownLength(connection, buffer, progress, clock, limits, response);
    } else {
        ReadUntilClosed(connection, buffer, idleTimeoutMs, progress, clock, limits, response);
    }
}

std::optional<FetchFailure> ResponseEndFailure(const HttpResponse& response, const HttpWaitLimits& limits)
{
    const auto received = static_cast<std::int64_t>(response.receivedBytes);
    const auto failure = [](FetchFailureKind kind, std::int64_t bytes = 0, std::int32_t milliseconds = 0) {
        return FetchFailure{kind, false, bytes, 0, milliseconds};
    };
    switch (response.end) {
        case ResponseEnd::Complete:
            return std::nullopt;
        case ResponseEnd::ClosedUnanswered:
            return failure(FetchFailureKind::ClosedUnanswered);
        case ResponseEnd::NoAnswer:
            return failure(FetchFailureKind::NoAnswer, 0, limits.stallTimeoutMs);
        case ResponseEnd::ClosedInHeader:
            return failure(FetchFailureKind::ClosedInHeader);
        case ResponseEnd::CutShort:
            return FetchFailure{FetchFailureKind::CutShort, false, static_cast<std::int64_t>(response.bodyBytes.size()),
                                response.contentLength};
        case ResponseEnd::Stalled:
            return failure(FetchFailureKind::Stalled, received, limits.stallTimeoutMs);
        case ResponseEnd::Reset:
            return failure(FetchFailureKind::Reset, received);
        case ResponseEnd::Failed:
            return failure(FetchFailureKind::BrokenOff, received);
        case ResponseEnd::TimeUp:
            return failure(FetchFailureKind::TimeUp, 0, limits.totalTimeoutMs);
        case ResponseEnd::HeaderLimitReached:
            return failure(FetchFailureKind::HeaderLimit, static_cast<std::int64_t>(limits.headerLimitBytes));
        case ResponseEnd::BodyLimitReached:
            return failure(FetchFailureKind::BodyLimit, static_cast<std::int64_t>(limits.bodyLimitBytes));
    }
    return std::nullopt;
}
