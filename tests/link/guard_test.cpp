// What keeps k418simd safe to leave running, through the real server on
// free loopback ports: the library waits as long as its interface file says, configurations travel
// as text, the server starts on open addresses only with a key and keeps
// out peers outside --allow, observers read and change nothing, and bursts
// of connections under the process and file limits do not end it.
#include "k418sim.h"
#include "link.h"
#include "link_test_util.h"
#include "simd_fixture.h"
#include "trace.h"
#include "transport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using linktest::Args;
using linktest::Simd;
using linktest::SimdOptions;
using linktest::TempFolder;
using namespace k418link;

namespace {

using Ms = std::chrono::milliseconds;

constexpr int32_t kLinkFailed = INT32_MIN;  // the call got no reply
constexpr uint16_t kPosition = 0x0081;      // set-point position of axis 1 (µm)

int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - since).count();
}

// A client of the server's port with the link alone, as a hostile or a
// foreign program would talk to it.
std::unique_ptr<ClientLink> Connect(uint16_t port, Role role, std::string *why = nullptr)
{
    Stream s = ConnectTcp({"127.0.0.1", port}, 1000);
    if (!s.Valid())
        return nullptr;
    auto link = std::make_unique<ClientLink>(std::move(s));
    ClientLink::Options options;
    options.role = role;
    if (!link->Open("guard-test", 2000, options)) {
        if (why != nullptr)
            *why = link->ErrorText();
        return nullptr;
    }
    return link;
}

int32_t Call(ClientLink &link, Op op, const Encoder &args, std::vector<uint8_t> *out = nullptr,
             int timeoutMs = 2000)
{
    CallResult r = link.Call(op, args.data(), FindOp(op)->maxOut, timeoutMs);
    if (!r.ok())
        return kLinkFailed;
    if (out != nullptr)
        *out = r.out;
    return r.result;
}

int32_t Init(ClientLink &link)
{
    return Call(link, Op::IFCInit, Args().I16(K418_IFC_TCPIP).I32(0));
}

int32_t Read2(ClientLink &link, int32_t h, uint16_t reg)
{
    std::vector<uint8_t> out;
    if (Call(link, Op::Read2, Args().I32(h).U16(reg), &out) != K418_OK || out.size() != 4)
        return kLinkFailed;
    int32_t v = 0;
    std::memcpy(&v, out.data(), 4);
    return v;
}

// A move of axis 1 to 900 mm at 3000 mm/min (18 s of travel).
constexpr int32_t kFeed = 3000;

int32_t MoveAxis1(ClientLink &link, int32_t h)
{
    std::vector<int32_t> pos(8, K418_NO_VALUE);
    pos[0] = 900000;
    const int32_t r = Call(link, Op::DoIPLLin, Args().I32(h).I32(8).Ints(pos, kMaxAxes).I32(kFeed).I32(1));
    return r != K418_OK ? r : Call(link, Op::ZyklusStart, Args().I32(h));
}

class Guard : public linktest::LinkTest {
protected:
    TempFolder dir_;
    Simd simd_;
};

}  // namespace

// ---- the watchdog -----------------------------------------------------------

// The watchdog's rules (its time to the millisecond, pings, observers, a
// session stalled in a call) are tested in the test's own process on a
// clock the test moves: session_test.cpp. LinkServer's silence test shows
// the real server's watchdog thread at work.

// ---- the library's time-out -------------------------------------------------

TEST_F(Guard, TheTimeOutOfTheInterfaceFileIsTheOneThatIsWaited)
{
    struct Case {
        int timeoutMs;
        int32_t result;
        int64_t withinMs;
    };
    // Every K418GetStatus takes 500 ms on the server.
    const Case cases[] = {{1000, K418_OK, 1000}, {50, K418_ERR_TIMEOUT, 150}};
    SimdOptions options;
    options.env = {"K418SIMD_TEST_STALL=7:500"};
    ASSERT_TRUE(simd_.Start(dir_, "[Interface]\nWatchdogMs=5000\n", options));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        linktest::UseInterface(dir_, simd_.port(), "", c.timeoutMs);
        const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
        ASSERT_GE(h, 0);
        ControllerStatus st;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(K418GetStatus(h, &st), c.result);
        EXPECT_LT(ElapsedMs(start), c.withinMs);
        K418IFCDone(h);
        // The server notices the client gone once the stalled call is over.
        std::this_thread::sleep_for(Ms(600));
    }
}

