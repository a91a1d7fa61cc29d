// The HTTP response reader on any bytes, fed through a socket pair by a peer thread the way a
// site would send them: in chunks with pauses between them, ending with a close or a reset. The
// reading runs as a fetch runs it (wait for the answer, the header block, the body) under short
// wait limits, so the stall, time-up and limit paths are reached as well as the complete ones.
//
// The first byte chooses the limits and the ending:
//   bit 0  the peer resets the connection instead of closing it
//   bit 1  a 64-byte header limit      bit 2  a 256-byte body limit
//   bit 3  a 3 ms stall wait (else 2 s) bit 4  a 40 ms whole-fetch bound (else 4 s)
//   bits 5-6  the receive chunk size: 1, 7, 1024 or 0 bytes
// The rest is what the peer sends; each "\x1B|" in it is a pause of PAUSE_MS (at most MAX_PAUSES).
//
// Beyond "no crash": the reader never takes more bytes than were sent nor keeps more body than
// its limit; a response ends with a fetch error exactly when it did not end complete; a peer
// that sends everything without a pause under the long waits never looks stalled or timed out;
// and the page text has no CR left.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fetch/charset.h"
#include "fetch/http_internal.h"

namespace {

constexpr std::string_view PAUSE_MARKER = "\x1B|";
constexpr int PAUSE_MS = 5;
constexpr std::size_t MAX_PAUSES = 6;
constexpr std::int32_t IDLE_TIMEOUT_MS = 2;
constexpr std::int32_t CHUNK_SIZES[] = {1, 7, 1024, 0};

struct Script {
    bool reset = false;
    HttpWaitLimits limits;
    std::int32_t chunkSize = 0;
    std::vector<std::string_view> chunks;  // a pause between each two
    std::size_t totalBytes = 0;
};

Script ScriptOf(const std::uint8_t* data, std::size_t size)
{
    Script script;
    const std::uint8_t flags = data[0];
    script.reset = (flags & 1) != 0;
    script.limits.headerLimitBytes = (flags & 2) != 0 ? 64 : HTTP_HEADER_LIMIT;
    script.limits.bodyLimitBytes = (flags & 4) != 0 ? 256 : HTTP_BODY_LIMIT;
    script.limits.stallTimeoutMs = (flags & 8) != 0 ? 3 : 2000;
    script.limits.totalTimeoutMs = (flags & 16) != 0 ? 40 : 4000;
    script.chunkSize = CHUNK_SIZES[(flags >> 5) & 3];

    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (;;) {
        const std::size_t marker = script.chunks.size() < MAX_PAUSES ? rest.find(PAUSE_MARKER) : std::string_view::npos;
        script.chunks.push_back(rest.substr(0, marker));
        script.totalBytes += script.chunks.back().size();
        if (marker == std::string_view::npos) break;
        rest.remove_prefix(marker + PAUSE_MARKER.size());
    }
    return script;
}

// The site: sends the chunks with their pauses, then closes. A reset is a close with the
// reader's request still unread, which a socket pair reports to the reader as ECONNRESET.
void Serve(int socket, const Script& script)
{
    for (std::size_t i = 0; i < script.chunks.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MS));
        const std::string_view chunk = script.chunks[i];
        if (!chunk.empty() && send(socket, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    }
    if (!script.reset) {
        char request[16];
        while (recv(socket, request, sizeof request, MSG_DONTWAIT) > 0) {}
    }
    close(socket);
}

bool LooksTimed(ResponseEnd end)
{
    return end == ResponseEnd::Stalled || end == ResponseEnd::TimeUp || end == ResponseEnd::NoAnswer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const Script script = ScriptOf(data, size);

    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) std::abort();
    TcpConnection connection(sockets[0]);
    // The request the site never reads when it resets.
    if (script.reset && connection.Send("GET / HTTP/1.0\r\n\r\n") < 0) std::abort();
    std::thread site(Serve, sockets[1], std::cref(script));

    const FetchClock clock(script.limits);
    HttpResponse response;
    if (AwaitResponse(connection, clock, response) && ReadHeaderBlock(connection, clock, script.limits, response)) {
        ReadBody(connection, IDLE_TIMEOUT_MS, script.chunkSize, {}, clock, script.limits, response);
    }
    site.join();
    connection.Close();

    if (response.receivedBytes > script.totalBytes) std::abort();
    if (response.bodyBytes.size() > script.limits.bodyLimitBytes) std::abort();
    if (ResponseEndFailure(response, script.limits).has_value() != (response.end != ResponseEnd::Complete)) std::abort();
    const bool unhurried =
        script.chunks.size() == 1 && script.limits.stallTimeoutMs >= 1000 && script.limits.totalTimeoutMs >= 1000;
    if (unhurried && LooksTimed(response.end)) std::abort();
    if (unhurried && !script.reset && response.end == ResponseEnd::Reset) std::abort();

    if (response.bodyEncoding == TextEncoding::Undecided) response.bodyEncoding = EncodingFromBody(response.bodyBytes);
    const Text page = ComposePage(response.headerText, response.bodyBytes, response.bodyEncoding);
    if (page.find(u'\r') != Text::npos) std::abort();
    return 0;
}
