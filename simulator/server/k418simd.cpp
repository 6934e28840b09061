// k418simd: one simulated K418 in a process of its own, served over TCP/IP
// and, with --serial, over a pseudo-terminal that stands in for a COM port.
//
//   k418simd [--listen HOST:PORT] [--serial [PATH]] [--config FILE] [--trace FILE]
//
// The machine runs on the real clock in the controller library (k418core),
// reached through its C interface like any program reaches it. Each client
// talks the link protocol (docs/link-protocol.md); one client controls the
// machine at a time. A controlling client that stays silent for WatchdogMs
// (section [Interface] of the configuration) has every motion stopped with
// its ramp; a client that asks to connect after such silence takes over.
// SIGINT and SIGTERM stop every motion and end the server.
#include "k418sim.h"
#include "link.h"
#include "sim_config.h"
#include "sim_internal.h"
#include "sim_remote.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace k418link;

constexpr char kServerName[] = "k418simd";
constexpr char kDefaultSerial[] = "/tmp/k418-COM1";
constexpr int kHelloMs = 2000;         // a new connection must say Hello within this
constexpr int kReplyMs = 1000;         // a reply must be taken within this
constexpr int kTickMs = 50;            // how often a session looks at the watchdog and the stop flag
constexpr int kStopWaitMs = 3000;      // how long the end waits for the machine to stand
constexpr int32_t kMinFillStepMs = 5;  // the finest trail a view gets
constexpr int kLeaveGraceMs = 100;  // how long a new client waits for the controlling one to finish leaving

std::atomic<bool> g_stop{false};
int g_watchdogMs = 1000;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Stops every motion with its ramp: blocks are aborted, special functions
// ended, the spindle switched off.
void StopMotion(int32_t handle)
{
    K418Restart(handle, 0xFF03);
}

// ---- one client -------------------------------------------------------------

class Session;

// Who controls the machine.
struct Control {
    std::mutex mu;
    std::condition_variable gone;
    Session *owner = nullptr;
};
Control g_control;

class Session {
public:
    explicit Session(Stream stream) : link_(std::move(stream)) {}

    // Serves the client until it leaves, the link fails, another client takes
    // over after this one's silence, or the server stops.
    void Run();

    std::atomic<int64_t> lastHeard{0};
    std::atomic<bool> kicked{false};

private:
    bool TakeControl();
    void LeaveControl();
    void Serve(const CallRequest &call);
    bool Answer(int32_t result, std::span<const uint8_t> out = {})
    {
        return link_.Reply(result, out, kReplyMs);
    }

    ServerLink link_;
    int32_t handle_ = -1;
    bool watchdogFired_ = false;
};

bool Session::TakeControl()
{
    std::unique_lock<std::mutex> g(g_control.mu);
    // A client that has just closed its connection may not be gone yet: its
    // session notices the close a moment later.
    g_control.gone.wait_for(g, std::chrono::milliseconds(kLeaveGraceMs),
                            [] { return g_control.owner == nullptr; });
    if (g_control.owner != nullptr) {
        Session *other = g_control.owner;
        if (NowMs() - other->lastHeard.load() < g_watchdogMs)
            return false;
        // The controlling client has been silent beyond the watchdog: it
        // has to give way, and goes before this one opens the machine.
        other->kicked = true;
        if (!g_control.gone.wait_for(g, std::chrono::milliseconds(4 * kTickMs + kReplyMs),
                                     [] { return g_control.owner == nullptr; }))
            return false;
    }
    g_control.owner = this;
    return true;
}

void Session::LeaveControl()
{
    std::lock_guard<std::mutex> g(g_control.mu);
    if (g_control.owner == this) {
        g_control.owner = nullptr;
        g_control.gone.notify_all();
    }
}

