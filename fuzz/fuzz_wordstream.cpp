// libFuzzer target for the word-stream parser behind K418XmtBuffer.
//
// The input's words go to a fresh simulated controller in one K418XmtBuffer
// call. The word array is caller memory between guard words, which must be
// unchanged afterwards, as must every word past the count passed.
//
// The result is compared with a model built from the library's own single
// calls on a second, identical controller: a stream with a register the
// stream cannot carry, or whose last item is cut short, answers that error
// and changes no word; otherwise the items run in order as K418Write0,
// K418Write2 and K418Read2 would, up to the first failing one, each read's
// value landing in its two words (low half first) and nothing else changing.
// The same items queued in a library buffer of a third controller and
// flushed give the same answer and the same values read. All three
// controllers end in the same state.
#include "fuzz_util.h"
#include "k418.h"
#include "k418sim.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

enum class Kind { Unknown, Command, Read, Write };

// How the stream carries a register, asked of the library itself: a buffer
// queues an access only in the width the register has in a word stream.
Kind KindOf(int32_t probe, uint16_t reg, std::map<uint16_t, Kind> &known)
{
    if (auto it = known.find(reg); it != known.end())
        return it->second;
    int32_t scratch = 0;
    Kind k = Kind::Unknown;
    if (K418Write0(probe, reg) == K418_OK)
        k = Kind::Command;
    else if (K418Read2(probe, reg, &scratch) == K418_OK)
        k = Kind::Read;
    else if (K418Write2(probe, reg, 0) == K418_OK)
        k = Kind::Write;
    K418ClearBuffer(probe);
    known.emplace(reg, k);
    return k;
}

int32_t Words(Kind k)
{
    return k == Kind::Command ? 1 : k == Kind::Read ? 2 : k == Kind::Write ? 3 : 0;
}

