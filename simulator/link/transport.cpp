/*
 * Implements the streams over POSIX descriptors: each Stream made from a valid descriptor is
 * switched to non-blocking, and reads, writes, connects and accepts retry after EINTR and, when
 * the call would block, wait with poll until a single Deadline. ConnectTcp and Listener::Open
 * resolve the endpoint with getaddrinfo and try each address in turn, keeping the last system
 * error as the German text put in `why`. Accept also reports the peer address, counting an
 * IPv4-mapped IPv6 address as IPv4. OpenPty and OpenSerial put the terminal in raw mode through
 * MakeRaw before handing it out as a Stream.
 */
#include "transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace k418link {

namespace {

// Callers that pass nullptr get no message; the text is otherwise overwritten, not appended.
void Say(std::string *why, const std::string &text)
{
    if (why != nullptr)
        *why = text;
}

std::string SysText(int err)
{
    return std::strerror(err);
}

// Milliseconds until the deadline, rounded up, at least 0.
int RemainingMs(Deadline deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up so that, say, 0.3 ms left gives a 1 ms poll instead of 0, which would not wait at
    // all.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Capped because poll takes an int; 1e9 ms is over eleven days.
    return ms > 1000000000 ? 1000000000 : static_cast<int>(ms);
}

// Waits for `events` on fd until the deadline: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, Deadline deadline, short *revents = nullptr)
{
    // After a signal the wait restarts with the time recomputed, so the total stays within the
    // deadline.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0 && revents != nullptr)
            *revents = p.revents;
        // With one descriptor r is 0 or 1; a hang-up or error on it also counts as ready, and the
        // following read or write then finds out what happened.
        return r < 0 ? -1 : r;
    }
}

bool SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string EndpointText(const Endpoint &e)
{
    // A colon in the host marks IPv6, bracketed so the port stays readable: host "::1", port 5000
    // gives "[::1]:5000".
    const bool v6 = e.host.find(':') != std::string::npos;
    return (v6 ? "[" + e.host + "]" : e.host) + ":" + std::to_string(e.port);
}

struct AddrInfoFree {
    void operator()(addrinfo *a) const { ::freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

AddrList Resolve(const Endpoint &e, bool passive, std::string *why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always passed as a decimal number; AI_PASSIVE makes an empty host mean the
    // wildcard address for listening.
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    const std::string port = std::to_string(e.port);
    addrinfo *list = nullptr;
    const int r = ::getaddrinfo(e.host.empty() ? nullptr : e.host.c_str(), port.c_str(), &hints, &list);
    if (r != 0) {
        Say(why, "Rechner '" + e.host + "' nicht gefunden: " + ::gai_strerror(r));
        return nullptr;
    }
    return AddrList(list);
}

}  // namespace

Deadline After(int ms)
{
    return Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

// ---- Stream -----------------------------------------------------------------

Stream::Stream(int fd) : fd_(fd)
{
    if (fd_ < 0)
        return;
    struct stat st {};
    // WriteAll uses send with MSG_NOSIGNAL only on sockets; a terminal descriptor has to be
    // written with write.
    socket_ = ::fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode);
    SetNonBlocking(fd_);
}

Stream::~Stream()
{
    Close();
}

Stream::Stream(Stream &&other) noexcept : fd_(other.fd_), socket_(other.socket_), errno_(other.errno_)
{
    // The moved-from Stream must not close the descriptor this one now owns.
    other.fd_ = -1;
}

Stream &Stream::operator=(Stream &&other) noexcept
{
    if (this != &other) {
        // The self-check keeps a self-move from closing the very descriptor it would take over.
        Close();
        fd_ = other.fd_;
        socket_ = other.socket_;
        errno_ = other.errno_;
        other.fd_ = -1;
    }
    return *this;
}

void Stream::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Io Stream::WriteAll(std::span<const uint8_t> bytes, Deadline deadline)
{
    if (fd_ < 0)
        return Io::Closed;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = socket_ ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                  : ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The kernel buffer is full: wait until writable and resume at `done`, so no byte is sent
        // twice or skipped.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short rev = 0;
            const int w = WaitFor(fd_, POLLOUT, deadline, &rev);
            if (w == 0)
                return Io::Timeout;
            if (w < 0) {
                errno_ = errno;
                return Io::Error;
            }
            continue;
        }
        // A peer gone: a reset or closed socket, a hung-up terminal.
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == EIO))
            return Io::Closed;
        // A write of 0 bytes for a non-empty request has no errno of its own; it is reported as
        // EIO.
        errno_ = n < 0 ? errno : EIO;
        return Io::Error;
    }
    return Io::Ok;
}

