// Byte streams for the link: a socket or a terminal device, read and written
// with a deadline (poll-based, the descriptor non-blocking), plus the ways to
// get one: connecting over TCP, listening for TCP connections, opening a
// pseudo-terminal pair, opening a serial device.
//
// Texts in `why` are German and meant for the user.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace k418link {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Now plus `ms` milliseconds (negative counts as 0).
Deadline After(int ms);

enum class Io : uint8_t {
    Ok,
    Timeout,  // the deadline passed
    Closed,   // the other end closed (or hung up)
    Error,    // a system error; see Stream::LastErrno
};

// Owns a descriptor of a connected socket or of a terminal device.
class Stream {
public:
    Stream() = default;
    // Takes the descriptor over and makes it non-blocking.
    explicit Stream(int fd);
    ~Stream();
    Stream(Stream &&other) noexcept;
    Stream &operator=(Stream &&other) noexcept;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    bool Valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes every byte or fails; never raises SIGPIPE.
    Io WriteAll(std::span<const uint8_t> bytes, Deadline deadline);
    // Waits for bytes and reads what is there, at most buffer.size(). Bytes
    // already waiting are read even when the deadline has passed.
    Io ReadSome(std::span<uint8_t> buffer, size_t &got, Deadline deadline);
    void Close();
    // errno of the last Io::Error.
    int LastErrno() const { return errno_; }

private:
    int fd_ = -1;
    bool socket_ = false;
    int errno_ = 0;
};

// ---- TCP --------------------------------------------------------------------

struct Endpoint {
    std::string host;  // a name, an IPv4 address or an IPv6 address without brackets
    uint16_t port = 0;
};

// "host:port", "1.2.3.4:port" or "[v6-address]:port"; the port decimal,
// 0 to 65535.
bool ParseEndpoint(std::string_view text, Endpoint &out);

// Connects to the first address of the host that answers before the
// deadline; Nagle's delay is switched off. An invalid Stream on failure.
// The name lookup itself is not bounded by the timeout.
Stream ConnectTcp(const Endpoint &to, int timeoutMs, std::string *why = nullptr);

// The address of a connected peer. An IPv4 address that arrives as an
// IPv4-mapped IPv6 address counts as the IPv4 address it carries.
struct PeerAddress {
    int family = 0;                   // AF_INET, AF_INET6, or 0 when unknown
    std::array<uint8_t, 16> bytes{};  // the first 4 (AF_INET) or all 16 (AF_INET6)
    std::string text;                 // "127.0.0.1", "::1"
};

// A listening TCP socket.
class Listener {
public:
    Listener() = default;
    // Port 0 lets the system choose; Port() tells which.
    static Listener Open(const Endpoint &at, std::string *why = nullptr, int backlog = 4);
    bool Valid() const { return fd_.Valid(); }
    uint16_t Port() const { return port_; }
    int fd() const { return fd_.fd(); }
    // The next connection with the address of its peer, or an invalid
    // Stream when the deadline passes first (io tells which). When the
    // system has no descriptor or memory left for a connection (EMFILE,
    // ENFILE, ENOBUFS, ENOMEM) it waits up to kAcceptBackOffMs (within the
    // deadline) before it answers Io::Error, so a loop around it does not
    // spin while the connection waits in the queue.
    Stream Accept(int timeoutMs, Io *io = nullptr, PeerAddress *peer = nullptr);
    // errno of the last Io::Error.
    int LastErrno() const { return errno_; }

    static constexpr int kAcceptBackOffMs = 100;

private:
    Stream fd_;
    uint16_t port_ = 0;
    int errno_ = 0;
};

// ---- Terminals --------------------------------------------------------------

// A pseudo-terminal pair in raw mode: the server keeps the master, a client
// opens slavePath like a serial device. Without a slave open, reading the
// master reports Io::Closed; holding the slave open (holdSlave) keeps the
// master quiet between clients, but then a client that goes away is noticed
// only by its Bye or by its silence.
struct Pty {
    Stream master;
    std::string slavePath;
    Stream heldSlave;
};
bool OpenPty(Pty &pty, bool holdSlave, std::string *why = nullptr);

// Opens a serial device (or a pseudo-terminal's slave) in raw mode: 8 data
// bits, no parity, no echo, no line editing or flow control, at `baud` (one
// of 9600, 19200, 38400, 57600, 115200, 230400). Input waiting from before is
// discarded.
Stream OpenSerial(const std::string &path, int baud = 115200, std::string *why = nullptr);

}  // namespace k418link
