// Client and server ends of the link talking over a socket pair, a loopback
// TCP connection and a pseudo-terminal: handshake, calls, time-outs, a peer
// that goes away, and a peer that breaks the protocol.
#include "link.h"
#include "k418.h"
#include "link_test_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace k418link;
using namespace std::chrono_literals;

namespace {

// The extra time a time-out may overrun before a test calls it a failure: a call bounded by 200 ms
// must end before 200 ms + 1500 ms = 1.7 s.
constexpr auto kSlack = 1500ms;
constexpr int kLong = 5000;  // ms; only reached when something hangs

// Reads four bytes at `at` in host byte order. memcpy avoids an unaligned load from the vector.
// The caller must make sure that at + 4 <= b.size().
int32_t I32At(const std::vector<uint8_t> &b, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The counterpart of I32At: it copies v's bytes in host order. The Read2 answers built with it are
// read back with I32At on the same machine.
std::vector<uint8_t> LE32(int32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// ---- Two connected ends over each kind of stream ----------------------------

struct Ends {
    // Connect fills both ends. For a pseudo-terminal, server is the master taken out of pty, and
    // client is the slave opened as a serial line.
    Stream client;
    Stream server;
    Pty pty;  // keeps the pseudo-terminal of the "pty" pair
};

// The four streams each LinkOverWire test runs over. Tcp6 may be missing on a machine, and its
// tests are then skipped.
enum class Wire { SocketPair, Tcp4, Tcp6, Pty };

// Gives the suffix of each parameterised test's name and the prefix of Start's failure message.
// The final "?" is only reached for a value outside the enum.
const char *WireName(Wire w)
{
    switch (w) {
        case Wire::SocketPair:
            return "socketpair";
        case Wire::Tcp4:
            return "tcp4";
        case Wire::Tcp6:
            return "tcp6";
        case Wire::Pty:
            return "pty";
    }
    return "?";
}

// False when the machine has no such stream (IPv6 loopback).
bool Connect(Wire w, Ends &e, std::string &why)
{
    // On true, both streams in e are usable. On false, `why` may hold the reason, when the failing
    // call fills it.
    switch (w) {
        case Wire::SocketPair: {
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
                return false;
            e.client = Stream(fds[0]);
            e.server = Stream(fds[1]);
            return true;
        }
        case Wire::Tcp4:
        case Wire::Tcp6: {
            // Port 0 lets the system choose a free port, which l.Port() reports. The client
            // connects before Accept, which the listener's queue allows, so one thread does both.
            const char *host = w == Wire::Tcp4 ? "127.0.0.1" : "::1";
            Listener l = Listener::Open({host, 0}, &why);
            if (!l.Valid())
                return false;
            e.client = ConnectTcp({host, l.Port()}, kLong, &why);
            e.server = l.Accept(kLong);
            // The listener is dropped on return, but the stream Accept returned stays connected.
            return e.client.Valid() && e.server.Valid();
        }
        case Wire::Pty:
            if (!OpenPty(e.pty, false, &why))
                return false;
            e.server = std::move(e.pty.master);
            e.client = OpenSerial(e.pty.slavePath, 115200, &why);
            return e.client.Valid();
    }
    return false;
}

// ---- A small server on its own thread ----------------------------------------

// Answers calls of a made-up machine whose answers show that every argument
// arrived: the result mixes the arguments, the output repeats them.
struct Answered {
    int32_t result = 0;
    std::vector<uint8_t> out;
};

// The first int32 of every call's arguments is a handle h. Each operation then reads its own
// fields and answers with values the test can recompute.
Answered MachineAnswer(const CallRequest &c)
{
    Decoder d(c.args);
    int32_t h = 0;
    d.I32(h);
    Answered a;
    switch (static_cast<Op>(c.op)) {
        case Op::Read1: {
            uint16_t reg = 0;
            d.U16(reg);
            // For reg 0xD890, v = 0x8DC5, sent low byte first as {0xC5, 0x8D}, which is
            // {0x90^0x55, 0xD8^0x55}.
            const uint16_t v = static_cast<uint16_t>(reg ^ 0x5555);
            a.out = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
            break;
        }
        case Op::Read2: {
            uint16_t reg = 0;
            d.U16(reg);
            // For reg 0x9091 (37009) and h = 2, the four bytes hold 37009 * 3 + 2 = 111029.
            a.out = LE32(reg * 3 + h);
            break;
        }
        case Op::GetAxLabels:
            a.out = {'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'};
            break;
        // The result is always the full text length (18). The output is cut to the caller's size:
        // size 4 gives "K418", a negative size gives nothing, and anything above 18 gives the
        // whole text.
        case Op::GetVerStr: {
            int32_t size = 0;
            d.I32(size);
            const std::string text = "K418 Simulator 1.0";
            a.result = static_cast<int32_t>(text.size());
            a.out.assign(text.begin(), text.begin() + std::clamp<int32_t>(size, 0, a.result));
            break;
        }
        // Every field goes into the sum, and px and py are weighted by 10 and 100, so a swapped or
        // lost field changes the result. Axis positions are added in 64 bits before the narrowing
        // cast.
        case Op::DoIPLCW: {
            int32_t count = 0, feed = 0, absolute = 0, cx = 0, cy = 0;
            std::vector<int32_t> pos;
            uint8_t px = 0, py = 0;
            d.I32(count), d.Ints(pos, kMaxAxes), d.I32(feed), d.I32(absolute), d.U8(px), d.U8(py), d.I32(cx),
                d.I32(cy);
            int64_t sum = count + feed + absolute + px * 10 + py * 100 + cx + cy;
            for (int32_t p : pos)
                sum += p;
            a.result = static_cast<int32_t>(sum);
            break;
        }
        // The result is the text's length in bytes, so the multi-byte UTF-8 letters in the test's
        // "Grüße" each count more than once.
        case Op::XmtCFG: {
            std::string text;
            d.Text(text, kMaxConfigFileBytes);
            a.result = static_cast<int32_t>(text.size());
            break;
        }
        // Each word comes back plus one, wrapped to 16 bits and low byte first, so 0xFFFF returns
        // as 0x0000.
        case Op::XmtBuffer: {
            std::vector<uint16_t> words;
            d.Words(words, kMaxWords);
            for (uint16_t w : words) {
                const uint16_t v = static_cast<uint16_t>(w + 1);
                a.out.push_back(static_cast<uint8_t>(v));
                a.out.push_back(static_cast<uint8_t>(v >> 8));
            }
            break;
        }
        // Any other operation answers op * 100 + h; for example, ZyklusStart with handle 3 gives
        // its number times 100 plus 3.
        default:
            a.result = c.op * 100 + h;
            break;
    }
    return a;
}

// With -1 in both close fields no call index matches, so by default the server answers until the
// client sends Bye or goes away.
struct ServerOptions {
    const LinkKey *key = nullptr;  // asks the client to prove this key
    std::string refuse;            // refuse with this text
    int replyDelayMs = 0;          // before every reply
    int closeAtCall = -1;          // closes instead of answering call n (0-based)
    int closeAfterCalls = -1;      // closes after answering n calls
};

// Starts serving in its constructor. Run goes through the handshake and the call loop; when it
// returns, the thread saves the link's error text and closes the link. The public results are
// meant to be read after Join.
class TestServer {
public:
    TestServer(Stream s, ServerOptions o) : link_(std::move(s)), opt_(std::move(o))
    {
        thread_ = std::thread([this] {
            Run();
            // Taken before Close, so it shows what ended Run.
            error = link_.ErrorText();
            link_.Close(300);
        });
    }
    // Joining here matters when a failed ASSERT leaves a test early: destroying a thread that can
    // still be joined would call std::terminate.
    ~TestServer() { Join(); }
    void Join()
    {
        // stop_ is only checked between idle 50 ms waits in the call loop. A server still in its
        // handshake keeps waiting up to kLong.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Written by the server thread. The tests read calls and pings after Join.
    std::atomic<int> calls{0};
    std::atomic<int> pings{0};
    std::atomic<bool> byeSeen{false};
    // Read after Join:
    std::string helloName;
    Hello hello;
    bool authenticated = false;
    ServerLink::Proof proof = ServerLink::Proof::Failed;
    std::string error;  // the server link's error text at its end

private:
    // Keeps the handshake order: Hello, version check, the optional key proof, the optional
    // refusal, then Accept. Any early return ends the thread, which then closes the link.
    void Run()
    {
        Hello h;
        if (!link_.AwaitHello(h, kLong))
            return;
        helloName = h.name;
        hello = h;
        // A client of another protocol version gets a refusal whose text names its version, and
        // calls are never served.
        if (h.version != kProtocolVersion)
            return link_.Refuse(RefuseVersionText(h.version), kLong);
        if (opt_.key != nullptr) {
            // Set before the proof is checked, so it records that a proof was asked for even when
            // the proof then fails.
            authenticated = true;
            proof = link_.Authenticate(*opt_.key, kLong);
            if (proof == ServerLink::Proof::Wrong)
                return link_.Refuse(kRefuseKey, kLong);
            // A failed proof (not a wrong one) gets no refusal; the thread just ends and the link
            // closes.
            if (proof != ServerLink::Proof::Valid)
                return;
        }
        if (!opt_.refuse.empty())
            return link_.Refuse(opt_.refuse, kLong);
        if (!link_.Accept("Testserver", kLong))
            return;
        // n is the 0-based index of the call being handled. A Ping undoes its ++n, so closeAtCall
        // and closeAfterCalls count calls only.
        for (int n = 0;; ++n) {
            CallRequest c;
            ServerLink::Event ev = link_.Next(c, 50);
            // Waits in 50 ms slices so that Join's stop_ can end an idle server. A Timeout is
            // never handed on to the code below.
            while (ev == ServerLink::Event::Timeout && !stop_)
                ev = link_.Next(c, 50);
            if (ev == ServerLink::Event::Ping) {
                ++pings;
                --n;
                continue;
            }
            // A Bye is recorded and then ends the loop through the check below, like any other
            // event that isn't a call.
            if (ev == ServerLink::Event::Bye)
                byeSeen = true;
            if (ev != ServerLink::Event::Call)
                return;
            ++calls;
            // The call is counted but never answered. The thread's end closes the stream, which
            // the client should see as Closed rather than wait for.
            if (n == opt_.closeAtCall)
                return;  // the link closes with the server
            // A delay longer than the client's time-out makes the client give up first.
            if (opt_.replyDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(opt_.replyDelayMs));
            const Answered a = MachineAnswer(c);
            if (!link_.Reply(a.result, a.out, kLong))
                return;
            // With closeAfterCalls = 1, the server closes right after answering call 0.
            if (n + 1 == opt_.closeAfterCalls)
                return;
        }
    }

    ServerLink link_;
    ServerOptions opt_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- Over every stream --------------------------------------------------------

class LinkOverWire : public ::testing::TestWithParam<Wire> {
protected:
    // The client's end, connected to a TestServer with the options, and the
    // handshake done. Skips when the machine lacks the stream.
    bool Start(ServerOptions o = {}, bool open = true, ClientLink::Options co = {})
    {
        // Uses EXPECT and ADD_FAILURE, not ASSERT: gtest's fatal assertions only work in functions
        // returning void. A missing IPv6 loopback is not a failure here; START skips instead.
        std::string why;
        if (!Connect(GetParam(), ends_, why)) {
            if (GetParam() == Wire::Tcp6)
                return false;
            ADD_FAILURE() << WireName(GetParam()) << ": " << why;
            return false;
        }
        // The server thread starts before Open, because Open waits for the server's answer to the
        // Hello.
        server_ = std::make_unique<TestServer>(std::move(ends_.server), std::move(o));
        client_ = std::make_unique<ClientLink>(std::move(ends_.client));
        // open = false leaves the handshake to the test, for example to check a refusal.
        if (open) {
            EXPECT_TRUE(client_->Open("Testprogramm", kLong, co)) << client_->ErrorText();
        }
        return true;
    }

    // Members are destroyed in reverse order: client_ first, then server_ (whose destructor joins
    // its thread), then ends_ with the pseudo-terminal.
    Ends ends_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<ClientLink> client_;
};

// A macro, because GTEST_SKIP and the return have to end the test body itself, not a helper
// function.
#define START(...)                                       \
    do {                                                 \
        if (!Start(__VA_ARGS__)) {                       \
            if (GetParam() == Wire::Tcp6)                \
                GTEST_SKIP() << "no IPv6 loopback here"; \
            return;                                      \
        }                                                \
    } while (false)

TEST_P(LinkOverWire, CallsRoundTrip)
{
    START();
    EXPECT_EQ(client_->ServerName(), "Testserver");

    // Handle 2 and register 0x9091 give 0x9091 * 3 + 2, which shows both arguments arrived.
    CallResult r = client_->Call(Op::Read2, linktest::Args().I32(2).U16(0x9091).Take(), 4, kLong);
    ASSERT_TRUE(r.ok()) << client_->ErrorText();
    ASSERT_EQ(r.out.size(), 4u);
    EXPECT_EQ(I32At(r.out, 0), 0x9091 * 3 + 2);

    r = client_->Call(Op::Read1, linktest::Args().I32(0).U16(0xD890).Take(), 2, kLong);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.out, (std::vector<uint8_t>{0x90 ^ 0x55, 0xD8 ^ 0x55}));

    r = client_->Call(Op::GetAxLabels, linktest::Args().I32(-1).Take(), 8, kLong);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "XYZABCUV");

    // The caller's size bounds the version text.
    r = client_->Call(Op::GetVerStr, linktest::Args().I32(0).I32(4).Take(), 4, kLong);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result, 18);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "K418");

    // The last axis holds K418_NO_VALUE. The expected sum adds it as a plain number, so it has to
    // travel unchanged.
    const std::vector<int32_t> pos = {1, 2, 3, 4, 5, 6, 7, K418_NO_VALUE};
    r = client_->Call(
        Op::DoIPLCW,
        linktest::Args().I32(1).I32(8).Ints(pos, 8).I32(500).I32(1).U8(0).U8(1).I32(-10).I32(20).Take(), 0,
        kLong);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result, static_cast<int32_t>(8 + 500 + 1 + 0 + 100 - 10 + 20 + 28 + int64_t{K418_NO_VALUE}));

