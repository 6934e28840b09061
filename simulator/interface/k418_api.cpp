// The C interface of the simulated K418 library (controller/k418.h) and its
// simulation control (k418sim.h).
//
// One mutex guards the whole library, so any operation may come from any
// thread at any time. No thread runs in the background: each call first
// brings the machine it reaches up to the current simulated time. A call
// that only reads gets the machine as const (Look); any other gets it
// through ForChange, the one place that makes the machine forget what it
// found at the current instant.
//
// Connections: handles 0, 1, 2, ... in the order of opening. Opening the same
// interface kind and parameter again reaches the same machine and answers the
// same handle while that connection is open. Handle -1 is the newest open
// connection. Buffer handles start at 0x1000. K418SimOpenMachine adds
// connections to machines of their own, with their own clock and perhaps
// untraced, which no K418IFCInit reaches and handle -1 never means.
//
// Buffers: each queued operation takes words of the buffer's capacity as it
// would in a word stream: K418Read2 2 words (its answer later fills these two
// words of the memory, low word first, in queue order), K418Write2 3 words,
// K418Write0 1 word, K418DoIPLLin 20 words (register, 8 positions of two
// words, feed of two words, absolute flag). The mode of K418InitBuffer is
// kept and has no effect. K418FlushBuffer carries out the queue in order,
// stops at the first failing operation and empties the queue.
//
// Links: with links on (the default), TCP/IP and COM connect to a
// controller in another process (sim_remote.h). Such a connection has a
// handle like any other; its calls are traced here exactly as the calls on a
// machine inside the process. While a call waits for its answer over a link
// the library mutex is let go (RoundTrip), so calls on other connections go
// on meanwhile; calls on the same link take turns on the link. Buffers stay
// in the library whatever the connection; flushing a buffer of a linked
// connection sends its whole queue in one go.
//
// Trace: when the environment variable K418SIM_TRACE names a file, every
// call is appended to it whether or not K418SimTraceEnable switched the
// in-memory trace on. A file that cannot be opened or written is reported
// once on stderr and then left alone.
#include "k418sim.h"
#include "sim_check.h"
#include "sim_internal.h"
#include "sim_machine.h"
#include "sim_remote.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace k418sim {
namespace {

constexpr size_t kMaxTraceLines = 100000;
constexpr int32_t kFirstBuffer = 0x1000;
constexpr uint32_t kDefaultVersion = 0x01020304;
constexpr char kDefaultId[] = "K418-SIM-0001";
constexpr char kDefaultVerText[] = "K418 Simulator 1.2.3.4";

struct MachineEntry {
    Machine m;
    int64_t created = 0;  // global clock at creation, us
    // A machine of its own (K418SimOpenMachine): its time is ownNow (us),
    // moved only by K418SimAdvanceMachine.
    bool ownClock = false;
    int64_t ownNow = 0;
};

struct Conn {
    MachineEntry *machine = nullptr;
    int16_t kind = 0;
    int32_t param = 0;
    bool open = false;
    bool quiet = false;                  // calls with this handle stay out of the trace
    std::shared_ptr<RemoteConn> remote;  // a controller over a link (machine null)
};

struct BufOp {
    enum Kind { Read2, Write2, Write0, Linear } kind = Read2;
    uint16_t reg = 0;
    int32_t value = 0;
    int32_t pos[8] = {};
    int32_t feed = 0, absolute = 0;
};

struct Buffer {
    int32_t conn = -1;
    uint16_t *app = nullptr;
    int32_t capacity = 0;
    int32_t mode = 0;
    int32_t used = 0;
    std::vector<uint16_t> lib;
    std::vector<BufOp> ops;
};

int64_t SteadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Lib {
    std::mutex mu;
    std::vector<Conn> conns;
    std::vector<int32_t> recent;  // open handles, newest last
    std::map<std::pair<int, int32_t>, std::unique_ptr<MachineEntry>> machines;
    std::map<int32_t, Buffer> buffers;
    int32_t nextBuffer = kFirstBuffer;
    bool manual = false;
    int64_t base = 0;
    int64_t anchor = SteadyUs();
    std::atomic<bool> traceOn{false};
    std::deque<std::string> trace;
    size_t traceBytes = 0;
    uint64_t traceTotal = 0;  // lines ever added to the in-memory trace (never reset)
    FILE *traceFile = nullptr;
    std::string tracePath;
    // The trace file takes lines: set once it is open, cleared for good once
    // writing it failed. Read without the mutex (TraceActive).
    std::atomic<bool> traceFileOk{false};
    uint32_t dllVersion = kDefaultVersion;
    char id[16] = {};
    std::string verText = kDefaultVerText;
    bool verOverride = false;
    int32_t verLength = 0;
    std::map<int16_t, int32_t> failInit;
    std::string configProblem = "unbekannt";
    std::string configMissing;
    // The machines of their own, by handle (K418SimOpenMachine).
    std::map<int32_t, std::unique_ptr<MachineEntry>> own;
    // TCP/IP and COM over links (K418SimSetLinks), configured by this file
    // (empty: the library's k418.ini, LibraryIniFile).
    bool links = true;
    std::string interfaceFile;
    std::string linkProblem;  // why the last link failed
    std::string busyText;     // the server's reason for refusing
    // Set by Entry() when the call reaches a connection that is not traced;
    // the traced calls clear it first and leave their trace line out then.
    bool quietCall = false;

    Lib()
    {
        std::memcpy(id, kDefaultId, sizeof kDefaultId - 1);
        if (const char *path = std::getenv("K418SIM_TRACE"); path != nullptr && *path != '\0') {
            tracePath = path;
            traceFile = std::fopen(path, "a");
            if (traceFile == nullptr)
                ReportTraceFile("öffnen", errno);
            traceFileOk = traceFile != nullptr;
        }
    }
    // One line on stderr naming the trace file that failed and why.
    void ReportTraceFile(const char *what, int error) const
    {
        std::string why;
        switch (error) {
            case ENOENT:
                why = "nicht vorhanden";
                break;
            case EACCES:
            case EPERM:
                why = "keine Berechtigung";
                break;
            case EROFS:
                why = "nur lesbar";
                break;
            case EISDIR:
                why = "ein Ordner";
                break;
            case ENOSPC:
            case EDQUOT:
                why = "Datenträger voll";
                break;
            default:
                why = "Systemfehler " + std::to_string(error);
        }
        std::fprintf(
            stderr,
            "libk418: Protokolldatei %s (K418SIM_TRACE) lässt sich nicht %s (%s); es wird nicht in die "
            "Datei protokolliert.\n",
            tracePath.c_str(), what, why.c_str());
    }
    int64_t Now() const { return manual ? base : base + (SteadyUs() - anchor); }
};

// Inlined: every call of the library reaches it several times.
[[gnu::always_inline]] inline Lib &L()
{
    static Lib lib;
    return lib;
}

// ---- trace -----------------------------------------------------------------

bool TraceActive()
{
    Lib &l = L();
    return l.traceOn.load(std::memory_order_relaxed) || l.traceFileOk.load(std::memory_order_relaxed);
}

void AppendTrace(const std::string &line)
{
    Lib &l = L();
    if (l.traceFileOk.load(std::memory_order_relaxed)) {
        errno = 0;
        const bool written = std::fputs(line.c_str(), l.traceFile) >= 0 &&
                             std::fputc('\n', l.traceFile) != EOF && std::fflush(l.traceFile) == 0;
        if (!written) {
            // Reported once; later calls no longer try.
            l.ReportTraceFile("schreiben", errno != 0 ? errno : EIO);
            l.traceFileOk = false;
        }
    }
    if (!l.traceOn.load(std::memory_order_relaxed))
        return;
    l.trace.push_back(line);
    ++l.traceTotal;
    l.traceBytes += line.size() + 1;
    while (l.trace.size() > kMaxTraceLines) {
        l.traceBytes -= l.trace.front().size() + 1;
        l.trace.pop_front();
    }
}

void AppendInt(std::string &s, int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

std::string Quoted(const char *text, size_t bound)
{
    if (text == nullptr)
        return "null";
    std::string s = "\"";
    s.append(text, strnlen(text, bound));
    s += '"';
    return s;
}

// A text argument of a trace line, quoted and cut at `bound` characters.
struct Quote {
    const char *text;
    size_t bound = 1024;
};

// Builds one trace line; does nothing while no trace is wanted.
class Tr {
public:
    explicit Tr(const char *name) : on_(TraceActive())
    {
        if (!on_)
            return;
        s_ = name;
        s_ += '(';
    }
    Tr &I(int64_t v)
    {
        if (on_) {
            Sep();
            AppendInt(s_, v);
        }
        return *this;
    }
    Tr &Out(const void *p)
    {
        if (on_) {
            Sep();
            s_ += p ? "out" : "null";
        }
        return *this;
    }
    Tr &Text(const char *t, size_t bound = 1024)
    {
        if (on_) {
            Sep();
            s_ += Quoted(t, bound);
        }
        return *this;
    }
    template <class T>
    Tr &Array(const T *p, int64_t n)
    {
        if (!on_)
            return *this;
        Sep();
        if (p == nullptr) {
            s_ += "null";
            return *this;
        }
        s_ += '[';
        for (int64_t i = 0; i < n; ++i) {
            if (i)
                s_ += ", ";
            AppendInt(s_, p[i]);
        }
        s_ += ']';
        return *this;
    }
    // The arguments in turn: numbers as they are, caller memory as out or null.
    template <class... Ts>
    Tr &Args(const Ts &...args)
    {
        (Arg(args), ...);
        return *this;
    }
    void Done(int64_t result)
    {
        if (!on_)
            return;
        s_ += ") = ";
        AppendInt(s_, result);
        AppendTrace(s_);
    }
    void DoneVoid()
    {
        if (!on_)
            return;
        s_ += ") = -";
        AppendTrace(s_);
    }

private:
    template <class T>
    void Arg(const T &v)
    {
        if constexpr (std::is_same_v<T, Quote>) {
            Text(v.text, v.bound);
        } else if constexpr (std::is_pointer_v<T>) {
            Out(v);
        } else {
            I(static_cast<int64_t>(v));
        }
    }
    void Sep()
    {
        if (!first_)
            s_ += ", ";
        first_ = false;
    }
    bool on_;
    bool first_ = true;
    std::string s_;
};

// ---- handles ---------------------------------------------------------------

// The time a machine on the library's clock should have reached now, us.
[[gnu::noinline]] int64_t SharedClockTime(const MachineEntry &e)
{
    return L().Now() - e.created;
}

// The time the machine should have reached now, us. Inlined: every call
// that reaches a machine asks it.
[[gnu::always_inline]] inline int64_t MachineTime(const MachineEntry &e)
{
    return e.ownClock ? e.ownNow : SharedClockTime(e);
}

void Sync(MachineEntry &e)
{
    e.m.AdvanceTo(MachineTime(e));
}

// The open connection the handle reaches (-1: the newest one); null for
// none. A call that may go over a link or to a machine looks it up once.
[[gnu::always_inline]] inline Conn *OpenConn(Lib &l, int32_t handle)
{
    if (handle == -1) {
        if (l.recent.empty())
            return nullptr;
        handle = l.recent.back();
    }
    if (handle < 0 || handle >= static_cast<int32_t>(l.conns.size()))
        return nullptr;
    Conn &c = l.conns[static_cast<size_t>(handle)];
    return c.open ? &c : nullptr;
}

// The machine of an open connection for the call being made (null for a
// link); a connection that is not traced keeps the call out of the trace.
[[gnu::always_inline]] inline MachineEntry *EntryOf(Lib &l, Conn *c)
{
    if (c == nullptr)
        return nullptr;
    if (c->quiet)
        l.quietCall = true;
    return c->machine;
}

[[gnu::always_inline]] inline MachineEntry *Entry(int32_t handle)
{
    Lib &l = L();
    return EntryOf(l, OpenConn(l, handle));
}

// The machine brought up to now, for a call that may change it. Here, and
// only here, the machine forgets what it found at this instant (besides
// time moving on), so whatever the call changes, the next call at the same
// instant looks at the machine afresh.
Machine &ForChange(MachineEntry &e)
{
    Sync(e);
    e.m.WillChange();
    return e.m;
}

// The machine brought up to now, for a call that only reads it: what it
// found at this instant still holds afterwards.
const Machine &ForReading(MachineEntry &e)
{
    Sync(e);
    return e.m;
}

// The machine of the handle for a call that may change it; null for no
// connection.
Machine *Get(int32_t handle)
{
    MachineEntry *e = Entry(handle);
    return e != nullptr ? &ForChange(*e) : nullptr;
}

// The machine of the handle for a call that only reads it; null for no
// connection.
const Machine *Look(int32_t handle)
{
    MachineEntry *e = Entry(handle);
    return e != nullptr ? &ForReading(*e) : nullptr;
}

bool IsBuffer(int32_t handle)
{
    return handle >= kFirstBuffer;
}

// The link of the handle (-1: the newest connection); null for a machine
// inside the process or no connection. Shared, so that the link outlives a
// K418IFCDone on another thread while a call on it waits for its answer.
std::shared_ptr<RemoteConn> RemoteOf(int32_t handle)
{
    const Conn *c = OpenConn(L(), handle);
    return c != nullptr ? c->remote : nullptr;
}

// ---- the library mutex ----------------------------------------------------------

// The library mutex as this thread holds it for the call it is making, so
// that a round trip over a link can let go of it meanwhile.
thread_local std::unique_lock<std::mutex> *tHeld = nullptr;

// Holds the library mutex for one call (in place of a lock_guard).
class Locked {
public:
    Locked() : lock_(L().mu), outer_(tHeld) { tHeld = &lock_; }
    ~Locked() { tHeld = outer_; }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    std::unique_lock<std::mutex> *outer_;
};

// `fn()` with the library mutex let go, when this thread holds it (Locked):
// another connection's call need not wait for it. Everything `fn` touches
// must be its own (a link kept alive by its caller, local or caller memory);
// afterwards the library may have changed (connections added or closed,
// buffers freed), so whatever the caller needs is looked up again. The
// caller's quietCall is the same as before.
template <class Fn>
auto WithoutLock(Fn &&fn)
{
    struct Relock {
        std::unique_lock<std::mutex> *held = nullptr;
        bool quiet = false;
        ~Relock()
        {
            if (held != nullptr) {
                held->lock();
                L().quietCall = quiet;
            }
        }
    } relock;
    if (tHeld != nullptr && tHeld->owns_lock()) {
        relock.held = tHeld;
        relock.quiet = L().quietCall;
        tHeld->unlock();
    }
    return fn();
}

// One operation over the link, without the library mutex meanwhile (see
// WithoutLock): `out` must be local or the caller's memory.
int32_t RoundTrip(RemoteConn &r, k418link::Op op, const k418link::Encoder &args, void *out = nullptr,
                  size_t outMax = 0, size_t *got = nullptr)
{
    return WithoutLock([&] { return r.Call(op, args, out, outMax, got); });
}

// Remembers why a link went down, for the text of K418_ERR_LINK.
int32_t Noted(RemoteConn &r, int32_t result)
{
    if (result < 0 && result == r.DownCode())
        L().linkProblem = r.DownText();
    return result;
}

// The arguments of operation O over the link: the server's handle first,
// then `args`, each as the link's table of calls has it.
template <k418link::Op O, class... V>
k418link::Encoder Args(const RemoteConn &r, const V &...args)
{
    return k418link::EncodeArgs<O>(r.Handle(), args...);
}

// Operation O over the link with the handle first: answers its result.
template <k418link::Op O, class... V>
int32_t Send(RemoteConn &r, const V &...args)
{
    return Noted(r, RoundTrip(r, O, Args<O>(r, args...)));
}

// Operation O over the link that answers a record: `out` is written only
// when the whole record came.
template <k418link::Op O, class T, class... V>
int32_t Fetch(RemoteConn &r, T &out, const V &...args)
{
    uint8_t bytes[sizeof(T)];
    size_t got = 0;
    const int32_t result = Noted(r, RoundTrip(r, O, Args<O>(r, args...), bytes, sizeof bytes, &got));
    k418link::ReadRecord(O, std::span<const uint8_t>(bytes, got), out);
    return result;
}

// Fetch of an operation whose only argument is the handle.
template <k418link::Op O>
inline constexpr auto kFetch = [](RemoteConn &r, auto &out) { return Fetch<O>(r, out); };

// ---- register access with the display overrides -------------------------------

// Answers the display override of the register when one is set, the machine's
// own value otherwise; T is uint16_t for a one-word, int32_t for a two-word read.
template <class T>
int32_t DoRead(const Machine &m, uint16_t reg, T &value)
{
    const auto it = m.readOverride.find(reg);
    if (it != m.readOverride.end()) {
        value = static_cast<T>(it->second);
        return K418_OK;
    }
    if constexpr (std::is_same_v<T, uint16_t>) {
        return m.Read1(reg, value);
    } else {
        return m.Read2(reg, value);
    }
}

// Reads the register into `out`, which stays untouched when the read fails.
template <class T>
int32_t ReadInto(const Machine &m, uint16_t reg, T &out)
{
    T v = 0;
    const int32_t r = DoRead(m, reg, v);
    if (r == K418_OK)
        out = v;
    return r;
}

// ---- buffers ---------------------------------------------------------------

int32_t OpWords(BufOp::Kind k)
{
    switch (k) {
        case BufOp::Read2:
            return 2;
        case BufOp::Write2:
            return 3;
        case BufOp::Write0:
            return 1;
        case BufOp::Linear:
            return 20;
    }
    return 1;
}

int32_t Enqueue(int32_t handle, const BufOp &op)
{
    Lib &l = L();
    const auto it = l.buffers.find(handle);
    if (it == l.buffers.end())
        return K418_ERR_BUFFER;
    Buffer &b = it->second;
    const int32_t w = OpWords(op.kind);
    if (b.used + w > b.capacity)
        return K418_ERR_BUFFER_FULL;
    b.used += w;
    b.ops.push_back(op);
    return K418_OK;
}

// Queues a register access on a buffer; K418_ERR_REGISTER for a register the
// word stream does not carry in that way.
int32_t EnqueueAccess(int32_t handle, const BufOp &op)
{
    const Machine::StreamKind want = op.kind == BufOp::Read2    ? Machine::StreamKind::Read
                                     : op.kind == BufOp::Write2 ? Machine::StreamKind::Write
                                                                : Machine::StreamKind::Command;
    return Machine::StreamKindOf(op.reg) == want ? Enqueue(handle, op) : K418_ERR_REGISTER;
}

// The queue of a buffer carried out by a controller over a link, in pieces
// of at most one word stream each; the values read land in the buffer's
// memory as Flush puts them there. Each operation travels as a tag word and
// its fields: 1 K418Read2 (register), 2 K418Write2 (register, value low and
// high word), 3 K418Write0 (register), 4 K418DoIPLLin (8 positions, feed and
// absolute flag, two words each). The queue is taken out of the buffer
// first: the library is unlocked while a piece travels, and the buffer is
// looked up again for each answer (it may have been freed meanwhile, and
// operations queued meanwhile wait for the next flush).
int32_t FlushOverLink(RemoteConn &r, int32_t id, Buffer &buffer)
{
    const std::vector<BufOp> ops = std::move(buffer.ops);
    buffer.ops.clear();
    buffer.used = 0;
    int32_t readIndex = 0;
    int32_t result = K418_OK;
    std::vector<uint16_t> words;
    auto send = [&]() {
        std::vector<uint8_t> values(k418link::kMaxOutBytes);
        size_t got = 0;
        result = Noted(r, RoundTrip(r, k418link::Op::FlushBuffer,
                                    Args<k418link::Op::FlushBuffer>(r, std::span<const uint16_t>(words)),
                                    values.data(), values.size(), &got));
        const auto it = L().buffers.find(id);
        Buffer *b = it != L().buffers.end() ? &it->second : nullptr;
        uint16_t *mem = b == nullptr ? nullptr : b->app != nullptr ? b->app : b->lib.data();
        for (size_t at = 0; at + 4 <= got && mem != nullptr; at += 4) {
            const int32_t slot = 2 * readIndex++;
            int32_t v = 0;
            k418link::GetRecord(k418link::kWord2Record, std::span<const uint8_t>(values.data() + at, 4), &v);
            if (slot + 1 < b->capacity) {
                mem[slot] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
                mem[slot + 1] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
            }
        }
        words.clear();
    };
    auto tag = [&](k418link::QueueTag t) { words.push_back(static_cast<uint16_t>(t)); };
    for (size_t i = 0; i < ops.size() && result == K418_OK; ++i) {
        const BufOp &op = ops[i];
        const size_t before = words.size();
        switch (op.kind) {
            case BufOp::Read2:
                tag(k418link::QueueTag::Read2);
                words.push_back(op.reg);
                break;
            case BufOp::Write2:
                tag(k418link::QueueTag::Write2);
                words.push_back(op.reg);
                k418link::PutWord32(words, op.value);
                break;
            case BufOp::Write0:
                tag(k418link::QueueTag::Write0);
                words.push_back(op.reg);
                break;
            case BufOp::Linear:
                tag(k418link::QueueTag::Linear);
                for (int32_t p : op.pos)
                    k418link::PutWord32(words, p);
                k418link::PutWord32(words, op.feed);
                k418link::PutWord32(words, op.absolute);
                break;
        }
        if (words.size() > k418link::kMaxWords) {
            // This operation goes with the next piece.
            std::vector<uint16_t> rest(words.begin() + static_cast<std::ptrdiff_t>(before), words.end());
            words.resize(before);
            send();
            words = std::move(rest);
        }
    }
    if (result == K418_OK && !words.empty())
        send();
    return result;
}

int32_t Flush(int32_t id, Buffer &b)
{
    if (const auto r = RemoteOf(b.conn))
        return FlushOverLink(*r, id, b);
    Machine *m = Get(b.conn);
    if (m == nullptr)
        return K418_ERR_HANDLE;
    uint16_t *mem = b.app != nullptr ? b.app : b.lib.data();
    int32_t result = K418_OK;
    int32_t readIndex = 0;
    for (const BufOp &op : b.ops) {
        // Each operation sees the machine brought up to now, as the same
        // call on its own would (see K418XmtBuffer).
        m = Get(b.conn);
        int32_t r = K418_OK;
        switch (op.kind) {
            case BufOp::Read2: {
                int32_t v = 0;
                r = DoRead(*m, op.reg, v);
                const int32_t at = 2 * readIndex++;
                if (r == K418_OK && at + 1 < b.capacity) {
                    mem[at] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
                    mem[at + 1] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
                }
                break;
            }
            case BufOp::Write2:
                r = m->Write2(op.reg, op.value);
                break;
            case BufOp::Write0:
                r = m->Write0(op.reg);
                break;
            case BufOp::Linear:
                r = m->QueueLinear(op.pos, op.feed, op.absolute);
                break;
        }
        if (r != K418_OK) {
            result = r;
            break;
        }
    }
    b.ops.clear();
    b.used = 0;
    return result;
}

// ---- the shape of one call ------------------------------------------------------

// `call` on the machine of the handle, brought up to now; `none` without a
// connection. A call that takes a const machine reads it (Look), any other
// may change it (Get).
template <class Call, class R = int32_t>
[[gnu::always_inline]] inline R OnEntry(MachineEntry *e, Call &&call, R none = K418_ERR_HANDLE)
{
    if (e == nullptr)
        return none;
    if constexpr (std::is_invocable_v<Call &, const Machine &>) {
        return call(ForReading(*e));
    } else {
        return call(ForChange(*e));
    }
}

template <class Call, class R = int32_t>
[[gnu::always_inline]] inline R OnMachine(int32_t handle, Call &&call, R none = K418_ERR_HANDLE)
{
    return OnEntry(Entry(handle), call, none);
}

// `remote(link)` when the handle reaches a link, else OnMachine: the handle
// is looked up once for both.
template <class Call, class Remote>
[[gnu::always_inline]] inline int32_t OnLinkOrMachine(int32_t handle, Call &&call, Remote &&remote)
{
    Lib &l = L();
    Conn *c = OpenConn(l, handle);
    if (c != nullptr && c->remote) {
        // Kept alive while the library is unlocked during the round trip.
        const std::shared_ptr<RemoteConn> keep = c->remote;
        return remote(*keep);
    }
    return OnEntry(EntryOf(l, c), call);
}

// OnMachine under the library mutex, untraced (the simulation control).
template <class Call, class R = int32_t>
R WithMachine(int32_t handle, Call &&call, R none = K418_ERR_HANDLE)
{
    std::lock_guard<std::mutex> g(L().mu);
    return OnMachine(handle, call, none);
}

// An input or fault of the simulation control: on the machine of the handle,
// or over its link to the server's machine.
template <class Call>
int32_t InputOnMachine(int32_t handle, k418link::SimInputKind kind, int32_t a, int32_t b, int32_t c,
                       Call &&call)
{
    Locked g;
    if (const auto r = RemoteOf(handle))
        return Send<k418link::Op::SimInput>(*r, static_cast<uint8_t>(kind), a, b, c);
    return OnMachine(handle, call);
}

// Runs `body` under the library mutex (let go during a round trip over a
// link), then traces "name(args) = result".
template <class Body, class... Args>
[[gnu::always_inline]] inline auto Traced(const char *name, Body &&body, const Args &...args)
{
    Lib &l = L();
    Locked g;
    l.quietCall = false;
    const auto r = body();
    if (!l.quietCall)
        Tr(name).Args(args...).Done(r);
    return r;
}

// A traced call on the machine of the handle: "name(handle, args) = result",
// K418_ERR_HANDLE without a connection.
template <class Call, class... Args>
[[gnu::always_inline]] inline int32_t MachineCall(const char *name, int32_t handle, Call &&call,
                                                  const Args &...args)
{
    return Traced(
        name, [&] { return OnMachine(handle, call); }, handle, args...);
}

// A MachineCall whose connection may be a link: `remote(link)` then.
template <class Call, class Remote, class... Args>
[[gnu::always_inline]] inline int32_t LinkedCall(const char *name, int32_t handle, Call &&call,
                                                 Remote &&remote, const Args &...args)
{
    return Traced(
        name, [&] { return OnLinkOrMachine(handle, call, remote); }, handle, args...);
}

// `fill(*out)` when the caller gave memory, K418_ERR_ARGUMENT otherwise.
template <class Out, class Fill>
[[gnu::always_inline]] inline int32_t Into(Out *out, Fill &&fill)
{
    return out != nullptr ? fill(*out) : K418_ERR_ARGUMENT;
}

// A MachineCall that answers in caller memory `out` (traced last):
// call(machine, *out), K418_ERR_ARGUMENT when `out` is null.
template <class Out, class Call, class... Args>
[[gnu::always_inline]] inline int32_t MachineAnswer(const char *name, int32_t handle, Out *out, Call &&call,
                                                    const Args &...args)
{
    if constexpr (std::is_invocable_v<Call &, const Machine &, Out &>) {
        return MachineCall(
            name, handle, [&](const Machine &m) { return Into(out, [&](Out &o) { return call(m, o); }); },
            args..., out);
    } else {
        return MachineCall(
            name, handle, [&](Machine &m) { return Into(out, [&](Out &o) { return call(m, o); }); }, args...,
            out);
    }
}

// A MachineAnswer whose connection may be a link: `fetch(link, *out)` then
// (a Fetch of the operation).
template <class Out, class Call, class Remote, class... Args>
[[gnu::always_inline]] inline int32_t LinkedAnswer(const char *name, int32_t handle, Out *out, Call &&call,
                                                   Remote &&fetch, const Args &...args)
{
    return Traced(
        name,
        [&] {
            const auto overLink = [&](RemoteConn &r) {
                return Into(out, [&](Out &o) { return fetch(r, o); });
            };
            if constexpr (std::is_invocable_v<Call &, const Machine &, Out &>) {
                return OnLinkOrMachine(
                    handle, [&](const Machine &m) { return Into(out, [&](Out &o) { return call(m, o); }); },
                    overLink);
            } else {
                return OnLinkOrMachine(
                    handle, [&](Machine &m) { return Into(out, [&](Out &o) { return call(m, o); }); },
                    overLink);
            }
        },
        handle, args..., out);
}

// A register access that a buffer handle queues: `op` on a buffer handle,
// a MachineCall on any other, `remote(link)` on a link.
template <class Call, class Remote, class... Args>
int32_t MachineOrBuffer(const char *name, int32_t handle, const BufOp &op, Call &&call, Remote &&remote,
                        const Args &...args)
{
    return Traced(
        name,
        [&] {
            if (IsBuffer(handle))
                return EnqueueAccess(handle, op);
            return OnLinkOrMachine(handle, call, remote);
        },
        handle, args...);
}

// A traced call on a buffer: "name(buffer, args) = result", K418_ERR_BUFFER
// for an unknown buffer.
template <class Call, class... Args>
int32_t BufferCall(const char *name, int32_t buffer, Call &&call, const Args &...args)
{
    return Traced(
        name,
        [&] {
            Lib &l = L();
            const auto it = l.buffers.find(buffer);
            if constexpr (std::is_invocable_v<Call &, int32_t, Buffer &>) {
                return it != l.buffers.end() ? call(buffer, it->second) : K418_ERR_BUFFER;
            } else {
                return it != l.buffers.end() ? call(it->second) : K418_ERR_BUFFER;
            }
        },
        buffer, args...);
}

// ---- status answers ----------------------------------------------------------

// What K418GetStatus answers for the machine (its display override when set).
int32_t StatusOf(const Machine &m, ControllerStatus &out)
{
    if (m.statusOverride) {
        std::memcpy(out.Byte, m.statusValue, 4);
    } else {
        m.Status(out.Byte);
    }
    return K418_OK;
}

// What K418GetSFStatus answers for the machine.
int32_t SFStatusOf(const Machine &m, SpecialFunctionStatus &out)
{
    out.Bits = m.sfOverride ? m.sfValue : m.SFBits();
    return K418_OK;
}

// What K418SimNextEventMs answers for the machine.
int64_t NextEventMsOf(const Machine &m)
{
    const int64_t ev = m.NextEvent();
    if (ev < 0)
        return -1;
    return (std::max<int64_t>(ev - m.Now(), 0) + 999) / 1000;
}

// The entry of a machine opened by K418SimOpenMachine; null for any other
// handle.
MachineEntry *OwnMachine(int32_t handle)
{
    MachineEntry *e = Entry(handle);
    return e != nullptr && e->ownClock ? e : nullptr;
}

// Moves a machine's own clock on by ms and brings the machine up to then.
void AdvanceOwnClock(MachineEntry &e, int64_t ms)
{
    e.ownNow += ms * 1000;
    Sync(e);
}

// Advances a machine of its own by what K418SimNextEventMs answers (at least
// 1 ms, so that every step makes progress) as K418SimAdvanceMachine does;
// the milliseconds advanced, -1 (nothing advanced) when nothing moves.
int64_t StepToNextEvent(MachineEntry &e)
{
    const int64_t next = NextEventMsOf(ForReading(e));
    if (next < 0)
        return -1;
    const int64_t ms = std::clamp<int64_t>(next, 1, UINT32_MAX);
    AdvanceOwnClock(e, ms);
    return ms;
}

// ---- error texts -----------------------------------------------------------

constexpr char kBusyText[] = "Die Steuerung wird bereits von einem anderen Programm bedient.";
constexpr char kLinkLostText[] = "Verbindung zur Steuerung unterbrochen";
constexpr std::string_view kConfigMissingText = "Konfigurationsdatei nicht gefunden: ";
constexpr std::string_view kConfigProblemText = "Konfigurationsdatei fehlerhaft, nicht übernommen: ";

// Texts that tests put in place of the library's own (K418SimSetErrorText);
// guarded by the library mutex.
std::map<int32_t, std::string> &ErrorTextOverrides()
{
    static std::map<int32_t, std::string> overrides;
    return overrides;
}

std::string ErrorText(int32_t code)
{
    Lib &l = L();
    if (auto it = ErrorTextOverrides().find(code); it != ErrorTextOverrides().end())
        return it->second;
    switch (code) {
        case K418_OK:
            return "Kein Fehler";
        case K418_ERR_HANDLE:
            return "Ungültiges Handle: keine Verbindung zur Steuerung";
        case K418_ERR_TIMEOUT:
            return "TimeOut: die Schnittstelle antwortet nicht";
        case K418_ERR_INTERFACE:
            return "Ungültige Schnittstelle oder ungültiger Schnittstellenparameter";
        case K418_ERR_BUFFER_SIZE:
            return "Ungültige Buffergröße";
        case K418_ERR_BUSY:
            return l.busyText.empty() ? std::string(kBusyText) : l.busyText;
        case K418_ERR_LINK:
            return l.linkProblem.empty() ? std::string(kLinkLostText)
                                         : std::string(kLinkLostText) + ": " + l.linkProblem;
        case K418_ERR_OBSERVER:
            return "Nur beobachtend verbunden: die Steuerung nimmt von diesem Programm keine Befehle an.";
        case K418_ERR_ARGUMENT:
            return "Argument außerhalb des gültigen Bereichs";
        case K418_ERR_QUEUE_FULL:
            return "Interpolationspuffer voll";
        case K418_ERR_RADIUS:
            return "Start- und Endradius des Kreises stimmen nicht überein";
        case K418_ERR_PLANE:
            return "Ungültige Kreisebene";
        case K418_ERR_COUNT:
            return "Die Achsanzahl muss 8 sein";
        case K418_ERR_REGISTER:
            return "Unbekanntes Register oder falsche Zugriffsbreite";
        case K418_ERR_BUFFER:
            return "Unbekannter oder freigegebener Buffer";
        case K418_ERR_BUFFER_FULL:
            return "Buffer oder Wortstrom überschreitet die Kapazität";
        case K418_ERR_CONFIG_FILE:
            return std::string(kConfigMissingText) + l.configMissing;
        case K418_ERR_CONFIG_SYNTAX:
            return std::string(kConfigProblemText) + l.configProblem;
        case K418_ERR_FAULT:
            return "Steuerung im Fehlerzustand";
        case K418_ERR_AXIS:
            return "Achsnummer außerhalb des gültigen Bereichs";
        case K418_ERR_NOT_REFERENCED:
            return "Achse belegt oder für diese Funktion nicht verfügbar";
        case K418_ERR_NO_GUI:
            return "Dialog nicht verfügbar: keine Anwendung mit Oberfläche";
        default: {
            std::string s = "Unbekannter Fehler ";
            AppendInt(s, code);
            return s;
        }
    }
}

// The text of a code into the caller's memory, cut at `size` bytes and ended
// by a NUL when there is room; answers the text's whole length.
int32_t CopyErrorText(int32_t code, char *text, int32_t size)
{
    const std::string s = ErrorText(code);
    const size_t len = s.size();
    if (text != nullptr && size > 0) {
        const size_t n = std::min(len, static_cast<size_t>(size));
        std::memcpy(text, s.data(), n);
        if (n < static_cast<size_t>(size))
            text[n] = '\0';
    }
    return static_cast<int32_t>(len);
}

// Parses "COMn" (n: 1 to 3 digits, 0..255) read within 16 characters.
bool ParseCom(const char *text, int32_t &port)
{
    if (text == nullptr)
        return false;
    const size_t n = strnlen(text, 17);
    if (n > 16 || n < 4 || std::strncmp(text, "COM", 3) != 0 || n > 6)
        return false;
    int v = 0;
    for (size_t i = 3; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    if (v > 255)
        return false;
    port = v;
    return true;
}

}  // namespace

bool HandleIsOpen(int32_t handle)
{
    std::lock_guard<std::mutex> g(L().mu);
    if (const auto r = RemoteOf(handle))
        return r->DownCode() == 0;
    return Entry(handle) != nullptr;
}

void TraceLine(const std::string &line)
{
    std::lock_guard<std::mutex> g(L().mu);
    AppendTrace(line);
}

std::string TraceText(const char *text)
{
    return Quoted(text, 1024);
}

// ---- untraced access for the library's dialogs -------------------------------

namespace {

void ReadPositions(const Machine &m, int32_t setPoint[8], int32_t actual[8])
{
    for (int i = 0; i < 8; ++i) {
        int32_t v = 0;
        setPoint[i] = DoRead(m, static_cast<uint16_t>(i * 256 + K418_SEL_POSITION), v) == K418_OK ? v : 0;
        actual[i] = DoRead(m, static_cast<uint16_t>(i * 256 + K418_SEL_ACTUAL), v) == K418_OK ? v : 0;
    }
}

}  // namespace

bool ViewMachine(int32_t handle, MachineView &out, int32_t fillStepMs)
{
    Lib &l = L();
    Locked g;
    int32_t h = handle;
    if (h == -1 && !l.recent.empty())
        h = l.recent.back();
    if (const auto r = RemoteOf(handle)) {
        // The server's machine, seen as it sees it; the handle stays ours.
        std::vector<uint8_t> data(k418link::kMaxViewBytes);
        size_t got = 0;
        if (Noted(*r, RoundTrip(*r, k418link::Op::ViewMachine,
                                Args<k418link::Op::ViewMachine>(*r, std::max(fillStepMs, 0)), data.data(),
                                data.size(), &got)) != K418_OK ||
            !DecodeMachineView(std::span(data.data(), got), out))
            return false;
        out.handle = h;
        return true;
    }
    MachineEntry *e = Entry(handle);
    if (e == nullptr)
        return false;
    Machine &m = e->m;
    out.trail.clear();
    if (fillStepMs > 0) {
        const int64_t step = int64_t{fillStepMs} * 1000;
        const int64_t target = MachineTime(*e);
        for (int64_t t = std::max(m.Now(), target - 1000000) + step; t < target; t += step) {
            m.AdvanceTo(t);
            PositionSample s;
            s.timeMs = m.Now() / 1000;
            ReadPositions(m, s.setPoint, s.actual);
            out.trail.push_back(s);
        }
    }
    ForReading(*e);
    out.handle = h;
    out.timeMs = m.Now() / 1000;
    out.config = m.Config();
    ReadPositions(m, out.setPoint, out.actual);
    for (int i = 0; i < 8; ++i)
        for (int w = 0; w < 3; ++w)
            out.switchOn[i][w] = m.SwitchOn(i, w);
    for (int n = 0; n < 16; ++n) {
        uint16_t v = 0;
        out.analog[n] = DoRead(m, static_cast<uint16_t>(K418_REG_ANALOG_BASE + n), v) == K418_OK ? v : 32768;
        out.encoder[n] = DoRead(m, static_cast<uint16_t>(K418_REG_ENCODER_BASE + n), v) == K418_OK ? v : 0;
    }
    int32_t ov = 0;
    if (DoRead(m, K418_REG_OVERRIDE, ov) != K418_OK)
        ov = 0;
    out.overrideRaw = ov;
    out.overridePercent = m.OverridePercent();
    if (m.statusOverride) {
        std::memcpy(out.status, m.statusValue, 4);
    } else {
        m.Status(out.status);
    }
    out.ifcErr = m.IFCErr();
    return true;
}

int32_t ApplyMachineConfig(int32_t handle, const MachineConfig &cfg)
{
    if (!ValidateConfig(cfg).empty())
        return K418_ERR_CONFIG_SYNTAX;
    {
        Locked g;
        if (const auto r = RemoteOf(handle))
            return Send<k418link::Op::ApplyConfig>(*r, FormatConfigText(cfg));
    }
    return WithMachine(handle, [&](Machine &m) {
        m.ApplyConfig(cfg);
        return K418_OK;
    });
}

int32_t XmtConfigText(int32_t handle, std::string_view text, std::string &errorText)
{
    const std::string what = "<" + std::to_string(text.size()) + " Bytes Text>";
    const int32_t r = Traced(
        "K418XmtCFG",
        [&] {
            return OnMachine(handle, [&](Machine &m) {
                Lib &l = L();
                MachineConfig cfg = m.Config();
                std::string problem;
                const int32_t res = ParseConfigText(std::string(text), cfg, problem);
                if (res == K418_OK)
                    m.ApplyConfig(cfg);
                else
                    l.configProblem = problem;
                return res;
            });
        },
        handle, Quote{what.c_str()});
    errorText = r == K418_OK ? std::string() : ErrorTextOf(r);
    return r;
}

std::string ErrorTextOf(int32_t code)
{
    std::lock_guard<std::mutex> g(L().mu);
    return ErrorText(code);
}

bool TraceEnabled()
{
    return L().traceOn.load();
}

uint64_t TraceSince(uint64_t cursor, std::vector<std::string> &lines, size_t maxLines)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    const uint64_t first = l.traceTotal - l.trace.size();
    if (cursor < first)
        cursor = first;
    if (cursor > l.traceTotal)
        cursor = l.traceTotal;
    // Only the newest maxLines are handed out; older ones are skipped.
    if (l.traceTotal - cursor > maxLines)
        cursor = l.traceTotal - maxLines;
    for (uint64_t i = cursor; i < l.traceTotal; ++i)
        lines.push_back(l.trace[static_cast<size_t>(i - first)]);
    return l.traceTotal;
}

}  // namespace k418sim