// ---- configurations as text -------------------------------------------------

TEST_F(Guard, AConfigurationTravelsAsTextAndNoFileOfTheServerIsOpened)
{
    const std::string secret = dir_.File("geheim.ini", "[Interface]\nPasswort=hunter2\n");
    ASSERT_TRUE(simd_.Start(dir_, "", SimdOptions()));
    auto control = Connect(simd_.port(), Role::Control);
    ASSERT_TRUE(control);
    const int32_t h = Init(*control);
    ASSERT_GE(h, 0);
    struct Case {
        std::string text;
        int32_t result;
        std::string answerHas;  // empty: no answer text
    };
    const Case cases[] = {
        {"[General]\nQueueDepth=8\n\n[Axis0]\nLetter=W\n", K418_OK, ""},
        {"[General]\nQueueDepth=zehn\n", K418_ERR_CONFIG_SYNTAX, "Zeile 2"},
        // Paths are text like any other: nothing of the files comes back.
        {secret, K418_ERR_CONFIG_SYNTAX, "Zeile 1"},
        {"/etc/passwd", K418_ERR_CONFIG_SYNTAX, "Zeile 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> out;
        EXPECT_EQ(Call(*control, Op::XmtCFG, Args().I32(h).Text(c.text, kMaxConfigFileBytes), &out),
                  c.result);
        const std::string answer(out.begin(), out.end());
        if (c.answerHas.empty())
            EXPECT_EQ(answer, "");
        else
            EXPECT_NE(answer.find(c.answerHas), std::string::npos) << answer;
        EXPECT_EQ(answer.find("hunter2"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("root"), std::string::npos) << answer;
    }
    std::vector<uint8_t> labels;
    ASSERT_EQ(Call(*control, Op::GetAxLabels, Args().I32(h), &labels), K418_OK);
    ASSERT_EQ(labels.size(), 8u);
    EXPECT_EQ(labels[0], 'W') << "the good text was taken, the faulty ones were not";
}

// ---- addresses and keys -----------------------------------------------------

TEST_F(Guard, AnOpenAddressWithoutAKeyRefusesToStartWithOneLine)
{
    for (const char *at : {"0.0.0.0:0", "[::]:0", "192.0.2.1:0"}) {
        SCOPED_TRACE(at);
        Simd simd;
        SimdOptions options;
        options.listen = at;
        EXPECT_EQ(simd.StartRefused(dir_, "", options), 2);
        const std::string err = simd.errors();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(at), std::string::npos) << err;
        EXPECT_NE(err.find("--key-file"), std::string::npos) << err;
        EXPECT_EQ(simd.output().find("bereit"), std::string::npos);
    }
}

TEST_F(Guard, AKeyFileOthersMayReadRefusesToStartWithOneLine)
{
    const std::string key = dir_.File("k418.key", "ein-schluessel-mit-genug-zeichen");
    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    SimdOptions options;
    options.args = {"--key-file", key};
    EXPECT_EQ(simd_.StartRefused(dir_, "", options), 2);
    const std::string err = simd_.errors();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(key), std::string::npos) << err;
    EXPECT_EQ(simd_.output().find("bereit"), std::string::npos);
}

