// The replay engine: every recorded call is made once more against the
// simulated controller, with the clock moved to the call's recorded time,
// the arguments rebuilt from the record and the handles of the recording
// mapped to the ones this run got; then its answer is compared with the
// recorded one.
//
// Comparison rules:
//   - results exactly; K418IFCInit and K418InitBuffer compare success (a
//     handle, whatever its number: handles are mapped) or the error code;
//     K418VIst is a feed;
//   - status records (K418GetStatus, K418GetSFStatus, K418GetRefInfo) bit
//     for bit;
//   - positions (axis arrays of the set-point, the actual position and the
//     following error, the per-axis position registers) within
//     Options::toleranceUm per axis;
//   - feeds and speeds (K418VIst, the axis-feed array, the spindle, feed and
//     override registers) within Options::tolerancePercent of the recorded
//     value: |replayed - recorded| <= p/100 * |recorded|. A recorded 0 thus
//     allows no difference: a machine that stands where the recorded one
//     stood answers 0 as well;
//   - everything else the library wrote (texts, records, buffers, word
//     streams, application memory) byte for byte.
// Only what the recording holds is compared: a block's extent.
#include "replay.h"

#include "calls.h"
#include "k418sim.h"
#include "translate.h"

#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace k418replay {

namespace {

using k418::Filled;
using k418rec::Block;
using k418rec::BlockKind;
using k418rec::Call;
using k418rec::Function;

// Indexed by Kind.
const char *const kKindNames[] = {
    K418_TRANSLATE_NOOP("k418replay", "Ergebnis"), K418_TRANSLATE_NOOP("k418replay", "Status"),
    K418_TRANSLATE_NOOP("k418replay", "Position"), K418_TRANSLATE_NOOP("k418replay", "Vorschub"),
    K418_TRANSLATE_NOOP("k418replay", "Speicher"),
};
const char *const kKindKeys[] = {"result", "status", "position", "feed", "memory"};

std::string Hex(uint64_t v, int digits)
{
    char s[24];
    snprintf(s, sizeof s, "0x%0*" PRIX64, digits, v);
    return s;
}

// A text from the caller's memory as the trace shows it: quoted, with
// control characters and quotes escaped, cut after `most` characters.
std::string Quoted(const uint8_t *p, size_t n, size_t most = 64)
{
    std::string out = "\"";
    size_t i = 0;
    for (; i < n && i < most && p[i] != 0; ++i) {
        const uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    if (i == most && i < n && p[i] != 0)
        out += "...";
    return out;
}

// At most `most` entries of an array in the caller's memory, as the trace
// shows input arrays.
template <class T>
std::string Array(const std::vector<uint8_t> &bytes, size_t most = 8)
{
    const size_t n = bytes.size() / sizeof(T);
    std::string out = "[";
    for (size_t i = 0; i < n && i < most; ++i) {
        T v;
        std::memcpy(&v, bytes.data() + i * sizeof(T), sizeof v);
        if (i)
            out += ", ";
        out += std::to_string(v);
    }
    if (n > most)
        out += ", ...";
    return out + ']';
}

// Arguments shown in hexadecimal: registers, selectors, mode words.
bool HexArgument(Function f, size_t i)
{
    switch (f) {
        case Function::K418GetAxArray:
        case Function::K418Read1:
        case Function::K418Read2:
        case Function::K418Write0:
        case Function::K418Write1:
        case Function::K418Write2:
        case Function::K418SetAchsReg:
        case Function::K418Restart:
            return i == 1;
        case Function::K418DoAxisHand:
            return i == 3;
        case Function::K418DoAxisAsync:
            return i == 4;
        default:
            return false;
    }
}

// The argument that is the caller's memory, for a function whose pointer
// arguments have no memory entry (a null pointer has none either).
bool PointerArgument(Function f, const std::vector<int64_t> &args, size_t i)
{
    switch (f) {
        case Function::K418IFCInit:
            return i == 1 && !args.empty() && args[0] == K418_IFC_COM;
        case Function::K418GetInfo:
        case Function::K418GetVerStr:
        case Function::K418XmtCFG:
        case Function::K418ExecCfgDlg:
        case Function::K418GetIFCErrString:
        case Function::K418GetStatus:
        case Function::K418GetSFStatus:
        case Function::K418GetRefInfo:
        case Function::K418GetAxLabels:
        case Function::K418InitBuffer:
        case Function::K418GetBuffer:
        case Function::K418XmtBuffer:
            return i == 1;
        case Function::K418GetAxArray:
        case Function::K418Read1:
        case Function::K418Read2:
        case Function::K418DoIPLLin:
        case Function::K418DoIPLCW:
        case Function::K418DoIPLCCW:
            return i == 2;
        default:
            return false;
    }
}

// ---- comparison ---------------------------------------------------------------

bool WithinPercent(int64_t recorded, int64_t replayed, double percent)
{
    const long double diff = std::fabs(static_cast<long double>(replayed) - recorded);
    return diff * 100.0L <= static_cast<long double>(percent) * std::fabs(static_cast<long double>(recorded));
}

bool WithinUm(int64_t recorded, int64_t replayed, double um)
{
    return std::fabs(static_cast<long double>(replayed) - recorded) <= static_cast<long double>(um);
}

enum class Measure { Exact, Position, Feed };

// What a 32-bit value read from a register or an axis array is.
Measure MeasureOfSelector(unsigned selector)
{
    switch (selector) {
        case K418_SEL_POSITION:
        case K418_SEL_ACTUAL:
        case K418_SEL_FOLLOWING:
            return Measure::Position;
        case K418_SEL_AXIS_FEED:
            return Measure::Feed;
        default:
            return Measure::Exact;
    }
}

Measure MeasureOfRegister(unsigned reg)
{
    if ((reg >> 8) < 8)
        return MeasureOfSelector(reg & 0xFF);
    switch (reg) {
        case K418_REG_SPINDLE_ACTUAL:
        case K418_REG_SPINDLE_SPEED:
        case K418_REG_IPL_FEED:
        case K418_REG_OVERRIDE:
            return Measure::Feed;
        default:
            return Measure::Exact;
    }
}

Kind KindOf(Measure m)
{
    switch (m) {
        case Measure::Position:
            return Kind::Position;
        case Measure::Feed:
            return Kind::Feed;
        default:
            return Kind::Memory;
    }
}

bool Matches(Measure m, int64_t recorded, int64_t replayed, const Options &o)
{
    switch (m) {
        case Measure::Position:
            return WithinUm(recorded, replayed, o.toleranceUm);
        case Measure::Feed:
            return WithinPercent(recorded, replayed, o.tolerancePercent);
        default:
            return recorded == replayed;
    }
}

std::string ValueText(Measure m, int64_t v)
{
    switch (m) {
        case Measure::Position:
            return Filled(k418::Translated("k418replay", "%1 µm"), {std::to_string(v)});
        default:
            return std::to_string(v);
    }
}

// Two answers, and whether they differ.
struct Difference {
    bool differs = false;
    std::string recorded, replayed;
    void Add(const std::string &rec, const std::string &rep)
    {
        auto join = [](std::string &to, const std::string &part) {
            if (!to.empty())
                to += ", ";
            to += part;
        };
        join(recorded, rec);
        join(replayed, rep);
        differs = true;
    }
};

int32_t Int32At(const uint8_t *p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bytes from the first one that differs, at most 16.
void CompareBytes(const uint8_t *rec, const uint8_t *rep, size_t n, Difference &d)
{
    size_t first = 0;
    while (first < n && rec[first] == rep[first])
        ++first;
    if (first == n)
        return;
    const size_t end = std::min(n, first + 16);
    auto dump = [&](const uint8_t *p) {
        std::string s;
        for (size_t i = first; i < end; ++i) {
            char b[4];
            snprintf(b, sizeof b, i == first ? "%02X" : " %02X", p[i]);
            s += b;
        }
        if (end < n)
            s += " ...";
        return Filled(k418::Translated("k418replay", "ab Byte %1: %2"), {std::to_string(first), s});
    };
    d.Add(dump(rec), dump(rep));
}

// Eight (or fewer, as recorded) axis values: each axis that differs.
void CompareAxes(Measure m, const uint8_t *rec, const uint8_t *rep, size_t n, const Options &o, Difference &d)
{
    const std::string axis = m == Measure::Feed ? k418::Translated("k418replay", "Achse %1: %2 mm/min")
                                                : k418::Translated("k418replay", "Achse %1: %2");
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const int32_t a = Int32At(rec + i), b = Int32At(rep + i);
        if (!Matches(m, a, b, o)) {
            const std::string number = std::to_string(i / 4);
            d.Add(Filled(axis, {number, ValueText(m, a)}), Filled(axis, {number, ValueText(m, b)}));
        }
    }
    if (n % 4 != 0)
        CompareBytes(rec + n / 4 * 4, rep + n / 4 * 4, n % 4, d);
}

// ---- the run ------------------------------------------------------------------

// A folder of the replay's own for the configuration files it sends.
class TempFolder {
public:
    TempFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/k418replay-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempFolder()
    {
        if (path_.empty())
            return;
        for (const std::string &f : files_)
            ::unlink(f.c_str());
        ::rmdir(path_.c_str());
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // Writes the file name in the folder with text; its path, or empty
    // when it cannot be written.
    std::string Write(const std::string &name, const uint8_t *text, size_t n)
    {
        if (path_.empty())
            return {};
        const std::string file = path_ + '/' + name;
        FILE *f = std::fopen(file.c_str(), "wb");
        if (f == nullptr)
            return {};
        if (std::find(files_.begin(), files_.end(), file) == files_.end())
            files_.push_back(file);
        const bool ok = (n == 0 || std::fwrite(text, 1, n, f) == n);
        return std::fclose(f) == 0 && ok ? file : std::string();
    }
    // A path in the folder that names no file.
    std::string Missing() const
    {
        return (path_.empty() ? std::string("/nonexistent") : path_) + "/fehlt/k418.ini";
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

class Engine {
public:
    Engine(const Options &o) : o_(o) {}

    std::vector<Divergence> Run(size_t number, const Call &c);

private:
    int32_t Handle(int64_t recorded) const
    {
        if (auto it = connections_.find(recorded); it != connections_.end())
            return it->second;
        if (auto it = buffers_.find(recorded); it != buffers_.end())
            return it->second;
        return static_cast<int32_t>(recorded);
    }
    std::string ConfigPath(const Call &c);

    const Options &o_;
    TempFolder temp_;
    std::map<int64_t, int32_t> connections_;  // recorded handle -> replayed handle
    std::map<int64_t, int32_t> buffers_;
    // The application memory of each buffer the replay holds, by replayed
    // handle: the library writes it while the buffer lives.
    std::map<int32_t, std::vector<uint16_t>> appMemory_;
};

std::string Engine::ConfigPath(const Call &c)
{
    if (o_.configText) {
        const std::string &t = *o_.configText;
        const std::string path =
            temp_.Write("k418.ini", reinterpret_cast<const uint8_t *>(t.data()), t.size());
        return path.empty() ? temp_.Missing() : path;
    }
    const Block *text = c.Find(BlockKind::FileText, 1);
    if (text == nullptr)
        return temp_.Missing();
    const std::string path = temp_.Write("k418.ini", text->bytes.data(), text->bytes.size());
    return path.empty() ? temp_.Missing() : path;
}

std::vector<Divergence> Engine::Run(size_t number, const Call &c)
{
    const Function f = *c.function;
    std::vector<int64_t> a = c.args;
    // Every argument the function takes (a record from another interface
    // version may hold fewer).
    if (a.size() < 9)
        a.resize(9, 0);
    const k418rec::CallMemory memory = k418rec::MemoryOf(f, c.args.data(), c.args.size());

    // The caller's memory, from the record: what the library reads as it
    // was handed over, records it fills as they were before the call,
    // texts it writes as zero-filled memory of the call's size.
    std::array<std::vector<uint8_t>, 2> mem;
    std::array<void *, 9> ptr{};
    for (int i = 0; i < memory.count; ++i) {
        const k418rec::Memory &e = memory.entry[i];
        std::vector<uint8_t> &m = mem[static_cast<size_t>(i)];
        // A text read ends at its terminator at the latest; memory of no
        // bytes is still memory (not null).
        m.assign(std::max<size_t>(e.bytes + (e.text ? 1 : 0), 1), 0);
        if (e.read || e.record()) {
            if (const Block *b = c.Find(BlockKind::Before, e.arg))
                if (!b->bytes.empty())
                    std::memcpy(m.data(), b->bytes.data(), std::min(b->bytes.size(), e.bytes));
        }
        ptr[e.arg] = m.data();
    }
    auto out = [&](size_t i) { return ptr[i]; };
    auto i32 = [&](size_t i) { return static_cast<int32_t>(a[i]); };
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(a[i]); };
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(a[i]); };
    // A size or count of the caller's memory, held to the memory made here.
    auto bounded = [&](size_t i, size_t unit) {
        for (int k = 0; k < memory.count; ++k)
            if (memory.entry[k].arg == 1)
                return static_cast<int32_t>(
                    std::min<int64_t>(a[i], static_cast<int64_t>(memory.entry[k].bytes / unit)));
        return i32(i);
    };
    const int32_t h = Handle(a[0]);

    int64_t result = 0;
    switch (f) {
        case Function::K418DLLVersion:
            result = K418DLLVersion();
            break;
        case Function::K418IFCInit:
            result = K418IFCInit(static_cast<int16_t>(a[0]), a[0] == K418_IFC_COM
                                                                 ? reinterpret_cast<intptr_t>(out(1))
                                                                 : static_cast<intptr_t>(a[1]));
            if (c.result >= 0 && result >= 0)
                connections_[c.result] = static_cast<int32_t>(result);
            break;
        case Function::K418IFCDone:
            K418IFCDone(h);
            connections_.erase(a[0]);
            break;
        case Function::K418GetInfo:
            result = K418GetInfo(h, static_cast<ControllerInfo *>(out(1)));
            break;
        case Function::K418GetVerStr:
            result = K418GetVerStr(h, static_cast<char *>(out(1)), out(1) ? bounded(2, 1) : i32(2));
            break;
        case Function::K418XmtCFG: {
            const std::string path = ConfigPath(c);
            result = K418XmtCFG(h, c.args.size() > 1 && c.args[1] == 0 ? nullptr : path.c_str());
            break;
        }
        case Function::K418GetIFCErr:
            result = K418GetIFCErr(h);
            break;
        case Function::K418GetIFCErrString:
            result =
                K418GetIFCErrString(i32(0), static_cast<char *>(out(1)), out(1) ? bounded(2, 1) : i32(2));
            break;
        case Function::K418GetStatus:
            result = K418GetStatus(h, static_cast<ControllerStatus *>(out(1)));
            break;
        case Function::K418GetSFStatus:
            result = K418GetSFStatus(h, static_cast<SpecialFunctionStatus *>(out(1)));
            break;
        case Function::K418GetRefInfo:
            result = K418GetRefInfo(h, static_cast<ReferenceInfo *>(out(1)));
            break;
        case Function::K418GetAxLabels:
            result = K418GetAxLabels(h, static_cast<AxisLabels *>(out(1)));
            break;
        case Function::K418GetAxArray:
            result = K418GetAxArray(h, u16(1), static_cast<AxisArray *>(out(2)));
            break;
        case Function::K418VIst:
            result = K418VIst(h);
            break;
        case Function::K418Read1:
            result = K418Read1(h, u16(1), static_cast<uint16_t *>(out(2)));
            break;
        case Function::K418Read2:
            result = K418Read2(h, u16(1), static_cast<int32_t *>(out(2)));
            break;
        case Function::K418Write0:
            result = K418Write0(h, u16(1));
            break;
        case Function::K418Write1:
            result = K418Write1(h, u16(1), u16(2));
            break;
        case Function::K418Write2:
            result = K418Write2(h, u16(1), i32(2));
            break;
        case Function::K418SetAchsReg:
            result = K418SetAchsReg(h, u16(1), u8(2), i32(3));
            break;
        case Function::K418DoIPLLin:
            result = K418DoIPLLin(h, i32(1), static_cast<const int32_t *>(out(2)), i32(3), i32(4));
            break;
        case Function::K418DoIPLCW:
            result = K418DoIPLCW(h, i32(1), static_cast<const int32_t *>(out(2)), i32(3), i32(4), u8(5),
                                 u8(6), i32(7), i32(8));
            break;
        case Function::K418DoIPLCCW:
            result = K418DoIPLCCW(h, i32(1), static_cast<const int32_t *>(out(2)), i32(3), i32(4), u8(5),
                                  u8(6), i32(7), i32(8));
            break;
        case Function::K418DoAxisRef:
            result = K418DoAxisRef(h, u8(1));
            break;
        case Function::K418DoAxisHand:
            result = K418DoAxisHand(h, i32(1), i32(2), u16(3));
            break;
        case Function::K418DoAxisAsync:
            result = K418DoAxisAsync(h, u8(1), i32(2), i32(3), u16(4));
            break;
        case Function::K418DoDelay:
            result = K418DoDelay(h, i32(1), i32(2));
            break;
        case Function::K418ZyklusStart:
            result = K418ZyklusStart(h);
            break;
        case Function::K418ZyklusStop:
            result = K418ZyklusStop(h);
            break;
        case Function::K418Restart:
            result = K418Restart(h, i32(1));
            break;
        case Function::K418InitBuffer: {
            // Application memory: the replay's own copy, as the caller
            // handed it over, kept while the buffer lives.
            // A size out of range is handed on as recorded: the call is
            // refused for it, and the memory is still not null.
            std::vector<uint16_t> app;
            const int32_t words = out(1) != nullptr ? bounded(2, 2) : i32(2);
            if (out(1) != nullptr) {
                app.assign(static_cast<size_t>(std::max(words, 1)), 0);
                std::memcpy(app.data(), mem[0].data(), std::min(memory.entry[0].bytes, app.size() * 2));
            }
            result = K418InitBuffer(h, out(1) != nullptr ? app.data() : nullptr, words, i32(3));
            if (result >= 0) {
                if (out(1) != nullptr)
                    appMemory_[static_cast<int32_t>(result)] = std::move(app);
                if (c.result >= 0)
                    buffers_[c.result] = static_cast<int32_t>(result);
            }
            break;
        }
        case Function::K418ClearBuffer:
            result = K418ClearBuffer(h);
            break;
        case Function::K418FlushBuffer:
            result = K418FlushBuffer(h);
            break;
        case Function::K418FreeBuffer:
            result = K418FreeBuffer(h);
            if (result == K418_OK) {
                appMemory_.erase(h);
                buffers_.erase(a[0]);
            }
            break;
        case Function::K418GetBuffer:
            result = K418GetBuffer(h, out(1), out(1) ? bounded(2, 2) : i32(2), i32(3));
            break;
        case Function::K418XmtBuffer:
            result = K418XmtBuffer(h, static_cast<uint16_t *>(out(1)), out(1) ? bounded(2, 2) : i32(2));
            break;
        default:
            break;
    }

    std::vector<Divergence> found;
    auto diverge = [&](Kind kind, const Difference &d) {
        if (!d.differs)
            return;
        Divergence v;
        v.call = number;
        v.timeUs = c.timeUs;
        v.thread = c.thread;
        v.kind = kind;
        v.what = CallText(c);
        v.recorded = d.recorded;
        v.replayed = d.replayed;
        found.push_back(std::move(v));
    };

    // The result.
    {
        Difference d;
        if (f == Function::K418VIst) {
            if (!WithinPercent(c.result, result, o_.tolerancePercent))
                d.Add(Filled(k418::Translated("k418replay", "%1 mm/min"), {std::to_string(c.result)}),
                      Filled(k418::Translated("k418replay", "%1 mm/min"), {std::to_string(result)}));
            diverge(Kind::Feed, d);
        } else {
            const bool handle = f == Function::K418IFCInit || f == Function::K418InitBuffer;
            const bool same = handle && c.result >= 0 ? result >= 0 : c.result == result;
            if (!same) {
                const std::string pattern = k418::Translated("k418replay", "Ergebnis %1");
                d.Add(Filled(pattern, {std::to_string(c.result)}), Filled(pattern, {std::to_string(result)}));
            }
            diverge(Kind::Result, d);
        }
    }

    // What the library wrote into the caller's memory.
    for (int i = 0; i < memory.count; ++i) {
        const k418rec::Memory &e = memory.entry[i];
        if (!e.written)
            continue;
        const Block *b = c.Find(BlockKind::After, e.arg);
        if (b == nullptr)
            continue;
        const std::vector<uint8_t> &m = mem[static_cast<size_t>(i)];
        const size_t n = std::min(b->bytes.size(), e.bytes);
        // Nothing written within the size the caller gave (a text of size
        // 0): nothing to compare (and an empty block has no bytes to point at).
        if (n == 0)
            continue;
        const uint8_t *rec = b->bytes.data();
        const uint8_t *rep = m.data();
        Difference d;
        switch (f) {
            case Function::K418GetStatus:
                for (size_t k = 0; k < n; ++k)
                    if (rec[k] != rep[k]) {
                        const std::string pattern = k418::Translated("k418replay", "Byte %1: %2");
                        const std::string index = std::to_string(k);
                        d.Add(Filled(pattern, {index, Hex(rec[k], 2)}),
                              Filled(pattern, {index, Hex(rep[k], 2)}));
                    }
                diverge(Kind::Status, d);
                break;
            case Function::K418GetSFStatus:
            case Function::K418GetRefInfo:
                if (std::memcmp(rec, rep, n) != 0) {
                    uint16_t x = 0, y = 0;
                    std::memcpy(&x, rec, std::min<size_t>(n, 2));
                    std::memcpy(&y, rep, std::min<size_t>(n, 2));
                    const std::string pattern = k418::Translated("k418replay", "Bits %1");
                    d.Add(Filled(pattern, {Hex(x, 4)}), Filled(pattern, {Hex(y, 4)}));
                }
                diverge(Kind::Status, d);
                break;
            case Function::K418GetAxArray: {
                const Measure measure = MeasureOfSelector(u16(1));
                CompareAxes(measure, rec, rep, n, o_, d);
                diverge(KindOf(measure), d);
                break;
            }
            case Function::K418Read2: {
                const Measure measure = MeasureOfRegister(u16(1));
                if (n == 4) {
                    const int32_t x = Int32At(rec), y = Int32At(rep);
                    if (!Matches(measure, x, y, o_)) {
                        const std::string pattern = k418::Translated("k418replay", "Register %1: %2");
                        const std::string reg = Hex(u16(1), 4);
                        d.Add(Filled(pattern, {reg, ValueText(measure, x)}),
                              Filled(pattern, {reg, ValueText(measure, y)}));
                    }
                } else {
                    CompareBytes(rec, rep, n, d);
                }
                diverge(KindOf(measure), d);
                break;
            }
            case Function::K418Read1:
                if (n == 2 && std::memcmp(rec, rep, 2) != 0) {
                    uint16_t x, y;
                    std::memcpy(&x, rec, 2);
                    std::memcpy(&y, rep, 2);
                    const std::string pattern = k418::Translated("k418replay", "Register %1: %2");
                    const std::string reg = Hex(u16(1), 4);
                    d.Add(Filled(pattern, {reg, std::to_string(x)}),
                          Filled(pattern, {reg, std::to_string(y)}));
                } else if (n != 2) {
                    CompareBytes(rec, rep, n, d);
                }
                diverge(Kind::Memory, d);
                break;
            default:
                if (e.text) {
                    if (std::memcmp(rec, rep, n) != 0)
                        d.Add(Quoted(rec, n, 200), Quoted(rep, n, 200));
                } else {
                    CompareBytes(rec, rep, n, d);
                }
                diverge(Kind::Memory, d);
                break;
        }
    }

    // The application memory of the buffer: compared, then set to what the
    // recording holds, so that later calls start from the recorded memory.
    if (const Block *b = c.Find(BlockKind::AppMemory, 0)) {
        if (auto it = appMemory_.find(h); it != appMemory_.end()) {
            std::vector<uint16_t> &app = it->second;
            const size_t n = std::min(b->bytes.size(), app.size() * 2);
            Difference d;
            CompareBytes(b->bytes.data(), reinterpret_cast<const uint8_t *>(app.data()), n, d);
            if (d.differs) {
                const std::string pattern = k418::Translated("k418replay", "Anwendungsspeicher %1");
                d.recorded = Filled(pattern, {d.recorded});
                d.replayed = Filled(pattern, {d.replayed});
            }
            diverge(Kind::Memory, d);
            if (n > 0)
                std::memcpy(app.data(), b->bytes.data(), n);
        }
    }
    return found;
}

void PassTrace(const Options &o)
{
    const int32_t n = K418SimTraceRead(nullptr, 0);
    if (n <= 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    const int32_t got = K418SimTraceRead(text.data(), static_cast<int32_t>(text.size()));
    text.resize(static_cast<size_t>(std::clamp(got, 0, n)));
    K418SimTraceClear();
    if (!text.empty())
        o.traceSink(text);
}

}  // namespace

const char *KindName(Kind kind)
{
    return kKindNames[static_cast<size_t>(kind)];
}

const char *KindKey(Kind kind)
{
    return kKindKeys[static_cast<size_t>(kind)];
}

std::string CallText(const Call &call)
{
    std::string s = call.function ? k418rec::FunctionName(*call.function) : "?";
    s += '(';
    const k418rec::CallMemory memory =
        call.function ? k418rec::MemoryOf(*call.function, call.args.data(), call.args.size())
                      : k418rec::CallMemory{};
    for (size_t i = 0; i < call.args.size(); ++i) {
        if (i)
            s += ", ";
        const int64_t v = call.args[i];
        const k418rec::Memory *e = nullptr;
        for (int k = 0; k < memory.count; ++k)
            if (memory.entry[k].arg == i)
                e = &memory.entry[k];
        if (call.function && e == nullptr && v == 0 && PointerArgument(*call.function, call.args, i)) {
            s += "null";
        } else if (e != nullptr) {
            const Block *before = call.Find(BlockKind::Before, static_cast<uint8_t>(i));
            if (e->text && e->read && before != nullptr)
                s += Quoted(before->bytes.data(), before->bytes.size());
            else if (e->read && before != nullptr && *call.function == Function::K418InitBuffer)
                s += Array<uint16_t>(before->bytes);
            else if (e->read && before != nullptr && *call.function == Function::K418XmtBuffer)
                s += Array<uint16_t>(before->bytes);
            else if (e->read && before != nullptr)
                s += Array<int32_t>(before->bytes);
            else
                s += "out";
        } else if (call.function && HexArgument(*call.function, i)) {
            s += Hex(static_cast<uint64_t>(v) & 0xFFFF, 2);
        } else {
            s += std::to_string(v);
        }
    }
    return s + ')';
}

Report Replay(k418rec::Reader &reader, const Options &options, const CallObserver &observer)
{
    Report report;
    K418SimReset();
    K418SimSetLinks(0);
    K418SimSetManualClock(1);
    if (options.traceSink) {
        K418SimTraceClear();
        K418SimTraceEnable(1);
    }
    Engine engine(options);

    // The recorded times of the previous call: the library's clock (-1: it
    // had none) and the recording's.
    int64_t lastLibraryUs = -1;
    std::optional<uint64_t> lastUs;
    size_t number = 0;
    k418rec::Record record;
    for (;;) {
        const k418rec::Reader::Next next = reader.ReadNext(record);
        if (next == k418rec::Reader::Next::End)
            break;
        if (next == k418rec::Reader::Next::Damaged) {
            report.error = reader.error();
            break;
        }
        if (record.kind == k418rec::RecordKind::Gap) {
            if (options.untilUs && record.gap.timeUs >= *options.untilUs)
                break;
            report.lostCalls += record.gap.lostCalls;
            continue;
        }
        const Call &c = record.call;
        if (options.untilUs && c.timeUs >= *options.untilUs)
            break;
        ++number;

        // The clock to the call's time: the library's own where both calls
        // have it, else the recording's; never backwards.
        int64_t step = 0;
        if (c.libraryTimeUs >= 0 && lastLibraryUs >= 0)
            step = c.libraryTimeUs - lastLibraryUs;
        else if (lastUs)
            step = static_cast<int64_t>(c.timeUs) - static_cast<int64_t>(*lastUs);
        for (; step > 0; step -= UINT32_MAX)
            K418SimAdvanceUs(static_cast<uint32_t>(std::min<int64_t>(step, UINT32_MAX)));
        if (c.libraryTimeUs >= 0)
            lastLibraryUs = std::max(lastLibraryUs, c.libraryTimeUs);
        lastUs = std::max(lastUs.value_or(0), c.timeUs);

        // The library's dialogs need a person; functions unknown here
        // cannot be made.
        if (!c.function || *c.function == Function::K418ExecCfgDlg ||
            *c.function == Function::K418ExecTstDlg) {
            ++report.notReplayed;
            continue;
        }
        std::vector<Divergence> found = engine.Run(number, c);
        ++report.calls;
        report.endUs = c.timeUs;
        if (!found.empty())
            ++report.divergentCalls;
        for (const Divergence &d : found) {
            ++report.perKind[d.kind];
            if (report.first.size() < options.maxReported)
                report.first.push_back(d);
        }
        if (options.traceSink)
            PassTrace(options);
        if (observer)
            observer(number, c, found);
    }
    report.torn = reader.torn();
    if (options.traceSink)
        K418SimTraceEnable(0);
    return report;
}

}  // namespace k418replay