using namespace k418sim;

namespace {

// K418IFCInit of TCP/IP or COM over a link. The library is unlocked while
// the link is being opened (up to kOpenBudgetMs).
int32_t OpenLink(std::unique_lock<std::mutex> &g, int16_t kind, int32_t param)
{
    Lib &l = L();
    // The connection of the same interface answers again while its link is
    // up; one that went down is closed, and a new link takes its place.
    for (size_t h = 0; h < l.conns.size(); ++h) {
        Conn &c = l.conns[h];
        if (!c.open || !c.remote || c.kind != kind || c.param != param)
            continue;
        const auto handle = static_cast<int32_t>(h);
        if (c.remote->DownCode() == 0) {
            std::erase(l.recent, handle);
            l.recent.push_back(handle);
            return handle;
        }
        c.open = false;
        c.remote.reset();
        std::erase(l.recent, handle);
    }
    const std::string file = l.interfaceFile.empty() ? LibraryIniFile() : l.interfaceFile;
    int32_t result = K418_ERR_TIMEOUT;
    std::string problem;
    g.unlock();
    std::shared_ptr<RemoteConn> conn = RemoteConn::Open(kind, param, file, result, problem);
    g.lock();
    if (!conn) {
        if (result == K418_ERR_BUSY)
            l.busyText = problem;
        else
            l.linkProblem = problem;
        return result;
    }
    result = static_cast<int32_t>(l.conns.size());
    Conn c{nullptr, kind, param, true, false, nullptr};
    c.remote = std::move(conn);
    l.conns.push_back(std::move(c));
    l.recent.push_back(result);
    return result;
}

}  // namespace

