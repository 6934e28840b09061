// The calls of the link, one description for both ends: each operation's
// number and name, its arguments (kind, bound and meaning of each field) and
// what its reply carries. The library encodes its calls from it (EncodeArgs),
// the server decodes them from it (DecodeArgs) and dispatches on it, the
// frame reader checks calls against it (CheckArgs), and the table of calls
// in docs/link-protocol.md is made from it (CallTableMarkdown).
//
// Records that a reply carries (status, info, axis arrays, register values)
// travel field by field, little-endian, as their RecordInfo describes them,
// whatever the host's byte order.
#pragma once

#include "k418.h"
#include "protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace k418link {

// ---- Operations -----------------------------------------------------------

// One number per operation of the controller library that goes to the
// server. K418DLLVersion, K418GetIFCErrString and the two dialogs are
// answered by the library itself.
enum class Op : uint16_t {
    IFCInit = 1,
    IFCDone,
    GetInfo,
    GetVerStr,
    XmtCFG,
    GetIFCErr,
    GetStatus,
    GetSFStatus,
    GetRefInfo,
    GetAxLabels,
    GetAxArray,
    VIst,
    Read1,
    Read2,
    Write0,
    Write1,
    Write2,
    SetAchsReg,
    DoIPLLin,
    DoIPLCW,
    DoIPLCCW,
    DoAxisRef,
    DoAxisHand,
    DoAxisAsync,
    DoDelay,
    ZyklusStart,
    ZyklusStop,
    Restart,
    FlushBuffer,
    XmtBuffer,
    // For the library's dialogs on a controller behind a link: what the
    // test dialog shows of the machine, a configuration handed to it, and
    // the inputs and faults the test dialog turns. None of them is traced.
    ViewMachine,
    ApplyConfig,
    SimInput,
};
inline constexpr uint16_t kOpCount = static_cast<uint16_t>(Op::SimInput);

// The inputs of SimInput: which one, then up to three numbers.
enum class SimInputKind : uint8_t {
    Override = 1,  // percent
    Analog,        // input, raw value
    Encoder,       // input, count
    Switch,        // axis, which (0 limit -, 1 limit +, 2 reference), on
    Fault,         // kind, on
    IFCErr,        // code
};
inline constexpr uint8_t kSimInputKinds = static_cast<uint8_t>(SimInputKind::IFCErr);

// The output of ViewMachine, field by field: handle (i32), time in ms
// (u32 low, u32 high), set-point and actual positions (Ints of 8 each),
// switches (Bytes of 24: axis by axis minus limit, plus limit, reference,
// each 0 or 1), analog and encoder inputs (Words of 16 each), override raw
// and percent (i32 each), status (Bytes of 4), interface error (i32), the
// configuration as file text (Text, at most kMaxConfigBytes), the trail
// (u32 count, at most kMaxTrail, then each sample's time as two u32 and its
// 8 set-point and 8 actual positions as i32).
inline constexpr size_t kViewFixedBytes =
    4 + 8 + 2 * (4 + 32) + (4 + 24) + 2 * (4 + 32) + 4 + 4 + (4 + 4) + 4;
inline constexpr size_t kTrailSampleBytes = 8 + 16 * 4;
inline constexpr size_t kMaxViewBytes =
    kViewFixedBytes + 4 + kMaxConfigBytes + 4 + kMaxTrail * kTrailSampleBytes;
static_assert(kMaxViewBytes <= kMaxOutBytes);

// Field types of a call's arguments, in the encoding of Encoder.
enum class Field : uint8_t {
    U8,
    U16,
    I16,
    I32,
    Path,        // Text, at most kMaxPathBytes
    ConfigFile,  // Text, at most kMaxConfigFileBytes
    Axes,        // Ints, at most kMaxAxes
    Words,       // Words, at most kMaxWords
    Config,      // Text, at most kMaxConfigBytes
};

// One argument of a call: how it travels and what it means.
struct Arg {
    Field kind;
    const char *name;
};

// One field of a record a reply carries: `count` values of `kind` (U8, U16
// or I32) from byte `offset` of the record on.
struct RecordField {
    Field kind;
    uint8_t count;
    uint16_t offset;
    const char *name;
};

struct RecordInfo {
    const char *name;
    uint16_t size;  // bytes on the wire, the same as the record's in memory
    uint8_t fieldCount;
    std::array<RecordField, 2> fields;
};

inline constexpr RecordInfo kInfoRecord{
    "ControllerInfo",
    32,
    2,
    {{{Field::U8, 16, offsetof(ControllerInfo, Reserved), "Reserved"},
      {Field::U8, 16, offsetof(ControllerInfo, ControllerId), "ControllerId"}}}};
