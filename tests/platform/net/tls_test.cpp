// TLS connections against servers with certificates made at test time: what is accepted, what is
// refused and in which words, and that the connection's reads keep the contract of a TCP one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/open.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::int32_t OPEN_MS = 5000;

// Member order matters: trust is initialised from the file that dir writes and the PEM that
// authority makes, so both must be declared first. dir also has to live as long as the file may be
// read.
struct TrustedRoot {
    TestCertificateAuthority authority;
    TempDir dir;
    TlsTrust trust{dir.Write("root.pem", authority.RootPem()).string()};
};

OpenedConnection OpenTls(const LoopbackServer& server, TextView host, const TlsTrust& trust)
{
    return OpenConnection({Text(host), server.Port(), true}, std::nullopt, trust, OPEN_MS);
}

TEST(TlsConnection, VerifiesTheCertificateAndSaysWhyOneIsRefused)
{
    const TrustedRoot root;
    struct Case {
        const char* what;
        TestIdentity identity;
        TextView host;
        OpenFailure failure;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"issued for the name", root.authority.Issue({"localhost"}), u"localhost", OpenFailure::None, ""},
        {"issued for the address", root.authority.Issue({"127.0.0.1"}), u"127.0.0.1", OpenFailure::None, ""},
        {"self-signed", TestCertificateAuthority::SelfSigned({"localhost"}), u"localhost", OpenFailure::Certificate,
         "certificate not trusted (self-signed)"},
        {"another host", root.authority.Issue({"other.example"}), u"localhost", OpenFailure::Certificate,
         "certificate is for other.example, not this host"},
        {"another address", root.authority.Issue({"127.0.0.2", "a.example"}), u"127.0.0.1", OpenFailure::Certificate,
         "certificate is for 127.0.0.2 (and 1 other name), not this host"},
        {"expired", root.authority.Issue({"localhost"}, -30, -2), u"localhost", OpenFailure::Certificate,
         "certificate expired on "},
        {"not yet valid", root.authority.Issue({"localhost"}, 2, 30), u"localhost", OpenFailure::Certificate,
         "certificate not valid before "},
    };
    for (const Case& c : cases) {
        // Each case needs a server of its own, since the identity is fixed when the server is
        // made.
        LoopbackServer server({SendBytes("hello")}, {.tls = c.identity});
        OpenedConnection opened = OpenTls(server, c.host, root.trust);
        EXPECT_EQ(opened.failure, c.failure) << c.what;
        // Compared as a prefix because the date messages end in a day that depends on when the
        // test runs.
        EXPECT_TRUE(opened.problem.starts_with(c.problem)) << c.what << ": " << opened.problem;
        EXPECT_EQ(opened.connection != nullptr, c.failure == OpenFailure::None) << c.what;
        // Refused cases end here, as there is no connection whose TLS details could be read.
        if (!opened.connection) continue;
        ASSERT_TRUE(opened.tls) << c.what;
        EXPECT_TRUE(opened.tls->protocol == "TLSv1.3" || opened.tls->protocol == "TLSv1.2") << opened.tls->protocol;
        EXPECT_EQ(opened.tls->issuer, "CN=certledger test root");
        // Ten characters fit a date such as 2027-02-08; the value changes with the run, so only
        // its length is checked.
        EXPECT_EQ(opened.tls->expires.size(), 10u);
    }
}

TEST(TlsConnection, TrustsNothingButTheStoreWithoutTheCafile)
{
    const TrustedRoot root;
    LoopbackServer server({SendBytes("hello")}, {.tls = root.authority.Issue({"localhost"})});
    // The authority was made for this test, so no store on the machine can know it.
    const OpenedConnection opened = OpenTls(server, u"localhost", {});
    EXPECT_EQ(opened.failure, OpenFailure::Certificate);
    EXPECT_EQ(opened.problem, "certificate not trusted (unknown issuer)");

    // Nothing writes missing.pem, so the failure concerns the trust store and not the server's
    // certificate, though the server is the same.
    const OpenedConnection unreadable = OpenTls(server, u"localhost", {(root.dir.path / "missing.pem").string()});
    EXPECT_EQ(unreadable.failure, OpenFailure::TrustStore);
    EXPECT_NE(unreadable.problem.find("missing.pem cannot be read"), std::string::npos) << unreadable.problem;
}

