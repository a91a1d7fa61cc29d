/*
 * Tests a TCP connection's life against a scripted loopback server: opening by name or address,
 * sending, receiving with and without a time limit, polling, moving and closing. Most tests
 * connect through ConnectAndAsk, which sends a request, and then check what the server's script
 * makes the client see. ReceiveAll and PollUntilSomething do the waiting, the one until the peer
 * closes, the other until the state changes. Two scripts contain pauses, and the expected results
 * depend on the calls falling inside or after them.
 */
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/tcp.h"
#include "tests/support/loopback_server.h"

namespace {

constexpr std::int32_t CONNECT_MS = 2000;
const std::string REQUEST = "ping\r\n\r\n";

// Uses EXPECT because ASSERT needs a function returning void; after a failed connect the caller
// still gets the connection back and goes on.
TcpConnection ConnectAndAsk(const LoopbackServer& server)
{
    TcpConnection connection = OpenTcpConnection(u"127.0.0.1", server.Port(), CONNECT_MS);
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_EQ(connection.Send(REQUEST), static_cast<std::ptrdiff_t>(REQUEST.size()));
    return connection;
}

// Reads in pieces of up to 64 bytes until Receive returns 0 or less. Only 0 is the peer's orderly
// end, so an error code fails the check, though the bytes so far are still returned.
std::string ReceiveAll(TcpConnection& connection)
{
    std::string bytes;
    char buffer[64];
    std::ptrdiff_t count;
    while ((count = connection.Receive(buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
    EXPECT_EQ(count, 0);
    return bytes;
}

// Polls until the state is no longer "nothing pending" (or 5 s pass).
PollState PollUntilSomething(TcpConnection& connection)
{
    for (int tries = 0; tries < 1000; ++tries) {
        const PollState state = connection.Poll();
        if (state != PollState::NothingPending) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return PollState::NothingPending;
}

TEST(TcpConnection, SendsEveryByteAndReceivesUntilThePeerCloses)
{
    LoopbackServer server({SendBytes("hello"), SendBytes(" world")});
    TcpConnection connection = ConnectAndAsk(server);
    EXPECT_EQ(server.Request(), REQUEST);
    EXPECT_EQ(ReceiveAll(connection), "hello world");
    char byte;
    EXPECT_EQ(connection.Receive(&byte, 1), 0);  // stays "closed"
}

TEST(TcpConnection, ReachesIpv4AndIpv6ByNameAndLiteral)
{
    // This server is used for two of the hosts, so its script has to run for each connection, not
    // once.
    LoopbackServer v4({SendBytes("four")});
    LoopbackServer v6({SendBytes("six")}, {.ipv6 = true});
    for (const auto& [host, server, answer] : {std::tuple{u"localhost", &v4, "four"},
                                               std::tuple{u"127.0.0.1", &v4, "four"}, std::tuple{u"::1", &v6, "six"}}) {
        TcpConnection connection = OpenTcpConnection(host, server->Port(), CONNECT_MS);
        ASSERT_TRUE(connection.IsOpen()) << TextToUtf8(host);
        connection.Send(REQUEST);
        EXPECT_EQ(ReceiveAll(connection), answer) << TextToUtf8(host);
    }
}

TEST(TcpConnection, ConnectGivesUpAfterItsTimeOut)
{
    // A listener that never accepts and has a full queue drops further connection attempts.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::int32_t port = ntohs(address.sin_port);
    std::vector<TcpConnection> queued;
    for (int i = 0; i < 4; ++i) queued.push_back(OpenTcpConnection(u"127.0.0.1", port, 200));

    // steady_clock does not jump with the wall clock. Only a lower bound is checked, so a slow
    // machine cannot fail the test.
    const auto start = std::chrono::steady_clock::now();
    const TcpConnection late = OpenTcpConnection(u"127.0.0.1", port, 300);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(late.IsOpen());
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    close(listener);
}

TEST(TcpConnection, BoundedReceiveTellsSilenceFromTheEnd)
{
    LoopbackServer server({SendBytes("a"), PauseFor(300)});
    TcpConnection connection = ConnectAndAsk(server);
    char buffer[16];
    EXPECT_EQ(connection.ReceiveWithin(buffer, sizeof buffer, 5000), 1);
    EXPECT_EQ(buffer[0], 'a');
    // The 50 ms wait ends inside the server's 300 ms pause, so it times out; the next read has 5
    // s, enough to see the close that follows the pause.
    EXPECT_EQ(connection.ReceiveWithin(buffer, sizeof buffer, 50), CONNECTION_TIMED_OUT);
    EXPECT_EQ(connection.ReceiveWithin(buffer, sizeof buffer, 5000), 0);
}

TEST(TcpConnection, PollSeesNothingThenDataThenTheEnd)
{
    // The first pause keeps the first Poll ahead of the data; the second holds the connection open
    // while x is polled and read.
    LoopbackServer server({PauseFor(300), SendBytes("x"), PauseFor(100)});
    TcpConnection connection = ConnectAndAsk(server);
    EXPECT_EQ(connection.Poll(), PollState::NothingPending);
    EXPECT_EQ(PollUntilSomething(connection), PollState::DataAvailable);
    EXPECT_EQ(connection.Poll(), PollState::DataAvailable);  // polling takes nothing
    char byte;
    EXPECT_EQ(connection.Receive(&byte, 1), 1);
    EXPECT_EQ(PollUntilSomething(connection), PollState::Closed);
}

TEST(TcpConnection, SendingToAClosedPeerFailsWithoutASignal)
{
    LoopbackServer server({});
    TcpConnection connection = ConnectAndAsk(server);
    server.Request();
    const std::string block(1 << 20, 'x');
    std::ptrdiff_t result = 0;
    // The first sends can succeed because the kernel buffers them before the peer's reset is
    // known. The waits give the reset time to arrive, and the loop stops at the first negative
    // result or after 64 blocks of 1 MiB.
    for (int i = 0; i < 64 && result >= 0; ++i) {
        result = connection.Send(block);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Writing to a gone peer raises SIGPIPE by default, which would end the test program before
    // this line.
    EXPECT_EQ(result, CONNECTION_ERROR);
}

TEST(TcpConnection, MovesItsOwnershipAndClosesOnce)
{
    LoopbackServer server({SendBytes("m")});
    // Lives outside the inner block so that it can be examined after both destructors have run.
    int reusedNumber = -1;
    {
        TcpConnection first = ConnectAndAsk(server);
        TcpConnection second = std::move(first);
        EXPECT_FALSE(first.IsOpen());
        EXPECT_EQ(first.Poll(), PollState::Closed);
        EXPECT_EQ(ReceiveAll(second), "m");
        second.Close();
        EXPECT_FALSE(second.IsOpen());
        // The freed descriptor number goes to the next file opened; neither record may close it
        // again when it goes.
        reusedNumber = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reusedNumber, 0);
    }
    // F_GETFD fails with -1 on a closed descriptor.
    EXPECT_NE(fcntl(reusedNumber, F_GETFD), -1) << "a moved-from or closed connection closed a descriptor again";
    close(reusedNumber);
}

}  // namespace