// ==== k418.h =================================================================

extern "C" {

uint32_t K418DLLVersion(void)
{
    return Traced("K418DLLVersion", [] { return L().dllVersion; });
}

int32_t K418IFCInit(int16_t kind, intptr_t parameter)
{
    Lib &l = L();
    Tr tr("K418IFCInit");
    tr.I(kind);
    if (kind == K418_IFC_COM) {
        tr.Text(reinterpret_cast<const char *>(parameter), 16);
    } else {
        tr.I(static_cast<int64_t>(parameter));
    }
    int32_t result;
    int32_t param = 0;
    std::unique_lock<std::mutex> g(l.mu);
    const auto fail = l.failInit.find(kind);
    if (fail != l.failInit.end()) {
        result = fail->second;
        l.failInit.erase(fail);
    } else if (kind != K418_IFC_ISA && kind != K418_IFC_PCI && kind != K418_IFC_USB &&
               kind != K418_IFC_TCPIP && kind != K418_IFC_COM) {
        result = K418_ERR_INTERFACE;
    } else if (kind == K418_IFC_COM ? !ParseCom(reinterpret_cast<const char *>(parameter), param)
                                    : (parameter < 0 || parameter > 4)) {
        result = K418_ERR_INTERFACE;
    } else if (l.links && (kind == K418_IFC_TCPIP || kind == K418_IFC_COM)) {
        if (kind != K418_IFC_COM)
            param = static_cast<int32_t>(parameter);
        result = OpenLink(g, kind, param);
    } else {
        if (kind != K418_IFC_COM)
            param = static_cast<int32_t>(parameter);
        auto &slot = l.machines[{kind, param}];
        if (!slot) {
            slot = std::make_unique<MachineEntry>();
            slot->created = l.Now();
        }
        result = -1;
        for (size_t h = 0; h < l.conns.size(); ++h)
            if (l.conns[h].open && l.conns[h].machine == slot.get())
                result = static_cast<int32_t>(h);
        Machine &m = ForChange(*slot);
        if (result < 0) {
            result = static_cast<int32_t>(l.conns.size());
            l.conns.push_back(Conn{slot.get(), kind, param, true, false, nullptr});
            m.ResetBlockCount();  // counted from the opening of the connection
        }
        std::erase(l.recent, result);
        l.recent.push_back(result);
    }
    tr.Done(result);
    return result;
}

void K418IFCDone(int32_t handle)
{
    Lib &l = L();
    Locked g;
    int32_t h = handle;
    if (h == -1 && !l.recent.empty())
        h = l.recent.back();
    bool quiet = false;
    std::shared_ptr<RemoteConn> remote;
    if (h >= 0 && h < static_cast<int32_t>(l.conns.size()) && l.conns[static_cast<size_t>(h)].open) {
        l.conns[static_cast<size_t>(h)].open = false;
        quiet = l.conns[static_cast<size_t>(h)].quiet;
        remote = std::move(l.conns[static_cast<size_t>(h)].remote);
        std::erase(l.recent, h);
        l.own.erase(h);  // a machine of its own goes with its connection
    }
    if (remote) {
        // Closed without the library mutex: saying goodbye waits for the
        // server's answer.
        WithoutLock([&] {
            remote->Close();
            remote.reset();
        });
    }
    if (!quiet)
        Tr("K418IFCDone").I(handle).DoneVoid();
}

int32_t K418GetInfo(int32_t handle, ControllerInfo *info)
{
    return LinkedAnswer(
        "K418GetInfo", handle, info,
        [](const Machine &, ControllerInfo &out) {
            std::memset(out.Reserved, 0, sizeof out.Reserved);
            std::memcpy(out.ControllerId, L().id, sizeof out.ControllerId);
            return K418_OK;
        },
        kFetch<k418link::Op::GetInfo>);
}

int32_t K418GetVerStr(int32_t handle, char *text, int32_t size)
{
    return LinkedCall(
        "K418GetVerStr", handle,
        [&](const Machine &) {
            Lib &l = L();
            const int32_t len = static_cast<int32_t>(l.verText.size());
            if (text != nullptr && size > 0) {
                const int32_t n = std::min(len, size - 1);
                std::memcpy(text, l.verText.data(), static_cast<size_t>(n));
                text[n] = '\0';
            }
            return l.verOverride ? l.verLength : len;
        },
        [&](RemoteConn &r) {
            // The text with its terminator, as much as the caller's memory takes.
            const size_t room = text != nullptr && size > 0
                                    ? std::min<size_t>(static_cast<size_t>(size), k418link::kMaxPathBytes)
                                    : 0;
            std::vector<char> got(room);
            size_t n = 0;
            const int32_t res =
                Noted(r, RoundTrip(r, k418link::Op::GetVerStr,
                                   Args<k418link::Op::GetVerStr>(r, static_cast<int32_t>(room)), got.data(),
                                   room, &n));
            if (n > 0)
                std::memcpy(text, got.data(), n);
            return res;
        },
        text, size);
}

int32_t K418XmtCFG(int32_t handle, const char *path)
{
    return LinkedCall(
        "K418XmtCFG", handle,
        [&](Machine &m) {
            Lib &l = L();
            MachineConfig cfg = m.Config();
            std::string problem;
            const int32_t r = ReadConfigFile(path, cfg, problem);
            // Only a file without any problem reaches the machine; otherwise
            // it keeps the configuration it has.
            if (r == K418_OK)
                m.ApplyConfig(cfg);
            else if (r == K418_ERR_CONFIG_FILE)
                l.configMissing = problem;
            else
                l.configProblem = problem;
            return r;
        },
        [&](RemoteConn &r) {
            // The file is read here, on the program's side, and its text
            // travels: the server never opens a path. A file that cannot be
            // read or is too long is answered here, and nothing is sent.
            std::string text, problem;
            int32_t res = WithoutLock([&] { return ReadConfigFileText(path, text, problem); });
            if (res == K418_OK) {
                // The server's text of a problem comes back.
                std::vector<char> got(k418link::kMaxPathBytes + k418link::kMaxTextBytes);
                size_t n = 0;
                res = Noted(r, RoundTrip(r, k418link::Op::XmtCFG, Args<k418link::Op::XmtCFG>(r, text),
                                         got.data(), got.size(), &n));
                const std::string answer(got.data(), n);
                auto after = [&](std::string_view prefix) {
                    return answer.rfind(prefix, 0) == 0 ? answer.substr(prefix.size()) : answer;
                };
                if (res == K418_ERR_CONFIG_FILE)
                    problem = after(kConfigMissingText);
                else if (res == K418_ERR_CONFIG_SYNTAX)
                    problem = after(kConfigProblemText);
            }
            if (res == K418_ERR_CONFIG_FILE)
                L().configMissing = problem;
            else if (res == K418_ERR_CONFIG_SYNTAX)
                L().configProblem = problem;
            return res;
        },
        Quote{path});
}

int32_t K418GetIFCErr(int32_t handle)
{
    return LinkedCall(
        "K418GetIFCErr", handle, [](const Machine &m) { return m.IFCErr(); },
        [](RemoteConn &r) { return Send<k418link::Op::GetIFCErr>(r); });
}

int32_t K418GetIFCErrString(int32_t code, char *text, int32_t size)
{
    return Traced(
        "K418GetIFCErrString", [&] { return CopyErrorText(code, text, size); }, code, text, size);
}

int32_t K418GetStatus(int32_t handle, ControllerStatus *status)
{
    return LinkedAnswer("K418GetStatus", handle, status, StatusOf, kFetch<k418link::Op::GetStatus>);
}

int32_t K418GetSFStatus(int32_t handle, SpecialFunctionStatus *status)
{
    return LinkedAnswer("K418GetSFStatus", handle, status, SFStatusOf, kFetch<k418link::Op::GetSFStatus>);
}

int32_t K418GetRefInfo(int32_t handle, ReferenceInfo *info)
{
    return LinkedAnswer(
        "K418GetRefInfo", handle, info,
        [](const Machine &m, ReferenceInfo &out) {
            out.ReferencedAxes = m.refOverride ? m.refValue : m.RefMask();
            return K418_OK;
        },
        kFetch<k418link::Op::GetRefInfo>);
}

int32_t K418GetAxLabels(int32_t handle, AxisLabels *labels)
{
    return Traced(
        "K418GetAxLabels",
        [&] {
            return Into(labels, [&](AxisLabels &out) {
                if (const auto r = RemoteOf(handle)) {
                    uint8_t bytes[sizeof out];
                    size_t got = 0;
                    const int32_t res =
                        Noted(*r, RoundTrip(*r, k418link::Op::GetAxLabels,
                                            Args<k418link::Op::GetAxLabels>(*r), bytes, sizeof bytes, &got));
                    if (!k418link::ReadRecord(k418link::Op::GetAxLabels, std::span<const uint8_t>(bytes, got),
                                              out)) {
                        // The link is down: the letters of the default configuration.
                        MachineConfig defaults;
                        for (int i = 0; i < 8; ++i)
                            out.Letter[i] = defaults.axis[i].letter;
                    }
                    return res;
                }
                if (const Machine *m = Look(handle)) {
                    m->Labels(out.Letter);
                    return K418_OK;
                }
                // Without a connection: the letters of the default configuration.
                MachineConfig defaults;
                for (int i = 0; i < 8; ++i)
                    out.Letter[i] = defaults.axis[i].letter;
                return K418_ERR_HANDLE;
            });
        },
        handle, labels);
}

int32_t K418GetAxArray(int32_t handle, uint16_t selector, AxisArray *values)
{
    return LinkedAnswer(
        "K418GetAxArray", handle, values,
        [&](const Machine &m, AxisArray &out) {
            int32_t r = selector > 0xFF ? K418_ERR_REGISTER : K418_OK;
            int32_t tmp[8];
            if (selector == K418_SEL_POSITION && m.readOverride.empty()) {
                // The eight set-points in one pass: what Read2 of each answers.
                m.SetPoints(tmp);
            } else {
                for (int i = 0; i < 8 && r == K418_OK; ++i)
                    r = DoRead(m, static_cast<uint16_t>(i * 256 + selector), tmp[i]);
            }
            if (r == K418_OK)
                std::memcpy(out.Axis, tmp, sizeof tmp);
            return r;
        },
        [&](RemoteConn &r, AxisArray &out) { return Fetch<k418link::Op::GetAxArray>(r, out, selector); },
        selector);
}

int32_t K418VIst(int32_t handle)
{
    return LinkedCall(
        "K418VIst", handle, [](const Machine &m) { return m.PathFeed(); },
        [](RemoteConn &r) { return Send<k418link::Op::VIst>(r); });
}

int32_t K418Read1(int32_t handle, uint16_t reg, uint16_t *value)
{
    return LinkedAnswer(
        "K418Read1", handle, value, [&](const Machine &m, uint16_t &out) { return ReadInto(m, reg, out); },
        [&](RemoteConn &r, uint16_t &out) { return Fetch<k418link::Op::Read1>(r, out, reg); }, reg);
}

int32_t K418Read2(int32_t handle, uint16_t reg, int32_t *value)
{
    return MachineOrBuffer(
        "K418Read2", handle, BufOp{BufOp::Read2, reg},
        [&](const Machine &m) { return Into(value, [&](int32_t &out) { return ReadInto(m, reg, out); }); },
        [&](RemoteConn &r) {
            return Into(value, [&](int32_t &out) { return Fetch<k418link::Op::Read2>(r, out, reg); });
        },
        reg, value);
}

int32_t K418Write0(int32_t handle, uint16_t reg)
{
    return MachineOrBuffer(
        "K418Write0", handle, BufOp{BufOp::Write0, reg}, [&](Machine &m) { return m.Write0(reg); },
        [&](RemoteConn &r) { return Send<k418link::Op::Write0>(r, reg); }, reg);
}

int32_t K418Write1(int32_t handle, uint16_t reg, uint16_t value)
{
    return LinkedCall(
        "K418Write1", handle, [&](Machine &m) { return m.Write1(reg, value); },
        [&](RemoteConn &r) { return Send<k418link::Op::Write1>(r, reg, value); }, reg, value);
}

int32_t K418Write2(int32_t handle, uint16_t reg, int32_t value)
{
    return MachineOrBuffer(
        "K418Write2", handle, BufOp{BufOp::Write2, reg, value},
        [&](Machine &m) { return m.Write2(reg, value); },
        [&](RemoteConn &r) { return Send<k418link::Op::Write2>(r, reg, value); }, reg, value);
}

int32_t K418SetAchsReg(int32_t handle, uint16_t selector, uint8_t axis, int32_t value)
{
    return LinkedCall(
        "K418SetAchsReg", handle,
        [&](Machine &m) {
            if (axis > 7)
                return K418_ERR_AXIS;
            if (selector > 0xFF)
                return K418_ERR_REGISTER;
            return m.Write2(static_cast<uint16_t>(axis * 256 + selector), value);
        },
        [&](RemoteConn &r) { return Send<k418link::Op::SetAchsReg>(r, selector, axis, value); }, selector,
        axis, value);
}

namespace {

// Static as well: inside extern "C" the unnamed namespace alone leaves the
// name global with g++.
static int32_t DoIPL(const char *name, int kind, int32_t handle, int32_t count, const int32_t *positions,
                     int32_t feed, int32_t absolute, uint8_t px, uint8_t py, int32_t cx, int32_t cy)
{
    Lib &l = L();
    Locked g;
    l.quietCall = false;
    int32_t r;
    if (count != 8 || positions == nullptr) {
        r = K418_ERR_COUNT;
    } else if (IsBuffer(handle)) {
        if (kind != 0) {
            r = K418_ERR_HANDLE;
        } else {
            BufOp op;
            op.kind = BufOp::Linear;
            std::memcpy(op.pos, positions, sizeof op.pos);
            op.feed = feed;
            op.absolute = absolute;
            r = Enqueue(handle, op);
        }
    } else {
        r = OnLinkOrMachine(
            handle,
            [&](Machine &m) {
                return kind == 0 ? m.QueueLinear(positions, feed, absolute)
                                 : m.QueueArc(kind == 1, positions, feed, absolute, px, py, cx, cy);
            },
            [&](RemoteConn &rc) {
                using k418link::Op;
                const std::span<const int32_t> pos(positions, 8);
                if (kind == 0)
                    return Send<Op::DoIPLLin>(rc, count, pos, feed, absolute);
                if (kind == 1)
                    return Send<Op::DoIPLCW>(rc, count, pos, feed, absolute, px, py, cx, cy);
                return Send<Op::DoIPLCCW>(rc, count, pos, feed, absolute, px, py, cx, cy);
            });
    }
    // The line is built once the call is done, as Traced does: the call
    // changes none of its arguments.
    if (!l.quietCall) {
        Tr tr(name);
        tr.I(handle).I(count).Array(positions, std::min(std::max(count, 0), 8)).I(feed).I(absolute);
        if (kind != 0)
            tr.I(px).I(py).I(cx).I(cy);
        tr.Done(r);
    }
    return r;
}

}  // namespace

int32_t K418DoIPLLin(int32_t handle, int32_t count, const int32_t *positions, int32_t feed, int32_t absolute)
{
    return DoIPL("K418DoIPLLin", 0, handle, count, positions, feed, absolute, 0, 0, 0, 0);
}

int32_t K418DoIPLCW(int32_t handle, int32_t count, const int32_t *positions, int32_t feed, int32_t absolute,
                    uint8_t planeX, uint8_t planeY, int32_t centreX, int32_t centreY)
{
    return DoIPL("K418DoIPLCW", 1, handle, count, positions, feed, absolute, planeX, planeY, centreX,
                 centreY);
}

int32_t K418DoIPLCCW(int32_t handle, int32_t count, const int32_t *positions, int32_t feed, int32_t absolute,
                     uint8_t planeX, uint8_t planeY, int32_t centreX, int32_t centreY)
{
    return DoIPL("K418DoIPLCCW", 2, handle, count, positions, feed, absolute, planeX, planeY, centreX,
                 centreY);
}

int32_t K418DoAxisRef(int32_t handle, uint8_t axis)
{
    return LinkedCall(
        "K418DoAxisRef", handle, [&](Machine &m) { return m.Reference(axis); },
        [&](RemoteConn &r) { return Send<k418link::Op::DoAxisRef>(r, axis); }, axis);
}

int32_t K418DoAxisHand(int32_t handle, int32_t axis, int32_t feed, uint16_t mode)
{
    return LinkedCall(
        "K418DoAxisHand", handle, [&](Machine &m) { return m.Jog(axis, feed, mode); },
        [&](RemoteConn &r) { return Send<k418link::Op::DoAxisHand>(r, axis, feed, mode); }, axis, feed, mode);
}

int32_t K418DoAxisAsync(int32_t handle, uint8_t axis, int32_t position, int32_t feed, uint16_t options)
{
    return LinkedCall(
        "K418DoAxisAsync", handle, [&](Machine &m) { return m.Async(axis, position, feed, options); },
        [&](RemoteConn &r) { return Send<k418link::Op::DoAxisAsync>(r, axis, position, feed, options); },
        axis, position, feed, options);
}

int32_t K418DoDelay(int32_t handle, int32_t milliseconds, int32_t reserved)
{
    return LinkedCall(
        "K418DoDelay", handle, [&](Machine &m) { return m.QueueDwell(milliseconds); },
        [&](RemoteConn &r) { return Send<k418link::Op::DoDelay>(r, milliseconds, reserved); }, milliseconds,
        reserved);
}

int32_t K418ZyklusStart(int32_t handle)
{
    return LinkedCall(
        "K418ZyklusStart", handle, [](Machine &m) { return m.CycleStart(); },
        [](RemoteConn &r) { return Send<k418link::Op::ZyklusStart>(r); });
}

int32_t K418ZyklusStop(int32_t handle)
{
    return LinkedCall(
        "K418ZyklusStop", handle, [](Machine &m) { return m.CycleStop(); },
        [](RemoteConn &r) { return Send<k418link::Op::ZyklusStop>(r); });
}

int32_t K418Restart(int32_t handle, int32_t code)
{
    return LinkedCall(
        "K418Restart", handle, [&](Machine &m) { return m.Restart(code); },
        [&](RemoteConn &r) { return Send<k418link::Op::Restart>(r, code); }, code);
}

int32_t K418InitBuffer(int32_t handle, uint16_t *memory, int32_t words, int32_t mode)
{
    return Traced(
        "K418InitBuffer",
        [&] {
            Lib &l = L();
            if (handle != -1 && Entry(handle) == nullptr && RemoteOf(handle) == nullptr)
                return K418_ERR_HANDLE;
            if (words <= 0 || words > 65536)
                return K418_ERR_BUFFER_SIZE;
            Buffer b;
            b.conn = handle;
            b.app = memory;
            b.capacity = words;
            b.mode = mode;
            if (memory == nullptr)
                b.lib.assign(static_cast<size_t>(words), 0);
            const int32_t r = l.nextBuffer++;
            l.buffers.emplace(r, std::move(b));
            return r;
        },
        handle, memory, words, mode);
}

int32_t K418ClearBuffer(int32_t buffer)
{
    return BufferCall("K418ClearBuffer", buffer, [](Buffer &b) {
        b.ops.clear();
        b.used = 0;
        return K418_OK;
    });
}

int32_t K418FlushBuffer(int32_t buffer)
{
    return BufferCall("K418FlushBuffer", buffer, [](int32_t id, Buffer &b) { return Flush(id, b); });
}

int32_t K418FreeBuffer(int32_t buffer)
{
    return Traced(
        "K418FreeBuffer", [&] { return L().buffers.erase(buffer) ? K418_OK : K418_ERR_BUFFER; }, buffer);
}

int32_t K418GetBuffer(int32_t buffer, void *target, int32_t words, int32_t reserved)
{
    return BufferCall(
        "K418GetBuffer", buffer,
        [&](const Buffer &b) {
            if (target == nullptr || words < 0)
                return K418_ERR_ARGUMENT;
            const int32_t n = std::min(words, b.capacity);
            const uint16_t *src = b.app != nullptr ? b.app : b.lib.data();
            std::memcpy(target, src, static_cast<size_t>(n) * sizeof(uint16_t));
            return K418_OK;
        },
        target, words, reserved);
}

int32_t K418XmtBuffer(int32_t handle, uint16_t *words, int32_t count)
{
    Locked g;
    L().quietCall = false;
    Tr tr("K418XmtBuffer");
    tr.I(handle).Array(words, words != nullptr ? std::max(count, 0) : 0).I(count);
    int32_t r = K418_OK;
    const std::shared_ptr<RemoteConn> rc = IsBuffer(handle) ? nullptr : RemoteOf(handle);
    Machine *m = IsBuffer(handle) || rc != nullptr ? nullptr : Get(handle);
    if (rc != nullptr) {
        if (count < 0 || (words == nullptr && count > 0)) {
            r = K418_ERR_ARGUMENT;
        } else if (count > static_cast<int32_t>(k418link::kMaxWords)) {
            r = K418_ERR_BUFFER_FULL;  // more than one word stream of the link
        } else {
            // The words come back with the values read filled in, also those
            // read before a failing item.
            const size_t n = static_cast<size_t>(count);
            std::vector<uint8_t> back(n * 2);
            size_t got = 0;
            r = Noted(*rc, RoundTrip(*rc, k418link::Op::XmtBuffer,
                                     Args<k418link::Op::XmtBuffer>(*rc, std::span<const uint16_t>(words, n)),
                                     back.data(), back.size(), &got));
            // Little-endian words, as many as came.
            for (size_t i = 0; i + 2 <= got; i += 2)
                k418link::GetRecord(k418link::kWord1Record, std::span<const uint8_t>(back.data() + i, 2),
                                    &words[i / 2]);
        }
    } else if (m == nullptr) {
        r = K418_ERR_HANDLE;
    } else if (count < 0 || (words == nullptr && count > 0)) {
        r = K418_ERR_ARGUMENT;
    } else {
        // First the whole stream is checked, so a bad stream changes nothing.
        for (int32_t i = 0; i < count && r == K418_OK;) {
            int32_t n = 0;
            switch (Machine::StreamKindOf(words[i])) {
                case Machine::StreamKind::Command:
                    n = 1;
                    break;
                case Machine::StreamKind::Read:
                    n = 2;
                    break;
                case Machine::StreamKind::Write:
                    n = 3;
                    break;
                case Machine::StreamKind::Unknown:
                    r = K418_ERR_REGISTER;
                    break;
            }
            if (r == K418_OK && i + n > count)
                r = K418_ERR_BUFFER_FULL;
            i += n;
        }
        for (int32_t i = 0; i < count && r == K418_OK;) {
            // Each item sees the machine brought up to now, as the same call
            // on its own would: what an earlier item started and that is
            // already over (a move cut to nothing at a limit) no longer counts.
            m = Get(handle);
            const uint16_t reg = words[i];
            switch (Machine::StreamKindOf(reg)) {
                case Machine::StreamKind::Command:
                    r = m->Write0(reg);
                    i += 1;
                    break;
                case Machine::StreamKind::Read: {
                    int32_t v = 0;
                    r = DoRead(*m, reg, v);
                    if (r == K418_OK) {
                        words[i] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
                        words[i + 1] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
                    }
                    i += 2;
                    break;
                }
                case Machine::StreamKind::Write: {
                    const uint32_t v = words[i + 1] | (static_cast<uint32_t>(words[i + 2]) << 16);
                    r = m->Write2(reg, static_cast<int32_t>(v));
                    i += 3;
                    break;
                }
                case Machine::StreamKind::Unknown:
                    r = K418_ERR_REGISTER;
                    break;
            }
        }
    }
    if (!L().quietCall)
        tr.Done(r);
    return r;
}

// ==== k418sim.h ==============================================================

void K418SimReset(void)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    l.conns.clear();
    l.recent.clear();
    l.buffers.clear();
    l.machines.clear();
    l.own.clear();
    l.nextBuffer = kFirstBuffer;
    l.manual = false;
    l.base = 0;
    l.anchor = SteadyUs();
    l.traceOn = false;
    l.trace.clear();
    l.traceBytes = 0;
    l.dllVersion = kDefaultVersion;
    std::memset(l.id, 0, sizeof l.id);
    std::memcpy(l.id, kDefaultId, sizeof kDefaultId - 1);
    l.verText = kDefaultVerText;
    l.verOverride = false;
    l.verLength = 0;
    l.failInit.clear();
    l.configProblem = "unbekannt";
    l.configMissing.clear();
    ErrorTextOverrides().clear();
}

