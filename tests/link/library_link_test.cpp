// The library's side of a link against small servers in the test that take
// the handshake and record what arrives: a configuration file travels as
// its text (read beside the program, never blocking), a call on one
// connection does not wait for another connection's answer, the settings
// KeyFile and Beobachter of [Interface], the observer's refusal, and a
// trace file that cannot be written.
#include "fifo_guard.h"
#include "k418sim.h"
#include "link.h"
#include "sim_config.h"
#include "simd_fixture.h"
#include "trace.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace k418link;

using k418test::WithoutWaitingOn;

namespace {

// Answers a call: the result and the output.
using Script = std::function<ReplyData(const CallRequest &)>;

// A server on a free loopback port that takes every client, answers
// K418IFCInit with handle 0 and K418IFCDone with K418_OK, and every other
// call as the script says. It records each client's role and the calls.
class ScriptedServer {
public:
    explicit ScriptedServer(Script script = {}) : script_(std::move(script))
    {
        listener_ = Listener::Open({"127.0.0.1", 0});
        EXPECT_TRUE(listener_.Valid());
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer()
    {
        stop_ = true;
        thread_.join();
    }
    uint16_t Port() const { return listener_.Port(); }
    std::vector<Role> Roles() const
    {
        std::lock_guard<std::mutex> g(mu_);
        return roles_;
    }
    // The calls besides K418IFCInit and K418IFCDone, in order.
    std::vector<CallRequest> Calls() const
    {
        std::lock_guard<std::mutex> g(mu_);
        return calls_;
    }

private:
    void Serve()
    {
        while (!stop_) {
            Stream s = listener_.Accept(50);
            if (!s.Valid())
                continue;
            ServerLink link(std::move(s));
            Hello hello;
            if (!link.AwaitHello(hello, 2000))
                continue;
            {
                std::lock_guard<std::mutex> g(mu_);
                roles_.push_back(hello.role);
            }
            if (!link.Accept("skript", 1000))
                continue;
            for (CallRequest call; !stop_;) {
                const ServerLink::Event e = link.Next(call, 50);
                if (e == ServerLink::Event::Bye || e == ServerLink::Event::Failed)
                    break;
                if (e != ServerLink::Event::Call)
                    continue;
                ReplyData reply;
                if (call.op != static_cast<uint16_t>(Op::IFCInit) &&
                    call.op != static_cast<uint16_t>(Op::IFCDone)) {
                    {
                        std::lock_guard<std::mutex> g(mu_);
                        calls_.push_back(call);
                    }
                    if (script_)
                        reply = script_(call);
                }
                link.Reply(reply.result, reply.out, 1000);
            }
        }
    }

    Script script_;
    Listener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<Role> roles_;
    std::vector<CallRequest> calls_;
};

// The configuration text an XmtCFG call carries; empty when it carries none.
std::string ConfigTextOf(const CallRequest &call)
{
    Decoder d(call.args);
    int32_t handle = 0;
    std::string text;
    if (call.op != static_cast<uint16_t>(Op::XmtCFG) || !d.I32(handle) || !d.Text(text, kMaxConfigFileBytes))
        return {};
    return text;
}

std::string ErrorString(int32_t code)
{
    char text[1024] = {};
    K418GetIFCErrString(code, text, sizeof text - 1);
    return text;
}

// An answer the scripted server holds back: its handler calls Hold, which
// waits (at most 3 s) until the test calls Release; WaitHeld waits (at most
// 5 s) until a handler holds.
class HeldAnswer {
public:
    void Hold()
    {
        std::unique_lock<std::mutex> g(mu_);
        held_ = true;
        cv_.notify_all();
        cv_.wait_for(g, std::chrono::seconds(3), [&] { return released_; });
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> g(mu_);
        return cv_.wait_for(g, std::chrono::seconds(5), [&] { return held_; });
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool held_ = false, released_ = false;
};

class LibraryLink : public linktest::LinkTest {
protected:
    // The interface file with the server's port, the time-out and `more`
    // lines of [Interface].
    void UseInterface(uint16_t port, const std::string &more = {}, int timeoutMs = 1000)
    {
        const std::string file =
            dir_.File("interface.ini", "[Interface]\nTcpHost=127.0.0.1\nTcpPort=" + std::to_string(port) +
                                           "\nTimeoutMs=" + std::to_string(timeoutMs) + "\n" + more);
        K418SimSetInterfaceFile(file.c_str());
        K418SimSetLinks(1);
    }

