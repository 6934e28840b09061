// The replay's comparison at the edges of its tolerances, and what it does
// with damaged, torn and foreign recordings: recordings built by hand, with
// answers a session would not give, replayed in this process.
#include "k418sim.h"
#include "reader.h"
#include "recording_builder.h"
#include "replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace {

using k418rec::BlockKind;
using k418rec::Function;
using k418replay::Kind;
using k418test::RecordingBuilder;

// Fresh checks both values against the simulated library before any replay.
constexpr int32_t kHandle = 0;       // the first connection of a fresh library
constexpr int32_t kBuffer = 0x1000;  // and its first buffer

// What the simulated library answers on a fresh connection, as the replay
// will meet it: the same reset, clock and interface.
struct Fresh {
    // The status, the version text and its result, and the application memory before and after, as
    // the fresh library answers them.
    ControllerStatus status{};
    std::string version;
    int32_t versionResult = 0;
    std::vector<uint8_t> appBefore, appAfter;  // a buffer's application memory around a queued read
    Fresh()
    {
        // Reset at the start and again at the end, so that the replay starts from the same fresh
        // state these answers came from.
        K418SimReset();
        K418SimSetLinks(0);
        K418SimSetManualClock(1);
        EXPECT_EQ(K418IFCInit(K418_IFC_PCI, 0), kHandle);
        EXPECT_EQ(K418GetStatus(kHandle, &status), K418_OK);
        char text[64] = {};
        versionResult = K418GetVerStr(kHandle, text, sizeof text);
        // The text is taken up to its terminator within 64 bytes, then one terminator is added,
        // because recorded texts include their terminator.
        version.assign(text, strnlen(text, sizeof text));
        version += '\0';
        uint16_t app[4] = {1, 2, 3, 4};
        appBefore = RecordingBuilder::BytesOf(app);
        const int32_t b = K418InitBuffer(kHandle, app, 4, 0);
        EXPECT_EQ(b, kBuffer);
        int32_t v = 0;
        EXPECT_EQ(K418Read2(b, K418_REG_BLOCKS_DONE, &v), K418_OK);
        EXPECT_EQ(K418FlushBuffer(b), K418_OK);
        appAfter = RecordingBuilder::BytesOf(app);
        // The flush must change the application memory; otherwise the one-byte-off case below
        // would prove nothing.
        EXPECT_NE(appAfter, appBefore);
        K418SimReset();
    }
};

std::vector<uint8_t> Bytes(const std::string &s)
{
    return {s.begin(), s.end()};
}

AxisArray Axes(size_t axis, int32_t value)
{
    AxisArray a{};
    a.Axis[axis] = value;
    return a;
}

// Four zero bytes, used as the before-image of a register read.
int32_t NoValue = 0;

// Each hand-built recording first connects over PCI at time 0 and gets kHandle, so later calls
// pass that handle.
RecordingBuilder Connected()
{
    RecordingBuilder b;
    b.Call(Function::K418IFCInit, 0, {K418_IFC_PCI, 0}, kHandle);
    return b;
}

// An axis array read with a recorded answer.
void AxisRead(RecordingBuilder &b, uint16_t selector, const AxisArray &recorded)
{
    // The before-image is a zeroed array; only the after-image carries the answer to compare.
    b.Call(Function::K418GetAxArray, 1000, {kHandle, selector, 1}, K418_OK,
           {{BlockKind::Before, 2, RecordingBuilder::BytesOf(AxisArray{})},
            {BlockKind::After, 2, RecordingBuilder::BytesOf(recorded)}});
}

