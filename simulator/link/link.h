// The two ends of a link over a Stream.
//
// ClientLink (in the library): Open sends Hello and waits for the server's
// Answer (with a key: answers the server's Challenge with its Proof first,
// and checks the server's proof in the Answer); Call sends one operation and
// waits for its Reply; Ping keeps the server's watchdog content. One
// exchange at a time: calls from several threads take turns. A time-out, a
// closed peer, a faulty frame or a reply that does not belong to the call
// ends the link for good: every later call fails at once with
// LinkError::Down, and the caller opens a new link.
//
// ServerLink (in the server): AwaitHello, with a key Authenticate, then
// Accept or Refuse; then Next hands over each call (pings are answered on the
// way) and Reply answers it.
//
// After a keyed handshake every frame in both directions carries the MAC of
// its direction (keys.h) instead of the CRC; a frame whose MAC does not
// match ends the link (Protocol, with the reader's text for ReadError::Mac).
#pragma once

#include "keys.h"
#include "protocol.h"
#include "transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k418link {

enum class LinkError : uint8_t {
    None,
    Timeout,   // no (complete) answer before the deadline
    Closed,    // the other end closed the connection
    Io,        // a system error on the stream
    Protocol,  // a faulty frame, payload or answer
    Refused,   // the server refused the client
    Version,   // the server speaks another protocol version
    Argument,  // the call's arguments do not fit its operation (nothing sent)
    Down,      // the link was already down
    Key,       // the key: the server asks for one the client lacks, refuses the
               // client's, or does not prove it has the client's
};
// German text of the error, without details.
const char *LinkErrorText(LinkError e);
// German text of a reader fault.
const char *ReadErrorText(ReadError e);

// What a client without a key answers a server that sends a Challenge.
inline constexpr std::string_view kKeyMissing =
    "Die Steuerung verlangt einen Schlüssel (KeyFile im Abschnitt [Interface])";

// Reasons a server gives when it refuses a client.
inline constexpr std::string_view kRefuseBusy =
    "Die Steuerung wird bereits von einem anderen Programm bedient.";
std::string RefuseVersionText(uint16_t clientVersion);
inline constexpr std::string_view kRefuseKey =
    "Der Schlüssel stimmt nicht: die Steuerung nimmt keine Verbindung an.";
inline constexpr std::string_view kRefuseObservers =
    "Es sind bereits 8 Beobachter verbunden; die Steuerung nimmt keinen weiteren an.";
inline constexpr size_t kMaxObservers = 8;

struct CallResult {
    LinkError error = LinkError::None;  // None: a reply arrived
    int32_t result = 0;                 // the operation's result code
    std::vector<uint8_t> out;           // its output data
    bool ok() const { return error == LinkError::None; }
};

// Common to both ends: the stream, a reader for the other side's frames and
// the first error.
class LinkBase {
public:
    bool Up() const { return up_.load(); }
    LinkError Error() const;
    // German text of the first error with its details; empty while none.
    std::string ErrorText() const;

protected:
    LinkBase(Stream stream, Side reads);
    ~LinkBase() = default;

    // Sends one frame; false takes the link down.
    bool Send(Kind kind, uint32_t seq, std::span<const uint8_t> payload, Deadline deadline);
    // The next frame, or false: time-out (link still up only when keepOnTimeout)
    // or a fault (link down).
    enum class Wait : uint8_t { Frame, Timeout, Failed };
    Wait Receive(Frame &frame, Deadline deadline, bool keepOnTimeout);
    void Fail(LinkError e, std::string detail = {});

    mutable std::mutex mu_;
    Stream stream_;
    FrameReader reader_;
    std::array<uint8_t, 16384> rx_{};
    size_t rxPos_ = 0;
    size_t rxEnd_ = 0;
    std::atomic<bool> up_{false};
    LinkError error_ = LinkError::None;
    std::string detail_;
    std::vector<uint8_t> sendKey_;  // MAC key of the frames this end sends; empty: CRC
};