Io Stream::ReadSome(std::span<uint8_t> buffer, size_t &got, Deadline deadline)
{
    got = 0;
    if (fd_ < 0)
        return Io::Closed;
    for (;;) {
        // Read before waiting: bytes already there are returned even when the deadline has passed.
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Io::Ok;
        }
        // End of file: the other end closed the connection.
        if (n == 0)
            return Io::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EIO || errno == ECONNRESET)
            return Io::Closed;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            errno_ = errno;
            return Io::Error;
        }
        const int w = WaitFor(fd_, POLLIN, deadline);
        if (w == 0)
            return Io::Timeout;
        if (w < 0) {
            errno_ = errno;
            return Io::Error;
        }
    }
}

// ---- TCP --------------------------------------------------------------------

bool ParseEndpoint(std::string_view text, Endpoint &out)
{
    std::string_view host;
    std::string_view port;
    // Bracketed form "[::1]:80": close is 4, host "::1", port "80"; the ']' must be followed
    // directly by ':' and the host must parse as IPv6.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        in6_addr a{};
        if (::inet_pton(AF_INET6, std::string(host).c_str(), &a) != 1)
            return false;
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // An IPv6 address needs brackets, so a second colon is an error.
        if (host.find(':') != std::string_view::npos)
            return false;
    }
    // More than five digits cannot be a port; five-digit values above 65535, such as "65536", fail
    // the check below.
    if (host.empty() || port.empty() || port.size() > 5)
        return false;
    // Spaces, control characters, brackets and slashes cannot belong to a host name or address.
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '[' || c == ']' || c == '/')
            return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole port text must be digits: "80x" leaves end short of the text, and from_chars takes
    // no sign.
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
        return false;
    out.host = std::string(host);
    out.port = static_cast<uint16_t>(value);
    return true;
}

Stream ConnectTcp(const Endpoint &to, int timeoutMs, std::string *why)
{
    // One deadline covers every address, so a slow first address uses up the time left for the
    // others.
    const Deadline deadline = After(timeoutMs);
    AddrList list = Resolve(to, false, why);
    if (!list)
        return Stream();
    std::string last = "keine Adresse";
    for (const addrinfo *a = list.get(); a != nullptr; a = a->ai_next) {
        Stream s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!s.Valid()) {
            last = SysText(errno);
            continue;
        }
        int r = ::connect(s.fd(), a->ai_addr, a->ai_addrlen);
        // The socket is non-blocking (Stream's constructor), so connect usually answers
        // EINPROGRESS; writability then signals the end, and SO_ERROR tells success or the reason.
        if (r != 0 && errno == EINPROGRESS) {
            const int w = WaitFor(s.fd(), POLLOUT, deadline);
            // A time-out ends the whole attempt; later addresses are not tried.
            if (w == 0) {
                Say(why, "Zeitüberschreitung beim Verbinden mit " + EndpointText(to));
                return Stream();
            }
            int err = 0;
            socklen_t len = sizeof err;
            if (w < 0)
                err = errno;
            else if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            r = err == 0 ? 0 : -1;
            // errno carries the outcome so the failure text below reads it the same way as after a
            // direct connect failure.
            errno = err;
        }
        if (r != 0) {
            last = SysText(errno);
            continue;
        }
        const int one = 1;
        ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return s;
    }
    Say(why, "Verbindung mit " + EndpointText(to) + " nicht möglich: " + last);
    return Stream();
}

Listener Listener::Open(const Endpoint &at, std::string *why, int backlog)
{
    Listener l;
    AddrList list = Resolve(at, true, why);
    if (!list)
        return l;
    std::string last = "keine Adresse";
    for (const addrinfo *a = list.get(); a != nullptr; a = a->ai_next) {
        Stream s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!s.Valid()) {
            last = SysText(errno);
            continue;
        }
        const int one = 1;
        ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(s.fd(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(s.fd(), backlog) != 0) {
            last = SysText(errno);
            continue;
        }
        // Reads the port actually bound, which differs from at.port when that was 0.
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        if (::getsockname(s.fd(), reinterpret_cast<sockaddr *>(&bound), &len) != 0) {
            last = SysText(errno);
            continue;
        }
        // The port lies in a different field for each family.
        l.port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                    : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
        l.fd_ = std::move(s);
        return l;
    }
    Say(why,
        "Port " + std::to_string(at.port) + " auf '" + at.host + "' kann nicht geöffnet werden: " + last);
    return l;
}

namespace {

void FillPeer(const sockaddr_storage &addr, PeerAddress &peer)
{
    // An unknown family leaves family 0 and an empty text.
    peer = PeerAddress();
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&addr);
        peer.family = AF_INET;
        std::memcpy(peer.bytes.data(), &v4->sin_addr, 4);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
        // A mapped address ::ffff:a.b.c.d carries the IPv4 address in its last 4 of 16 bytes.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            peer.family = AF_INET;
            std::memcpy(peer.bytes.data(), v6->sin6_addr.s6_addr + 12, 4);
            ::inet_ntop(AF_INET, peer.bytes.data(), text, sizeof text);
        } else {
            peer.family = AF_INET6;
            std::memcpy(peer.bytes.data(), &v6->sin6_addr, 16);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
    }
    peer.text = text;
}

}  // namespace

