#include "session.h"

#include "calls.h"

#include "k418.h"
#include "k418codes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <vector>

namespace k418simd {

using namespace k418link;

namespace {

constexpr char kServerName[] = "k418simd";
constexpr int kHelloMs = 2000;       // a new connection must say Hello (and prove its key) within this
constexpr int kReplyMs = 1000;       // a reply must be taken within this
constexpr int kTickMs = 50;          // how often a session looks at the stop flag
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

}  // namespace

ServerClock &SteadyClock()
{
    struct Steady final : ServerClock {
        int64_t NowMs() override
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count();
        }
        void Sleep(int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    };
    static Steady steady;
    return steady;
}

int64_t NowMs()
{
    return Server().clock->NowMs();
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

bool WatchdogLook()
{
    Shared &s = Server();
    std::shared_ptr<ControlState> c;
    {
        std::lock_guard<std::mutex> g(g_control.mu);
        c = g_control.state;
    }
    if (!c || c->revoked.load())
        return false;
    auto due = [&] {
        const int64_t heard = c->lastHeard.load();
        return NowMs() - heard >= s.watchdogMs && c->firedHeard.load() != heard;
    };
    if (!due())
        return false;
    // Looked at again under the lock: a call that arrived meanwhile has the
    // machine go on.
    std::lock_guard<std::mutex> g(g_machine.mu);
    if (!due() || c->revoked.load())
        return false;
    c->firedHeard = c->lastHeard.load();
    StopMotion(s.handle);
    g_machine.fires.fetch_add(1);
    return true;
}

void RunWatchdog()
{
    while (!Stopping().load()) {
        Server().clock->Sleep(kWatchdogTickMs);
        WatchdogLook();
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
            s.clock->Sleep(until - NowMs());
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
                s.clock->Sleep(kKeyPenaltyMs);
                // The next second is booked before the refusal goes out: a
                // peer that reconnects the moment it reads the refusal
                // still finds it.
                s.penalties.Penalize(peer_.text, NowMs(), NowMs() + kKeyPenaltyMs);
                link_.Refuse(kRefuseKey, kReplyMs);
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

Outcome Session::Carry(const CallRequest &call)
{
    CallContext ctx{Server().handle, observer_, opened_};
    Outcome o = CarryCall(call, ctx);
    opened_ = ctx.opened;
    return o;
}

void Session::Serve(const CallRequest &call, uint64_t firesAtArrival)
{
    const Shared &s = Server();
    if (s.stallOp != 0 && call.op == s.stallOp)
        s.clock->Sleep(s.stallMs);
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

}  // namespace k418simd
