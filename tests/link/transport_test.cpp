// The byte streams of the link: addresses, socket pairs, loopback TCP and
// pseudo-terminals. Only 127.0.0.1 and ::1 are ever contacted.
#include "transport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace k418link;
using namespace std::chrono_literals;

namespace {

// Time-outs are checked against a generous ceiling: a loaded machine may be
// late, but a wait that ignores its deadline is caught.
constexpr auto kSlack = 1500ms;

// EXPECT, not ASSERT, as ASSERT cannot be used in a function that returns a value; on failure the
// test is marked failed and the Streams wrap the -1 placeholders.
std::pair<Stream, Stream> SocketPair()
{
    int fds[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {Stream(fds[0]), Stream(fds[1])};
}

// One deadline bounds the whole read, not each chunk; the loop stops at the first result other
// than Ok, so a short vector means the stream timed out or closed.
std::vector<uint8_t> ReadExactly(Stream &s, size_t n, int timeoutMs)
{
    std::vector<uint8_t> all;
    const Deadline d = After(timeoutMs);
    uint8_t buf[4096];
    while (all.size() < n) {
        size_t got = 0;
        // Each request is capped at the buffer size and at what is still missing, so bytes beyond
        // n stay in the stream.
        if (s.ReadSome(std::span(buf, std::min(sizeof buf, n - all.size())), got, d) != Io::Ok)
            break;
        all.insert(all.end(), buf, buf + got);
    }
    return all;
}

// 256 ascending values per repeat, so AllByteValues(300) is 76,800 bytes, far more than one
// 4096-byte read.
std::vector<uint8_t> AllByteValues(size_t repeat)
{
    std::vector<uint8_t> v;
    for (size_t r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b)
            v.push_back(static_cast<uint8_t>(b));
    return v;
}

TEST(LinkEndpoint, Parse)
{
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        uint16_t port;
    };
    // The table expects IPv6 only in brackets, a port of decimal digits from 0 to 65535 with no
    // sign or space, no zone id, and a host name without spaces.
    const Case cases[] = {
        {"127.0.0.1:4180", true, "127.0.0.1", 4180},
        {"localhost:1", true, "localhost", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"[fe80::1%lo]:7", false, "", 0},  // zone ids are not taken
        {"k418-server.example:0", true, "k418-server.example", 0},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {":4180", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"127.0.0.1:41 80", false, "", 0},
        {"127.0.0.1:+80", false, "", 0},
        {"::1:4180", false, "", 0},
        {"[::1:4180", false, "", 0},
        {"[::1]4180", false, "", 0},
        {"[not-an-address]:80", false, "", 0},
        {"host name:80", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case &c : cases) {
        Endpoint e;
        EXPECT_EQ(ParseEndpoint(c.text, e), c.ok) << c.text;
        // Host and port are compared only for accepted texts; e is left unchecked after a
        // rejection.
        if (c.ok) {
            EXPECT_EQ(e.host, c.host) << c.text;
            EXPECT_EQ(e.port, c.port) << c.text;
        }
    }
}

TEST(LinkStream, ReadTimesOutWithinItsBound)
{
    auto [a, b] = SocketPair();
    uint8_t buf[8];
    // got starts at 99 so the check below sees a timeout reset it to 0.
    size_t got = 99;
    const auto t0 = Clock::now();
    EXPECT_EQ(a.ReadSome(buf, got, After(150)), Io::Timeout);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(got, 0u);
    // The lower bound catches a wait that returns before its deadline, the upper one a wait that
    // ignores it.
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 150ms + kSlack);
}

TEST(LinkStream, WaitingBytesAreReadEvenAfterTheDeadline)
{
    auto [a, b] = SocketPair();
    const uint8_t one[] = {42};
    ASSERT_EQ(b.WriteAll(one, After(100)), Io::Ok);
    uint8_t buf[8];
    size_t got = 0;
    // The deadline passed a second ago: a byte already waiting must still be delivered.
    EXPECT_EQ(a.ReadSome(buf, got, Clock::now() - 1s), Io::Ok);
    EXPECT_EQ(got, 1u);
}

TEST(LinkStream, WriteToAPeerThatDoesNotReadTimesOut)
{
    auto [a, b] = SocketPair();
    // 16 MiB with nobody reading from b cannot all be taken by the socket pair, so WriteAll blocks
    // and must stop at its deadline.
    const std::vector<uint8_t> lots(16 << 20, 0x55);
    const auto t0 = Clock::now();
    EXPECT_EQ(a.WriteAll(lots, After(200)), Io::Timeout);
    EXPECT_LT(Clock::now() - t0, 200ms + kSlack);
}

TEST(LinkStream, ClosedPeerIsReportedNotSignalled)
{
    // A write to a closed socket would raise SIGPIPE and end the test binary.
    auto [a, b] = SocketPair();
    b.Close();
    const std::vector<uint8_t> data(1000, 1);
    EXPECT_EQ(a.WriteAll(data, After(500)), Io::Closed);
    uint8_t buf[8];
    size_t got = 0;
    EXPECT_EQ(a.ReadSome(buf, got, After(500)), Io::Closed);
    // A default Stream holds no descriptor and reports Closed, not Error.
    Stream none;
    EXPECT_EQ(none.WriteAll(data, After(10)), Io::Closed);
}

TEST(LinkStream, MoveKeepsOneOwner)
{
    auto [a, b] = SocketPair();
    // After each move only the target holds the descriptor, so it is closed once.
    const int fd = a.fd();
    Stream c(std::move(a));
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(c.fd(), fd);
    Stream d;
    d = std::move(c);
    EXPECT_EQ(d.fd(), fd);
    EXPECT_FALSE(c.Valid());
}

// ---- TCP --------------------------------------------------------------------

struct TcpCase {
    const char *host;
};

class LinkTcp : public ::testing::TestWithParam<TcpCase> {};

TEST_P(LinkTcp, ListenConnectAndCarryEveryByteValue)
{
    std::string why;
    // Port 0 lets the system pick a free port, read back through Port().
    Listener l = Listener::Open({GetParam().host, 0}, &why);
    // Only the IPv6 case is skipped when the listener cannot open; an IPv4 listener that fails is
    // a failure.
    if (!l.Valid() && std::string(GetParam().host) == "::1")
        GTEST_SKIP() << "no IPv6 loopback here: " << why;
    ASSERT_TRUE(l.Valid()) << why;
    ASSERT_NE(l.Port(), 0);
    Stream client = ConnectTcp({GetParam().host, l.Port()}, 2000, &why);
    ASSERT_TRUE(client.Valid()) << why;
    Io io = Io::Error;
    PeerAddress peer;
    Stream server = l.Accept(2000, &io, &peer);
    ASSERT_EQ(io, Io::Ok);
    ASSERT_TRUE(server.Valid());
    EXPECT_EQ(peer.text, GetParam().host);
    EXPECT_EQ(peer.family, std::string(GetParam().host) == "::1" ? AF_INET6 : AF_INET);

    const auto data = AllByteValues(300);
    // The writer runs on its own thread, as 76,800 bytes may not fit in the socket buffers until
    // the reader drains them.
    std::thread writer([&] { EXPECT_EQ(client.WriteAll(data, After(5000)), Io::Ok); });
    EXPECT_EQ(ReadExactly(server, data.size(), 5000), data);
    writer.join();
    client.Close();
    uint8_t buf[4];
    size_t got = 0;
    // Once the client closed and all its data was read, a read reports Closed rather than timing
    // out.
    EXPECT_EQ(server.ReadSome(buf, got, After(2000)), Io::Closed);
}

// Instances are named v4 and v6, as test names may not contain dots or colons.
INSTANTIATE_TEST_SUITE_P(Loopback, LinkTcp, ::testing::Values(TcpCase{"127.0.0.1"}, TcpCase{"::1"}),
                         [](const auto &info) {
                             return std::string(info.param.host) == "::1" ? "v6" : "v4";
                         });

TEST(LinkTcp, AnIpv4PeerOfADualStackListenerIsSeenAsIpv4)
{
    std::string why;
    // The listener on "::" also takes IPv4 connections; the peer must be reported as plain IPv4,
    // not as an IPv4-mapped IPv6 address.
    Listener l = Listener::Open({"::", 0}, &why);
    if (!l.Valid())
        GTEST_SKIP() << "no IPv6 here: " << why;
    Stream client = ConnectTcp({"127.0.0.1", l.Port()}, 2000, &why);
    ASSERT_TRUE(client.Valid()) << why;
    PeerAddress peer;
    ASSERT_TRUE(l.Accept(2000, nullptr, &peer).Valid());
    EXPECT_EQ(peer.family, AF_INET);
    EXPECT_EQ(peer.text, "127.0.0.1");
    // The bytes are in network order: 127 first and 1 fourth for 127.0.0.1.
    EXPECT_EQ(peer.bytes[0], 127);
    EXPECT_EQ(peer.bytes[3], 1);
}

TEST(LinkTcpErrors, AcceptTimesOut)
{
    Listener l = Listener::Open({"127.0.0.1", 0});
    ASSERT_TRUE(l.Valid());
    Io io = Io::Ok;
    const auto t0 = Clock::now();
    EXPECT_FALSE(l.Accept(100, &io).Valid());
    EXPECT_EQ(io, Io::Timeout);
    EXPECT_GE(Clock::now() - t0, 100ms);
    EXPECT_LT(Clock::now() - t0, 100ms + kSlack);
}

TEST(LinkTcpErrors, RefusedConnectionIsAnErrorWithAGermanText)
{
    // The listener closes at the end of the block, which frees its port so the connect below is
    // refused.
    uint16_t port = 0;
    {
        Listener l = Listener::Open({"127.0.0.1", 0});
        ASSERT_TRUE(l.Valid());
        port = l.Port();
    }
    std::string why;
    EXPECT_FALSE(ConnectTcp({"127.0.0.1", port}, 1000, &why).Valid());
    EXPECT_NE(why.find("nicht möglich"), std::string::npos) << why;
}

TEST(LinkTcpErrors, PortInUseCannotBeOpened)
{
    Listener l = Listener::Open({"127.0.0.1", 0});
    ASSERT_TRUE(l.Valid());
    std::string why;
    // l still holds the port, so a second listener on it must fail with that text.
    EXPECT_FALSE(Listener::Open({"127.0.0.1", l.Port()}, &why).Valid());
    EXPECT_NE(why.find("kann nicht geöffnet werden"), std::string::npos) << why;
}

// ---- Terminals --------------------------------------------------------------

TEST(LinkPty, RawBothWaysNoEchoNoTranslation)
{
    Pty pty;
    std::string why;
    ASSERT_TRUE(OpenPty(pty, false, &why)) << why;
    ASSERT_TRUE(pty.master.Valid());
    EXPECT_FALSE(pty.heldSlave.Valid());
    Stream slave = OpenSerial(pty.slavePath, 115200, &why);
    ASSERT_TRUE(slave.Valid()) << why;

    // Every byte value, CR, LF, ^C, ^D, ^S, ^Q and DEL among them.
    const auto data = AllByteValues(8);
    std::thread writer([&] { EXPECT_EQ(slave.WriteAll(data, After(5000)), Io::Ok); });
    EXPECT_EQ(ReadExactly(pty.master, data.size(), 5000), data);
    writer.join();
    std::thread back([&] { EXPECT_EQ(pty.master.WriteAll(data, After(5000)), Io::Ok); });
    EXPECT_EQ(ReadExactly(slave, data.size(), 5000), data);
    back.join();
    // Nothing was echoed to either side.
    uint8_t buf[16];
    size_t got = 0;
    // Both reads time out, so nothing was echoed back to either side.
    EXPECT_EQ(pty.master.ReadSome(buf, got, After(100)), Io::Timeout);
    EXPECT_EQ(slave.ReadSome(buf, got, After(100)), Io::Timeout);
}

TEST(LinkPty, ClosingEitherEndIsSeenAsClosed)
{
    {
        Pty pty;
        ASSERT_TRUE(OpenPty(pty, false));
        Stream slave = OpenSerial(pty.slavePath);
        ASSERT_TRUE(slave.Valid());
        slave.Close();
        uint8_t buf[4];
        size_t got = 0;
        // Closing the only slave hangs up the master, which reads Closed.
        EXPECT_EQ(pty.master.ReadSome(buf, got, After(1000)), Io::Closed);
    }
    {
        Pty pty;
        ASSERT_TRUE(OpenPty(pty, false));
        Stream slave = OpenSerial(pty.slavePath);
        ASSERT_TRUE(slave.Valid());
        pty.master.Close();
        uint8_t buf[4];
        size_t got = 0;
        // With the master closed the slave sees a hangup for reads and for writes.
        EXPECT_EQ(slave.ReadSome(buf, got, After(1000)), Io::Closed);
        const uint8_t one[] = {1};
        EXPECT_EQ(slave.WriteAll(one, After(1000)), Io::Closed);
    }
}

TEST(LinkPty, HeldSlaveKeepsTheMasterQuiet)
{
    Pty pty;
    // With true the pty holds a slave open itself, so the master sees no hangup while no client is
    // there and a read just times out.
    ASSERT_TRUE(OpenPty(pty, true));
    EXPECT_TRUE(pty.heldSlave.Valid());
    uint8_t buf[4];
    size_t got = 0;
    EXPECT_EQ(pty.master.ReadSome(buf, got, After(100)), Io::Timeout);
}

TEST(LinkSerial, OpeningErrors)
{
    struct Case {
        const char *path;
        int baud;
        const char *text;
    };
    // The third case expects the rate's text although /dev/null is no terminal, so an unknown rate
    // is reported before the terminal check.
    const Case cases[] = {
        {"/dev/null", 115200, "keine serielle Schnittstelle"},
        {"/nonexistent/ttyK418", 115200, "kann nicht geöffnet werden"},
        {"/dev/null", 12345, "Baudrate 12345"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_FALSE(OpenSerial(c.path, c.baud, &why).Valid()) << c.path;
        EXPECT_NE(why.find(c.text), std::string::npos) << why;
    }
}

}  // namespace