TEST_F(Guard, PeersOutsideTheAllowedRangesAreClosedAndLogged)
{
    struct Case {
        std::vector<std::string> allow;
        bool admitted;
    };
    const Case cases[] = {
        {{"192.0.2.0/24"}, false},  // no implicit loopback
        {{"192.0.2.7", "::1"}, false},
        {{"192.0.2.0/24", "127.0.0.0/8"}, true},
        {{"127.0.0.1"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.allow.front());
        Simd simd;
        SimdOptions options;
        for (const std::string &a : c.allow) {
            options.args.push_back("--allow");
            options.args.push_back(a);
        }
        ASSERT_TRUE(simd.Start(dir_, "", options));
        std::string why;
        auto control = Connect(simd.port(), Role::Control, &why);
        EXPECT_EQ(control != nullptr, c.admitted) << why;
        const std::string err = simd.errors();
        if (c.admitted) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find("127.0.0.1"), std::string::npos) << err;
            EXPECT_NE(err.find("--allow"), std::string::npos) << err;
        }
    }
}

TEST_F(Guard, AFaultyAllowRangeRefusesToStart)
{
    for (const char *range : {"127.0.0.1/33", "::1/129", "127.0.0.1/", "irgendwo", "127.0.0.1/8x"}) {
        SCOPED_TRACE(range);
        Simd simd;
        SimdOptions options;
        options.args = {"--allow", range};
        EXPECT_EQ(simd.StartRefused(dir_, "", options), 2);
        EXPECT_NE(simd.errors().find(range), std::string::npos) << simd.errors();
    }
}

// ---- observers --------------------------------------------------------------