Stream Listener::Accept(int timeoutMs, Io *io, PeerAddress *peer)
{
    const Deadline deadline = After(timeoutMs);
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        // The listening Stream is non-blocking, so an empty queue answers EAGAIN instead of
        // blocking.
        const int fd = ::accept4(fd_.fd(), reinterpret_cast<sockaddr *>(&addr), &len, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (peer != nullptr)
                FillPeer(addr, *peer);
            if (io != nullptr)
                *io = Io::Ok;
            return Stream(fd);
        }
        // ECONNABORTED is one connection that went away while queued; the next may be fine.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        // Saved now, because WaitFor and poll below may change errno.
        errno_ = errno;
        Io result = Io::Error;
        if (errno_ == EAGAIN || errno_ == EWOULDBLOCK) {
            const int w = WaitFor(fd_.fd(), POLLIN, deadline);
            // A connection is waiting: go back and accept it.
            if (w > 0)
                continue;
            result = w == 0 ? Io::Timeout : Io::Error;
        } else if (errno_ == EMFILE || errno_ == ENFILE || errno_ == ENOBUFS || errno_ == ENOMEM) {
            // The connection stays in the queue and poll keeps reporting it:
            // wait instead of asking again at once.
            const int wait = std::min(kAcceptBackOffMs, RemainingMs(deadline));
            if (wait > 0)
                ::poll(nullptr, 0, wait);
        }
        if (io != nullptr)
            *io = result;
        return Stream();
    }
}

// ---- Terminals --------------------------------------------------------------

namespace {

bool MakeRaw(int fd, speed_t speed, std::string *why, const std::string &name)
{
    termios t{};
    // tcgetattr fails on anything that is not a terminal.
    if (::tcgetattr(fd, &t) != 0) {
        Say(why, "'" + name + "' ist keine serielle Schnittstelle: " + SysText(errno));
        return false;
    }
    ::cfmakeraw(&t);
    // CLOCAL ignores modem control lines, CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // No hardware flow control and one stop bit.
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
    // A read returns as soon as one byte is there; waiting longer is left to poll.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // B0 keeps the current speed, which OpenPty uses for the slave.
    if (speed != B0 && (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)) {
        Say(why, "Baudrate für '" + name + "' nicht einstellbar: " + SysText(errno));
        return false;
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        Say(why, "'" + name + "' lässt sich nicht einstellen: " + SysText(errno));
        return false;
    }
    return true;
}

speed_t Speed(int baud)
{
    // Only these rates are accepted; anything else gives B0, which OpenSerial refuses.
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

}  // namespace

bool OpenPty(Pty &pty, bool holdSlave, std::string *why)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    Stream master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid() || ::grantpt(master.fd()) != 0 || ::unlockpt(master.fd()) != 0) {
        Say(why, "Pseudo-Terminal kann nicht angelegt werden: " + SysText(errno));
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master.fd(), name, sizeof name) != 0) {
        Say(why, "Pseudo-Terminal ohne Namen: " + SysText(errno));
        return false;
    }
    // The slave carries the terminal settings of the pair: raw from the
    // start, so nothing a client sends is echoed or edited.
    Stream slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.Valid()) {
        Say(why, std::string("'") + name + "' kann nicht geöffnet werden: " + SysText(errno));
        return false;
    }
    // On any failure before this point the local Streams close their descriptors and `pty` is left
    // as it was.
    if (!MakeRaw(slave.fd(), B0, why, name))
        return false;
    pty.master = std::move(master);
    pty.slavePath = name;
    // When not held, the slave Stream closes at return, so no slave is open until a client opens
    // slavePath.
    pty.heldSlave = holdSlave ? std::move(slave) : Stream();
    return true;
}

Stream OpenSerial(const std::string &path, int baud, std::string *why)
{
    const speed_t speed = Speed(baud);
    if (speed == B0) {
        Say(why, "Baudrate " + std::to_string(baud) + " wird nicht unterstützt");
        return Stream();
    }
    // O_NONBLOCK keeps open from waiting for a carrier on a modem line.
    Stream s(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!s.Valid()) {
        Say(why, "'" + path + "' kann nicht geöffnet werden: " + SysText(errno));
        return Stream();
    }
    // Checked before MakeRaw so a plain file gets its own message.
    if (!::isatty(s.fd())) {
        Say(why, "'" + path + "' ist keine serielle Schnittstelle");
        return Stream();
    }
    if (!MakeRaw(s.fd(), speed, why, path))
        return Stream();
    ::tcflush(s.fd(), TCIOFLUSH);
    return s;
}

}  // namespace k418link
