// The server's sessions and watchdog in the test's own process, on a clock
// the test moves by hand: a socket pair per client, a machine of its own
// (K418SimOpenMachine) whose clock moves with the server's. Nothing here
// waits for time to pass; the watchdog looks when the test tells it to.
#include "session.h"
#include "k418sim.h"
#include "keys.h"
#include "link.h"
#include "link_test_util.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using linktest::Args;
using namespace k418link;

namespace {

constexpr int32_t kLinkFailed = INT32_MIN;  // the call got no reply
constexpr uint16_t kPosition = 0x0081;      // set-point position of axis 1 (µm)
constexpr int kWatchdogMs = 300;

// A server clock that moves only when the test advances it.
class ManualClock final : public k418simd::ServerClock {
public:
    int64_t NowMs() override
    {
        std::lock_guard<std::mutex> g(mu_);
        return now_;
    }
    void Sleep(int64_t ms) override
    {
        std::unique_lock<std::mutex> g(mu_);
        const int64_t until = now_ + ms;
        ++sleepers_;
        moved_.notify_all();
        moved_.wait(g, [&] { return now_ >= until; });
        --sleepers_;
    }
    void Advance(int64_t ms)
    {
        std::lock_guard<std::mutex> g(mu_);
        now_ += ms;
        moved_.notify_all();
    }
    // Until `n` threads wait on this clock (a bound against a hang, not a
    // time the test depends on).
    bool AwaitSleepers(int n)
    {
        std::unique_lock<std::mutex> g(mu_);
        return moved_.wait_for(g, std::chrono::seconds(10), [&] { return sleepers_ >= n; });
    }

private:
    std::mutex mu_;
    std::condition_variable moved_;
    int64_t now_ = 1'000'000;
    int sleepers_ = 0;
};

class InProcessServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_ = K418SimOpenMachine(0);
        ASSERT_GE(machine_, 0);
        k418simd::Shared &s = k418simd::Server();
        s.clock = &clock_;
        s.handle = machine_;
        s.watchdogMs = kWatchdogMs;
    }
    void TearDown() override
    {
        for (auto &c : clients_)
            c->Close();
        for (std::thread &t : sessions_)
            t.join();
        k418simd::Shared &s = k418simd::Server();
        s.clock = &k418simd::SteadyClock();
        s.stallOp = 0;
        s.stallMs = 0;
        s.handle = -1;
        s.key = nullptr;
        K418IFCDone(machine_);
    }

    // A client with a session of its own on the other end of a socket pair;
    // with a peer address it counts as a TCP/IP client (which must prove
    // the server's key when it has one). Null when the server refused it,
    // `why` then its reason.
    ClientLink *Connect(Role role, const PeerAddress *tcpPeer = nullptr, const LinkKey *key = nullptr,
                        std::string *why = nullptr)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return nullptr;
        if (tcpPeer != nullptr)
            k418simd::Pending().fetch_add(1);  // as the listener counts a connection it accepted
        {
            std::lock_guard<std::mutex> g(mu_);
            sessions_.emplace_back([fd = fds[1], peer = tcpPeer != nullptr ? *tcpPeer : PeerAddress(),
                                    tcp = tcpPeer != nullptr] {
                k418simd::Session session(Stream(fd), peer, tcp);
                session.Run();
            });
        }
        auto link = std::make_unique<ClientLink>(Stream(fds[0]));
        ClientLink::Options options;
        options.role = role;
        options.key = key;
        if (!link->Open("session-test", 10000, options)) {
            if (why != nullptr)
                *why = link->ErrorText();
            return nullptr;
        }
        std::lock_guard<std::mutex> g(mu_);
        clients_.push_back(std::move(link));
        return clients_.back().get();
    }

    // The server's time and the machine's move on together.
    void Advance(int64_t ms)
    {
        clock_.Advance(ms);
        K418SimAdvanceMachine(machine_, static_cast<uint32_t>(ms));
    }

    static int32_t Call(ClientLink &link, Op op, const Encoder &args, std::vector<uint8_t> *out = nullptr)
    {
        CallResult r = link.Call(op, args.data(), FindOp(op)->maxOut, 5000);
        if (!r.ok())
            return kLinkFailed;
        if (out != nullptr)
            *out = r.out;
        return r.result;
    }
    int32_t Init(ClientLink &link) { return Call(link, Op::IFCInit, Args().I16(K418_IFC_TCPIP).I32(0)); }
    int32_t Position(ClientLink &link)
    {
        std::vector<uint8_t> out;
        int32_t v = 0;
        if (Call(link, Op::Read2, EncodeArgs<Op::Read2>(machine_, kPosition), &out) != K418_OK ||
            !ReadRecord(Op::Read2, out, v))
            return kLinkFailed;
        return v;
    }
    // Axis 1 to 900 mm at 3000 mm/min: 50 µm per ms.
    int32_t MoveAxis1(ClientLink &link)
    {
        std::vector<int32_t> pos(8, K418_NO_VALUE);
        pos[0] = 900000;
        const int32_t r = Call(link, Op::DoIPLLin,
                               EncodeArgs<Op::DoIPLLin>(machine_, int32_t{8}, std::span<const int32_t>(pos),
                                                        int32_t{3000}, int32_t{1}));
        return r != K418_OK ? r : Call(link, Op::ZyklusStart, EncodeArgs<Op::ZyklusStart>(machine_));
    }
    // Whether the axis still moves over the next 100 ms of the machine's time.
    bool Moves(ClientLink &link)
    {
        const int32_t a = Position(link);
        K418SimAdvanceMachine(machine_, 100);
        const int32_t b = Position(link);
        return b != a;
    }

    ManualClock clock_;
    std::mutex mu_;  // Connect may run on a thread of the test's
    int32_t machine_ = -1;
    std::vector<std::unique_ptr<ClientLink>> clients_;
    std::vector<std::thread> sessions_;
};

}  // namespace