void K418SimSetLinks(int32_t on)
{
    std::lock_guard<std::mutex> g(L().mu);
    L().links = on != 0;
}

void K418SimSetInterfaceFile(const char *path)
{
    std::lock_guard<std::mutex> g(L().mu);
    L().interfaceFile = path != nullptr ? std::string(path, strnlen(path, 4096)) : std::string();
}

void K418SimSetErrorText(int32_t code, const char *text)
{
    std::lock_guard<std::mutex> g(L().mu);
    if (text)
        ErrorTextOverrides()[code] = std::string(text, strnlen(text, 1024));
    else
        ErrorTextOverrides().erase(code);
}

namespace {

// Moves the library's clock on by us (the manual clock's base; on the real
// clock too, as K418SimAdvance always did) and brings every machine there.
// Static: within the interface's extern "C" block the unnamed namespace
// alone leaves the C name global, and the program's model (k418model)
// compiles this file once more, so a program linking both would have it
// twice.
static void AdvanceClockUs(int64_t us)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    l.base += us;
    for (auto &kv : l.machines)
        Sync(*kv.second);
}

}  // namespace

void K418SimSetManualClock(int32_t on)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    if (on && !l.manual) {
        l.base = l.Now();
        l.manual = true;
    } else if (!on && l.manual) {
        l.anchor = SteadyUs();
        l.manual = false;
    }
}

