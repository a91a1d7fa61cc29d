#include "fetch/http_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char16_t HEX_DIGITS[] = u"0123456789ABCDEF";

void AppendEscapedByte(Text& out, unsigned byte)
{
    out += u'%';
    out += HEX_DIGITS[(byte >> 4) & 0xF];
    out += HEX_DIGITS[byte & 0xF];
}

bool IsPlain(char16_t unit)
{
    return unit == u'*' || unit == u'_' || unit == u'-' || unit == u'.' || (unit >= u'0' && unit <= u'9') ||
           (unit >= 0x40 && unit <= 0x5A) || (unit >= u'a' && unit <= u'z');
}

// Each unit is escaped on its own, a surrogate half too (as three bytes).
void AppendUtf8Escaped(Text& out, char16_t unit)
{
    if (unit < 0x800) {
        AppendEscapedByte(out, 0xC0 | (unit >> 6));
    } else {
        AppendEscapedByte(out, 0xE0 | (unit >> 12));
        AppendEscapedByte(out, 0x80 | ((unit >> 6) & 0x3F));
    }
    AppendEscapedByte(out, 0x80 | (unit & 0x3F));
}

std::int64_t ModeAction(TextView mode, std::size_t index)
{
    return index < mode.size() ? TextToInteger(mode.substr(index, 1)) : 0;
}

}  // namespace

Text EncodeFormData(TextView text, TextView mode)
{
    const std::int64_t actions[] = {ModeAction(mode, 0), ModeAction(mode, 1), ModeAction(mode, 2)};
    Text encoded;
    for (const char16_t unit : text) {
        if (unit >= 0x80) {
            AppendUtf8Escaped(encoded, unit);
            continue;
        }
        const std::int64_t action = unit == u' ' ? actions[0] : IsPlain(unit) ? actions[1] : actions[2];
        if (action == 1) {
            encoded += u'+';
        } else if (action == 2) {
            encoded += unit;
        } else if (action == 3) {
            AppendEscapedByte(encoded, unit);
        }
    }
    return encoded;
}

namespace {

TextView WithoutScheme(TextView url)
{
    const Text lower = LowerText(url.substr(0, 8));
    if (lower.starts_with(u"http://")) return url.substr(7);
    if (lower.starts_with(u"https://")) return url.substr(8);
    return url;
}

TextView HostPartOf(TextView rest)
{
    return rest.substr(0, rest.find(u'/'));
}

// Spaces and control characters end a request line's fields or its lines; DEL is a control too.
bool IsControlOrSpace(char16_t unit)
{
    return unit < 0x21 || unit == 0x7F;
}

// The link as it may stand in the request: every space, control character and DEL escaped.
Text EscapedControls(TextView link)
{
    Text escaped;
    escaped.reserve(link.size());
    for (const char16_t unit : link) {
        if (IsControlOrSpace(unit))
            AppendEscapedByte(escaped, unit);
        else
            escaped += unit;
    }
    return escaped;
}

}  // namespace

LinkParts SplitLink(TextView url)
{
    const TextView rest = WithoutScheme(url);
    const TextView hostPart = HostPartOf(rest);
    LinkParts parts;
    if (hostPart.size() < rest.size()) parts.path = rest.substr(hostPart.size() + 1);
    parts.port = static_cast<std::int32_t>(TextToInteger(TextPart(hostPart, u":", 2)));
    if (parts.port < 1) parts.port = DEFAULT_HTTP_PORT;
    parts.host = TextPart(hostPart, u":", 1);
    return parts;
}

bool HostPartHoldsControls(TextView url)
{
    const TextView hostPart = HostPartOf(WithoutScheme(url));
    return std::any_of(hostPart.begin(), hostPart.end(), IsControlOrSpace);
}

namespace {

Text RequestHead(TextView verb, const LinkParts& link, TextView referer, TextView userAgent)
{
    Text head(verb);
    head += u" /";
    head += EscapedControls(link.path);
    head += u" HTTP/1.0\r\nHost: ";
    head += link.host;
    head += u"\r\nUser-Agent: ";
    head += userAgent;
    head += u"\r\n";
    if (!referer.empty()) {
        head += u"Referer: ";
        head += EscapedControls(referer);
        head += u"\r\n";
    }
    head += u"Connection: close\r\n";
    return head;
}

}  // namespace

std::string BuildRequest(std::int32_t method, const LinkParts& link, TextView postData, TextView referer,
                         TextView userAgent)
{
    Text request;
    if (method == METHOD_GET) {
        request = RequestHead(u"GET", link, referer, userAgent) + u"\r\n";
    } else if (method == METHOD_POST) {
        const Text body = EncodeFormData(postData, FORM_ENCODING_MODE);
        request = RequestHead(u"POST", link, referer, userAgent);
        request += u"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
        request += DecimalText(static_cast<std::int64_t>(body.size()));
        request += u"\r\n\r\n";
        request += body;
    }
    return TextToUtf8(request);
}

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
    if (count == TCP_TIMED_OUT) return clock.TimeUp() ? LineEnd::TimeUp : LineEnd::Stalled;
    if (count == TCP_RESET) return LineEnd::Reset;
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

Text ReceiveLine(TcpConnection& connection, const FetchClock& clock, std::size_t& byteBudget, LineEnd* howEnded)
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