TEST_F(Guard, AnObserverReadsWhileTheControllerMovesAndChangesNothing)
{
    ASSERT_TRUE(simd_.Start(dir_, "", SimdOptions()));
    auto control = Connect(simd_.port(), Role::Control);
    ASSERT_TRUE(control);
    const int32_t h = Init(*control);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Call(*control, Op::Write2, Args().I32(h).U16(0x9010).I32(1200)), K418_OK);
    ASSERT_EQ(MoveAxis1(*control, h), K418_OK);
    auto observer = Connect(simd_.port(), Role::Observe);
    ASSERT_TRUE(observer) << "an observer connects while a controller is there";
    EXPECT_EQ(Init(*observer), h) << "the server's machine";

    // Reads answer as usual; the positions grow.
    const int32_t first = Read2(*observer, h, kPosition);
    std::this_thread::sleep_for(Ms(100));
    EXPECT_GT(Read2(*observer, h, kPosition), first);
    struct Read {
        Op op;
        Encoder args;
    };
    const Read reads[] = {
        {Op::GetInfo, Args().I32(h)},
        {Op::GetVerStr, Args().I32(h).I32(40)},
        {Op::GetIFCErr, Args().I32(h)},
        {Op::GetStatus, Args().I32(h)},
        {Op::GetSFStatus, Args().I32(h)},
        {Op::GetRefInfo, Args().I32(h)},
        {Op::GetAxLabels, Args().I32(h)},
        {Op::GetAxArray, Args().I32(h).U16(0x81)},
        {Op::VIst, Args().I32(h)},
        {Op::Read1, Args().I32(h).U16(0xD880)},
        {Op::ViewMachine, Args().I32(h).I32(0)},
        {Op::FlushBuffer, Args().I32(h).Words(std::vector<uint16_t>{1, 0x9010, 1, 0x9084}, kMaxWords)},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(FindOp(r.op)->name);
        const int32_t result = Call(*observer, r.op, r.args);
        EXPECT_NE(result, kLinkFailed);
        EXPECT_NE(result, K418_ERR_OBSERVER);
    }

    // Everything else is refused without touching the machine.
    std::vector<int32_t> pos(8, K418_NO_VALUE);
    pos[0] = 10000;
    const Read changes[] = {
        {Op::XmtCFG, Args().I32(h).Text("[Axis0]\nLetter=Q\n", kMaxConfigFileBytes)},
        {Op::Write0, Args().I32(h).U16(0x8001)},
        {Op::Write1, Args().I32(h).U16(0x0551).U16(0xFFFF)},
        {Op::Write2, Args().I32(h).U16(0x9010).I32(77)},
        {Op::SetAchsReg, Args().I32(h).U16(1).U8(0).I32(-1500)},
        {Op::DoIPLLin, Args().I32(h).I32(8).Ints(pos, kMaxAxes).I32(600).I32(0)},
        {Op::DoIPLCW, Args().I32(h).I32(8).Ints(pos, kMaxAxes).I32(500).I32(1).U8(0).U8(1).I32(0).I32(0)},
        {Op::DoIPLCCW, Args().I32(h).I32(8).Ints(pos, kMaxAxes).I32(500).I32(1).U8(0).U8(1).I32(0).I32(0)},
        {Op::DoAxisRef, Args().I32(h).U8(0)},
        {Op::DoAxisHand, Args().I32(h).I32(0).I32(0).U16(K418_MODE_MM_MIN)},
        {Op::DoAxisAsync, Args().I32(h).U8(1).I32(1000).I32(50).U16(0)},
        {Op::DoDelay, Args().I32(h).I32(100).I32(0)},
        {Op::ZyklusStart, Args().I32(h)},
        {Op::ZyklusStop, Args().I32(h)},
        {Op::Restart, Args().I32(h).I32(0xFF03)},
        {Op::FlushBuffer, Args().I32(h).Words(std::vector<uint16_t>{1, 0x9010, 2, 0x9010, 5, 0}, kMaxWords)},
        {Op::XmtBuffer, Args().I32(h).Words(std::vector<uint16_t>{0x9010, 5, 0}, kMaxWords)},
        {Op::ApplyConfig, Args().I32(h).Text("[Axis0]\nLetter=Q\n", kMaxConfigBytes)},
        {Op::SimInput, Args().I32(h).U8(static_cast<uint8_t>(SimInputKind::Fault)).I32(3).I32(1).I32(0)},
        {Op::SimInput, Args().I32(h).U8(static_cast<uint8_t>(SimInputKind::IFCErr)).I32(-7).I32(0).I32(0)},
    };
    for (const Read &r : changes) {
        SCOPED_TRACE(FindOp(r.op)->name);
        EXPECT_EQ(Call(*observer, r.op, r.args), K418_ERR_OBSERVER);
    }
    // Its IFCDone answers and closes nothing.
    EXPECT_EQ(Call(*observer, Op::IFCDone, Args().I32(h)), K418_OK);

    // The machine as the controller left it: moving, the register, the
    // letters, no fault.
    const int32_t a = Read2(*control, h, kPosition);
    std::this_thread::sleep_for(Ms(100));
    EXPECT_GT(Read2(*control, h, kPosition), a) << "the axis still moves";
    EXPECT_EQ(Read2(*control, h, 0x9010), 1200);
    EXPECT_EQ(Call(*control, Op::GetIFCErr, Args().I32(h)), 0);
    std::vector<uint8_t> labels;
    ASSERT_EQ(Call(*control, Op::GetAxLabels, Args().I32(h), &labels), K418_OK);
    EXPECT_NE(labels.at(0), 'Q');
    std::vector<uint8_t> status;
    ASSERT_EQ(Call(*control, Op::GetStatus, Args().I32(h), &status), K418_OK);
    EXPECT_EQ(Call(*control, Op::ZyklusStop, Args().I32(h)), K418_OK) << "the controller still controls";
}

TEST_F(Guard, EightObserversAreTakenAndTheNinthIsRefused)
{
    ASSERT_TRUE(simd_.Start(dir_, "", SimdOptions()));
    std::vector<std::unique_ptr<ClientLink>> observers;
    for (size_t i = 0; i < kMaxObservers; ++i) {
        observers.push_back(Connect(simd_.port(), Role::Observe));
        ASSERT_TRUE(observers.back()) << i;
    }
    std::string why;
    EXPECT_FALSE(Connect(simd_.port(), Role::Observe, &why));
    EXPECT_NE(why.find(kRefuseObservers), std::string::npos) << why;
    auto control = Connect(simd_.port(), Role::Control, &why);
    ASSERT_TRUE(control) << "a controller still connects: " << why;
    EXPECT_GE(Init(*control), 0);
    // One leaves, another comes.
    observers.back()->Close();
    observers.pop_back();
    std::unique_ptr<ClientLink> again;
    for (int i = 0; i < 20 && !again; ++i) {
        again = Connect(simd_.port(), Role::Observe);
        if (!again)
            std::this_thread::sleep_for(Ms(50));
    }
    EXPECT_TRUE(again);
}