void K418SimAdvance(uint32_t milliseconds)
{
    AdvanceClockUs(static_cast<int64_t>(milliseconds) * 1000);
}

void K418SimAdvanceUs(uint32_t microseconds)
{
    AdvanceClockUs(microseconds);
}

int64_t K418SimClockUs(void)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    return l.Now();
}

int64_t K418SimTimeMs(int32_t handle)
{
    return WithMachine(
        handle, [](const Machine &m) { return m.Now() / 1000; }, int64_t{-1});
}

int64_t K418SimNextEventMs(int32_t handle)
{
    return WithMachine(
        handle, [](const Machine &m) { return NextEventMsOf(m); }, int64_t{-1});
}

int32_t K418SimFailInit(int16_t kind, int32_t result)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    if (result == 0) {
        l.failInit.erase(kind);
        return K418_OK;
    }
    if (result > 0)
        return K418_ERR_ARGUMENT;
    l.failInit[kind] = result;
    return K418_OK;
}

int32_t K418SimSetIFCErr(int32_t handle, int32_t code)
{
    return InputOnMachine(handle, k418link::SimInputKind::IFCErr, code, 0, 0, [&](Machine &m) {
        m.SetIFCErr(code);
        return K418_OK;
    });
}

void K418SimSetDLLVersion(uint32_t version)
{
    std::lock_guard<std::mutex> g(L().mu);
    L().dllVersion = version;
}