// The spindle speed written as `written` and read back with `recorded`.
void SpindleRead(RecordingBuilder &b, int32_t written, int32_t recorded)
{
    // The replay writes `written` and reads it back, then compares that against `recorded` within
    // the percent tolerance. Written 1010 against 1000 is 1 % off, within; 1011 is 1.1 % off,
    // beyond.
    b.Call(Function::K418Write2, 1000, {kHandle, K418_REG_SPINDLE_SPEED, written}, K418_OK);
    b.Call(Function::K418Read2, 2000, {kHandle, K418_REG_SPINDLE_SPEED, 1}, K418_OK,
           {{BlockKind::Before, 2, RecordingBuilder::BytesOf(NoValue)},
            {BlockKind::After, 2, RecordingBuilder::BytesOf(recorded)}});
}

void StatusRead(RecordingBuilder &b, const ControllerStatus &recorded)
{
    b.Call(Function::K418GetStatus, 1000, {kHandle, 1}, K418_OK,
           {{BlockKind::Before, 1, RecordingBuilder::BytesOf(ControllerStatus{})},
            {BlockKind::After, 1, RecordingBuilder::BytesOf(recorded)}});
}

void VersionRead(RecordingBuilder &b, int32_t result, const std::string &recorded)
{
    // Only an after-image: the text as the library returned it into a 64-byte buffer.
    b.Call(Function::K418GetVerStr, 1000, {kHandle, 1, 64}, result, {{BlockKind::After, 1, Bytes(recorded)}});
}

// A buffer in application memory, a queued read carried out, with the
// application memory recorded after it.
void AppMemoryRead(RecordingBuilder &b, const Fresh &f, int64_t buffer, const std::vector<uint8_t> &recorded)
{
    // The buffer is set up on application memory, a read is queued with that memory recorded, and
    // the flush carries it out with the memory after it. The free closes the buffer.
    b.Call(Function::K418InitBuffer, 1000, {kHandle, 1, 4, 0}, buffer, {{BlockKind::Before, 1, f.appBefore}});
    b.Call(Function::K418Read2, 1000, {buffer, K418_REG_BLOCKS_DONE, 1}, K418_OK,
           {{BlockKind::Before, 2, RecordingBuilder::BytesOf(NoValue)},
            {BlockKind::After, 2, RecordingBuilder::BytesOf(NoValue)},
            {BlockKind::AppMemory, 0, f.appBefore}});
    b.Call(Function::K418FlushBuffer, 1000, {buffer}, K418_OK, {{BlockKind::AppMemory, 0, recorded}});
    b.Call(Function::K418FreeBuffer, 1000, {buffer}, K418_OK);
}

// The calls are added after the connection. An empty map means no divergence at all.
struct Edge {
    const char *name;
    std::function<void(RecordingBuilder &, const Fresh &)> calls;
    std::map<Kind, size_t> expected;  // divergences per kind
};

