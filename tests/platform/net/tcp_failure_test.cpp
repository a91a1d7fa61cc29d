// How a connection says why it could not be opened, and that the peer reset it.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/tcp.h"
#include "tests/support/loopback_server.h"

namespace {

// A loopback listener that never accepts and whose queue is full, so connecting to it hangs.
class FullListener {
public:
    FullListener() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then
        // reports. If a step fails, port_ stays 0, and the case that expects a time-out gets
        // PortOutOfRange instead.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 0) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        // A backlog of 0 still lets the kernel queue a connection, so several attempts are made to
        // use up the room. Attempts that find none wait out their 200 ms, which can make the
        // constructor take about 800 ms.
        for (int i = 0; i < 4; ++i) queued_.push_back(OpenTcpConnection(u"127.0.0.1", port_, 200));
    }
    // A copy would close the same listener twice.
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    ~FullListener() { close(listener_); }
    std::int32_t Port() const { return port_; }

private:
    int listener_;
    std::int32_t port_ = 0;
    std::vector<TcpConnection> queued_;
};

TEST(OpenTcpConnection, SaysWhyNoConnectionWasOpened)
{
    LoopbackServer server({SendBytes("ok")});
    const FullListener full;
    struct Case {
        TextView host;
        std::int32_t port;
        TcpOpenFailure failure;
    };
    for (const Case& c : std::vector<Case>{
             {u"127.0.0.1", server.Port(), TcpOpenFailure::None},
             {u"127.0.0.1", UnusedLoopbackPort(), TcpOpenFailure::Refused},
             {u"", 80, TcpOpenFailure::CannotResolve},
             {u"127.0.0.1", 0, TcpOpenFailure::PortOutOfRange},
             {u"127.0.0.1", 65536, TcpOpenFailure::PortOutOfRange},
             {u"127.0.0.1", full.Port(), TcpOpenFailure::TimedOut},
         }) {
        // No case expects Other, so a call that leaves the out parameter unwritten fails every
        // row, the successful one included.
        TcpOpenFailure failure = TcpOpenFailure::Other;
        const TcpConnection connection = OpenTcpConnection(c.host, c.port, 300, &failure);
        EXPECT_EQ(failure, c.failure) << c.port;
        EXPECT_EQ(connection.IsOpen(), c.failure == TcpOpenFailure::None) << c.port;
    }
}

TEST(TcpConnection, ReceiveTellsAResetFromAClose)
{
    // The pause lets the first read take both bytes before the reset arrives.
    LoopbackServer server({SendBytes("ab"), PauseFor(100), ResetConnection()});
    TcpConnection connection = OpenTcpConnection(u"127.0.0.1", server.Port(), 2000);
    connection.Send("ping\r\n\r\n");
    char buffer[16];
    EXPECT_EQ(connection.ReceiveWithin(buffer, sizeof buffer, 2000), 2);
    // An orderly close would return 0 here, so the two endings stay distinguishable.
    EXPECT_EQ(connection.ReceiveWithin(buffer, sizeof buffer, 2000), CONNECTION_RESET);
}

}  // namespace