    // The configuration file's text, not its path.
    const std::string config = "[Achse X]\n; Grüße\nWeg=400\n" + std::string(kMaxPathBytes * 2, ';');
    r = client_->Call(Op::XmtCFG, linktest::Args().I32(0).Text(config, kMaxConfigFileBytes).Take(), 0, kLong);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result, static_cast<int32_t>(config.size()));

    r = client_->Call(Op::ZyklusStart, linktest::Args().I32(3).Take(), 0, kLong);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.result, static_cast<int>(Op::ZyklusStart) * 100 + 3);
    EXPECT_TRUE(r.out.empty());

    // Seven calls and one ping in all. After Close, the server has seen a Bye, and any further
    // call is Down.
    EXPECT_TRUE(client_->Ping(kLong));
    EXPECT_TRUE(client_->Up());
    client_->Close();
    server_->Join();
    EXPECT_EQ(server_->calls, 7);
    EXPECT_EQ(server_->pings, 1);
    EXPECT_TRUE(server_->byeSeen);
    EXPECT_EQ(server_->helloName, "Testprogramm");
    EXPECT_EQ(client_->Call(Op::ZyklusStart, linktest::Args().I32(0).Take(), 0, kLong).error,
              LinkError::Down);
}

TEST_P(LinkOverWire, LargestWordStreamBothWays)
{
    START();
    // i * 7 wraps to 16 bits. The whole buffer travels both ways under a 20 s bound.
    std::vector<uint16_t> words(kMaxWords);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i * 7);
    const CallResult r = client_->Call(Op::XmtBuffer, linktest::Args().I32(0).Words(words, kMaxWords).Take(),
                                       kMaxWords * 2, 20000);
    ASSERT_TRUE(r.ok()) << client_->ErrorText();
    ASSERT_EQ(r.out.size(), kMaxWords * 2);
    // Checks every 997th word, low byte first, against the word plus one that MachineAnswer sends
    // back.
    for (size_t i = 0; i < words.size(); i += 997)
        EXPECT_EQ(r.out[2 * i] | r.out[2 * i + 1] << 8, static_cast<uint16_t>(words[i] + 1)) << i;
}

