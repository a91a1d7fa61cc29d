#include "fetch/http.h"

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
