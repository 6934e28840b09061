#include "calls.h"

#include "k418codes.h"
#include "k418sim.h"
#include "sim_internal.h"
#include "sim_remote.h"

#include <algorithm>
#include <array>
#include <string>

namespace k418simd {

using namespace k418link;

namespace {

constexpr int32_t kMinFillStepMs = 5;  // the finest trail a view gets

// Carries out the queue of a buffer (see FlushOverLink in the library):
// answers the result of the first failing operation or K418_OK, and the
// values read (i32 each).
int32_t RunQueue(int32_t h, const std::vector<uint16_t> &w, std::vector<uint8_t> &values)
{
    size_t i = 0;
    while (i < w.size()) {
        const uint16_t tag = w[i];
        const size_t need = QueueItemWords(tag);
        if (need == 0 || i + need > w.size())
            return K418_ERR_ARGUMENT;
        const uint16_t *item = w.data() + i + 1;
        int32_t r = K418_OK;
        switch (static_cast<QueueTag>(tag)) {
            case QueueTag::Read2: {
                int32_t v = 0;
                r = K418Read2(h, item[0], &v);
                if (r == K418_OK)
                    PutRecord(kWord2Record, &v, values);
                break;
            }
            case QueueTag::Write2:
                r = K418Write2(h, item[0], Word32(item + 1));
                break;
            case QueueTag::Write0:
                r = K418Write0(h, item[0]);
                break;
            case QueueTag::Linear: {
                int32_t pos[kMaxAxes];
                for (size_t a = 0; a < kMaxAxes; ++a)
                    pos[a] = Word32(item + 2 * a);
                r = K418DoIPLLin(h, kMaxAxes, pos, Word32(item + 2 * kMaxAxes),
                                 Word32(item + 2 * kMaxAxes + 2));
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
bool OnlyReads(const std::vector<uint16_t> &w)
{
    for (size_t i = 0; i < w.size(); i += QueueItemWords(w[i]))
        if (static_cast<QueueTag>(w[i]) != QueueTag::Read2 || i + 2 > w.size())
            return false;
    return true;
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

// The output of a call that answers record T: the record when the call
// succeeded, nothing otherwise.
template <Op O, class T>
Outcome Answer(int32_t r, const T &rec)
{
    return {r, r == K418_OK ? RecordBytes<O>(rec) : std::vector<uint8_t>()};
}

// ---- one handler per operation; a.num[0] is the handle where the library takes one

using Handler = Outcome (*)(CallArgs &a, CallContext &ctx);

uint8_t U8(int32_t v)
{
    return static_cast<uint8_t>(v);
}
uint16_t U16(int32_t v)
{
    return static_cast<uint16_t>(v);
}

Outcome IFCInit(CallArgs &, CallContext &ctx)
{
    // Whatever the client's interface: it reaches this server's one machine,
    // whose handle stays open for the server's life.
    if (!ctx.observer)
        ctx.opened = true;
    return {ctx.machine, {}};
}

Outcome IFCDone(CallArgs &, CallContext &ctx)
{
    // Closes nothing: the machine stays open for the others.
    if (!ctx.observer)
        ctx.opened = false;
    return {K418_OK, {}};
}

Outcome GetInfo(CallArgs &a, CallContext &)
{
    ControllerInfo info;
    return Answer<Op::GetInfo>(K418GetInfo(a.num[0], &info), info);
}

Outcome GetVerStr(CallArgs &a, CallContext &)
{
    const size_t size = static_cast<size_t>(std::clamp<int32_t>(a.num[1], 0, kMaxPathBytes));
    // Filled with a byte that is no terminator: what the call wrote ends at
    // the first zero byte.
    std::vector<char> text(size, '\x01');
    const int32_t r = K418GetVerStr(a.num[0], size > 0 ? text.data() : nullptr, static_cast<int32_t>(size));
    const auto end = std::find(text.begin(), text.end(), '\0');
    const size_t written = end == text.end() ? 0 : static_cast<size_t>(end - text.begin()) + 1;
    return {r, std::vector<uint8_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(written))};
}

Outcome XmtCFG(CallArgs &a, CallContext &)
{
    // The client sends the file's text; the server opens no file a client
    // names, and its answer speaks of lines of that text only.
    std::string problem;
    const int32_t r = k418sim::XmtConfigText(a.num[0], a.text, problem);
    return {r, r == K418_OK ? std::vector<uint8_t>() : TextBytes(problem, InfoOf(Op::XmtCFG).maxOut)};
}

Outcome GetIFCErr(CallArgs &a, CallContext &)
{
    return {K418GetIFCErr(a.num[0]), {}};
}

Outcome GetStatus(CallArgs &a, CallContext &)
{
    ControllerStatus st;
    return Answer<Op::GetStatus>(K418GetStatus(a.num[0], &st), st);
}

Outcome GetSFStatus(CallArgs &a, CallContext &)
{
    SpecialFunctionStatus st;
    return Answer<Op::GetSFStatus>(K418GetSFStatus(a.num[0], &st), st);
}

Outcome GetRefInfo(CallArgs &a, CallContext &)
{
    ReferenceInfo ri;
    return Answer<Op::GetRefInfo>(K418GetRefInfo(a.num[0], &ri), ri);
}

Outcome GetAxLabels(CallArgs &a, CallContext &)
{
    AxisLabels labels;
    // The letters come whatever the handle.
    const int32_t r = K418GetAxLabels(a.num[0], &labels);
    return {r, RecordBytes<Op::GetAxLabels>(labels)};
}

Outcome GetAxArray(CallArgs &a, CallContext &)
{
    AxisArray arr;
    return Answer<Op::GetAxArray>(K418GetAxArray(a.num[0], U16(a.num[1]), &arr), arr);
}

Outcome VIst(CallArgs &a, CallContext &)
{
    return {K418VIst(a.num[0]), {}};
}

Outcome Read1(CallArgs &a, CallContext &)
{
    uint16_t v = 0;
    return Answer<Op::Read1>(K418Read1(a.num[0], U16(a.num[1]), &v), v);
}

Outcome Read2(CallArgs &a, CallContext &)
{
    int32_t v = 0;
    return Answer<Op::Read2>(K418Read2(a.num[0], U16(a.num[1]), &v), v);
}

Outcome Write0(CallArgs &a, CallContext &)
{
    return {K418Write0(a.num[0], U16(a.num[1])), {}};
}

Outcome Write1(CallArgs &a, CallContext &)
{
    return {K418Write1(a.num[0], U16(a.num[1]), U16(a.num[2])), {}};
}

Outcome Write2(CallArgs &a, CallContext &)
{
    return {K418Write2(a.num[0], U16(a.num[1]), a.num[2]), {}};
}

Outcome SetAchsReg(CallArgs &a, CallContext &)
{
    return {K418SetAchsReg(a.num[0], U16(a.num[1]), U8(a.num[2]), a.num[3]), {}};
}

// Only eight positions are ever passed on: fewer count as none.
const int32_t *Positions(const CallArgs &a)
{
    return a.axes.size() == kMaxAxes ? a.axes.data() : nullptr;
}

// handle, count, positions (a.axes), feed, absolute [, plane X, plane Y,
// centre X, centre Y]
Outcome DoIPLLin(CallArgs &a, CallContext &)
{
    return {K418DoIPLLin(a.num[0], a.num[1], Positions(a), a.num[3], a.num[4]), {}};
}

Outcome DoIPLCW(CallArgs &a, CallContext &)
{
    return {K418DoIPLCW(a.num[0], a.num[1], Positions(a), a.num[3], a.num[4], U8(a.num[5]), U8(a.num[6]),
                        a.num[7], a.num[8]),
            {}};
}

Outcome DoIPLCCW(CallArgs &a, CallContext &)
{
    return {K418DoIPLCCW(a.num[0], a.num[1], Positions(a), a.num[3], a.num[4], U8(a.num[5]), U8(a.num[6]),
                         a.num[7], a.num[8]),
            {}};
}

Outcome DoAxisRef(CallArgs &a, CallContext &)
{
    return {K418DoAxisRef(a.num[0], U8(a.num[1])), {}};
}

Outcome DoAxisHand(CallArgs &a, CallContext &)
{
    return {K418DoAxisHand(a.num[0], a.num[1], a.num[2], U16(a.num[3])), {}};
}

Outcome DoAxisAsync(CallArgs &a, CallContext &)
{
    return {K418DoAxisAsync(a.num[0], U8(a.num[1]), a.num[2], a.num[3], U16(a.num[4])), {}};
}

Outcome DoDelay(CallArgs &a, CallContext &)
{
    return {K418DoDelay(a.num[0], a.num[1], a.num[2]), {}};
}

Outcome ZyklusStart(CallArgs &a, CallContext &)
{
    return {K418ZyklusStart(a.num[0]), {}};
}

Outcome ZyklusStop(CallArgs &a, CallContext &)
{
    return {K418ZyklusStop(a.num[0]), {}};
}

Outcome Restart(CallArgs &a, CallContext &)
{
    return {K418Restart(a.num[0], a.num[1]), {}};
}

Outcome FlushBuffer(CallArgs &a, CallContext &)
{
    Outcome o;
    o.result = RunQueue(a.num[0], a.words, o.out);
    return o;
}

Outcome XmtBuffer(CallArgs &a, CallContext &)
{
    std::vector<uint16_t> &words = a.words;
    const int32_t r =
        K418XmtBuffer(a.num[0], words.empty() ? nullptr : words.data(), static_cast<int32_t>(words.size()));
    Outcome o{r, {}};
    o.out.reserve(words.size() * 2);
    for (uint16_t w : words)
        PutRecord(kWord1Record, &w, o.out);
    return o;
}

Outcome ViewMachine(CallArgs &a, CallContext &)
{
    // Steps of at least kMinFillStepMs keep the trail within its bound.
    const int32_t step = a.num[1] <= 0 ? 0 : std::max(a.num[1], kMinFillStepMs);
    k418sim::MachineView view;
    Outcome o;
    if (!k418sim::ViewMachine(a.num[0], view, step))
        o.result = K418_ERR_HANDLE;
    else if (!k418sim::EncodeMachineView(view, o.out))
        o.result = K418_ERR_ARGUMENT;
    else
        o.result = K418_OK;
    return o;
}

Outcome ApplyConfig(CallArgs &a, CallContext &)
{
    std::string problem;
    k418sim::MachineConfig cfg;
    return {k418sim::ParseConfigText(a.text, cfg, problem) == K418_OK
                ? k418sim::ApplyMachineConfig(a.num[0], cfg)
                : K418_ERR_CONFIG_SYNTAX,
            {}};
}

// An input or fault the test dialog of the client turns.
Outcome SimInput(CallArgs &a, CallContext &)
{
    const int32_t h = a.num[0];
    const int32_t x = a.num[2], y = a.num[3], z = a.num[4];
    switch (static_cast<SimInputKind>(a.num[1])) {
        case SimInputKind::Override:
            return {K418SimSetOverride(h, x), {}};
        case SimInputKind::Analog:
            return {K418SimSetAnalogInput(h, x, y), {}};
        case SimInputKind::Encoder:
            return {K418SimSetEncoderInput(h, x, y), {}};
        case SimInputKind::Switch:
            return {K418SimSetSwitch(h, x, y, z), {}};
        case SimInputKind::Fault:
            return {K418SimSetFault(h, x, y), {}};
        case SimInputKind::IFCErr:
            return {K418SimSetIFCErr(h, x), {}};
    }
    return {K418_ERR_ARGUMENT, {}};  // no such input
}

struct Entry {
    Op op;
    Handler carry;
    bool reads;  // an observer may call it
};

// In the order of the operations' numbers, as kOps.
constexpr std::array<Entry, kOpCount> kHandlers = {{
    {Op::IFCInit, IFCInit, true},
    {Op::IFCDone, IFCDone, true},
    {Op::GetInfo, GetInfo, true},
    {Op::GetVerStr, GetVerStr, true},
    {Op::XmtCFG, XmtCFG, false},
    {Op::GetIFCErr, GetIFCErr, true},
    {Op::GetStatus, GetStatus, true},
    {Op::GetSFStatus, GetSFStatus, true},
    {Op::GetRefInfo, GetRefInfo, true},
    {Op::GetAxLabels, GetAxLabels, true},
    {Op::GetAxArray, GetAxArray, true},
    {Op::VIst, VIst, true},
    {Op::Read1, Read1, true},
    {Op::Read2, Read2, true},
    {Op::Write0, Write0, false},
    {Op::Write1, Write1, false},
    {Op::Write2, Write2, false},
    {Op::SetAchsReg, SetAchsReg, false},
    {Op::DoIPLLin, DoIPLLin, false},
    {Op::DoIPLCW, DoIPLCW, false},
    {Op::DoIPLCCW, DoIPLCCW, false},
    {Op::DoAxisRef, DoAxisRef, false},
    {Op::DoAxisHand, DoAxisHand, false},
    {Op::DoAxisAsync, DoAxisAsync, false},
    {Op::DoDelay, DoDelay, false},
    {Op::ZyklusStart, ZyklusStart, false},
    {Op::ZyklusStop, ZyklusStop, false},
    {Op::Restart, Restart, false},
    {Op::FlushBuffer, FlushBuffer, false},  // reads only: see ObserverMay
    {Op::XmtBuffer, XmtBuffer, false},
    {Op::ViewMachine, ViewMachine, true},
    {Op::ApplyConfig, ApplyConfig, false},
    {Op::SimInput, SimInput, false},
}};

static_assert(
    [] {
        for (size_t i = 0; i < kHandlers.size(); ++i)
            if (kHandlers[i].op != kOps[i].op)
                return false;
        return true;
    }(),
    "one handler per operation, in the table's order");

const Entry *EntryOf(uint16_t op)
{
    return op >= 1 && op <= kOpCount ? &kHandlers[op - 1] : nullptr;
}

}  // namespace

Outcome CarryCall(const CallRequest &call, CallContext &ctx)
{
    const Entry *e = EntryOf(call.op);
    CallArgs args;
    // The link checked the operation and its fields; nothing else comes here.
    if (e == nullptr || !DecodeArgs(InfoOf(e->op), call.args, args))
        return {K418_ERR_ARGUMENT, {}};
    return e->carry(args, ctx);
}

bool ObserverMay(const CallRequest &call)
{
    const Entry *e = EntryOf(call.op);
    if (e == nullptr)
        return false;
    if (e->op != Op::FlushBuffer)
        return e->reads;
    CallArgs args;
    return DecodeArgs(InfoOf(Op::FlushBuffer), call.args, args) && OnlyReads(args.words);
}

}  // namespace k418simd