void Session::Run()
{
    Hello hello;
    if (!link_.AwaitHello(hello, kHelloMs))
        return;
    if (hello.version != kProtocolVersion) {
        link_.Refuse(RefuseVersionText(hello.version), kReplyMs);
        return;
    }
    lastHeard = NowMs();
    if (!TakeControl()) {
        link_.Refuse(kRefuseBusy, kReplyMs);
        return;
    }
    if (link_.Accept(kServerName, kReplyMs)) {
        lastHeard = NowMs();
        while (!g_stop.load() && !kicked.load()) {
            CallRequest call;
            const ServerLink::Event e = link_.Next(call, kTickMs);
            if (e == ServerLink::Event::Call) {
                lastHeard = NowMs();
                watchdogFired_ = false;
                Serve(call);
            } else if (e == ServerLink::Event::Ping) {
                lastHeard = NowMs();
            } else if (e == ServerLink::Event::Timeout) {
                if (!watchdogFired_ && handle_ >= 0 && NowMs() - lastHeard.load() >= g_watchdogMs) {
                    watchdogFired_ = true;
                    StopMotion(handle_);
                }
            } else {
                break;  // Bye or a failed link
            }
        }
    }
    if (handle_ >= 0) {
        if (!watchdogFired_ && !g_stop.load())
            StopMotion(handle_);  // a client gone without closing leaves nothing moving
        K418IFCDone(handle_);
        handle_ = -1;
    }
    link_.Close();
    LeaveControl();
}

// The bytes of a record, for a reply.
template <class T>
std::span<const uint8_t> Bytes(const T &v)
{
    return {reinterpret_cast<const uint8_t *>(&v), sizeof v};
}