inline constexpr RecordInfo kStatusRecord{
    "ControllerStatus", 4, 1, {{{Field::U8, 4, offsetof(ControllerStatus, Byte), "Byte"}}}};
inline constexpr RecordInfo kSFStatusRecord{
    "SpecialFunctionStatus", 2, 1, {{{Field::U16, 1, offsetof(SpecialFunctionStatus, Bits), "Bits"}}}};
inline constexpr RecordInfo kRefInfoRecord{
    "ReferenceInfo", 2, 1, {{{Field::U16, 1, offsetof(ReferenceInfo, ReferencedAxes), "ReferencedAxes"}}}};
inline constexpr RecordInfo kLabelsRecord{
    "AxisLabels", 8, 1, {{{Field::U8, 8, offsetof(AxisLabels, Letter), "Letter"}}}};
inline constexpr RecordInfo kAxisArrayRecord{
    "AxisArray", 32, 1, {{{Field::I32, 8, offsetof(AxisArray, Axis), "Axis"}}}};
inline constexpr RecordInfo kWord1Record{"register", 2, 1, {{{Field::U16, 1, 0, "value"}}}};
inline constexpr RecordInfo kWord2Record{"register", 4, 1, {{{Field::I32, 1, 0, "value"}}}};

struct OpInfo {
    Op op;
    const char *name;  // the library function's name
    uint8_t fieldCount;
    std::array<Field, 9> fields;
    std::array<const char *, 9> names;  // what each field means
    uint32_t maxOut;                    // most output bytes its reply may carry
    const RecordInfo *record;           // the record the output is, or null
    const char *out;                    // what the output holds when it is no record
    // The size of that record, 0 for none: what compile-time checks compare
    // (the record's address is no constant expression in every build, e.g.
    // under the undefined-behaviour sanitizer).
    uint16_t recordSize;
};

namespace detail {

constexpr OpInfo MakeOp(Op op, const char *name, std::initializer_list<Arg> args, uint32_t maxOut,
                        const RecordInfo *record, const char *out)
{
    OpInfo info{op, name, static_cast<uint8_t>(args.size()), {}, {}, maxOut, record, out, 0};
    size_t i = 0;
    for (const Arg &a : args) {
        info.fields[i] = a.kind;
        info.names[i] = a.name;
        ++i;
    }
    return info;
}

// An operation whose output is `out` (at most maxOut bytes).
constexpr OpInfo Call(Op op, const char *name, std::initializer_list<Arg> args, uint32_t maxOut = 0,
                      const char *out = "")
{
    return MakeOp(op, name, args, maxOut, nullptr, out);
}

// An operation whose output is a record, or nothing when it fails.
constexpr OpInfo Call(Op op, const char *name, std::initializer_list<Arg> args, const RecordInfo &record)
{
    OpInfo info = MakeOp(op, name, args, record.size, &record, "");
    info.recordSize = record.size;
    return info;
}

inline constexpr Arg kHandle{Field::I32, "handle"};

// A circular move, either way round: both take the same arguments.
constexpr OpInfo Arc(Op op, const char *name)
{
    return Call(op, name,
                {kHandle,
                 {Field::I32, "count"},
                 {Field::Axes, "positions"},
                 {Field::I32, "feed"},
                 {Field::I32, "absolute"},
                 {Field::U8, "plane X"},
                 {Field::U8, "plane Y"},
                 {Field::I32, "centre X"},
                 {Field::I32, "centre Y"}});
}

}  // namespace detail

