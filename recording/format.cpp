/*
 * Turns recordings into bytes and back: the file header, call records and gap records, built from
 * little-endian fixed integers and LEB128 integers that are zigzag-mapped when signed. CallEncoder
 * writes a call's payload in steps, keeping single-byte placeholders for the argument and block
 * counts and patching them as items are added. DecodeRecord reads a payload with the
 * bounds-checked In reader and turns the function index into this interface's Function through a
 * FunctionMap built from the header's names. Failures come back as translated reasons.
 */
#include "format.h"

#include "translate.h"

#include <zlib.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstring>

namespace k418rec {

namespace {

// The array is filled from the same list as the Function enum, so kNames[i] is the name of
// Function(i).
constexpr std::array<const char *, kFunctionCount> kNames = {
#define K418_FUNCTION(name) #name,
#include "k418_functions.inc"
#undef K418_FUNCTION
};

// Little-endian fixed-width and LEB128 variable-width integers; signed
// values are zigzag-mapped first, so that small negative numbers stay short.
void PutU8(std::vector<uint8_t> &out, uint8_t v)
{
    out.push_back(v);
}

void PutFixed(std::vector<uint8_t> &out, uint64_t v, int bytes)
{
    // Least significant byte first: 0x1234 in 2 bytes gives 34 12.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutVar(std::vector<uint8_t> &out, uint64_t v)
{
    // Seven bits per byte, with the high bit set while more follow: 300 gives AC 02.
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

uint64_t Zigzag(int64_t v)
{
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3, because the arithmetic shift v >> 63 is all ones for a
    // negative v.
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t Unzigzag(uint64_t v)
{
    // The inverse mapping: 3 gives 1 ^ -1, which is -2.
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

void PutSigned(std::vector<uint8_t> &out, int64_t v)
{
    PutVar(out, Zigzag(v));
}

void PutText(std::vector<uint8_t> &out, const std::string &text)
{
    // A length prefix followed by the bytes, with no terminator.
    PutVar(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Reads what the Put functions wrote; every read checks the end, and a
// failed read leaves ok false for good.
class In {
public:
    In(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return p_ == end_; }
    uint8_t U8()
    {
        if (!ok_ || p_ == end_)
            return Fail(), 0;
        return *p_++;
    }
    uint64_t Var()
    {
        uint64_t v = 0;
        // Reads at most ten bytes (shifts 0 to 63), and a tenth byte that still has its high bit
        // set fails.
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t b = U8();
            if (!ok_)
                return 0;
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return v;
        }
        return Fail(), 0;
    }
    int64_t Signed() { return Unzigzag(Var()); }
    const uint8_t *Bytes(size_t n)
    {
        // Checks the remaining byte count rather than advancing first, so a large n never moves p_
        // past end_.
        if (!ok_ || static_cast<size_t>(end_ - p_) < n)
            return Fail(), nullptr;
        const uint8_t *at = p_;
        p_ += n;
        return at;
    }
    std::string Text(size_t limit)
    {
        const uint64_t n = Var();
        // Checks the length against the limit before taking the bytes.
        if (n > limit)
            return Fail(), std::string();
        const uint8_t *b = Bytes(n);
        return b != nullptr ? std::string(reinterpret_cast<const char *>(b), n) : std::string();
    }

private:
    void Fail() { ok_ = false; }
    const uint8_t *p_;
    const uint8_t *end_;
    bool ok_ = true;
};

// text is marked for translation where it is written.
bool Refuse(std::string *why, const char *text)
{
    if (why != nullptr)
        *why = k418::Translated("k418rec", text);
    return false;
}

}  // namespace

const char *FunctionName(Function f)
{
    const auto i = static_cast<size_t>(f);
    // An index outside the table gives "?".
    return i < kFunctionCount ? kNames[i] : "?";
}

std::optional<Function> FunctionByName(std::string_view name)
{
    // A linear search that needs an exact, case-sensitive match.
    for (size_t i = 0; i < kFunctionCount; ++i)
        if (name == kNames[i])
            return static_cast<Function>(i);
    return std::nullopt;
}

const Block *Call::Find(BlockKind kind, uint8_t arg) const
{
    for (const Block &b : blocks)
        if (b.kind == kind && b.arg == arg)
            return &b;
    return nullptr;
}

Header CurrentHeader()
{
    Header h;
    h.functions.assign(kNames.begin(), kNames.end());
    h.pid = static_cast<uint32_t>(::getpid());
    return h;
}

uint32_t Crc32(const uint8_t *data, size_t n)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n > 0) {
        // zlib's crc32 takes a uInt length, so data is fed in parts of at most 2^30 bytes.
        const uInt part = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
        crc = crc32(crc, data, part);
        data += part;
        n -= part;
    }
    return static_cast<uint32_t>(crc);
}

// ---- call records ----------------------------------------------------------
//
// Payload: kind, function index, thread, time, argument count and
// arguments, block count and blocks (kind, argument, length, bytes), result,
// duration, library time + 1 (0: none). The library time comes last: the
// recorder may learn it only when the call has returned.

void CallEncoder::Begin(Function f, uint64_t timeUs, int64_t libraryTimeUs, uint32_t thread)
{
    out_.clear();
    PutU8(out_, static_cast<uint8_t>(RecordKind::Call));
    PutU8(out_, static_cast<uint8_t>(f));
    PutVar(out_, thread);
    PutVar(out_, timeUs);
    libraryTimeUs_ = libraryTimeUs;
    // Records where the argument-count byte sits so that each Arg can patch it.
    argCountAt_ = out_.size();
    PutU8(out_, 0);
    args_ = 0;
    blockCountAt_ = 0;
    blocks_ = 0;
}

void CallEncoder::Arg(int64_t value)
{
    PutSigned(out_, value);
    out_[argCountAt_] = ++args_;
}

void CallEncoder::AddBlock(BlockKind kind, uint8_t arg, const void *memory, size_t n)
{
    // blockCountAt_ 0 means no block count yet, because offset 0 always holds the kind byte. The
    // count byte is written at the first block, which is why every argument must come before any
    // block.
    if (blockCountAt_ == 0) {
        blockCountAt_ = out_.size();
        PutU8(out_, 0);
    }
    // An over-long block is cut, and the cut length is the one written.
    n = std::min(n, kMaxBlockBytes);
    PutU8(out_, static_cast<uint8_t>(kind));
    PutU8(out_, arg);
    PutVar(out_, n);
    const auto *bytes = static_cast<const uint8_t *>(memory);
    if (n > 0)
        out_.insert(out_.end(), bytes, bytes + n);
    out_[blockCountAt_] = ++blocks_;
}

void CallEncoder::End(int64_t result, uint32_t durationUs)
{
    // A call without blocks still gets a block count of 0, so the decoder's layout holds.
    if (blockCountAt_ == 0)
        PutU8(out_, 0);
    PutSigned(out_, result);
    PutVar(out_, durationUs);
    // Stored one higher so that 0 means none: -1 becomes 0, and 0 becomes 1.
    PutVar(out_, libraryTimeUs_ < 0 ? 0 : static_cast<uint64_t>(libraryTimeUs_) + 1);
}

void EncodeGap(const Gap &gap, std::vector<uint8_t> &out)
{
    out.clear();
    PutU8(out, static_cast<uint8_t>(RecordKind::Gap));
    PutVar(out, gap.timeUs);
    PutVar(out, gap.lostCalls);
}

FunctionMap MapFunctions(const Header &header)
{
    FunctionMap map;
    map.reserve(header.functions.size());
    // A name this interface lacks maps to nullopt, so its calls still decode but carry no
    // function.
    for (const std::string &name : header.functions)
        map.push_back(FunctionByName(name));
    return map;
}

bool DecodeRecord(const uint8_t *payload, size_t n, const FunctionMap &functions, Record &out,
                  std::string *why)
{
    In in(payload, n);
    const uint8_t kind = in.U8();
    if (kind == static_cast<uint8_t>(RecordKind::Gap)) {
        out.kind = RecordKind::Gap;
        out.gap.timeUs = in.Var();
        out.gap.lostCalls = in.Var();
        if (!in.ok() || !in.AtEnd())
            return Refuse(why, K418_TRANSLATE_NOOP("k418rec", "Lückenvermerk unvollständig"));
        return true;
    }
    if (kind != static_cast<uint8_t>(RecordKind::Call))
        return Refuse(why, K418_TRANSLATE_NOOP("k418rec", "unbekannte Art von Datensatz"));
    out.kind = RecordKind::Call;
    Call &c = out.call;
    c.functionIndex = in.U8();
    // The index is checked against the header's list, not against kFunctionCount.
    if (c.functionIndex >= functions.size())
        return Refuse(why,
                      K418_TRANSLATE_NOOP("k418rec", "Funktionsnummer außerhalb der Liste im Dateikopf"));
    c.function = functions[c.functionIndex];
    c.thread = static_cast<uint32_t>(in.Var());
    c.timeUs = in.Var();
    // Reads after a failure return 0 and are caught by the single ok check at the end.
    const uint8_t argc = in.U8();
    c.args.resize(argc);
    for (int64_t &a : c.args)
        a = in.Signed();
    const uint8_t blocks = in.U8();
    c.blocks.resize(blocks);
    for (Block &b : c.blocks) {
        const uint8_t k = in.U8();
        // Only kinds 0 to 3 (Before to FileText) are accepted.
        if (k > static_cast<uint8_t>(BlockKind::FileText))
            return Refuse(why, K418_TRANSLATE_NOOP("k418rec", "unbekannte Art von Speicherblock"));
        b.kind = static_cast<BlockKind>(k);
        b.arg = in.U8();
        const uint64_t len = in.Var();
        // The length is checked before the copy, so a corrupt length cannot make a huge vector. A
        // failed Bytes leaves the block empty, and the final check refuses the record.
        if (len > kMaxBlockBytes)
            return Refuse(why, K418_TRANSLATE_NOOP("k418rec", "Speicherblock zu lang"));
        const uint8_t *bytes = in.Bytes(len);
        if (bytes != nullptr)
            b.bytes.assign(bytes, bytes + len);
    }
    c.result = in.Signed();
    c.durationUs = static_cast<uint32_t>(in.Var());
    const uint64_t libraryTime = in.Var();
    // 0 gives -1 (none), and n gives n - 1.
    c.libraryTimeUs = libraryTime == 0 ? -1 : static_cast<int64_t>(libraryTime - 1);
    // Leftover bytes are refused as well.
    if (!in.ok() || !in.AtEnd())
        return Refuse(why, K418_TRANSLATE_NOOP("k418rec", "Aufruf unvollständig"));
    return true;
}

// ---- file header -------------------------------------------------------------
//
// Magic (8), version (u16), header length (u32), header payload, CRC of the
// payload (u32). Payload: start time, pid, program, library, the number of
// functions and their names.

std::vector<uint8_t> EncodeFileHeader(const Header &header)
{
    // The payload is built first so that its length can come before it and its CRC after it.
    std::vector<uint8_t> payload;
    PutSigned(payload, header.startUnixUs);
    PutVar(payload, header.pid);
    PutText(payload, header.program);
    PutText(payload, header.library);
    PutVar(payload, header.functions.size());
    for (const std::string &name : header.functions)
        PutText(payload, name);

    std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
    PutFixed(out, header.version, 2);
    // The length is written as 4 bytes, its low 32 bits.
    PutFixed(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    PutFixed(out, Crc32(payload.data(), payload.size()), 4);
    return out;
}

// The reader's side of the header (reader.cpp).
bool DecodeHeaderPayload(const uint8_t *p, size_t n, Header &h)
{
    In in(p, n);
    h.startUnixUs = in.Signed();
    h.pid = static_cast<uint32_t>(in.Var());
    // Texts may be at most 4096 bytes and names at most 256. At most 255 names fit, matching the
    // one-byte function index of a call record.
    h.program = in.Text(4096);
    h.library = in.Text(4096);
    const uint64_t count = in.Var();
    if (!in.ok() || count > 255)
        return false;
    h.functions.clear();
    // Stops at the first failed read.
    for (uint64_t i = 0; i < count && in.ok(); ++i)
        h.functions.push_back(in.Text(256));
    return in.ok() && in.AtEnd();
}

}  // namespace k418rec