void TakeHeaderLine(TextView line, HttpResponse& response)
{
    response.headerText += line;
    response.headerText += u"\r\n";
    const Text name = LowerText(TextPart(line, u":", 1));
    if (name == u"content-length") {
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

void ReadKnownLength(TcpConnection& connection, std::vector<char>& buffer, const ProgressCallback& progress,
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
void ReadUntilClosed(TcpConnection& connection, std::vector<char>& buffer, std::int32_t idleTimeoutMs,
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
        if (ElapsedMs(lastOpen, now) >= idleTimeoutMs) return;
        if (count <= 0) PauseForData();
    }
}

}  // namespace

bool AwaitResponse(TcpConnection& connection, const FetchClock& clock, HttpResponse& response)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        const PollState state = connection.Poll();
        if (state == PollState::DataAvailable) return true;
        if (state == PollState::Closed) {
            // Closed or reset: the receive tells which.
            char byte;
            const std::ptrdiff_t count = connection.ReceiveWithin(&byte, 1, 0);
            NoteEnd(response, count == TCP_RESET ? ResponseEnd::Reset : ResponseEnd::ClosedUnanswered);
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

bool ReadHeaderBlock(TcpConnection& connection, const FetchClock& clock, const HttpWaitLimits& limits,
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

void ReadBody(TcpConnection& connection, std::int32_t idleTimeoutMs, std::int32_t chunkSize,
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

std::optional<Text> ResponseEndText(const HttpResponse& response, const HttpWaitLimits& limits)
{
    const Text received = GroupedDecimal(static_cast<std::int64_t>(response.receivedBytes)) + u" bytes";
    switch (response.end) {
        case ResponseEnd::Complete:
            return std::nullopt;
        case ResponseEnd::ClosedUnanswered:
            return u"closed without an answer";
        case ResponseEnd::NoAnswer:
            return u"no answer within " + SecondsText(limits.stallTimeoutMs);
        case ResponseEnd::ClosedInHeader:
            return u"closed before the end of the header";
        case ResponseEnd::CutShort:
            return u"cut short: " + GroupedDecimal(static_cast<std::int64_t>(response.bodyBytes.size())) + u" of " +
                   GroupedDecimal(response.contentLength) + u" bytes";
        case ResponseEnd::Stalled:
            return u"no byte within " + SecondsText(limits.stallTimeoutMs) + u" after " + received;
        case ResponseEnd::Reset:
            return u"connection reset after " + received;
        case ResponseEnd::Failed:
            return u"connection failed after " + received;
        case ResponseEnd::TimeUp:
            return u"gave up after " + SecondsText(limits.totalTimeoutMs);
        case ResponseEnd::HeaderLimitReached:
            return u"stopped at the " + SizeText(limits.headerLimitBytes) + u" header cap";
        case ResponseEnd::BodyLimitReached:
            return u"stopped at the " + SizeText(limits.bodyLimitBytes) + u" cap";
    }
    return std::nullopt;
}

namespace {

Text OpenFailureText(TcpOpenFailure failure, const FetchClock& clock, const HttpWaitLimits& limits)
{
    switch (failure) {
        case TcpOpenFailure::PortOutOfRange:
            return u"the link's port is out of range";
        case TcpOpenFailure::CannotResolve:
            return u"cannot resolve host";
        case TcpOpenFailure::Refused:
            return u"connection refused";
        case TcpOpenFailure::TimedOut:
            if (clock.TimeUp()) return u"gave up after " + SecondsText(limits.totalTimeoutMs);
            return u"no connection within " + SecondsText(limits.connectTimeoutMs);
        case TcpOpenFailure::None:
        case TcpOpenFailure::Other:
            break;
    }
    return u"cannot connect";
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

}  // namespace

FetchedPage FetchHttpPage(TextView url, std::int32_t method, TextView postData, TextView referer,
                          std::int32_t idleTimeoutMs, std::int32_t chunkSize, TextView userAgent,
                          const ProgressCallback& progress, const HttpWaitLimits& limits)
{
    if (HostPartHoldsControls(url)) return {{}, u"the link's host holds a space or control character"};
    const FetchClock clock(limits);
    const LinkParts link = SplitLink(url);
    TcpOpenFailure failure = TcpOpenFailure::None;
    TcpConnection connection = OpenTcpConnection(link.host, link.port, clock.WaitMs(limits.connectTimeoutMs), &failure);
    if (!connection.IsOpen()) return {{}, OpenFailureText(failure, clock, limits)};
    // A failed send shows as a response that never comes, which the wait below bounds.
    connection.Send(BuildRequest(method, link, postData, referer, userAgent));

    HttpResponse response;
    if (!AwaitResponse(connection, clock, response)) return {{}, ResponseEndText(response, limits)};
    if (ReadHeaderBlock(connection, clock, limits, response)) {
        ReadBody(connection, idleTimeoutMs, chunkSize, progress, clock, limits, response);
    }
    connection.Close();
    std::optional<Text> fetchError = ResponseEndText(response, limits);
    return {PageTextOf(response), std::move(fetchError)};
}

Text FetchPageByHttp(TextView url, std::int32_t method, TextView postData, TextView referer, std::int32_t idleTimeoutMs,
                     std::int32_t chunkSize, TextView userAgent, const ProgressCallback& progress,
                     const HttpWaitLimits& limits)
{
    return FetchHttpPage(url, method, postData, referer, idleTimeoutMs, chunkSize, userAgent, progress, limits).text;
}