void K418SimSetControllerId(const char *id16)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    std::memset(l.id, 0, sizeof l.id);
    if (id16 == nullptr) {
        std::memcpy(l.id, kDefaultId, sizeof kDefaultId - 1);
        return;
    }
    std::memcpy(l.id, id16, strnlen(id16, sizeof l.id));
}

void K418SimSetVersionText(const char *text)
{
    std::lock_guard<std::mutex> g(L().mu);
    L().verText = text ? std::string(text, strnlen(text, 1024)) : std::string(kDefaultVerText);
}

void K418SimSetVerStrAnswer(int32_t active, int32_t length)
{
    std::lock_guard<std::mutex> g(L().mu);
    L().verOverride = active != 0;
    L().verLength = length;
}

int32_t K418SimSetAnalogInput(int32_t handle, int32_t input, int32_t raw)
{
    return InputOnMachine(handle, k418link::SimInputKind::Analog, input, raw, 0,
                          [&](Machine &m) { return m.SetAnalog(input, raw); });
}

int32_t K418SimSetEncoderInput(int32_t handle, int32_t input, int32_t count)
{
    return InputOnMachine(handle, k418link::SimInputKind::Encoder, input, count, 0,
                          [&](Machine &m) { return m.SetEncoder(input, count); });
}

int32_t K418SimSetOverride(int32_t handle, int32_t percent)
{
    return InputOnMachine(handle, k418link::SimInputKind::Override, percent, 0, 0,
                          [&](Machine &m) { return m.SetOverride(percent); });
}

