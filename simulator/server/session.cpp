#include "session.h"

#include "k418codes.h"
#include "k418sim.h"
#include "sim_internal.h"
#include "sim_remote.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

namespace k418simd {

using namespace k418link;

namespace {

constexpr char kServerName[] = "k418simd";
constexpr int kHelloMs = 2000;         // a new connection must say Hello (and prove its key) within this
constexpr int kReplyMs = 1000;         // a reply must be taken within this
constexpr int kTickMs = 50;            // how often a session looks at the stop flag
constexpr int32_t kMinFillStepMs = 5;  // the finest trail a view gets
constexpr int kLeaveGraceMs = 100;   // how long a new client waits for the controlling one to finish leaving
constexpr int kKeyPenaltyMs = 1000;  // what a wrong key costs its peer

// "Watchdog fires" and "a session carries out a call of the controlling
// client" exclude each other; `fires` counts the firings, so a call can
// tell whether one came after it arrived.
struct MachineLock {
    std::mutex mu;
    std::atomic<uint64_t> fires{0};
};
MachineLock g_machine;

// Who controls the machine, and how many watch.
struct Control {
    std::mutex mu;
    std::condition_variable gone;
    Session *owner = nullptr;
    std::shared_ptr<ControlState> state;
    size_t observers = 0;
};
Control g_control;

// The bytes of a record, for a reply.
template <class T>
std::vector<uint8_t> Bytes(const T &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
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

// A queue of reads only (tag 1 and its register, nothing else).
bool OnlyReads(std::span<const uint8_t> args)
{
    Decoder d(args);
    int32_t h = 0;
    std::vector<uint16_t> w;
    if (!d.I32(h) || !d.Words(w, kMaxWords))
        return false;
    for (size_t i = 0; i < w.size(); i += 2)
        if (w[i] != 1 || i + 2 > w.size())
            return false;
    return true;
}

// What an observer may call: everything that only reads.
bool ObserverMay(const CallRequest &call)
{
    switch (static_cast<Op>(call.op)) {
        case Op::IFCInit:
        case Op::IFCDone:
        case Op::GetInfo:
        case Op::GetVerStr:
        case Op::GetIFCErr:
        case Op::GetStatus:
        case Op::GetSFStatus:
        case Op::GetRefInfo:
        case Op::GetAxLabels:
        case Op::GetAxArray:
        case Op::VIst:
        case Op::Read1:
        case Op::Read2:
        case Op::ViewMachine:
            return true;
        case Op::FlushBuffer:
            return OnlyReads(call.args);
        default:
            return false;
    }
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

// At most `bound` bytes of a UTF-8 text, cut before a character that would
// not fit whole.
std::vector<uint8_t> TextBytes(const std::string &text, size_t bound)
{
    size_t n = std::min(text.size(), bound);
    if (n < text.size())
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
            --n;
    return std::vector<uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void StopMotion(int32_t handle)
{
    K418Restart(handle, k418::RestartCode::EndAll);
}

Shared &Server()
{
    static Shared shared;
    return shared;
}

std::atomic<bool> &Stopping()
{
    static std::atomic<bool> stop{false};
    return stop;
}

std::atomic<int> &Pending()
{
    static std::atomic<int> pending{0};
    return pending;
}

// ---- the watchdog -----------------------------------------------------------

void RunWatchdog()
{
    Shared &s = Server();
    while (!Stopping().load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchdogTickMs));
        std::shared_ptr<ControlState> c;
        {
            std::lock_guard<std::mutex> g(g_control.mu);
            c = g_control.state;
        }
        if (!c || c->revoked.load())
            continue;
        auto due = [&] {
            const int64_t heard = c->lastHeard.load();
            return NowMs() - heard >= s.watchdogMs && c->firedHeard.load() != heard;
        };
        if (!due())
            continue;
        // Looked at again under the lock: a call that arrived meanwhile has
        // the machine go on.
        std::lock_guard<std::mutex> g(g_machine.mu);
        if (!due() || c->revoked.load())
            continue;
        c->firedHeard = c->lastHeard.load();
        StopMotion(s.handle);
        g_machine.fires.fetch_add(1);
    }
}

// ---- one client -------------------------------------------------------------

Session::Session(Stream stream, PeerAddress peer, bool tcp)
    : link_(std::move(stream)), peer_(std::move(peer)), tcp_(tcp), pending_(tcp)
{
}

Session::~Session()
{
    HandshakeDone();
}

void Session::HandshakeDone()
{
    if (pending_) {
        pending_ = false;
        Pending().fetch_sub(1);
    }
}

bool Session::TakeControl()
{
    std::unique_lock<std::mutex> g(g_control.mu);
    // A client that has just closed its connection may not be gone yet: its
    // session notices the close a moment later.
    g_control.gone.wait_for(g, std::chrono::milliseconds(kLeaveGraceMs),
                            [] { return g_control.owner == nullptr; });
    auto state = std::make_shared<ControlState>();
    state->lastHeard = NowMs();
    if (g_control.owner != nullptr) {
        if (NowMs() - g_control.state->lastHeard.load() < Server().watchdogMs)
            return false;
        // The controlling client has been silent beyond the watchdog: it
        // gives way at once, even when its session hangs in a call; from
        // now on it carries out nothing.
        {
            std::lock_guard<std::mutex> m(g_machine.mu);
            g_control.state->revoked = true;
        }
        g_control.owner->kicked = true;
    }
    g_control.owner = this;
    g_control.state = state;
    control_ = std::move(state);
    return true;
}

void Session::LeaveControl()
{
    std::lock_guard<std::mutex> g(g_control.mu);
    if (observing_) {
        observing_ = false;
        --g_control.observers;
    }
    if (g_control.owner == this) {
        g_control.owner = nullptr;
        g_control.state.reset();
        g_control.gone.notify_all();
    }
}

bool Session::Handshake()
{
    Shared &s = Server();
    const bool keyed = tcp_ && s.key != nullptr;
    if (keyed) {
        // A peer that just gave a wrong key waits out its penalty first.
        const int64_t until = s.penalties.Until(peer_.text, NowMs());
        if (until > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(until - NowMs()));
    }
    Hello hello;
    if (!link_.AwaitHello(hello, kHelloMs))
        return false;
    if (hello.version != kProtocolVersion) {
        link_.Refuse(RefuseVersionText(hello.version), kReplyMs);
        return false;
    }
    if (keyed) {
        switch (link_.Authenticate(*s.key, kHelloMs)) {
            case ServerLink::Proof::Valid:
                break;
            case ServerLink::Proof::Wrong:
                std::fprintf(stderr, "k418simd: falscher Schlüssel von %s\n", peer_.text.c_str());
                s.penalties.Penalize(peer_.text, NowMs(), NowMs() + kKeyPenaltyMs);
                std::this_thread::sleep_for(std::chrono::milliseconds(kKeyPenaltyMs));
                link_.Refuse(kRefuseKey, kReplyMs);
                s.penalties.Penalize(peer_.text, NowMs(), NowMs() + kKeyPenaltyMs);
                return false;
            case ServerLink::Proof::Failed:
                return false;
        }
    }
    observer_ = hello.role == Role::Observe;
    if (observer_) {
        std::lock_guard<std::mutex> g(g_control.mu);
        if (g_control.observers >= kMaxObservers) {
            link_.Refuse(kRefuseObservers, kReplyMs);
            return false;
        }
        ++g_control.observers;
        observing_ = true;
    } else if (!TakeControl()) {
        link_.Refuse(kRefuseBusy, kReplyMs);
        return false;
    }
    if (!link_.Accept(kServerName, kReplyMs))
        return false;
    if (control_)
        control_->lastHeard = NowMs();
    return true;
}

void Session::Run()
{
    if (Handshake()) {
        HandshakeDone();
        while (!Stopping().load() && !kicked.load()) {
            CallRequest call;
            const ServerLink::Event e = link_.Next(call, kTickMs);
            if (e == ServerLink::Event::Call) {
                const uint64_t fires = g_machine.fires.load();
                if (control_)
                    control_->lastHeard = NowMs();
                Serve(call, fires);
            } else if (e == ServerLink::Event::Ping) {
                if (control_)
                    control_->lastHeard = NowMs();
            } else if (e != ServerLink::Event::Timeout) {
                break;  // Bye or a failed link
            }
        }
    }
    if (control_ && opened_ && !Stopping().load()) {
        // A controlling client gone without closing leaves nothing moving
        // (unless another took over or the watchdog stopped it already).
        std::lock_guard<std::mutex> g(g_machine.mu);
        if (!control_->revoked.load() && control_->firedHeard.load() != control_->lastHeard.load())
            StopMotion(Server().handle);
    }
    link_.Close();
    HandshakeDone();
    LeaveControl();
}

void Session::Serve(const CallRequest &call, uint64_t firesAtArrival)
{
    const Shared &s = Server();
    if (s.stallOp != 0 && call.op == s.stallOp)
        std::this_thread::sleep_for(std::chrono::milliseconds(s.stallMs));
    Outcome o;
    if (observer_) {
        // Reads need no lock: they do not compete with the watchdog.
        o = ObserverMay(call) ? Carry(call) : Outcome{K418_ERR_OBSERVER, {}};
    } else {
        std::lock_guard<std::mutex> g(g_machine.mu);
        // A call that arrived before the watchdog fired, or after another
        // client took over, is not carried out.
        if (control_->revoked.load() || g_machine.fires.load() != firesAtArrival)
            o.result = K418_ERR_TIMEOUT;
        else
            o = Carry(call);
    }
    link_.Reply(o.result, o.out, kReplyMs);
}

Session::Outcome Session::Carry(const CallRequest &call)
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
            // Whatever the client's interface: it reaches this server's one
            // machine, whose handle stays open for the server's life.
            if (!observer_)
                opened_ = true;
            return {Server().handle, {}};
        case Op::IFCDone:
            // Closes nothing: the machine stays open for the others.
            if (!observer_)
                opened_ = false;
            return {K418_OK, {}};
        default:
            break;
    }
    d.I32(h);
    switch (static_cast<Op>(call.op)) {
        case Op::GetInfo: {
            ControllerInfo info;
            const int32_t r = K418GetInfo(h, &info);
            return {r, r == K418_OK ? Bytes(info) : std::vector<uint8_t>()};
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
            return {r,
                    std::vector<uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(written))};
        }
        case Op::XmtCFG: {
            // The client sends the file's text; the server opens no file a
            // client names, and its answer speaks of lines of that text only.
            std::string text, problem;
            d.Text(text, kMaxConfigFileBytes);
            const int32_t r = k418sim::XmtConfigText(h, text, problem);
            return {r,
                    r == K418_OK ? std::vector<uint8_t>() : TextBytes(problem, FindOp(Op::XmtCFG)->maxOut)};
        }
        case Op::GetIFCErr:
            return {K418GetIFCErr(h), {}};
        case Op::GetStatus: {
            ControllerStatus st;
            const int32_t r = K418GetStatus(h, &st);
            return {r, r == K418_OK ? Bytes(st) : std::vector<uint8_t>()};
        }
        case Op::GetSFStatus: {
            SpecialFunctionStatus st;
            const int32_t r = K418GetSFStatus(h, &st);
            return {r, r == K418_OK ? Bytes(st) : std::vector<uint8_t>()};
        }
        case Op::GetRefInfo: {
            ReferenceInfo ri;
            const int32_t r = K418GetRefInfo(h, &ri);
            return {r, r == K418_OK ? Bytes(ri) : std::vector<uint8_t>()};
        }
        case Op::GetAxLabels: {
            AxisLabels labels;
            // The letters come whatever the handle.
            const int32_t r = K418GetAxLabels(h, &labels);
            return {r, Bytes(labels)};
        }
        case Op::GetAxArray: {
            d.U16(u16);
            AxisArray arr;
            const int32_t r = K418GetAxArray(h, u16, &arr);
            return {r, r == K418_OK ? Bytes(arr) : std::vector<uint8_t>()};
        }
        case Op::VIst:
            return {K418VIst(h), {}};
        case Op::Read1: {
            d.U16(reg);
            uint16_t v = 0;
            const int32_t r = K418Read1(h, reg, &v);
            return {r, r == K418_OK ? Bytes(v) : std::vector<uint8_t>()};
        }
        case Op::Read2: {
            d.U16(reg);
            int32_t v = 0;
            const int32_t r = K418Read2(h, reg, &v);
            return {r, r == K418_OK ? Bytes(v) : std::vector<uint8_t>()};
        }
        case Op::Write0:
            d.U16(reg);
            return {K418Write0(h, reg), {}};
        case Op::Write1:
            d.U16(reg);
            d.U16(u16);
            return {K418Write1(h, reg, u16), {}};
        case Op::Write2:
            d.U16(reg);
            d.I32(a);
            return {K418Write2(h, reg, a), {}};
        case Op::SetAchsReg:
            d.U16(u16);
            d.U8(u8);
            d.I32(a);
            return {K418SetAchsReg(h, u16, u8, a), {}};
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
            if (static_cast<Op>(call.op) == Op::DoIPLLin)
                return {K418DoIPLLin(h, count, p, feed, absolute), {}};
            uint8_t px = 0, py = 0;
            d.U8(px);
            d.U8(py);
            d.I32(b);
            d.I32(c);
            return {static_cast<Op>(call.op) == Op::DoIPLCW
                        ? K418DoIPLCW(h, count, p, feed, absolute, px, py, b, c)
                        : K418DoIPLCCW(h, count, p, feed, absolute, px, py, b, c),
                    {}};
        }
        case Op::DoAxisRef:
            d.U8(u8);
            return {K418DoAxisRef(h, u8), {}};
        case Op::DoAxisHand:
            d.I32(a);
            d.I32(b);
            d.U16(u16);
            return {K418DoAxisHand(h, a, b, u16), {}};
        case Op::DoAxisAsync:
            d.U8(u8);
            d.I32(a);
            d.I32(b);
            d.U16(u16);
            return {K418DoAxisAsync(h, u8, a, b, u16), {}};
        case Op::DoDelay:
            d.I32(a);
            d.I32(b);
            return {K418DoDelay(h, a, b), {}};
        case Op::ZyklusStart:
            return {K418ZyklusStart(h), {}};
        case Op::ZyklusStop:
            return {K418ZyklusStop(h), {}};
        case Op::Restart:
            d.I32(a);
            return {K418Restart(h, a), {}};
        case Op::FlushBuffer: {
            std::vector<uint16_t> words;
            d.Words(words, kMaxWords);
            Outcome o;
            o.result = RunQueue(h, words, o.out);
            return o;
        }
        case Op::XmtBuffer: {
            std::vector<uint16_t> words;
            d.Words(words, kMaxWords);
            const int32_t r =
                K418XmtBuffer(h, words.empty() ? nullptr : words.data(), static_cast<int32_t>(words.size()));
            const auto *p = reinterpret_cast<const uint8_t *>(words.data());
            return {r, std::vector<uint8_t>(p, p + words.size() * sizeof(uint16_t))};
        }
        case Op::ViewMachine: {
            d.I32(a);
            // Steps of at least kMinFillStepMs keep the trail within its bound.
            const int32_t step = a <= 0 ? 0 : std::max(a, kMinFillStepMs);
            k418sim::MachineView view;
            Outcome o;
            if (!k418sim::ViewMachine(h, view, step))
                o.result = K418_ERR_HANDLE;
            else if (!k418sim::EncodeMachineView(view, o.out))
                o.result = K418_ERR_ARGUMENT;
            else
                o.result = K418_OK;
            return o;
        }
        case Op::ApplyConfig: {
            std::string text, problem;
            d.Text(text, kMaxConfigBytes);
            k418sim::MachineConfig cfg;
            return {k418sim::ParseConfigText(text, cfg, problem) == K418_OK
                        ? k418sim::ApplyMachineConfig(h, cfg)
                        : K418_ERR_CONFIG_SYNTAX,
                    {}};
        }
        case Op::SimInput:
            d.U8(u8);
            d.I32(a);
            d.I32(b);
            d.I32(c);
            return {SimInput(h, static_cast<SimInputKind>(u8), a, b, c), {}};
        case Op::IFCInit:
        case Op::IFCDone:
            break;
    }
    // The link checked the operation and its fields; nothing else comes here.
    return {K418_ERR_ARGUMENT, {}};
}

}  // namespace k418simd