// Every operation, indexed by its number - 1. The handle (the server's)
// comes first wherever the library takes one.
inline constexpr std::array<OpInfo, kOpCount> kOps = [] {
    using F = Field;
    using detail::Arc;
    using detail::Call;
    using detail::kHandle;
    return std::array<OpInfo, kOpCount>{
        Call(Op::IFCInit, "K418IFCInit",
             {{F::I16, "kind"}, {F::I32, "parameter (for COM the number *n* of \"COM*n*\")"}}),
        Call(Op::IFCDone, "K418IFCDone", {kHandle}),
        Call(Op::GetInfo, "K418GetInfo", {kHandle}, kInfoRecord),
        Call(Op::GetVerStr, "K418GetVerStr", {kHandle, {F::I32, "size"}}, kMaxPathBytes,
             "the text with its terminator, at most size bytes"),
        Call(Op::XmtCFG, "K418XmtCFG", {kHandle, {F::ConfigFile, "the configuration file's text"}},
             kMaxPathBytes + kMaxTextBytes, "the German text of the result when it is not K418_OK"),
        Call(Op::GetIFCErr, "K418GetIFCErr", {kHandle}),
        Call(Op::GetStatus, "K418GetStatus", {kHandle}, kStatusRecord),
        Call(Op::GetSFStatus, "K418GetSFStatus", {kHandle}, kSFStatusRecord),
        Call(Op::GetRefInfo, "K418GetRefInfo", {kHandle}, kRefInfoRecord),
        Call(Op::GetAxLabels, "K418GetAxLabels", {kHandle}, kLabelsRecord),
        Call(Op::GetAxArray, "K418GetAxArray", {kHandle, {F::U16, "selector"}}, kAxisArrayRecord),
        Call(Op::VIst, "K418VIst", {kHandle}),
        Call(Op::Read1, "K418Read1", {kHandle, {F::U16, "register"}}, kWord1Record),
        Call(Op::Read2, "K418Read2", {kHandle, {F::U16, "register"}}, kWord2Record),
        Call(Op::Write0, "K418Write0", {kHandle, {F::U16, "register"}}),
        Call(Op::Write1, "K418Write1", {kHandle, {F::U16, "register"}, {F::U16, "value"}}),
        Call(Op::Write2, "K418Write2", {kHandle, {F::U16, "register"}, {F::I32, "value"}}),
        Call(Op::SetAchsReg, "K418SetAchsReg",
             {kHandle, {F::U16, "selector"}, {F::U8, "axis"}, {F::I32, "value"}}),
        Call(Op::DoIPLLin, "K418DoIPLLin",
             {kHandle, {F::I32, "count"}, {F::Axes, "positions"}, {F::I32, "feed"}, {F::I32, "absolute"}}),
        Arc(Op::DoIPLCW, "K418DoIPLCW"),
        Arc(Op::DoIPLCCW, "K418DoIPLCCW"),
        Call(Op::DoAxisRef, "K418DoAxisRef", {kHandle, {F::U8, "axis"}}),
        Call(Op::DoAxisHand, "K418DoAxisHand",
             {kHandle, {F::I32, "axis"}, {F::I32, "feed"}, {F::U16, "mode"}}),
        Call(Op::DoAxisAsync, "K418DoAxisAsync",
             {kHandle, {F::U8, "axis"}, {F::I32, "position"}, {F::I32, "feed"}, {F::U16, "options"}}),
        Call(Op::DoDelay, "K418DoDelay", {kHandle, {F::I32, "ms"}, {F::I32, "reserved"}}),
        Call(Op::ZyklusStart, "K418ZyklusStart", {kHandle}),
        Call(Op::ZyklusStop, "K418ZyklusStop", {kHandle}),
        Call(Op::Restart, "K418Restart", {kHandle, {F::I32, "code"}}),
        Call(Op::FlushBuffer, "K418FlushBuffer", {kHandle, {F::Words, "a buffer's queue (see below)"}},
             kMaxOutBytes, "the values read, i32 each"),
        Call(Op::XmtBuffer, "K418XmtBuffer", {kHandle, {F::Words, "words"}}, kMaxOutBytes,
             "the words (u16 each), values read filled in"),
        Call(Op::ViewMachine, "K418SimViewMachine",
             {kHandle, {F::I32, "fill step in ms (0: none; the server takes at least 5)"}}, kMaxViewBytes,
             "the view, see below"),
        Call(Op::ApplyConfig, "K418SimApplyConfig", {kHandle, {F::Config, "the configuration as file text"}}),
        Call(Op::SimInput, "K418SimInput",
             {kHandle, {F::U8, "input"}, {F::I32, "a"}, {F::I32, "b"}, {F::I32, "c"}}),
    };
}();

// Null for a number that is no operation.
const OpInfo *FindOp(uint16_t op);
inline const OpInfo *FindOp(Op op)
{
    return FindOp(static_cast<uint16_t>(op));
}
constexpr const OpInfo &InfoOf(Op op)
{
    return kOps[static_cast<size_t>(op) - 1];
}

// ---- arguments --------------------------------------------------------------

// The arguments of a call as the server reads them: the numbers by their
// place among the fields (U8, U16, I16 widened to i32), the one array and
// the one text a call may have.
struct CallArgs {
    std::array<int32_t, 9> num{};
    std::vector<int32_t> axes;
    std::vector<uint16_t> words;
    std::string text;
};

// Reads exactly the operation's fields, each within its bound.
bool DecodeArgs(const OpInfo &info, std::span<const uint8_t> args, CallArgs &out);
// The arguments are exactly the operation's fields, each within its bound.
bool CheckArgs(const OpInfo &info, std::span<const uint8_t> args);