int32_t K418SimSetSwitch(int32_t handle, int32_t axis, int32_t which, int32_t on)
{
    return InputOnMachine(handle, k418link::SimInputKind::Switch, axis, which, on,
                          [&](Machine &m) { return m.SetSwitch(axis, which, on != 0); });
}

int32_t K418SimSetFault(int32_t handle, int32_t kind, int32_t on)
{
    return InputOnMachine(handle, k418link::SimInputKind::Fault, kind, on, 0,
                          [&](Machine &m) { return m.SetFault(kind, on != 0); });
}

int32_t K418SimSetStatusOverride(int32_t handle, int32_t active, const ControllerStatus *status)
{
    return WithMachine(handle, [&](Machine &m) {
        if (active && status == nullptr)
            return K418_ERR_ARGUMENT;
        m.statusOverride = active != 0;
        if (active)
            std::memcpy(m.statusValue, status->Byte, 4);
        return K418_OK;
    });
}

int32_t K418SimSetSFStatusOverride(int32_t handle, int32_t active, uint16_t bits)
{
    return WithMachine(handle, [&](Machine &m) {
        m.sfOverride = active != 0;
        m.sfValue = bits;
        return K418_OK;
    });
}

int32_t K418SimSetRefInfoOverride(int32_t handle, int32_t active, uint16_t mask)
{
    return WithMachine(handle, [&](Machine &m) {
        m.refOverride = active != 0;
        m.refValue = mask;
        return K418_OK;
    });
}