class ClientLink : public LinkBase {
public:
    explicit ClientLink(Stream stream) : LinkBase(std::move(stream), Side::Client) {}
    ~ClientLink() { Close(); }

    struct Options {
        Role role = Role::Control;
        // The shared key, or null for none. With a key the client insists on
        // a server that proves it has the key too; without one it cannot
        // answer a server's Challenge (error Key).
        const LinkKey *key = nullptr;
    };
    // The handshake: true when the server accepted. On refusal the error is
    // Refused (Key after a proof the server did not take) and ErrorText
    // carries the server's reason. Only once per link.
    bool Open(std::string_view clientName, int timeoutMs, const Options &options);
    bool Open(std::string_view clientName, int timeoutMs) { return Open(clientName, timeoutMs, Options{}); }
    // The server's name from its answer.
    std::string ServerName() const;

    // One operation. The arguments must be the operation's fields
    // (CheckArgs); the reply's output may have at most maxOut bytes (and at
    // most the operation's own bound), more is a protocol error.
    CallResult Call(Op op, std::span<const uint8_t> args, size_t maxOut, int timeoutMs);
    // Ping and wait for the Pong.
    bool Ping(int timeoutMs);
    // Says Bye (if up) and closes; later calls fail with Down.
    void Close();

private:
    LinkError Exchange(Kind kind, std::span<const uint8_t> payload, Kind answer, Frame &reply,
                       Deadline deadline);

    uint32_t nextSeq_ = 0;
    bool opened_ = false;    // Hello sent
    bool accepted_ = false;  // and accepted
    std::string serverName_;
};

class ServerLink : public LinkBase {
public:
    explicit ServerLink(Stream stream) : LinkBase(std::move(stream), Side::Server) {}

    // The client's Hello (its version is not judged here: a Hello of another
    // version carries only its version, and Refuse answers it in the layout
    // that version reads).
    bool AwaitHello(Hello &hello, int timeoutMs);
    // With a key, after Hello: sends the Challenge and checks the client's
    // Proof. Valid: Accept then proves the server's key and turns the MAC of
    // every later frame on. Wrong: refuse the client (kRefuseKey). Failed:
    // no proof came (the link may be down; a client without the key closes).
    enum class Proof : uint8_t { Valid, Wrong, Failed };
    Proof Authenticate(const LinkKey &key, int timeoutMs);
    bool Accept(std::string_view serverName, int timeoutMs);
    // Answers with the refusal and closes as Close(timeoutMs) does.
    void Refuse(std::string_view reason, int timeoutMs);

    enum class Event : uint8_t {
        Call,     // `call` holds the operation; answer it with Reply
        Ping,     // answered already
        Bye,      // the client closed the link
        Timeout,  // nothing within the time; the link is still up
        Failed,   // the link is down (Error tells why)
    };
    Event Next(CallRequest &call, int timeoutMs);
    // Answers the call that Next handed over; the output must fit the
    // operation's bound (else nothing is sent and false is answered).
    bool Reply(int32_t result, std::span<const uint8_t> out, int timeoutMs);
    // Closes the connection (the client sees it closed). With lingerMs > 0
    // it first waits, discarding what arrives, until the client closes its
    // end or the time passes: a pseudo-terminal's master that closes throws
    // away what the client has not read yet, such as the last reply.
    void Close(int lingerMs = 0);

private:
    void Linger(int lingerMs);

    enum class KeyState : uint8_t { None, Challenged, Valid, Wrong };

    Hello hello_;
    KeyState keyState_ = KeyState::None;
    LinkKey key_;
    Nonce serverNonce_{};
    uint32_t answerSeq_ = 0;  // 0, or 1 after a Challenge
    bool greeted_ = false;
    bool pending_ = false;
    uint16_t pendingOp_ = 0;
    uint32_t pendingSeq_ = 0;
};

}  // namespace k418link