// Positions allow 1 µm, so 2 µm diverges. Analogue values and other registers are compared
// exactly. Feeds allow 1 % of the recorded value, so 0 against 1 diverges both ways. Status bits,
// results and texts must match exactly. Foreign connection and buffer handles (7, 0x7000) are
// mapped onto the replay's own handles.
const Edge kEdges[] = {
    {"position 1 um off: within", [](auto &b, auto &) { AxisRead(b, K418_SEL_POSITION, Axes(2, 1)); }, {}},
    {"position -1 um off: within", [](auto &b, auto &) { AxisRead(b, K418_SEL_ACTUAL, Axes(5, -1)); }, {}},
    {"position 2 um off: beyond",
     [](auto &b, auto &) { AxisRead(b, K418_SEL_POSITION, Axes(2, 2)); },
     {{Kind::Position, 1}}},
    {"following error 2 um off: beyond",
     [](auto &b, auto &) { AxisRead(b, K418_SEL_FOLLOWING, Axes(0, -2)); },
     {{Kind::Position, 1}}},
    {"analogue value 1 off: exact",
     [](auto &b, auto &) { AxisRead(b, K418_SEL_ANALOG, Axes(3, 1)); },
     {{Kind::Memory, 1}}},
    {"feed 1 % off: within", [](auto &b, auto &) { SpindleRead(b, 1010, 1000); }, {}},
    {"feed 1.1 % off: beyond", [](auto &b, auto &) { SpindleRead(b, 1011, 1000); }, {{Kind::Feed, 1}}},
    {"feed 1 % under: within", [](auto &b, auto &) { SpindleRead(b, 990, 1000); }, {}},
    {"feed recorded 0, replayed 1: beyond", [](auto &b, auto &) { SpindleRead(b, 1, 0); }, {{Kind::Feed, 1}}},
    {"feed recorded 1, replayed 0: beyond", [](auto &b, auto &) { SpindleRead(b, 0, 1); }, {{Kind::Feed, 1}}},
    {"path feed 0 as recorded", [](auto &b, auto &) { b.Call(Function::K418VIst, 1000, {kHandle}, 0); }, {}},
    {"path feed recorded 5",
     [](auto &b, auto &) { b.Call(Function::K418VIst, 1000, {kHandle}, 5); },
     {{Kind::Feed, 1}}},
    {"status as recorded", [](auto &b, auto &f) { StatusRead(b, f.status); }, {}},
    {"status one bit off",
     [](auto &b, auto &f) {
         ControllerStatus s = f.status;
         // Flips the interpolation bit in status byte 1.
         s.Byte[1] ^= K418_ST1_INTERPOLATION;
         StatusRead(b, s);
     },
     {{Kind::Status, 1}}},
    {"result as recorded",
     [](auto &b, auto &) { b.Call(Function::K418ZyklusStart, 1000, {kHandle}, K418_OK); },
     {}},
    {"result off",
     [](auto &b, auto &) { b.Call(Function::K418ZyklusStart, 1000, {kHandle}, K418_ERR_FAULT); },
     {{Kind::Result, 1}}},
    {"text as recorded", [](auto &b, auto &f) { VersionRead(b, f.versionResult, f.version); }, {}},
    {"text one letter off",
     [](auto &b, auto &f) {
         std::string t = f.version;
         // Flips one bit of the text's first byte.
         t[0] ^= 0x20;
         VersionRead(b, f.versionResult, t);
     },
     {{Kind::Memory, 1}}},
    {"register read exactly",
     [](auto &b, auto &) {
         // A register other than the spindle speed is compared exactly, so the recorded 1 differs
         // from what the fresh library answers.
         b.Call(Function::K418Read2, 1000, {kHandle, K418_REG_DWELL, 1}, K418_OK,
                {{BlockKind::After, 2, RecordingBuilder::BytesOf(int32_t{1})}});
     },
     {{Kind::Memory, 1}}},
    {"application memory as recorded",
     [](auto &b, auto &f) { AppMemoryRead(b, f, kBuffer, f.appAfter); },
     {}},
    {"application memory one byte off",
     [](auto &b, auto &f) {
         std::vector<uint8_t> m = f.appAfter;
         // Flips the low bit of the second byte of the memory after the flush.
         m[1] ^= 1;
         AppMemoryRead(b, f, kBuffer, m);
     },
     {{Kind::Memory, 1}}},
    {"buffer handle of another library mapped",
     [](auto &b, auto &f) { AppMemoryRead(b, f, 0x7000, f.appAfter); },
     {}},
    {"connection handle of another library mapped",
     [](auto &b, auto &) {
         // Handle 7 is used, released, and then the original kHandle is used again; none of this
         // may count as a divergence.
         b.Call(Function::K418IFCInit, 500, {K418_IFC_USB, 0}, 7);
         b.Call(Function::K418ZyklusStart, 1000, {7}, K418_OK);
         b.Call(Function::K418IFCDone, 1500, {7}, 0);
         b.Call(Function::K418ZyklusStart, 2000, {kHandle}, K418_OK);
     },
     {}},
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const Edge &e, std::ostream *os)
{
    *os << e.name;
}

class ReplayEdge : public ::testing::TestWithParam<Edge> {};