TEST_P(LinkOverWire, LateAnswerTimesOutWithinTheBoundAndEndsTheLink)
{
    ServerOptions o;
    // 700 ms is well past the call's 200 ms time-out, so the client gives up before any reply
    // arrives.
    o.replyDelayMs = 700;
    START(o);
    const auto t0 = Clock::now();
    const CallResult r = client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, 200);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(r.error, LinkError::Timeout);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 200ms + kSlack);
    EXPECT_FALSE(client_->Up());
    EXPECT_EQ(client_->Error(), LinkError::Timeout);
    // The error text is German; the test looks for the time-out wording.
    EXPECT_NE(client_->ErrorText().find("Zeitüberschreitung"), std::string::npos);

    // Every later call fails at once, without waiting for its time-out.
    const auto t1 = Clock::now();
    EXPECT_EQ(client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).error, LinkError::Down);
    EXPECT_FALSE(client_->Ping(kLong));
    // Both calls fail fast even though each is given kLong.
    EXPECT_LT(Clock::now() - t1, 500ms);
}

TEST_P(LinkOverWire, PeerClosingDuringACallEndsTheLink)
{
    ServerOptions o;
    // Call 0 is answered; call 1 is counted, and then the server closes instead of replying.
    o.closeAtCall = 1;
    START(o);
    ASSERT_TRUE(client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).ok());
    const auto t0 = Clock::now();
    const CallResult r = client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong);
    EXPECT_EQ(r.error, LinkError::Closed) << client_->ErrorText();
    // The close has to be seen within 1 s, far below the kLong bound the call was given.
    EXPECT_LT(Clock::now() - t0, 1s) << "the close is seen, not waited out";
    EXPECT_EQ(client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).error, LinkError::Down);
}

TEST_P(LinkOverWire, PeerClosedBetweenCallsFailsTheNextCallAtOnce)
{
    ServerOptions o;
    o.closeAfterCalls = 1;
    START(o);
    ASSERT_TRUE(client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).ok());
    // The server thread has answered one call and closed its link before the next call is made.
    server_->Join();  // the server is gone
    const auto t0 = Clock::now();
    const CallResult r = client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong);
    EXPECT_EQ(r.error, LinkError::Closed) << client_->ErrorText();
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_FALSE(client_->Up());
    const auto t1 = Clock::now();
    EXPECT_EQ(client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).error, LinkError::Down);
    // Once the link is down, a call fails in well under 100 ms.
    EXPECT_LT(Clock::now() - t1, 100ms);
}

TEST_P(LinkOverWire, RefusalCarriesTheServersText)
{
    ServerOptions o;
    // The server refuses after the Hello. Start leaves Open to the test, because the refusal is
    // Open's result.
    o.refuse = kRefuseBusy;
    START(o, false);
    EXPECT_FALSE(client_->Open("Zweites Programm", kLong));
    EXPECT_EQ(client_->Error(), LinkError::Refused);
    // The client puts its own prefix in front of the server's refusal text.
    EXPECT_EQ(client_->ErrorText(), "Verbindung abgewiesen: " + std::string(kRefuseBusy));
    EXPECT_FALSE(client_->Up());
    EXPECT_EQ(client_->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).error, LinkError::Down);
}

// A 24-byte key with every byte equal to c; 'k' and 'w' give two different keys.
LinkKey TestKey(char c = 'k')
{
    return LinkKey{std::vector<uint8_t>(24, static_cast<uint8_t>(c))};
}