// ---- bounds -----------------------------------------------------------------

namespace {

// Holds `count` connections to the port open at once, each silent.
std::vector<Stream> Burst(uint16_t port, int count)
{
    std::vector<Stream> held;
    for (int i = 0; i < count; ++i) {
        Stream s = ConnectTcp({"127.0.0.1", port}, 1000);
        if (s.Valid())
            held.push_back(std::move(s));
    }
    return held;
}

// The server serves a controller again (within 5 s).
bool ServesAgain(uint16_t port)
{
    for (int i = 0; i < 50; ++i) {
        auto control = Connect(port, Role::Control);
        if (control && Init(*control) >= 0)
            return true;
        std::this_thread::sleep_for(Ms(100));
    }
    return false;
}

// CPU time of a process so far, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int f = 3; f <= 15 && rest >> field; ++f) {
        if (f == 14)
            utime = std::stol(field);
        if (f == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

size_t OpenFiles(pid_t pid)
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

}  // namespace

TEST_F(Guard, AHundredConnectionsUnderAProcessLimitDoNotEndTheServer)
{
    // The child runs as nobody when the test runs as root (root is not bound
    // by the limit): it needs to reach and read its folder.
    ASSERT_EQ(::chmod(std::filesystem::path(dir_.path()).parent_path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    SimdOptions options;
    options.maxProcesses = 8;  // main, accept, watchdog and a few sessions
    ASSERT_TRUE(simd_.Start(dir_, "", options));
    {
        std::vector<Stream> held = Burst(simd_.port(), 100);
        EXPECT_GE(held.size(), 90u) << "connected, even if closed at once";
        // Each says Hello, as a client that wants in would.
        for (size_t i = 0; i < held.size(); ++i)
            held[i].WriteAll(linktest::HelloFrame(0), After(200));
        std::this_thread::sleep_for(Ms(300));
    }
    EXPECT_TRUE(ServesAgain(simd_.port()));
    EXPECT_EQ(simd_.Stop(SIGTERM), 0) << simd_.output() << simd_.errors();
    EXPECT_NE(simd_.errors().find("kein Thread frei"), std::string::npos)
        << "the limit was reached: " << simd_.errors();
}

TEST_F(Guard, AtTheOpenFileLimitTheServerWaitsAndServesOnceConnectionsClose)
{
    ASSERT_TRUE(simd_.Start(dir_, "", SimdOptions()));
    // Room for three more descriptors, taken by three observers.
    const rlimit lim{OpenFiles(simd_.pid()) + 3, OpenFiles(simd_.pid()) + 3};
    ASSERT_EQ(::prlimit(simd_.pid(), RLIMIT_NOFILE, &lim, nullptr), 0);
    std::vector<std::unique_ptr<ClientLink>> observers;
    for (int i = 0; i < 3; ++i) {
        observers.push_back(Connect(simd_.port(), Role::Observe));
        ASSERT_TRUE(observers.back()) << i;
    }
    {
        // More connections wait in the queue the server cannot take.
        std::vector<Stream> held = Burst(simd_.port(), 10);
        std::this_thread::sleep_for(Ms(100));
        const long before = CpuTicks(simd_.pid());
        std::this_thread::sleep_for(Ms(1000));
        const long used = CpuTicks(simd_.pid()) - before;
        const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
        EXPECT_LT(used, ticksPerSecond / 5) << "the accept loop backs off instead of spinning";
    }
    observers.clear();
    EXPECT_TRUE(ServesAgain(simd_.port())) << simd_.errors();
    EXPECT_EQ(simd_.Stop(SIGTERM), 0) << simd_.errors();
}