int32_t K418SimSetReadOverride(int32_t handle, uint16_t reg, int32_t active, int32_t value)
{
    return WithMachine(handle, [&](Machine &m) {
        if (active) {
            m.readOverride[reg] = value;
        } else {
            m.readOverride.erase(reg);
        }
        return K418_OK;
    });
}

void K418SimTraceEnable(int32_t on)
{
    std::lock_guard<std::mutex> g(L().mu);
    L().traceOn = on != 0;
}

int32_t K418SimTraceIsOn(void)
{
    return L().traceOn.load() ? 1 : 0;
}

void K418SimTraceClear(void)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    l.trace.clear();
    l.traceBytes = 0;
}

int32_t K418SimTraceRead(char *text, int32_t size)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    const size_t total = std::min<size_t>(l.traceBytes, 0x7FFFFFFF);
    if (text != nullptr && size > 0) {
        size_t at = 0;
        const size_t cap = static_cast<size_t>(size);
        for (const std::string &line : l.trace) {
            if (at >= cap)
                break;
            const size_t n = std::min(line.size(), cap - at);
            std::memcpy(text + at, line.data(), n);
            at += n;
            if (at < cap)
                text[at++] = '\n';
        }
        if (at < cap)
            text[at] = '\0';
    }
    return static_cast<int32_t>(total);
}

int32_t K418SimOpenMachine(int32_t traced)
{
    Lib &l = L();
    std::lock_guard<std::mutex> g(l.mu);
    auto entry = std::make_unique<MachineEntry>();
    entry->ownClock = true;
    const auto handle = static_cast<int32_t>(l.conns.size());
    Conn c;
    c.machine = entry.get();
    c.open = true;
    c.quiet = traced == 0;
    l.conns.push_back(c);
    l.own[handle] = std::move(entry);
    return handle;
}

int32_t K418SimAdvanceMachine(int32_t handle, uint32_t milliseconds)
{
    std::lock_guard<std::mutex> g(L().mu);
    MachineEntry *e = OwnMachine(handle);
    if (e == nullptr)
        return K418_ERR_HANDLE;
    AdvanceOwnClock(*e, milliseconds);
    return K418_OK;
}

int64_t K418SimStatusOrAdvance(int32_t handle, uint8_t busy, uint8_t stop, ControllerStatus *status)
{
    // In one lock what K418GetStatus, and when the status is busy
    // K418SimNextEventMs, K418SimAdvanceMachine and K418GetStatus again do
    // one after the other.
    std::lock_guard<std::mutex> g(L().mu);
    MachineEntry *e = OwnMachine(handle);
    if (e == nullptr || status == nullptr)
        return -1;
    StatusOf(ForReading(*e), *status);
    if ((status->Byte[0] & busy) == 0 || (status->Byte[0] & stop) != 0)
        return 0;
    const int64_t ms = StepToNextEvent(*e);
    if (ms > 0)
        StatusOf(ForReading(*e), *status);
    return ms;
}

int64_t K418SimAdvanceToNextEvent(int32_t handle, ControllerStatus *status, SpecialFunctionStatus *special)
{
    // In one lock what K418SimNextEventMs, K418SimAdvanceMachine, and then
    // K418GetStatus and K418GetSFStatus do one after the other, each of them
    // bringing the machine up to its time as they do.
    std::lock_guard<std::mutex> g(L().mu);
    MachineEntry *e = OwnMachine(handle);
    if (e == nullptr)
        return -1;
    const int64_t ms = StepToNextEvent(*e);
    if (ms < 0)
        return -1;
    if (status != nullptr)
        StatusOf(ForReading(*e), *status);
    if (special != nullptr)
        SFStatusOf(ForReading(*e), *special);
    return ms;
}

int32_t K418SimLiftTravelLimits(int32_t handle)
{
    std::lock_guard<std::mutex> g(L().mu);
    MachineEntry *e = OwnMachine(handle);
    if (e == nullptr)
        return K418_ERR_HANDLE;
    Machine &m = ForChange(*e);
    MachineConfig cfg = m.Config();
    for (AxisConfig &a : cfg.axis) {
        a.limitMin = INT32_MIN;
        a.limitMax = INT32_MAX;
    }
    m.ApplyConfig(cfg);
    return K418_OK;
}

int32_t K418SimGetMaxFeeds(int32_t handle, AxisArray *maxFeed)
{
    std::lock_guard<std::mutex> g(L().mu);
    MachineEntry *e = OwnMachine(handle);
    if (e == nullptr)
        return K418_ERR_HANDLE;
    if (maxFeed == nullptr)
        return K418_ERR_ARGUMENT;
    const Machine &m = ForReading(*e);
    for (int i = 0; i < 8; ++i)
        maxFeed->Axis[i] =
            static_cast<int32_t>(std::clamp<double>(std::floor(m.Config().axis[i].maxFeed), 0, INT32_MAX));
    return K418_OK;
}

int32_t K418SimGetTravelLimits(int32_t handle, AxisArray *minimum, AxisArray *maximum)
{
    return WithMachine(handle, [&](Machine &m) {
        if (minimum == nullptr || maximum == nullptr)
            return K418_ERR_ARGUMENT;
        for (int i = 0; i < 8; ++i) {
            const AxisConfig &c = m.Config().axis[i];
            minimum->Axis[i] = c.modulo > 0 ? K418_NO_VALUE : c.limitMin;
            maximum->Axis[i] = c.modulo > 0 ? K418_NO_VALUE : c.limitMax;
        }
        return K418_OK;
    });
}

int32_t K418SimErrorText(int32_t code, char *text, int32_t size)
{
    // As K418GetIFCErrString, untraced.
    std::lock_guard<std::mutex> g(L().mu);
    return CopyErrorText(code, text, size);
}

int32_t K418SimSetBlockObserver(int32_t handle, K418SimBlockObserver observer, void *context)
{
    return WithMachine(handle, [&](Machine &m) {
        m.SetBlockObserver(observer, context);
        return K418_OK;
    });
}

}  // extern "C"