TEST_P(LinkOverWire, SameKeyOnBothEndsCallsWork)
{
    const LinkKey key = TestKey();
    ServerOptions o;
    o.key = &key;
    ClientLink::Options co;
    co.key = &key;
    START(o, true, co);
    CallResult r = client_->Call(Op::Read2, linktest::Args().I32(2).U16(0x9091).Take(), 4, kLong);
    ASSERT_TRUE(r.ok()) << client_->ErrorText();
    EXPECT_EQ(I32At(r.out, 0), 0x9091 * 3 + 2);
    std::vector<uint16_t> words(kMaxWords, 0x1234);
    // A full word buffer under the key, to check that frames that large also carry their MAC.
    r = client_->Call(Op::XmtBuffer, linktest::Args().I32(0).Words(words, kMaxWords).Take(), kMaxWords * 2,
                      20000);
    ASSERT_TRUE(r.ok()) << client_->ErrorText();
    EXPECT_EQ(r.out.size(), kMaxWords * 2);
    EXPECT_TRUE(client_->Ping(kLong));
    client_->Close();
    server_->Join();
    EXPECT_EQ(server_->proof, ServerLink::Proof::Valid);
    EXPECT_EQ(server_->calls, 2);
    EXPECT_EQ(server_->pings, 1);
    // Bye, Ping and calls all have to pass the server's checks under the key.
    EXPECT_TRUE(server_->byeSeen) << "the Bye under the key too";
}

INSTANTIATE_TEST_SUITE_P(Wires, LinkOverWire,
                         ::testing::Values(Wire::SocketPair, Wire::Tcp4, Wire::Tcp6, Wire::Pty),
                         [](const auto &info) { return std::string(WireName(info.param)); });

// ---- One stream, two threads ---------------------------------------------------

