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

}  // namespace

LinkParts SplitLink(TextView url)
{
    const TextView rest = WithoutScheme(url);
    const std::size_t slash = rest.find(u'/');
    const TextView hostPart = rest.substr(0, slash);
    LinkParts parts;
    if (slash != TextView::npos) parts.path = rest.substr(slash + 1);
    parts.port = static_cast<std::int32_t>(TextToInteger(TextPart(hostPart, u":", 2)));
    if (parts.port < 1) parts.port = DEFAULT_HTTP_PORT;
    parts.host = TextPart(hostPart, u":", 1);
    return parts;
}

namespace {

Text RequestHead(TextView verb, const LinkParts& link, TextView referer, TextView userAgent)
{
    Text head(verb);
    head += u" /";
    head += link.path;
    head += u" HTTP/1.0\r\nHost: ";
    head += link.host;
    head += u"\r\nUser-Agent: ";
    head += userAgent;
    head += u"\r\n";
    if (!referer.empty()) {
        head += u"Referer: ";
        head += referer;
        head += u"\r\n";
    }
    head += u"Connection: close\r\n";
    return head;
}

Text DecimalText(std::size_t value)
{
    const std::string digits = std::to_string(value);
    return Text(digits.begin(), digits.end());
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
        request += DecimalText(body.size());
        request += u"\r\n\r\n";
        request += body;
    }
    return TextToUtf8(request);
}

Text ReceiveLine(TcpConnection& connection, std::int32_t stallTimeoutMs, std::size_t& byteBudget, LineEnd* howEnded)
{
    Text line;
    LineEnd end = LineEnd::LimitReached;
    while (byteBudget > 0) {
        unsigned char byte = 0;
        const std::ptrdiff_t count = connection.ReceiveWithin(reinterpret_cast<char*>(&byte), 1, stallTimeoutMs);
        if (count == TCP_TIMED_OUT) {
            end = LineEnd::Stalled;
            break;
        }
        if (count <= 0) {  // a failed connection delivers no more than a closed one
            end = LineEnd::PeerClosed;
            break;
        }
        --byteBudget;
        // A header byte stands for the character of its sign-extended value: 0x80..0xFF become
        // U+FF80..U+FFFF, which the header parsing never mistakes for ASCII.
        if (byte != 0) line.push_back(static_cast<char16_t>(byte >= 0x80 ? 0xFF00 | byte : byte));
        if (byte == '\n') {
            end = LineEnd::LineFeed;
            break;
        }
    }
    if (howEnded != nullptr) *howEnded = end;
    return ReplaceAll(ReplaceAll(line, u"\r", u""), u"\n", u"");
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