TEST(TlsConnection, SaysWhenThePeerSpeaksNoTls)
{
    const TrustedRoot root;
    // A plain HTTP server answering the hello with an error page.
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const std::string answer = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    // The answer is already in the socket buffer before StartTls runs, so no server thread is
    // needed. sockets[0] then belongs to the TcpConnection, and the test closes only the other
    // end.
    ASSERT_EQ(write(sockets[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    const TlsStart plain = StartTls(TcpConnection(sockets[0]), u"localhost", root.trust, OPEN_MS);
    close(sockets[1]);
    EXPECT_EQ(plain.failure, TlsFailure::Handshake);
    EXPECT_TRUE(plain.problem.starts_with("TLS handshake failed (")) << plain.problem;

    // A peer that takes the hello and says nothing holds the handshake only as long as its bound.
    LoopbackServer silent({HoldOpen()});
    const auto start = std::chrono::steady_clock::now();
    const OpenedConnection timedOut =
        OpenConnection({u"localhost", silent.Port(), true}, std::nullopt, root.trust, 300);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(timedOut.failure, OpenFailure::TimedOut);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    // The upper bound is loose, to catch a handshake that ignores its 300 ms and not a slow
    // machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST(TlsConnection, ReadsLikeATcpConnection)
{
    const TrustedRoot root;
    LoopbackServer server({SendBytes("ab"), PauseFor(300), SendBytes("cd")},
                          {.tls = root.authority.Issue({"localhost"})});
    OpenedConnection opened = OpenTls(server, u"localhost", root.trust);
    ASSERT_TRUE(opened.connection);
    Connection& connection = *opened.connection;
    // Counts the plain bytes, 14 for the request line and 4 for the two line ends, not the longer
    // encrypted record.
    EXPECT_EQ(connection.Send("GET / HTTP/1.0\r\n\r\n"), 18);
    char buffer[16];
    EXPECT_EQ(connection.ReceiveWithin(buffer, sizeof buffer, 5000), 2);
    // This poll and the 50 ms read below both rely on falling inside the server's 300 ms pause.
    EXPECT_EQ(connection.Poll(), PollState::NothingPending);
    EXPECT_EQ(connection.ReceiveWithin(buffer, sizeof buffer, 50), CONNECTION_TIMED_OUT);
    // One byte of room takes only the c, so that the d is left over for the poll and the read that
    // follow.
    EXPECT_EQ(connection.ReceiveWithin(buffer, 1, 5000), 1);
    EXPECT_EQ(connection.Poll(), PollState::DataAvailable);  // the second byte waits in the record
    // Returns the one byte there is instead of waiting to fill all 16.
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer), 1);
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(connection.Poll(), PollState::Closed);
}

TEST(TlsConnection, ReportsAResetAndSurvivesWritingToAGonePeer)
{
    const TrustedRoot root;
    LoopbackServer server({SendBytes("ab"), PauseFor(100), ResetConnection()},
                          {.tls = root.authority.Issue({"localhost"})});
    OpenedConnection opened = OpenTls(server, u"localhost", root.trust);
    ASSERT_TRUE(opened.connection);
    opened.connection->Send("ping\r\n\r\n");
    char buffer[16];
    EXPECT_EQ(opened.connection->ReceiveWithin(buffer, sizeof buffer, 2000), 2);
    // The reset must come through the TLS layer as the same code a plain TCP connection gives, not
    // as an end of stream.
    EXPECT_EQ(opened.connection->ReceiveWithin(buffer, sizeof buffer, 2000), CONNECTION_RESET);
    // No SIGPIPE ends the process: the write fails as a value.
    EXPECT_EQ(opened.connection->Send(std::string(1 << 16, 'x')), CONNECTION_ERROR);
}

}  // namespace