namespace detail {

constexpr size_t TextLimit(Field f)
{
    return f == Field::Path ? kMaxPathBytes : f == Field::ConfigFile ? kMaxConfigFileBytes : kMaxConfigBytes;
}

// Whether a value of type V travels as a field of kind f: each integer field
// takes exactly its own type, so that no argument is cut on its way.
template <class V>
constexpr bool Carries(Field f)
{
    if constexpr (std::is_same_v<V, uint8_t>)
        return f == Field::U8;
    else if constexpr (std::is_same_v<V, uint16_t>)
        return f == Field::U16;
    else if constexpr (std::is_same_v<V, int16_t>)
        return f == Field::I16;
    else if constexpr (std::is_same_v<V, int32_t>)
        return f == Field::I32;
    else if constexpr (std::is_convertible_v<const V &, std::span<const int32_t>>)
        return f == Field::Axes;
    else if constexpr (std::is_convertible_v<const V &, std::span<const uint16_t>>)
        return f == Field::Words;
    else if constexpr (std::is_convertible_v<const V &, std::string_view>)
        return f == Field::Path || f == Field::ConfigFile || f == Field::Config;
    else
        return false;
}

template <Op O, class... V, size_t... I>
constexpr bool AllCarried(std::index_sequence<I...>)
{
    return (Carries<V>(InfoOf(O).fields[I]) && ...);
}

template <class V>
void PutArg(Encoder &e, Field f, const V &v)
{
    if constexpr (std::is_integral_v<V>) {
        switch (f) {
            case Field::U8:
                e.U8(static_cast<uint8_t>(v));
                break;
            case Field::U16:
                e.U16(static_cast<uint16_t>(v));
                break;
            case Field::I16:
                e.I16(static_cast<int16_t>(v));
                break;
            default:
                e.I32(static_cast<int32_t>(v));
                break;
        }
    } else if constexpr (std::is_convertible_v<const V &, std::span<const int32_t>>) {
        e.Ints(std::span<const int32_t>(v), kMaxAxes);
    } else if constexpr (std::is_convertible_v<const V &, std::span<const uint16_t>>) {
        e.Words(std::span<const uint16_t>(v), kMaxWords);
    } else {
        e.Text(std::string_view(v), TextLimit(f));
    }
}

}  // namespace detail

// The arguments of operation O as its fields, checked at compile time
// against the table: their number and each one's type.
template <Op O, class... V>
Encoder EncodeArgs(const V &...v)
{
    constexpr const OpInfo &info = InfoOf(O);
    static_assert(sizeof...(V) == info.fieldCount, "an operation takes exactly its fields");
    static_assert(detail::AllCarried<O, V...>(std::index_sequence_for<V...>{}),
                  "each argument must have the type of its field");
    Encoder e;
    size_t i = 0;
    (detail::PutArg(e, info.fields[i++], v), ...);
    return e;
}

// ---- records ----------------------------------------------------------------

// Appends the record at `rec` field by field, little-endian.
void PutRecord(const RecordInfo &info, const void *rec, std::vector<uint8_t> &out);
// Fills the record at `rec` from exactly info.size bytes; false (the record
// untouched) for any other size.
bool GetRecord(const RecordInfo &info, std::span<const uint8_t> bytes, void *rec);

// The output of operation O that answers the record `rec`.
template <Op O, class T>
std::vector<uint8_t> RecordBytes(const T &rec)
{
    static_assert(InfoOf(O).recordSize == sizeof(T), "the operation answers this record");
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<uint8_t> out;
    PutRecord(*InfoOf(O).record, &rec, out);
    return out;
}

template <class T>
bool ReadRecord(Op op, std::span<const uint8_t> bytes, T &rec)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const RecordInfo *info = InfoOf(op).record;
    return info != nullptr && info->size == sizeof(T) && GetRecord(*info, bytes, &rec);
}

// ---- a buffer's queue (FlushBuffer) -----------------------------------------

// Each operation of a buffer's queue travels as a tag word and its fields;
// 32-bit values as two words, low word first.
enum class QueueTag : uint16_t {
    Read2 = 1,   // register
    Write2 = 2,  // register, value
    Write0 = 3,  // register
    Linear = 4,  // 8 positions, feed, absolute flag
};

// The words of one operation, its tag included; 0 for no such tag.
constexpr size_t QueueItemWords(uint16_t tag)
{
    switch (static_cast<QueueTag>(tag)) {
        case QueueTag::Read2:
        case QueueTag::Write0:
            return 2;
        case QueueTag::Write2:
            return 4;
        case QueueTag::Linear:
            return 1 + 2 * (kMaxAxes + 2);
    }
    return 0;
}

inline void PutWord32(std::vector<uint16_t> &words, int32_t v)
{
    words.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
    words.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
}

inline int32_t Word32(const uint16_t *w)
{
    return static_cast<int32_t>(static_cast<uint32_t>(w[0]) | (static_cast<uint32_t>(w[1]) << 16));
}

// ---- the table in the protocol's description ---------------------------------

// The markdown table of the calls in docs/link-protocol.md, row by row from
// kOps (its header included, each line ending in a line break).
std::string CallTableMarkdown();

}  // namespace k418link
