// The clients of k418simd: one session per connection, the one machine they
// share, who controls it, and the watchdog that stops it when the
// controlling client falls silent.
#pragma once

#include "access.h"
#include "calls.h"
#include "link.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace k418simd {

// The server's clock: the steady clock in k418simd; tests put one in its
// place that moves only when they move it, so that the watchdog and the
// penalties of wrong keys can be tested without waiting.
class ServerClock {
public:
    virtual ~ServerClock() = default;
    virtual int64_t NowMs() = 0;
    // Waits until this clock has moved on by `ms`.
    virtual void Sleep(int64_t ms) = 0;
};
ServerClock &SteadyClock();

// Server().clock's time in ms.
int64_t NowMs();

// Stops every motion with its ramp: blocks are aborted, special functions
// ended, the spindle switched off.
void StopMotion(int32_t handle);

// What the sessions share, set up by main before the first session starts.
struct Shared {
    int32_t handle = -1;                  // the machine, open for the server's whole life
    ServerClock *clock = &SteadyClock();  // set before the first session starts
    int watchdogMs = 1000;
    const k418link::LinkKey *key = nullptr;  // TCP/IP clients must prove it when set
    PenaltyBox penalties;
    // Test hook only (K418SIMD_TEST_STALL="OP:MS"): every call of this
    // operation waits so long before it is carried out, outside every lock,
    // as a call blocked in the machine would.
    uint16_t stallOp = 0;
    int stallMs = 0;
};
Shared &Server();
std::atomic<bool> &Stopping();

// Connections still in their handshake (counted by whoever accepts them).
inline constexpr int kMaxPending = 16;
std::atomic<int> &Pending();

// What the watchdog knows of the controlling client.
struct ControlState {
    std::atomic<int64_t> lastHeard{0};    // when its last frame arrived
    std::atomic<int64_t> firedHeard{-1};  // lastHeard of the silence the watchdog stopped
    std::atomic<bool> revoked{false};     // another client took over: nothing more is carried out
};

class Session {
public:
    // `peer` is empty for the pseudo-terminal, which needs no key; a TCP/IP
    // session holds one of the Pending() places until its handshake ends.
    Session(k418link::Stream stream, k418link::PeerAddress peer, bool tcp);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Serves the client until it leaves, the link fails, another client takes
    // over after this one's silence, or the server stops.
    void Run();

    std::atomic<bool> kicked{false};

private:
    bool Handshake();
    bool TakeControl();
    void LeaveControl();
    void HandshakeDone();
    void Serve(const k418link::CallRequest &call, uint64_t firesAtArrival);
    Outcome Carry(const k418link::CallRequest &call);

    k418link::ServerLink link_;
    k418link::PeerAddress peer_;
    bool tcp_;
    bool pending_;
    bool observer_ = false;
    bool observing_ = false;  // counted among the observers
    bool opened_ = false;     // the client opened the machine (IFCInit) and has not closed it
    std::shared_ptr<ControlState> control_;
};

// One look of the watchdog at the server's clock: a controlling client
// silent for watchdogMs has every motion stopped, once per silence. True
// when it stopped them.
bool WatchdogLook();
// Looks every kWatchdogTickMs until Stopping().
inline constexpr int kWatchdogTickMs = 20;
void RunWatchdog();

}  // namespace k418simd