TEST_F(InProcessServer, TheWatchdogFiresAfterExactlyItsSilenceAndOncePerSilence)
{
    ClientLink *control = Connect(Role::Control);
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(Init(*control), machine_);
    ASSERT_EQ(MoveAxis1(*control), K418_OK);
    Advance(kWatchdogMs - 1);
    EXPECT_FALSE(k418simd::WatchdogLook()) << "one millisecond short of the watchdog's time";
    EXPECT_TRUE(Moves(*control));
    // That read was a sign of life: the silence starts again.
    Advance(kWatchdogMs - 1);
    EXPECT_FALSE(k418simd::WatchdogLook());
    Advance(1);
    EXPECT_TRUE(k418simd::WatchdogLook()) << "silent for the watchdog's time";
    EXPECT_FALSE(k418simd::WatchdogLook()) << "once per silence";
    Advance(1000);
    EXPECT_FALSE(k418simd::WatchdogLook());
    ClientLink *observer = Connect(Role::Observe);
    ASSERT_NE(observer, nullptr);
    EXPECT_FALSE(Moves(*observer)) << "the axis stands";
}

TEST_F(InProcessServer, PingsAloneKeepTheWatchdogQuietAndOnlyTheControllerCounts)
{
    struct Case {
        const char *what;
        bool controllerPings;
        bool observerReads;
        bool keepsMoving;
    };
    const Case cases[] = {
        {"the controller pings while idle, an observer is silent", true, false, true},
        {"the controller is silent, an observer reads", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientLink *control = Connect(Role::Control);
        ASSERT_NE(control, nullptr);
        ClientLink *observer = Connect(Role::Observe);
        ASSERT_NE(observer, nullptr);
        ASSERT_EQ(Init(*control), machine_);
        ASSERT_EQ(Init(*observer), machine_);
        ASSERT_EQ(MoveAxis1(*control), K418_OK);
        // A second, three times the watchdog's time, in steps of 100 ms.
        bool fired = false;
        for (int i = 0; i < 10; ++i) {
            Advance(100);
            if (c.controllerPings) {
                ASSERT_TRUE(control->Ping(5000));
            }
            if (c.observerReads) {
                ASSERT_NE(Position(*observer), kLinkFailed);
            }
            fired = k418simd::WatchdogLook() || fired;
        }
        EXPECT_EQ(fired, !c.keepsMoving);
        EXPECT_EQ(Moves(*observer), c.keepsMoving);
        Call(*control, Op::Restart, EncodeArgs<Op::Restart>(machine_, int32_t{0xFF03}));
        Call(*control, Op::IFCDone, EncodeArgs<Op::IFCDone>(machine_));
        control->Close();
        Advance(1000);
        EXPECT_FALSE(Moves(*observer));
    }
}

TEST_F(InProcessServer, ASessionStalledInACallDuringAMoveHasTheAxisStoppedByTheWatchdog)
{
    k418simd::Server().stallOp = static_cast<uint16_t>(Op::GetStatus);  // hangs 1.5 s of the server's clock
    k418simd::Server().stallMs = 1500;
    ClientLink *control = Connect(Role::Control);
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(Init(*control), machine_);
    ASSERT_EQ(MoveAxis1(*control), K418_OK);
    Advance(200);
    const int32_t before = Position(*control);
    ASSERT_GT(before, 0) << "the axis moves";
    // The call hangs in the session; the client waits for it.
    auto stalled = std::async(std::launch::async, [&] {
        return Call(*control, Op::GetStatus, EncodeArgs<Op::GetStatus>(machine_));
    });
    ASSERT_TRUE(clock_.AwaitSleepers(1)) << "the session waits in the call";
    Advance(kWatchdogMs - 1);
    EXPECT_FALSE(k418simd::WatchdogLook());
    Advance(1);
    EXPECT_TRUE(k418simd::WatchdogLook()) << "the watchdog stops the axis while the session hangs";
    Advance(1500);
    EXPECT_EQ(stalled.get(), K418_ERR_TIMEOUT)
        << "a call that arrived before the watchdog fired is not carried out";
    ClientLink *observer = Connect(Role::Observe);
    ASSERT_NE(observer, nullptr);
    EXPECT_FALSE(Moves(*observer)) << "the axis stands";
    // Moved on for exactly the watchdog's time and the ramp (50 µm per ms,
    // 1000 mm/s² brake it within 50 ms and 1.25 mm).
    const int32_t stopped = Position(*observer);
    EXPECT_GE(stopped - before, 50 * kWatchdogMs);
    EXPECT_LE(stopped - before, 50 * kWatchdogMs + 1250 + 50);
}

TEST_F(InProcessServer, AWrongKeyCostsItsPeerASecondOfTheServersClock)
{
    const LinkKey key{std::vector<uint8_t>(32, 'k')};
    const LinkKey wrong{std::vector<uint8_t>(32, 'w')};
    k418simd::Server().key = &key;
    // An address of its own for each run: the penalty table outlives the test.
    static int run = 0;
    PeerAddress peer;
    peer.text = "192.0.2." + std::to_string(++run);

    std::string why;
    auto refused =
        std::async(std::launch::async, [&] { return Connect(Role::Control, &peer, &wrong, &why); });
    ASSERT_TRUE(clock_.AwaitSleepers(1)) << "the refusal waits";
    Advance(999);
    EXPECT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "no answer before the second is over";
    Advance(1);
    EXPECT_EQ(refused.get(), nullptr);
    EXPECT_NE(why.find("Der Schlüssel stimmt nicht"), std::string::npos) << why;

    // The right key from the same address within that second waits it out.
    auto taken = std::async(std::launch::async, [&] { return Connect(Role::Control, &peer, &key); });
    ASSERT_TRUE(clock_.AwaitSleepers(1)) << "the next connection of that peer waits";
    EXPECT_EQ(taken.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    Advance(1000);
    ClientLink *control = taken.get();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Init(*control), machine_);

    // Another address does not wait.
    PeerAddress other;
    other.text = "198.51.100." + std::to_string(run);
    k418simd::Server().key = &key;
    ClientLink *observer = Connect(Role::Observe, &other, &key);
    ASSERT_NE(observer, nullptr);
}