TEST(LinkThreads, CallsFromTwoThreadsTakeTurns)
{
    // One ClientLink shared by two threads. Calls have to take turns on the stream, or replies
    // would reach the wrong caller.
    Ends e;
    std::string why;
    ASSERT_TRUE(Connect(Wire::SocketPair, e, why)) << why;
    TestServer server(std::move(e.server), {});
    ClientLink client(std::move(e.client));
    ASSERT_TRUE(client.Open("Testprogramm", kLong));
    std::atomic<int> wrong{0};
    // Each thread uses its own handle, so reg * 3 + handle shows that a reply belongs to this
    // thread's call. A ping at reg 0, 50, …, 250 makes 6 per thread.
    auto work = [&](int32_t handle) {
        for (uint16_t reg = 0; reg < 300; ++reg) {
            const CallResult r =
                client.Call(Op::Read2, linktest::Args().I32(handle).U16(reg).Take(), 4, kLong);
            if (!r.ok() || r.out.size() != 4 || I32At(r.out, 0) != reg * 3 + handle)
                ++wrong;
            if (reg % 50 == 0 && !client.Ping(kLong))
                ++wrong;
        }
    };
    std::thread a(work, 1);
    std::thread b(work, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(client.Up());
    client.Close();
    server.Join();
    // 2 threads × 300 calls, and 2 × 6 pings.
    EXPECT_EQ(server.calls, 600);
    EXPECT_EQ(server.pings, 12);
}

// ---- A peer that breaks the protocol --------------------------------------------

// Reads the client's frames on a thread and answers each with the bytes the
// script gives (nothing: no answer).
class ScriptedServer {
public:
    // Either of the two fields may be empty or false; an empty `bytes` writes nothing, and the
    // script's answer can still close the stream.
    struct Answer {
        std::vector<uint8_t> bytes;  // sent as they stand
        bool close = false;          // then the stream is closed
    };
    using Script = std::function<Answer(const Frame &)>;
    // challenges: the script answers the Hello with a Challenge, so the next
    // frame is the client's Proof.
    ScriptedServer(Stream s, Script script, bool challenges = false)
        : s_(std::move(s)), script_(std::move(script)), challenges_(challenges)
    {
        // The thread reads the client's frames until stop_ is set, the stream ends, or a script's
        // answer closes it.
        thread_ = std::thread([this] { Run(); });
    }
    // Run sees stop_ within one 50 ms read slice, so the join returns quickly.
    ~ScriptedServer()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        // Reads the client's bytes as the server would, with a FrameReader for the server side.
        FrameReader reader(Side::Server);
        uint8_t buf[4096];
        while (!stop_) {
            size_t got = 0;
            const Io io = s_.ReadSome(buf, got, After(50));
            if (io == Io::Timeout)
                continue;
            // Any result other than Ok or Timeout means the stream has ended, and the thread
            // stops.
            if (io != Io::Ok)
                return;
            std::span<const uint8_t> rest(buf, got);
            // Feed returns how many bytes it used. Whatever is left of the read goes back in until
            // it is used up or the reader fails, so several frames in one read are each answered.
            while (!rest.empty() && !reader.Failed()) {
                rest = rest.subspan(reader.Feed(rest));
                if (reader.HasFrame()) {
                    const Frame f = reader.TakeFrame();
                    // With challenges, the reader has to be told before the next frame that it
                    // will be the client's Proof.
                    if (f.kind == Kind::Hello && challenges_)
                        reader.ExpectProof();
                    linktest::FollowPlainHandshake(reader, f);
                    const Answer a = script_(f);
                    if (!a.bytes.empty() && s_.WriteAll(a.bytes, After(kLong)) != Io::Ok)
                        return;
                    // Closing here lets the client see the end of the stream right after any bytes
                    // just written.
                    if (a.close)
                        return s_.Close();
                }
            }
        }
    }

    Stream s_;
    Script script_;
    bool challenges_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// open is what Open should report. call is what the first call should report, which is Down when
// Open already failed. text has to appear in the client's error text.
struct BadServerCase {
    const char *what;
    ScriptedServer::Script script;
    LinkError open;  // result of Open
    LinkError call;  // result of the first call (when Open succeeded)
    const char *text;
};

// An Answer frame with sequence number 0, carrying the acceptance, a version, the name
// "Testserver" and an empty proof.
std::vector<uint8_t> AnswerWith(bool accepted, uint16_t version)
{
    std::vector<uint8_t> p;
    EncodeAnswer({accepted, version, "Testserver", {}}, p);
    return linktest::FrameBytes(Kind::Answer, 0, p);
}

// Accepts the hello, then answers calls with `then`.
ScriptedServer::Script AfterHello(std::function<ScriptedServer::Answer(const Frame &)> then)
{
    // The Hello gets an acceptance of the current version. Every later frame is handed to `then`.
    return [then](const Frame &f) {
        return f.kind == Kind::Hello ? ScriptedServer::Answer{AnswerWith(true, kProtocolVersion)} : then(f);
    };
}

std::vector<BadServerCase> BadServers()
{
    using A = ScriptedServer::Answer;
    return {
        {"reply with the wrong sequence number",
         AfterHello([](const Frame &f) { return A{linktest::ReplyFrame(f.seq + 1, 0, {})}; }),
         LinkError::None, LinkError::Protocol, "Folgenummer falsch"},
        {"pong instead of a reply",
         AfterHello([](const Frame &f) { return A{linktest::FrameBytes(Kind::Pong, f.seq, {})}; }),
         LinkError::None, LinkError::Protocol, "Antwort gehört nicht zur Anfrage"},
        {"more output than the caller's room", AfterHello([](const Frame &f) {
             // The test's call leaves room for 4 output bytes, so this 5-byte reply has to be
             // rejected.
             return A{linktest::ReplyFrame(f.seq, 0, {1, 2, 3, 4, 5})};
         }),
         LinkError::None, LinkError::Protocol, "zu viele Ausgabedaten"},
        {"garbage instead of a reply", AfterHello([](const Frame &) {
             return A{{'E', 'R', 'R', 'O', 'R', '\n'}};
         }),
         LinkError::None, LinkError::Protocol, "Rahmenanfang fehlt"},
        {"reply stops halfway", AfterHello([](const Frame &f) {
             // Three bytes short and the stream left open: the client keeps waiting for the rest
             // until its 300 ms time-out.
             const auto b = linktest::ReplyFrame(f.seq, 0, {});
             return A{{b.begin(), b.end() - 3}};
         }),
         LinkError::None, LinkError::Timeout, "Zeitüberschreitung"},
        {"reply cut off by a close", AfterHello([](const Frame &f) {
             // The same short frame, followed by a close: the client can tell the frame was cut
             // off, which is a protocol fault, not a time-out.
             const auto b = linktest::ReplyFrame(f.seq, 0, {});
             return A{{b.begin(), b.end() - 3}, true};
         }),
         LinkError::None, LinkError::Protocol, "Rahmen unvollständig"},
        {"reply payload malformed", AfterHello([](const Frame &f) {
             return A{linktest::FrameBytes(Kind::Reply, f.seq, {1, 2, 3})};
         }),
         LinkError::None, LinkError::Protocol, "Antwort ungültig"},
        {"accepted with another version",
         [](const Frame &) { return A{AnswerWith(true, kProtocolVersion + 1)}; }, LinkError::Version,
         LinkError::Down, "Protokollversion passt nicht"},
        {"answer payload malformed",
         [](const Frame &) { return A{linktest::FrameBytes(Kind::Answer, 0, {7})}; }, LinkError::Protocol,
         LinkError::Down, "Antwort auf die Anmeldung ungültig"},
        {"no answer to the hello", [](const Frame &) { return A{}; }, LinkError::Timeout, LinkError::Down,
         "Zeitüberschreitung"},
        {"closed instead of an answer",
         [](const Frame &) {
             // No bytes, just a close in place of the answer: Open reports Closed.
             return A{{}, true};
         },
         LinkError::Closed, LinkError::Down, "beendet"},
    };
}

TEST(LinkBadServer, EachFaultEndsTheLinkWithItsError)
{
    // Each case gets a fresh socket pair and server. Both Open and the first call are bounded by
    // 300 ms, so the cases that hang finish quickly.
    for (const BadServerCase &c : BadServers()) {
        Ends e;
        std::string why;
        ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
        ScriptedServer server(std::move(e.server), c.script);
        ClientLink client(std::move(e.client));
        const bool opened = client.Open("Testprogramm", 300);
        EXPECT_EQ(opened, c.open == LinkError::None) << c.what;
        EXPECT_EQ(client.Error(), c.open) << c.what << ": " << client.ErrorText();
        const CallResult r = client.Call(Op::Read2, linktest::Args().I32(0).U16(1).Take(), 4, 300);
        EXPECT_EQ(r.error, c.call) << c.what << ": " << client.ErrorText();
        // The text is checked after the failed call, so for cases where Open failed it is still
        // Open's text.
        EXPECT_NE(client.ErrorText().find(c.text), std::string::npos) << c.what << ": " << client.ErrorText();
        EXPECT_FALSE(client.Up()) << c.what;
        EXPECT_EQ(client.Call(Op::Read2, linktest::Args().I32(0).U16(1).Take(), 4, 300).error,
                  LinkError::Down)
            << c.what;
    }
}

// ---- Keys -------------------------------------------------------------------------

// Two connected ends over a socket pair, with a TestServer on one.
struct Pair {
    Stream client;
    std::unique_ptr<TestServer> server;
};

// Uses EXPECT, not ASSERT, because it returns a value. On failure, the returned ends are not
// usable.
Pair ServedPair(ServerOptions o)
{
    Ends e;
    std::string why;
    EXPECT_TRUE(Connect(Wire::SocketPair, e, why)) << why;
    return {std::move(e.client), std::make_unique<TestServer>(std::move(e.server), std::move(o))};
}

TEST(LinkKeys, HandshakeOutcomes)
{
    const LinkKey key = TestKey('k');
    const LinkKey wrong = TestKey('w');
    struct Case {
        const char *what;
        const LinkKey *client;
        const LinkKey *server;
        LinkError error;  // None: opened
        std::string text;
        bool authenticated;       // the server asked for a proof
        ServerLink::Proof proof;  // and what it saw
    };
    using P = ServerLink::Proof;
    // A missing key on either side fails the handshake. Only when the server holds a key does it
    // ask for a proof, and only then is proof compared.
    const std::vector<Case> cases = {
        {"no key on either end", nullptr, nullptr, LinkError::None, "", false, P::Failed},
        {"the same key", &key, &key, LinkError::None, "", true, P::Valid},
        {"a wrong key", &wrong, &key, LinkError::Key, std::string(kRefuseKey), true, P::Wrong},
        {"a client without the key", nullptr, &key, LinkError::Key, std::string(kKeyMissing), true,
         P::Failed},
        {"a server without a key", &key, nullptr, LinkError::Key, "weist ihn nicht nach", false, P::Failed},
    };
    for (const Case &c : cases) {
        ServerOptions o;
        o.key = c.server;
        Pair pair = ServedPair(o);
        ClientLink client(std::move(pair.client));
        ClientLink::Options co;
        co.key = c.client;
        const bool opened = client.Open("Testprogramm", kLong, co);
        EXPECT_EQ(opened, c.error == LinkError::None) << c.what << ": " << client.ErrorText();
        EXPECT_EQ(client.Error(), c.error) << c.what << ": " << client.ErrorText();
        EXPECT_NE(client.ErrorText().find(c.text), std::string::npos) << c.what << ": " << client.ErrorText();
        // An open link must serve one call. A link that failed to open must be down.
        if (opened) {
            EXPECT_TRUE(client.Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).ok()) << c.what;
        } else {
            EXPECT_FALSE(client.Up()) << c.what;
        }
        client.Close();
        pair.server->Join();
        EXPECT_EQ(pair.server->authenticated, c.authenticated) << c.what;
        if (c.authenticated) {
            EXPECT_EQ(pair.server->proof, c.proof) << c.what;
        }
        // The server counts one call only when the link opened.
        EXPECT_EQ(pair.server->calls, opened ? 1 : 0) << c.what;
    }
}