// Both controllers show the same status, positions and spindle.
void CheckSameState(int32_t a, int32_t b)
{
    ControllerStatus sa{}, sb{};
    FUZZ_CHECK(K418GetStatus(a, &sa) == K418GetStatus(b, &sb), "status answers differ");
    FUZZ_CHECK(std::memcmp(&sa, &sb, sizeof sa) == 0, "status differs");
    for (uint16_t sel : {K418_SEL_POSITION, K418_SEL_ACTUAL, K418_SEL_AXIS_FEED}) {
        AxisArray pa{}, pb{};
        FUZZ_CHECK(K418GetAxArray(a, sel, &pa) == K418GetAxArray(b, sel, &pb), "axis array answers differ");
        FUZZ_CHECK(std::memcmp(&pa, &pb, sizeof pa) == 0, "axis array %u differs", sel);
    }
    int32_t va = 0, vb = 0;
    FUZZ_CHECK(
        K418Read2(a, K418_REG_SPINDLE_SPEED, &va) == K418Read2(b, K418_REG_SPINDLE_SPEED, &vb) && va == vb,
        "spindle speed differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Reader in(data, size);
    const uint8_t flags = in.Byte();
    const uint8_t cut = in.Byte();

    K418SimReset();
    K418SimSetLinks(0);  // TCP/IP on a machine inside the process
    K418SimSetManualClock(1);
    // The others first, so that handle -1 (the most recent connection)
    // names the controller that gets the stream.
    const int32_t model = K418IFCInit(K418_IFC_USB, 0);
    const int32_t queued = K418IFCInit(K418_IFC_TCPIP, 0);
    const int32_t target = K418IFCInit(K418_IFC_PCI, 0);
    FUZZ_CHECK(model >= 0 && queued >= 0 && target >= 0, "init %d %d %d", model, queued, target);
    const int32_t probe = K418InitBuffer(model, nullptr, 8, 0);
    FUZZ_CHECK(probe >= 0x1000, "probe buffer %d", probe);
    if (flags & 1) {
        K418ZyklusStart(model);
        K418ZyklusStart(queued);
        K418ZyklusStart(target);
    }
    K418SimTraceEnable((flags & 2) ? 1 : 0);
    int32_t handle = target;
    bool validHandle = true;
    switch ((flags >> 2) & 3) {
        case 1:
            handle = -1;
            break;
        case 2:
            handle = probe;  // a buffer handle is no connection
            validHandle = false;
            break;
        case 3:
            handle = 1000;
            validHandle = false;
            break;
        default:
            break;
    }

    // The words, and the count passed: all of them, or fewer.
    const size_t n = std::min<size_t>(in.Left() / 2, 4096);
    fuzz::Fence fence(n * sizeof(uint16_t));
    uint16_t *words = fence.As<uint16_t>();
    for (size_t i = 0; i < n; ++i)
        words[i] = in.Take<uint16_t>();
    int32_t count = static_cast<int32_t>(n);
    if ((flags & 0x10) && count > 0)
        count -= cut % (count + 1);
    const std::vector<uint16_t> before(words, words + n);

    const int32_t r = K418XmtBuffer(handle, n ? words : nullptr, count);
    FUZZ_CHECK(fence.Intact(), "guard words changed");
    for (size_t i = static_cast<size_t>(count); i < n; ++i)
        FUZZ_CHECK(words[i] == before[i], "word %zu past the count changed", i);
    if (!validHandle) {
        FUZZ_CHECK(r == K418_ERR_HANDLE, "answer %d without a connection", r);
        FUZZ_CHECK(std::equal(before.begin(), before.end(), words), "words changed without a connection");
        return 0;
    }

    // The model: check the whole stream, then run it item by item.
    std::map<uint16_t, Kind> known;
    int32_t expect = K418_OK;
    for (int32_t i = 0; i < count && expect == K418_OK;) {
        const Kind k = KindOf(probe, before[i], known);
        if (k == Kind::Unknown)
            expect = K418_ERR_REGISTER;
        else if (i + Words(k) > count)
            expect = K418_ERR_BUFFER_FULL;
        i += Words(k);
    }
    std::vector<uint16_t> after = before;
    if (expect != K418_OK) {
        FUZZ_CHECK(r == expect, "answer %d for a bad stream, model %d", r, expect);
        FUZZ_CHECK(std::equal(before.begin(), before.end(), words), "a bad stream changed words");
        return 0;
    }
    // The items one by one on the model, and queued in a buffer.
    const int32_t buffer = K418InitBuffer(queued, nullptr, std::max(count, 1), 0);
    FUZZ_CHECK(buffer >= 0x1000, "buffer %d", buffer);
    std::vector<int32_t> reads;  // the values the model read, in order
    for (int32_t i = 0; i < count;) {
        const uint16_t reg = before[i];
        const Kind k = KindOf(probe, reg, known);
        int32_t queuedAnswer;
        if (k == Kind::Command) {
            queuedAnswer = K418Write0(buffer, reg);
            if (expect == K418_OK)
                expect = K418Write0(model, reg);
        } else if (k == Kind::Write) {
            const uint32_t v = before[i + 1] | (static_cast<uint32_t>(before[i + 2]) << 16);
            queuedAnswer = K418Write2(buffer, reg, static_cast<int32_t>(v));
            if (expect == K418_OK)
                expect = K418Write2(model, reg, static_cast<int32_t>(v));
        } else {
            int32_t scratch = 0;
            queuedAnswer = K418Read2(buffer, reg, &scratch);
            if (expect == K418_OK) {
                int32_t v = 0;
                expect = K418Read2(model, reg, &v);
                if (expect == K418_OK) {
                    after[i] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
                    after[i + 1] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
                    reads.push_back(v);
                }
            }
        }
        FUZZ_CHECK(queuedAnswer == K418_OK, "queueing item %d answers %d", i, queuedAnswer);
        i += Words(k);
    }
    FUZZ_CHECK(r == expect, "answer %d, model %d", r, expect);
    for (size_t i = 0; i < n; ++i)
        FUZZ_CHECK(words[i] == after[i], "word %zu is %u, model %u", i, words[i], after[i]);

    const int32_t flushed = K418FlushBuffer(buffer);
    FUZZ_CHECK(flushed == expect, "flush answers %d, model %d", flushed, expect);
    if (!reads.empty()) {
        std::vector<int32_t> got(reads.size());
        FUZZ_CHECK(K418GetBuffer(buffer, got.data(), static_cast<int32_t>(2 * got.size()), 0) == K418_OK,
                   "copying the reads out");
        FUZZ_CHECK(got == reads, "values read through the buffer differ from the model's");
    }
    CheckSameState(target, model);
    CheckSameState(queued, model);
    K418SimTraceEnable(0);
    return 0;
}