    linktest::TempFolder dir_;
};

// The working folder changed for one test.
class InFolder {
public:
    explicit InFolder(const std::string &path) : before_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

}  // namespace

// A relative path is read in the program's working folder, and the file's
// text travels; the server's text of a problem comes back as the library's.
TEST_F(LibraryLink, ConfigurationTravelsAsTheTextOfTheFileBesideTheProgram)
{
    const std::string text = "[General]\nQueueDepth=8\n\n[Axis1]\nLetter=W\n";
    ScriptedServer server([](const CallRequest &call) {
        ReplyData r;
        if (ConfigTextOf(call).find("zehn") != std::string::npos) {
            r.result = K418_ERR_CONFIG_SYNTAX;
            const std::string why =
                "Konfigurationsdatei fehlerhaft, nicht übernommen: Zeile 2: ungültiger Wert für QueueDepth";
            r.out.assign(why.begin(), why.end());
        }
        return r;
    });
    UseInterface(server.Port());
    const linktest::TempFolder program;
    program.File("maschine.ini", text);
    program.File("kaputt.ini", "[General]\nQueueDepth=zehn\n");
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    ASSERT_EQ(h, 0);
    {
        const InFolder in(program.path());
        EXPECT_EQ(K418XmtCFG(h, "maschine.ini"), K418_OK);
        EXPECT_EQ(K418XmtCFG(h, "kaputt.ini"), K418_ERR_CONFIG_SYNTAX);
    }
    EXPECT_EQ(ErrorString(K418_ERR_CONFIG_SYNTAX),
              "Konfigurationsdatei fehlerhaft, nicht übernommen: Zeile 2: ungültiger Wert für QueueDepth");
    const std::vector<CallRequest> calls = server.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(ConfigTextOf(calls[0]), text);
    EXPECT_EQ(ConfigTextOf(calls[1]), "[General]\nQueueDepth=zehn\n");
    EXPECT_EQ(k418test::TraceLinesOf("K418XmtCFG(").front(), "K418XmtCFG(0, \"maschine.ini\") = 0");
}

// A file that cannot be sent is answered by the library at once, during a
// move too, and nothing reaches the server: a FIFO (no writer ever comes), a
// folder, a missing file, a file over 1 MiB.
TEST_F(LibraryLink, FileThatCannotBeSentIsAnsweredAtOnceWithoutTheServer)
{
    ScriptedServer server;
    UseInterface(server.Port());
    const std::string fifo = dir_.path() + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir_.File("gross.ini", std::string(1024 * 1024 + 1, ';'));
    struct Case {
        std::string path;
        int32_t result;
        std::string text;
    } cases[] = {
        {fifo, K418_ERR_CONFIG_FILE,
         "Konfigurationsdatei nicht gefunden: " + fifo + " (keine reguläre Datei)"},
        {dir_.path(), K418_ERR_CONFIG_FILE,
         "Konfigurationsdatei nicht gefunden: " + dir_.path() + " (keine reguläre Datei)"},
        {dir_.path() + "/fehlt.ini", K418_ERR_CONFIG_FILE,
         "Konfigurationsdatei nicht gefunden: " + dir_.path() + "/fehlt.ini"},
        {big, K418_ERR_CONFIG_SYNTAX,
         "Konfigurationsdatei fehlerhaft, nicht übernommen: Datei größer als 1 MiB"},
    };
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    ASSERT_EQ(h, 0);
    int32_t pos[8];
    for (int32_t &p : pos)
        p = K418_NO_VALUE;
    pos[0] = 100000;
    ASSERT_EQ(K418DoIPLLin(h, 8, pos, 3000, 1), K418_OK);
    ASSERT_EQ(K418ZyklusStart(h), K418_OK);
    for (const Case &c : cases) {
        EXPECT_EQ(WithoutWaitingOn(fifo, [&] { return K418XmtCFG(h, c.path.c_str()); }), c.result) << c.path;
        EXPECT_EQ(ErrorString(c.result), c.text);
    }
    std::vector<CallRequest> calls = server.Calls();
    ASSERT_EQ(calls.size(), 2u) << "only the move and the cycle start";
    EXPECT_EQ(calls[1].op, static_cast<uint16_t>(Op::ZyklusStart));
}

// Two connections of one library to two servers: while a call on TCP/IP
// waits for an answer that its server holds back, calls on COM1 (the real
// server on a pseudo-terminal) are answered, and K418IFCDone of the waiting
// connection does not end the call under way.
TEST_F(LibraryLink, CallOnOneConnectionDoesNotWaitForAnotherConnectionsAnswer)
{
    HeldAnswer gate;
    ScriptedServer slow([&](const CallRequest &call) {
        ReplyData r;
        if (call.op == static_cast<uint16_t>(Op::GetIFCErr)) {
            gate.Hold();
            r.result = -7;
        }
        return r;
    });
    linktest::Simd simd;
    ASSERT_TRUE(simd.Start(dir_, "[Interface]\nWatchdogMs=10000\n", true));
    UseInterface(slow.Port(), "COM1=" + simd.serialPath() + "\n", 5000);
    char com1[] = "COM1";
    const int32_t tcp = K418IFCInit(K418_IFC_TCPIP, 0);
    const int32_t com = K418IFCInit(K418_IFC_COM, reinterpret_cast<intptr_t>(com1));
    ASSERT_EQ(tcp, 0);
    ASSERT_EQ(com, 1);

    std::atomic<bool> slowDone{false};
    std::atomic<int32_t> slowResult{0};
    std::thread waiting([&] {
        slowResult = K418GetIFCErr(tcp);
        slowDone = true;
    });
    EXPECT_TRUE(gate.WaitHeld());
    ControllerStatus st;
    EXPECT_EQ(K418GetStatus(com, &st), K418_OK);
    EXPECT_EQ(K418GetIFCErr(com), K418_OK);
    int32_t ov = 0;
    EXPECT_EQ(K418Read2(com, K418_REG_OVERRIDE, &ov), K418_OK);
    const bool answeredFirst = !slowDone;
    EXPECT_TRUE(answeredFirst) << "the COM1 calls waited for the TCP/IP answer";
    // Closed from here while its call waits: the call still gets its answer.
    std::thread closing([&] { K418IFCDone(tcp); });
    gate.Release();
    waiting.join();
    closing.join();
    EXPECT_EQ(slowResult.load(), -7);
    EXPECT_EQ(K418GetIFCErr(tcp), K418_ERR_HANDLE);
    EXPECT_EQ(K418GetIFCErr(com), K418_OK);
    // Each call is traced once.
    EXPECT_EQ(k418test::TraceLinesOf("K418GetIFCErr(0)").size(), 2u);
    K418IFCDone(com);
}

// A flush whose buffer is freed while its words travel: the buffer goes at
// once, the answer lands nowhere, and the library goes on.
TEST_F(LibraryLink, BufferFreedWhileItsFlushTravels)
{
    HeldAnswer gate;
    ScriptedServer server([&](const CallRequest &call) {
        ReplyData r;
        if (call.op == static_cast<uint16_t>(Op::FlushBuffer)) {
            gate.Hold();
            r.out = {1, 2, 3, 4};  // the value of the one read
        }
        return r;
    });
    UseInterface(server.Port(), {}, 5000);
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    ASSERT_EQ(h, 0);
    const int32_t b = K418InitBuffer(h, nullptr, 8, 0);
    ASSERT_EQ(K418Read2(b, K418_REG_OVERRIDE, nullptr), K418_OK);
    std::atomic<int32_t> flushed{1};
    std::atomic<bool> flushDone{false};
    std::thread flushing([&] {
        flushed = K418FlushBuffer(b);
        flushDone = true;
    });
    EXPECT_TRUE(gate.WaitHeld());
    EXPECT_EQ(K418FreeBuffer(b), K418_OK);
    const bool freedFirst = !flushDone;
    EXPECT_TRUE(freedFirst) << "K418FreeBuffer waited for the flush's answer";
    gate.Release();
    flushing.join();
    EXPECT_EQ(flushed.load(), K418_OK);
    EXPECT_EQ(K418GetBuffer(b, nullptr, 0, 0), K418_ERR_BUFFER);
    EXPECT_EQ(K418GetIFCErr(h), K418_OK);
}

// Beobachter in [Interface] chooses the role of the Hello; the server's
// refusal of an observer's command reaches the caller with its text.
TEST_F(LibraryLink, ObserverSettingChoosesTheRoleAndTheRefusalReachesTheCaller)
{
    ScriptedServer server([](const CallRequest &call) {
        ReplyData r;
        if (call.op == static_cast<uint16_t>(Op::Write2))
            r.result = K418_ERR_OBSERVER;
        return r;
    });
    struct Case {
        const char *setting;
        Role role;
    } cases[] = {
        {"", Role::Control},
        {"Beobachter=0\n", Role::Control},
        {"Beobachter=1\n", Role::Observe},
    };
    for (const Case &c : cases) {
        UseInterface(server.Port(), c.setting);
        const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
        ASSERT_GE(h, 0) << c.setting;
        K418IFCDone(h);
    }
    const std::vector<Role> roles = server.Roles();
    ASSERT_EQ(roles.size(), std::size(cases));
    for (size_t i = 0; i < roles.size(); ++i)
        EXPECT_EQ(roles[i], cases[i].role) << cases[i].setting;

    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    EXPECT_EQ(K418Write2(h, K418_REG_OVERRIDE, 100), K418_ERR_OBSERVER);
    EXPECT_EQ(K418GetIFCErr(h), K418_OK) << "the link stays up";
    EXPECT_EQ(ErrorString(K418_ERR_OBSERVER),
              "Nur beobachtend verbunden: die Steuerung nimmt von diesem Programm keine Befehle an.");
    // A value other than 0 or 1 is refused like any other bad setting.
    UseInterface(server.Port(), "Beobachter=ja\n");
    K418IFCDone(h);
    EXPECT_EQ(K418IFCInit(K418_IFC_TCPIP, 0), K418_ERR_INTERFACE);
}

// A key file that cannot be used fails K418IFCInit with K418_ERR_LINK and a
// text naming the file (a relative one taken from the interface file's
// folder), before anything reaches the server.
TEST_F(LibraryLink, KeyFileThatCannotBeReadFailsTheInit)
{
    ScriptedServer server;
    struct Case {
        std::string setting;
        std::string named;
    } cases[] = {
        {"KeyFile=schluessel.key\n", dir_.path() + "/schluessel.key"},
        {"KeyFile=" + dir_.path() + "/fehlt/k418.key\n", dir_.path() + "/fehlt/k418.key"},
    };
    for (const Case &c : cases) {
        UseInterface(server.Port(), c.setting);
        EXPECT_EQ(K418IFCInit(K418_IFC_TCPIP, 0), K418_ERR_LINK) << c.setting;
        const std::string text = ErrorString(K418_ERR_LINK);
        EXPECT_EQ(text.rfind("Verbindung zur Steuerung unterbrochen: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
    }
    EXPECT_TRUE(server.Roles().empty()) << "no handshake without a usable key";
}

// A trace file that cannot be opened or written is reported once on stderr,
// however many calls follow. The library reads K418SIM_TRACE when it
// starts, so each case runs this test again in a process of its own.
TEST_F(LibraryLink, TraceFileThatFailsIsReportedOnce)
{
    if (std::getenv("K418_TRACE_CHILD") != nullptr) {
        for (int i = 0; i < 5; ++i)
            K418DLLVersion();
        K418IFCDone(K418IFCInit(K418_IFC_PCI, 0));
        return;
    }
    const ::testing::TestInfo *me = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + me->test_suite_name() + "." + me->name();
    for (const std::string &path : {std::string("/dev/full"), dir_.path() + "/fehlt/trace.log"}) {
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> env = {"K418SIM_TRACE=" + path, "K418_TRACE_CHILD=1"};
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "K418SIM_TRACE=", 14) != 0)
                env.emplace_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = "/proc/self/exe";
        std::string arg = filter;
        char *argv[] = {exe.data(), arg.data(), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        ASSERT_EQ(spawned, 0);
        std::string out;
        char buf[512];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;
        size_t lines = 0;
        for (size_t at = 0; (at = out.find(path, at)) != std::string::npos; at += path.size())
            ++lines;
        EXPECT_EQ(lines, 1u) << path << ":\n" << out;
        EXPECT_NE(out.find("Protokolldatei " + path), std::string::npos) << out;
    }
}

// The configuration dialog reads and saves its file with the same reader:
// neither waits on a FIFO, which is no regular file and is left alone.
TEST(ConfigFile, DialogReadAndSaveNeverWaitOnAFifo)
{
    const linktest::TempFolder dir;
    const std::string fifo = dir.path() + "/k418.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    k418sim::MachineConfig cfg;
    std::string problem;
    EXPECT_EQ(WithoutWaitingOn(fifo, [&] { return k418sim::ReadConfigFile(fifo.c_str(), cfg, problem); }),
              K418_ERR_CONFIG_FILE);
    EXPECT_EQ(problem, fifo + " (keine reguläre Datei)");
    problem.clear();
    EXPECT_FALSE(
        WithoutWaitingOn(fifo, [&] { return k418sim::WriteConfigFile(fifo.c_str(), cfg, problem); }));
    EXPECT_EQ(problem, fifo + " (keine reguläre Datei)");
}

// ---- through the real server ------------------------------------------------

namespace {

constexpr uint16_t kPositionAxis1 = 0x0081;  // set-point position of axis 1 (µm)

// Axis 1 to 900 mm at 3000 mm/min (50 µm per ms); 1000 mm/s² brake it
// within 50 ms and 1.25 mm.
int32_t MoveAxis1(int32_t h)
{
    int32_t pos[8];
    for (int32_t &p : pos)
        p = K418_NO_VALUE;
    pos[0] = 900000;
    const int32_t r = K418DoIPLLin(h, 8, pos, 3000, 1);
    return r != K418_OK ? r : K418ZyklusStart(h);
}

int32_t PositionAxis1(int32_t h)
{
    int32_t v = INT32_MIN;
    K418Read2(h, kPositionAxis1, &v);
    return v;
}

// A key file only its owner may read.
std::string KeyFile(const linktest::TempFolder &dir, const std::string &name, const std::string &text)
{
    const std::string path = dir.File(name, text);
    ::chmod(path.c_str(), 0600);
    return path;
}

}  // namespace

// A configuration path that names a FIFO during a move: the library answers
// at once, sends nothing, and the program's silence afterwards has the
// watchdog stop the axis within its time, one look and the ramp.
TEST_F(LibraryLink, AFifoForAConfigurationLeavesTheWatchdogInCharge)
{
    linktest::Simd simd;
    ASSERT_TRUE(simd.Start(dir_, "[Interface]\nWatchdogMs=300\n", linktest::SimdOptions()));
    UseInterface(simd.port());
    const std::string fifo = dir_.path() + "/k418.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(MoveAxis1(h), K418_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int32_t before = PositionAxis1(h);
    EXPECT_EQ(WithoutWaitingOn(fifo, [&] { return K418XmtCFG(h, fifo.c_str()); }), K418_ERR_CONFIG_FILE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const int32_t stopped = PositionAxis1(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(PositionAxis1(h), stopped) << "the axis stands";
    // The watchdog's time, one look of the watchdog (20 ms), the time the
    // read took to reach the server, and the ramp.
    EXPECT_GT(stopped - before, 50 * 300);
    EXPECT_LE(stopped - before, 50 * (300 + 20 + 100) + 1250);
}

// The server runs in a folder of its own; a relative path names a file that
// exists only in the program's folder, and that file is the one taken.
TEST_F(LibraryLink, ARelativePathIsReadBesideTheProgramNotBesideTheServer)
{
    const linktest::TempFolder serverFolder, programFolder;
    serverFolder.File("maschine.ini", "[Axis0]\nLetter=S\n");
    programFolder.File("nur-hier.ini", "[Axis0]\nLetter=P\n");
    linktest::Simd simd;
    {
        const InFolder in(serverFolder.path());
        ASSERT_TRUE(simd.Start(dir_, "", linktest::SimdOptions()));
    }
    UseInterface(simd.port());
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    ASSERT_GE(h, 0);
    AxisLabels labels{};
    {
        const InFolder in(programFolder.path());
        EXPECT_EQ(K418XmtCFG(h, "maschine.ini"), K418_ERR_CONFIG_FILE) << "only beside the server";
        EXPECT_EQ(K418XmtCFG(h, "nur-hier.ini"), K418_OK);
    }
    ASSERT_EQ(K418GetAxLabels(h, &labels), K418_OK);
    EXPECT_EQ(labels.Letter[0], 'P');
}

// A server with a key: a program without it, or with another, is refused
// with a German reason (a wrong key after a second, logged with the peer's
// address); a program with it controls the machine.
TEST_F(LibraryLink, OnlyAProgramWithTheServersKeyConnects)
{
    const std::string key = KeyFile(dir_, "server.key", "k418-schluessel-0123456789\n");
    linktest::SimdOptions options;
    options.args = {"--key-file", key};
    linktest::Simd simd;
    ASSERT_TRUE(simd.Start(dir_, "", options));
    struct Case {
        const char *what;
        std::string more;     // lines of [Interface]
        std::string refusal;  // empty: connects
        int minMs;            // the attempt takes at least this long
    };
    const Case cases[] = {
        {"the same key (relative to the interface file)", "KeyFile=mein.key\n", "", 0},
        {"no key", "", "Die Steuerung verlangt einen Schlüssel", 0},
        {"another key", "KeyFile=" + KeyFile(dir_, "falsch.key", "ein-ganz-anderer-schluessel\n") + "\n",
         "Der Schlüssel stimmt nicht", 900},
        {"the same key again", "KeyFile=" + key + "\n", "", 0},
    };
    KeyFile(dir_, "mein.key", "k418-schluessel-0123456789");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UseInterface(simd.port(), c.more);
        const auto t = std::chrono::steady_clock::now();
        const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
                .count();
        EXPECT_GE(ms, c.minMs);
        if (!c.refusal.empty()) {
            EXPECT_EQ(h, K418_ERR_LINK);
            EXPECT_NE(ErrorString(K418_ERR_LINK).find(c.refusal), std::string::npos)
                << ErrorString(K418_ERR_LINK);
            continue;
        }
        ASSERT_GE(h, 0) << ErrorString(h);
        const int32_t before = PositionAxis1(h);
        ASSERT_EQ(MoveAxis1(h), K418_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_GT(PositionAxis1(h), before) << "the program controls the machine";
        EXPECT_EQ(K418Restart(h, 0xFF03), K418_OK);
        K418IFCDone(h);
    }
    EXPECT_NE(simd.errors().find("127.0.0.1"), std::string::npos) << simd.errors();
}