TEST(LinkKeys, HelloCarriesRoleAndAFreshNonce)
{
    std::vector<Hello> seen;
    // One connection per role, each with its own client and server.
    for (Role role : {Role::Observe, Role::Control}) {
        Pair pair = ServedPair({});
        ClientLink client(std::move(pair.client));
        ClientLink::Options co;
        co.role = role;
        ASSERT_TRUE(client.Open("Testprogramm", kLong, co)) << client.ErrorText();
        client.Close();
        pair.server->Join();
        seen.push_back(pair.server->hello);
    }
    EXPECT_EQ(seen[0].role, Role::Observe);
    EXPECT_EQ(seen[1].role, Role::Control);
    // Each connection's Hello should carry a different nonce.
    EXPECT_NE(seen[0].nonce, Nonce{});
    EXPECT_NE(seen[0].nonce, seen[1].nonce);
}

// Passes the bytes between a client and a server, records what the client
// sends, and changes the client's bytes at one place of its stream.
class Relay {
public:
    // The default at = SIZE_MAX is never reached, so nothing is changed. With bytes {a, b} at 100,
    // the client's bytes 100 and 101 are replaced.
    struct Change {
        size_t at = SIZE_MAX;
        std::vector<uint8_t> bytes;  // written over the stream from `at`
        bool flip = false;           // or: the lowest bit of the byte at `at` turned
    };
    Relay(Stream toClient, Stream toServer, Change change)
        : toClient_(std::move(toClient)), toServer_(std::move(toServer)), change_(std::move(change))
    {
        // up_ carries client to server, changing and recording bytes; down_ carries server to
        // client unchanged.
        up_ = std::thread([this] { Pass(toClient_, toServer_, true); });
        down_ = std::thread([this] { Pass(toServer_, toClient_, false); });
    }
    ~Relay()
    {
        // Each Pass thread sees stop_ within one 20 ms read slice.
        stop_ = true;
        up_.join();
        down_.join();
    }
    std::vector<uint8_t> Sent()
    {
        std::lock_guard<std::mutex> g(mu_);
        return sent_;
    }

private:
    void Pass(Stream &from, Stream &to, bool fromClient)
    {
        uint8_t buf[4096];
        while (!stop_) {
            size_t got = 0;
            const Io io = from.ReadSome(buf, got, After(20));
            if (io == Io::Timeout)
                continue;
            if (io != Io::Ok)
                break;
            if (fromClient) {
                std::lock_guard<std::mutex> g(mu_);
                for (size_t i = 0; i < got; ++i) {
                    // The offset counts every byte the client has sent since the stream began, so
                    // `at` is a position in the whole stream, not in one read.
                    const size_t pos = sent_.size();
                    if (change_.flip && pos == change_.at)
                        buf[i] ^= 0x01;
                    else if (!change_.flip && pos >= change_.at && pos - change_.at < change_.bytes.size())
                        buf[i] = change_.bytes[pos - change_.at];
                    sent_.push_back(buf[i]);
                }
            }
            // The bytes are forwarded after any change, so the server receives the altered stream.
            if (to.WriteAll(std::span(buf, got), After(kLong)) != Io::Ok)
                break;
        }
        // Either end gone: both go.
        ::shutdown(from.fd(), SHUT_RDWR);
        ::shutdown(to.fd(), SHUT_RDWR);
    }

    Stream toClient_;
    Stream toServer_;
    Change change_;
    std::mutex mu_;
    std::vector<uint8_t> sent_;
    std::atomic<bool> stop_{false};
    std::thread up_;
    std::thread down_;
};

// A keyed client and server with a relay between them.
struct Relayed {
    std::unique_ptr<ClientLink> client;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<Relay> relay;
};

Relayed KeyedThroughRelay(const LinkKey &key, Relay::Change change)
{
    // a joins the client to the relay, and b joins the relay to the server.
    Ends a, b;
    std::string why;
    EXPECT_TRUE(Connect(Wire::SocketPair, a, why));
    EXPECT_TRUE(Connect(Wire::SocketPair, b, why));
    ServerOptions o;
    o.key = &key;
    Relayed r;
    // The server starts first and waits for the Hello. The relay is running before Open sends it.
    r.server = std::make_unique<TestServer>(std::move(b.server), o);
    r.relay = std::make_unique<Relay>(std::move(a.server), std::move(b.client), std::move(change));
    r.client = std::make_unique<ClientLink>(std::move(a.client));
    ClientLink::Options co;
    co.key = &key;
    EXPECT_TRUE(r.client->Open("Testprogramm", kLong, co)) << r.client->ErrorText();
    return r;
}

// Where the client's first call begins in its stream: after its Hello and
// its Proof.
size_t FirstCallAt()
{
    std::vector<uint8_t> hello;
    EncodeHello({kProtocolVersion, "Testprogramm"}, hello);
    // The Hello and the Proof (header, four bytes, kMacBytes and a trailer) each end in
    // kTrailerSize bytes. The test below shows that the keyed call after them ends in a MAC
    // instead.
    return (kHeaderSize + hello.size() + kTrailerSize) + (kHeaderSize + 4 + kMacBytes + kTrailerSize);
}

TEST(LinkKeys, FramesOnTheWireCarryMacs)
{
    const LinkKey key = TestKey();
    Relayed r = KeyedThroughRelay(key, {});
    const std::vector<uint8_t> args = linktest::Args().I32(0).Take();
    ASSERT_TRUE(r.client->Call(Op::VIst, args, 0, kLong).ok()) << r.client->ErrorText();
    const std::vector<uint8_t> sent = r.relay->Sent();
    const size_t at = FirstCallAt();
    // A call's payload is two bytes before the arguments; with a 4-byte handle, n = 6.
    const size_t n = 2 + args.size();
    ASSERT_EQ(sent.size(), at + kHeaderSize + n + kMacBytes) << "the call ends in a MAC of 32 bytes";
    // As the test reads the header, byte 12 holds the frame's kind and byte 4 holds the payload
    // length, which fits in one byte here.
    EXPECT_EQ(sent[at + 12], static_cast<uint8_t>(Kind::Call));
    EXPECT_EQ(sent[at + 4], n);
    // Not a CRC: the four bytes after the payload are no CRC of the frame.
    const uint32_t crc = Crc32(sent.data() + at, kHeaderSize + n);
    uint32_t trailer = 0;
    std::memcpy(&trailer, sent.data() + at + kHeaderSize + n, 4);
    EXPECT_NE(trailer, crc);
}