// Carries out the queue of a buffer (see FlushOverLink in the library):
// answers the result of the first failing operation or K418_OK, and the
// values read.
int32_t RunQueue(int32_t h, const std::vector<uint16_t> &w, std::vector<uint8_t> &values)
{
    auto word32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(w[at]) | (static_cast<uint32_t>(w[at + 1]) << 16));
    };
    size_t i = 0;
    while (i < w.size()) {
        const uint16_t tag = w[i];
        const size_t need = tag == 1 ? 2 : tag == 2 ? 4 : tag == 3 ? 2 : tag == 4 ? 21 : 0;
        if (need == 0 || i + need > w.size())
            return K418_ERR_ARGUMENT;
        int32_t r = K418_OK;
        switch (tag) {
            case 1: {
                int32_t v = 0;
                r = K418Read2(h, w[i + 1], &v);
                if (r == K418_OK) {
                    const auto u = static_cast<uint32_t>(v);
                    values.insert(values.end(),
                                  {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                                   static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
                }
                break;
            }
            case 2:
                r = K418Write2(h, w[i + 1], word32(i + 2));
                break;
            case 3:
                r = K418Write0(h, w[i + 1]);
                break;
            case 4: {
                int32_t pos[8];
                for (size_t a = 0; a < 8; ++a)
                    pos[a] = word32(i + 1 + 2 * a);
                r = K418DoIPLLin(h, 8, pos, word32(i + 17), word32(i + 19));
                break;
            }
        }
        if (r != K418_OK)
            return r;
        i += need;
    }
    return K418_OK;
}

// An input or fault the test dialog of the client turns.
int32_t SimInput(int32_t h, SimInputKind kind, int32_t a, int32_t b, int32_t c)
{
    switch (kind) {
        case SimInputKind::Override:
            return K418SimSetOverride(h, a);
        case SimInputKind::Analog:
            return K418SimSetAnalogInput(h, a, b);
        case SimInputKind::Encoder:
            return K418SimSetEncoderInput(h, a, b);
        case SimInputKind::Switch:
            return K418SimSetSwitch(h, a, b, c);
        case SimInputKind::Fault:
            return K418SimSetFault(h, a, b);
        case SimInputKind::IFCErr:
            return K418SimSetIFCErr(h, a);
    }
    return K418_ERR_ARGUMENT;  // no such input
}

void Session::Serve(const CallRequest &call)
{
    Decoder d(call.args);
    int32_t h = -1;
    uint16_t u16 = 0, reg = 0;
    uint8_t u8 = 0;
    int32_t a = 0, b = 0, c = 0;
    int16_t kind = 0;
    switch (static_cast<Op>(call.op)) {
        case Op::IFCInit:
            d.I16(kind);
            d.I32(a);
            // Whatever the client's interface: it reaches this server's one machine.
            if (handle_ < 0)
                handle_ = K418IFCInit(K418_IFC_PCI, 0);
            Answer(handle_);
            return;
        case Op::IFCDone:
            d.I32(h);
            K418IFCDone(h);
            if (h == handle_ || h == -1)
                handle_ = -1;
            Answer(K418_OK);
            return;
        default:
            break;
    }
    d.I32(h);
    switch (static_cast<Op>(call.op)) {
        case Op::GetInfo: {
            ControllerInfo info;
            const int32_t r = K418GetInfo(h, &info);
            Answer(r, r == K418_OK ? Bytes(info) : std::span<const uint8_t>());
            return;
        }
        case Op::GetVerStr: {
            d.I32(a);
            const size_t size = static_cast<size_t>(std::clamp<int32_t>(a, 0, kMaxPathBytes));
            // Filled with a byte that is no terminator: what the call wrote
            // ends at the first zero byte.
            std::vector<char> text(size, '\x01');
            const int32_t r = K418GetVerStr(h, size > 0 ? text.data() : nullptr, static_cast<int32_t>(size));
            const auto end = std::find(text.begin(), text.end(), '\0');
            const size_t written = end == text.end() ? 0 : static_cast<size_t>(end - text.begin()) + 1;
            Answer(r, {reinterpret_cast<const uint8_t *>(text.data()), written});
            return;
        }
        case Op::XmtCFG: {
            std::string path;
            d.Text(path, kMaxPathBytes);
            const int32_t r = K418XmtCFG(h, path.empty() ? nullptr : path.c_str());
            std::vector<char> text(kMaxPathBytes + kMaxTextBytes);
            size_t n = 0;
            if (r != K418_OK) {
                const int32_t len = K418SimErrorText(r, text.data(), static_cast<int32_t>(text.size()));
                n = std::min(static_cast<size_t>(std::max(len, 0)), text.size());
            }
            Answer(r, {reinterpret_cast<const uint8_t *>(text.data()), n});
            return;
        }
        case Op::GetIFCErr:
            Answer(K418GetIFCErr(h));
            return;
        case Op::GetStatus: {
            ControllerStatus st;
            const int32_t r = K418GetStatus(h, &st);
            Answer(r, r == K418_OK ? Bytes(st) : std::span<const uint8_t>());
            return;
        }
        case Op::GetSFStatus: {
            SpecialFunctionStatus st;
            const int32_t r = K418GetSFStatus(h, &st);
            Answer(r, r == K418_OK ? Bytes(st) : std::span<const uint8_t>());
            return;
        }
        case Op::GetRefInfo: {
            ReferenceInfo ri;
            const int32_t r = K418GetRefInfo(h, &ri);
            Answer(r, r == K418_OK ? Bytes(ri) : std::span<const uint8_t>());
            return;
        }
        case Op::GetAxLabels: {
            AxisLabels labels;
            // The letters come whatever the handle.
            Answer(K418GetAxLabels(h, &labels), Bytes(labels));
            return;
        }
        case Op::GetAxArray: {
            d.U16(u16);
            AxisArray arr;
            const int32_t r = K418GetAxArray(h, u16, &arr);
            Answer(r, r == K418_OK ? Bytes(arr) : std::span<const uint8_t>());
            return;
        }
        case Op::VIst:
            Answer(K418VIst(h));
            return;
        case Op::Read1: {
            d.U16(reg);
            uint16_t v = 0;
            const int32_t r = K418Read1(h, reg, &v);
            Answer(r, r == K418_OK ? Bytes(v) : std::span<const uint8_t>());
            return;
        }
        case Op::Read2: {
            d.U16(reg);
            int32_t v = 0;
            const int32_t r = K418Read2(h, reg, &v);
            Answer(r, r == K418_OK ? Bytes(v) : std::span<const uint8_t>());
            return;
        }
        case Op::Write0:
            d.U16(reg);
            Answer(K418Write0(h, reg));
            return;
        case Op::Write1:
            d.U16(reg);
            d.U16(u16);
            Answer(K418Write1(h, reg, u16));
            return;
        case Op::Write2:
            d.U16(reg);
            d.I32(a);
            Answer(K418Write2(h, reg, a));
            return;
        case Op::SetAchsReg:
            d.U16(u16);
            d.U8(u8);
            d.I32(a);
            Answer(K418SetAchsReg(h, u16, u8, a));
            return;
        case Op::DoIPLLin:
        case Op::DoIPLCW:
        case Op::DoIPLCCW: {
            int32_t count = 0, feed = 0, absolute = 0;
            std::vector<int32_t> pos;
            d.I32(count);
            d.Ints(pos, kMaxAxes);
            d.I32(feed);
            d.I32(absolute);
            // Only eight positions are ever passed on: fewer count as none.
            const int32_t *p = pos.size() == 8 ? pos.data() : nullptr;
            if (static_cast<Op>(call.op) == Op::DoIPLLin) {
                Answer(K418DoIPLLin(h, count, p, feed, absolute));
                return;
            }
            uint8_t px = 0, py = 0;
            d.U8(px);
            d.U8(py);
            d.I32(b);
            d.I32(c);
            Answer(static_cast<Op>(call.op) == Op::DoIPLCW
                       ? K418DoIPLCW(h, count, p, feed, absolute, px, py, b, c)
                       : K418DoIPLCCW(h, count, p, feed, absolute, px, py, b, c));
            return;
        }
        case Op::DoAxisRef:
            d.U8(u8);
            Answer(K418DoAxisRef(h, u8));
            return;
        case Op::DoAxisHand:
            d.I32(a);
            d.I32(b);
            d.U16(u16);
            Answer(K418DoAxisHand(h, a, b, u16));
            return;
        case Op::DoAxisAsync:
            d.U8(u8);
            d.I32(a);
            d.I32(b);
            d.U16(u16);
            Answer(K418DoAxisAsync(h, u8, a, b, u16));
            return;
        case Op::DoDelay:
            d.I32(a);
            d.I32(b);
            Answer(K418DoDelay(h, a, b));
            return;
        case Op::ZyklusStart:
            Answer(K418ZyklusStart(h));
            return;
        case Op::ZyklusStop:
            Answer(K418ZyklusStop(h));
            return;
        case Op::Restart:
            d.I32(a);
            Answer(K418Restart(h, a));
            return;
        case Op::FlushBuffer: {
            std::vector<uint16_t> words;
            d.Words(words, kMaxWords);
            std::vector<uint8_t> values;
            const int32_t r = RunQueue(h, words, values);
            Answer(r, values);
            return;
        }
        case Op::XmtBuffer: {
            std::vector<uint16_t> words;
            d.Words(words, kMaxWords);
            const int32_t r =
                K418XmtBuffer(h, words.empty() ? nullptr : words.data(), static_cast<int32_t>(words.size()));
            Answer(r, {reinterpret_cast<const uint8_t *>(words.data()), words.size() * sizeof(uint16_t)});
            return;
        }
        case Op::ViewMachine: {
            d.I32(a);
            // Steps of at least kMinFillStepMs keep the trail within its bound.
            const int32_t step = a <= 0 ? 0 : std::max(a, kMinFillStepMs);
            k418sim::MachineView view;
            std::vector<uint8_t> out;
            if (!k418sim::ViewMachine(h, view, step)) {
                Answer(K418_ERR_HANDLE);
            } else if (!k418sim::EncodeMachineView(view, out)) {
                Answer(K418_ERR_ARGUMENT);
            } else {
                Answer(K418_OK, out);
            }
            return;
        }
        case Op::ApplyConfig: {
            std::string text, problem;
            d.Text(text, kMaxConfigBytes);
            k418sim::MachineConfig cfg;
            Answer(k418sim::ParseConfigText(text, cfg, problem) == K418_OK
                       ? k418sim::ApplyMachineConfig(h, cfg)
                       : K418_ERR_CONFIG_SYNTAX);
            return;
        }
        case Op::SimInput:
            d.U8(u8);
            d.I32(a);
            d.I32(b);
            d.I32(c);
            Answer(SimInput(h, static_cast<SimInputKind>(u8), a, b, c));
            return;
        case Op::IFCInit:
        case Op::IFCDone:
            break;
    }
    // The link checked the operation and its fields; nothing else comes here.
    Answer(K418_ERR_ARGUMENT);
}

// ---- the ways in ------------------------------------------------------------

void ServeTcp(Listener &listener)
{
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Running> running;
    while (!g_stop.load()) {
        Stream s = listener.Accept(100);
        for (auto it = running.begin(); it != running.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        if (!s.Valid())
            continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        running.push_back({std::thread([stream = std::move(s), done]() mutable {
                               Session session(std::move(stream));
                               session.Run();
                               *done = true;
                           }),
                           done});
    }
    for (Running &r : running)
        r.thread.join();
}

// Points `link` at the terminal's device, replacing what was there at once.
bool Relink(const std::string &link, const std::string &target, std::string &why)
{
    const std::string tmp = link + ".neu";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
        why = link + " kann nicht angelegt werden: " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// One pseudo-terminal per client: after each client the terminal is made
// anew, so nothing of one client's bytes reaches the next.
void ServeSerial(const std::string &path, Pty first)
{
    Pty pty = std::move(first);
    while (!g_stop.load()) {
        pollfd p{pty.master.fd(), POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n <= 0)
            continue;
        {
            Session session(std::move(pty.master));
            session.Run();
        }
        pty = Pty();
        std::string why;
        if (!OpenPty(pty, true, &why) || !Relink(path, pty.slavePath, why)) {
            std::fprintf(stderr, "k418simd: %s\n", why.c_str());
            return;
        }
    }
}

std::string Beside(const char *name)
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(name) : (exe.parent_path() / name).string();
}

int Usage()
{
    std::fprintf(stderr,
                 "Aufruf: k418simd [--listen HOST:PORT] [--serial [PFAD]] [--config DATEI] [--trace DATEI]\n"
                 "  --listen   TCP/IP-Adresse (Vorgabe 127.0.0.1:4180)\n"
                 "  --serial   Pseudo-Terminal als COM-Schnittstelle, verlinkt unter PFAD (Vorgabe %s)\n"
                 "  --config   Konfiguration (Vorgabe: k418.ini neben k418simd)\n"
                 "  --trace    Aufrufprotokoll in DATEI\n",
                 kDefaultSerial);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string listenAt = "127.0.0.1:4180";
    std::string serial;
    std::string config = Beside("k418.ini");
    std::string trace;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '-';
        if (arg == "--listen" && hasValue) {
            listenAt = argv[++i];
        } else if (arg == "--serial") {
            serial = hasValue ? argv[++i] : kDefaultSerial;
        } else if (arg == "--config" && hasValue) {
            config = argv[++i];
        } else if (arg == "--trace" && hasValue) {
            trace = argv[++i];
        } else {
            return Usage();
        }
    }
    Endpoint at;
    if (!ParseEndpoint(listenAt, at)) {
        std::fprintf(stderr, "k418simd: ungültige Adresse %s\n", listenAt.c_str());
        return 2;
    }
    // The library opens its trace file when it is first used.
    if (!trace.empty())
        ::setenv("K418SIM_TRACE", trace.c_str(), 1);

    k418sim::LinkSettings settings;
    std::string problem;
    if (!k418sim::ReadLinkSettings(config, -1, settings, problem)) {
        std::fprintf(stderr, "k418simd: %s\n", problem.c_str());
        return 2;
    }
    g_watchdogMs = settings.watchdogMs;

    // SIGINT and SIGTERM are taken by the main thread alone; the other
    // threads start with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The machine, with the configuration when there is one.
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    if (std::filesystem::exists(config)) {
        const int32_t r = K418XmtCFG(h, config.c_str());
        if (r != K418_OK) {
            char text[1024] = {};
            K418SimErrorText(r, text, sizeof text - 1);
            std::fprintf(stderr, "k418simd: %s\n", text);
        }
    }
    K418IFCDone(h);

    std::string why;
    Listener listener = Listener::Open(at, &why);
    if (!listener.Valid()) {
        std::fprintf(stderr, "k418simd: %s\n", why.c_str());
        return 1;
    }
    const std::string host = at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host;
    std::printf("k418simd: TCP/IP auf %s:%u\n", host.c_str(), static_cast<unsigned>(listener.Port()));

    Pty pty;
    if (!serial.empty()) {
        if (!OpenPty(pty, true, &why) || !Relink(serial, pty.slavePath, why)) {
            std::fprintf(stderr, "k418simd: %s\n", why.c_str());
            return 1;
        }
        std::printf("k418simd: COM auf %s (%s)\n", serial.c_str(), pty.slavePath.c_str());
    }
    std::printf("k418simd: bereit, Watchdog %d ms\n", g_watchdogMs);
    std::fflush(stdout);

    std::thread tcp([&] { ServeTcp(listener); });
    std::thread com;
    if (!serial.empty())
        com = std::thread([&] { ServeSerial(serial, std::move(pty)); });

    int sig = 0;
    sigwait(&stopSignals, &sig);
    g_stop = true;
    tcp.join();
    if (com.joinable())
        com.join();

    // Every motion ends with its ramp before the machine goes.
    const int32_t last = K418IFCInit(K418_IFC_PCI, 0);
    StopMotion(last);
    for (int waited = 0; waited < kStopWaitMs && K418SimNextEventMs(last) >= 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    K418IFCDone(last);
    if (!serial.empty())
        ::unlink(serial.c_str());
    std::printf("k418simd: beendet (%s)\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}