TEST_P(ReplayEdge, DivergesExactlyBeyondTheTolerance)
{
    const Fresh fresh;
    RecordingBuilder b = Connected();
    GetParam().calls(b, fresh);
    std::string error;
    auto reader = k418rec::Reader::FromBytes(b.Bytes(), &error);
    ASSERT_TRUE(reader) << error;
    // Default options, so the default tolerances apply.
    const k418replay::Report r = k418replay::Replay(*reader, {});
    EXPECT_TRUE(r.error.empty()) << r.error;
    // Kinds with zero divergences are dropped so that the map compares equal to the expected one.
    std::map<Kind, size_t> perKind;
    for (const auto &[kind, n] : r.perKind)
        if (n != 0)
            perKind[kind] = n;
    EXPECT_EQ(perKind, GetParam().expected);
    // Each edge has at most one call that can diverge.
    EXPECT_EQ(r.divergentCalls, GetParam().expected.empty() ? 0u : 1u);
    // Every record read is counted as a call, the connection included.
    EXPECT_EQ(r.calls, reader->recordsRead());
    if (perKind != GetParam().expected)
        for (const k418replay::Divergence &d : r.first)
            ADD_FAILURE() << "call " << d.call << " " << d.what << ": " << d.recorded << " / " << d.replayed;
}

INSTANTIATE_TEST_SUITE_P(Table, ReplayEdge, ::testing::ValuesIn(kEdges), [](const auto &info) {
    std::string n;
    // Non-alphanumerics become underscores: "position 1 um off: within" becomes
    // position_1_um_off__within.
    for (const char c : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

// A divergence names its call and both answers readably.
TEST(ReplayDivergence, NamesTheCallAndBothAnswers)
{
    RecordingBuilder b = Connected();
    AxisRead(b, K418_SEL_POSITION, Axes(2, 10000));
    std::string error;
    auto reader = k418rec::Reader::FromBytes(b.Bytes(), &error);
    ASSERT_TRUE(reader) << error;
    const k418replay::Report r = k418replay::Replay(*reader, {});
    ASSERT_EQ(r.first.size(), 1u);
    const k418replay::Divergence &d = r.first[0];
    // Call 2, because the connection is call 1. The fresh library answers 0 µm on axis 2 against
    // the recorded 10000.
    EXPECT_EQ(d.call, 2u);
    EXPECT_EQ(d.timeUs, 1000u);
    EXPECT_EQ(d.thread, 1u);
    EXPECT_EQ(d.kind, Kind::Position);
    EXPECT_EQ(d.what, "K418GetAxArray(0, 0x81, out)");
    EXPECT_EQ(d.recorded, "Achse 2: 10000 µm");
    EXPECT_EQ(d.replayed, "Achse 2: 0 µm");
    EXPECT_EQ(r.calls, 2u);
}

// Wider tolerances take in what the default ones do not.
TEST(ReplayDivergence, ToleranceOptionsWiden)
{
    RecordingBuilder b = Connected();
    AxisRead(b, K418_SEL_POSITION, Axes(2, 2));
    // Position 2 µm off and feed 2 % off: each exceeds its default tolerance of 1 µm or 1 %.
    SpindleRead(b, 1020, 1000);
    k418replay::Options o;
    for (const auto &[um, percent, expected] : {std::tuple{1.0, 1.0, 2u}, std::tuple{2.0, 1.0, 1u},
                                                std::tuple{1.0, 2.0, 1u}, std::tuple{2.0, 2.0, 0u}}) {
        std::string error;
        // A fresh reader for each pass, because a replay reads its reader to the end.
        auto reader = k418rec::Reader::FromBytes(b.Bytes(), &error);
        ASSERT_TRUE(reader) << error;
        o.toleranceUm = um;
        o.tolerancePercent = percent;
        // Widening one tolerance to 2 removes one divergent call; widening both removes both.
        EXPECT_EQ(k418replay::Replay(*reader, o).divergentCalls, expected)
            << um << " um, " << percent << " %";
    }
}

}  // namespace