TEST(LinkKeys, AFlippedByteInAKeyedFrameEndsTheLinkWithTheMacFault)
{
    const LinkKey key = TestKey();
    // The call's operation number, the call's MAC.
    const size_t call = FirstCallAt();
    // The first position is the first payload byte after the header, which the comment above calls
    // the operation number. The second, with a 6-byte payload, is the last MAC byte when kMacBytes
    // is 32.
    for (size_t at : {call + kHeaderSize, call + kHeaderSize + 6 + 31}) {
        Relayed r = KeyedThroughRelay(key, {at, {}, true});
        const CallResult res = r.client->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong);
        EXPECT_FALSE(res.ok()) << at;
        // The server has to reject the frame before counting a call, and its error text has to
        // name the MAC fault.
        r.server->Join();
        EXPECT_EQ(r.server->calls, 0) << at;
        EXPECT_NE(r.server->error.find("Prüfcode (MAC) falsch"), std::string::npos) << r.server->error;
    }
}

TEST(LinkKeys, AFrameReplayedFromAnotherConnectionIsRejected)
{
    const LinkKey key = TestKey();
    const size_t call = FirstCallAt();
    // The whole keyed call frame: header, a 6-byte payload and the MAC, with no trailer.
    const size_t frameSize = kHeaderSize + 6 + kMacBytes;
    std::vector<uint8_t> recorded;
    {
        Relayed first = KeyedThroughRelay(key, {});
        ASSERT_TRUE(first.client->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).ok());
        const auto sent = first.relay->Sent();
        ASSERT_GE(sent.size(), call + frameSize);
        // Copies the first connection's call frame byte for byte, from its start in the client's
        // stream.
        recorded.assign(sent.begin() + call, sent.begin() + call + frameSize);
    }
    // The same call with the same number in a second connection: only its
    // MAC differs, under that connection's keys.
    Relayed second = KeyedThroughRelay(key, {call, recorded, false});
    EXPECT_FALSE(second.client->Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).ok());
    second.server->Join();
    EXPECT_EQ(second.server->calls, 0);
    EXPECT_NE(second.server->error.find("Prüfcode (MAC) falsch"), std::string::npos) << second.server->error;
}

// A server that asks for the key and then does not prove its own.
TEST(LinkKeys, AKeyedClientInsistsOnTheServersProof)
{
    const LinkKey key = TestKey();
    // Builds an Answer frame with sequence number 1 around an acceptance or refusal, a text and
    // the server's proof bytes.
    auto answer = [](bool accepted, std::vector<uint8_t> proof, std::string text = "Testserver") {
        std::vector<uint8_t> p;
        EncodeAnswer({accepted, kProtocolVersion, std::move(text), std::move(proof)}, p);
        return linktest::FrameBytes(Kind::Answer, 1, p);
    };
    // A nonce of kNonceBytes bytes that must encode into a valid Challenge payload.
    std::vector<uint8_t> nonce(kNonceBytes, 9);
    std::vector<uint8_t> challenge;
    ASSERT_TRUE(EncodeChallenge(nonce, challenge));
    struct Case {
        const char *what;
        std::vector<uint8_t> challenge;  // payload
        std::vector<uint8_t> answer;     // frame to the Proof
        LinkError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a wrong proof", challenge, answer(true, std::vector<uint8_t>(kMacBytes, 0)), LinkError::Key,
         "weist den Schlüssel nicht nach"},
        {"no proof", challenge, answer(true, {}), LinkError::Key, "weist den Schlüssel nicht nach"},
        {"busy after the proof", challenge, answer(false, {}, std::string(kRefuseBusy)), LinkError::Refused,
         std::string(kRefuseBusy)},
        {"a challenge without its nonce", {}, answer(true, {}), LinkError::Protocol, "ungültig"},
    };
    for (const Case &c : cases) {
        Ends e;
        std::string why;
        ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
        // The Hello is answered with this Challenge; the frame after it, the client's Proof, gets
        // the case's Answer.
        const auto challengeFrame = linktest::FrameBytes(Kind::Challenge, 0, c.challenge);
        ScriptedServer server(
            std::move(e.server),
            [&](const Frame &f) {
                return ScriptedServer::Answer{f.kind == Kind::Hello ? challengeFrame : c.answer};
            },
            true);
        ClientLink client(std::move(e.client));
        ClientLink::Options co;
        co.key = &key;
        // Every case has to fail Open within 1 s, each with its own error kind and text.
        EXPECT_FALSE(client.Open("Testprogramm", 1000, co)) << c.what;
        EXPECT_EQ(client.Error(), c.error) << c.what << ": " << client.ErrorText();
        EXPECT_NE(client.ErrorText().find(c.text), std::string::npos) << c.what << ": " << client.ErrorText();
        EXPECT_FALSE(client.Up()) << c.what;
    }
}

TEST(LinkKeys, AServerAcceptsNothingAfterAWrongProof)
{
    Ends e;
    std::string why;
    ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
    ServerLink server(std::move(e.server));
    ClientLink client(std::move(e.client));
    const LinkKey key = TestKey('k'), wrong = TestKey('w');
    // Open runs on its own thread, because it waits for the answers this thread gives as the
    // server.
    std::thread opener([&] {
        ClientLink::Options co;
        co.key = &wrong;
        EXPECT_FALSE(client.Open("Testprogramm", kLong, co));
    });
    Hello h;
    ASSERT_TRUE(server.AwaitHello(h, kLong));
    // The client's proof under the wrong key is seen as Wrong.
    EXPECT_EQ(server.Authenticate(key, kLong), ServerLink::Proof::Wrong);
    EXPECT_FALSE(server.Accept("Testserver", kLong)) << "a wrong proof is never accepted";
    // The refusal is what lets the blocked Open end, with the client's error set to Key.
    server.Refuse(kRefuseKey, kLong);
    opener.join();
    EXPECT_EQ(client.Error(), LinkError::Key);
}

// ---- The server's end ------------------------------------------------------------

TEST(LinkServer, RefusesAnotherProtocolVersion)
{
    struct Case {
        const char *what;
        uint16_t version;
        std::vector<uint8_t> hello;
    };
    // A Hello built by the current encoder, only with a version one higher.
    std::vector<uint8_t> newer;
    ASSERT_TRUE(EncodeHello({static_cast<uint16_t>(kProtocolVersion + 1), "Neueres Programm"}, newer));
    const std::vector<Case> cases = {
        {"a newer client", static_cast<uint16_t>(kProtocolVersion + 1), newer},
        // Version 2's Hello: version and name only.
        {"a client of version 2", 2, linktest::Args().U16(2).Text("libk418", kMaxNameBytes).Take()},
    };
    for (const Case &c : cases) {
        Ends e;
        std::string why;
        ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
        TestServer server(std::move(e.server), {});
        // The Hello is written by hand, so the server sees exactly this payload, whatever a
        // ClientLink would send.
        ASSERT_EQ(e.client.WriteAll(linktest::FrameBytes(Kind::Hello, 0, c.hello), After(kLong)), Io::Ok);
        FrameReader reader(Side::Client);
        uint8_t buf[1024];
        size_t got = 0;
        // Feeds the reader until it has a frame, fails, or the read is no longer Ok.
        while (!reader.HasFrame() && !reader.Failed() && e.client.ReadSome(buf, got, After(kLong)) == Io::Ok)
            reader.Feed(std::span(buf, got));
        ASSERT_TRUE(reader.HasFrame()) << c.what;
        const Frame f = reader.TakeFrame();
        Answer a;
        ASSERT_TRUE(DecodeAnswer(f.payload, a)) << c.what;
        EXPECT_FALSE(a.accepted);
        EXPECT_EQ(a.text, RefuseVersionText(c.version)) << c.what;
        EXPECT_NE(a.text.find("wird nicht unterstützt"), std::string::npos);
        // In the layout an earlier client reads: accepted, version, text.
        EXPECT_EQ(f.payload, linktest::Args().U8(0).U16(kProtocolVersion).Text(a.text, kMaxTextBytes).Take())
            << c.what;
        // The server waits for the client to go before it closes, and no longer.
        const auto t0 = Clock::now();
        e.client.Close();
        server.Join();
        // The server should close right after the client does, not after a kLong wait.
        EXPECT_LT(Clock::now() - t0, 1s);
        EXPECT_EQ(server.calls, 0);
    }
}

TEST(LinkServer, AHelloOverTheHandshakeBoundIsRefused)
{
    Ends e;
    std::string why;
    ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
    ServerLink server(std::move(e.server));
    // A Hello whose name is far too long, in a frame the reader never takes
    // whole: it stops at the length.
    const std::vector<uint8_t> payload =
        linktest::Args().U16(kProtocolVersion).Text(std::string(2000, 'n'), SIZE_MAX).Take();
    std::thread writer(
        [&] { e.client.WriteAll(linktest::FrameBytes(Kind::Hello, 0, payload), After(1000)); });
    Hello h;
    EXPECT_FALSE(server.AwaitHello(h, kLong));
    EXPECT_EQ(server.Error(), LinkError::Protocol);
    // The server has to reject the frame at its length, without waiting for the rest of the
    // payload.
    EXPECT_NE(server.ErrorText().find("Rahmen zu lang"), std::string::npos) << server.ErrorText();
    writer.join();
}

TEST(LinkServer, WaitsPatientlyAndKeepsItsRules)
{
    Ends e;
    std::string why;
    ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
    ServerLink server(std::move(e.server));
    ClientLink client(std::move(e.client));
    // Open runs on its own thread, because this thread gives the server's answer.
    std::thread opener([&] { EXPECT_TRUE(client.Open("Testprogramm", kLong)); });
    Hello h;
    ASSERT_TRUE(server.AwaitHello(h, kLong));
    ASSERT_TRUE(server.Accept("Testserver", kLong));
    opener.join();

    CallRequest c;
    // Nothing comes: a time-out, and the link stays up (the server's
    // watchdog decides).
    EXPECT_EQ(server.Next(c, 50), ServerLink::Event::Timeout);
    EXPECT_TRUE(server.Up());
    EXPECT_FALSE(server.Reply(0, {}, kLong)) << "no call to answer";

    std::thread caller([&] {
        const CallResult r = client.Call(Op::GetStatus, linktest::Args().I32(0).Take(), 4, kLong);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.out, (std::vector<uint8_t>{1, 2, 3, 4}));
    });
    ASSERT_EQ(server.Next(c, kLong), ServerLink::Event::Call);
    EXPECT_EQ(c.op, static_cast<uint16_t>(Op::GetStatus));
    const std::vector<uint8_t> tooMuch(5, 0);
    // A reply larger than the client asked room for is rejected, but the link stays up, so a
    // correct reply can still follow.
    EXPECT_FALSE(server.Reply(0, tooMuch, kLong)) << "more than the 4 bytes of ControllerStatus";
    EXPECT_TRUE(server.Up());
    EXPECT_TRUE(server.Reply(0, std::vector<uint8_t>{1, 2, 3, 4}, kLong));
    caller.join();

    // A call left unanswered is a fault of the server's own loop.
    std::thread caller2([&] { client.Call(Op::VIst, linktest::Args().I32(0).Take(), 0, 300); });
    ASSERT_EQ(server.Next(c, kLong), ServerLink::Event::Call);
    // A second Next while the call above is still unanswered fails and takes the link down.
    EXPECT_EQ(server.Next(c, kLong), ServerLink::Event::Failed);
    EXPECT_FALSE(server.Up());
    caller2.join();
}

TEST(LinkClient, ArgumentsNotFittingTheOperationAreNotSent)
{
    Ends e;
    std::string why;
    ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
    TestServer server(std::move(e.server), {});
    ClientLink client(std::move(e.client));
    ASSERT_TRUE(client.Open("Testprogramm", kLong));
    // Read2 needs a register after the handle, and operation 999 is unknown. Both are rejected
    // before sending, and the link stays up.
    EXPECT_EQ(client.Call(Op::Read2, linktest::Args().I32(0).Take(), 4, kLong).error, LinkError::Argument);
    EXPECT_EQ(client.Call(static_cast<Op>(999), {}, 0, kLong).error, LinkError::Argument);
    EXPECT_TRUE(client.Up());
    EXPECT_TRUE(client.Call(Op::Read2, linktest::Args().I32(0).U16(1).Take(), 4, kLong).ok());
    client.Close();
    server.Join();
    // Only the one well-formed call reached the server.
    EXPECT_EQ(server.calls, 1);
}

TEST(LinkClient, OpensOnlyOnce)
{
    Ends e;
    std::string why;
    ASSERT_TRUE(Connect(Wire::SocketPair, e, why));
    TestServer server(std::move(e.server), {});
    ClientLink client(std::move(e.client));
    ASSERT_TRUE(client.Open("Testprogramm", kLong));
    // A second Open fails, but it neither takes the link down nor sets an error.
    EXPECT_FALSE(client.Open("Testprogramm", kLong));
    EXPECT_TRUE(client.Up());
    EXPECT_EQ(client.Error(), LinkError::None);
    EXPECT_TRUE(client.Call(Op::VIst, linktest::Args().I32(0).Take(), 0, kLong).ok());
}

TEST(LinkClient, AnInvalidStreamIsDownFromTheStart)
{
    // A default-constructed Stream: the link is down before Open, and Open and Call fail without
    // waiting out their bounds.
    ClientLink client{Stream()};
    EXPECT_FALSE(client.Up());
    EXPECT_FALSE(client.Open("Testprogramm", 100));
    EXPECT_EQ(client.Call(Op::VIst, linktest::Args().I32(0).Take(), 0, 100).error, LinkError::Down);
}

}  // namespace
