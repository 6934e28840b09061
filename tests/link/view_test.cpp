// The machine view that travels to the library's test dialog: written and
// read back it is the same, and anything but exactly its fields within their
// bounds is refused without touching the view it was to fill.
#include "protocol.h"
#include "sim_remote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace k418link;
using k418sim::MachineView;

namespace {

// Fills every kind of field with values that would show a lost sign, a cut width or a swapped
// index, and stamps the trail samples i * 20 ms, so a round trip that changes any of them fails.
MachineView SampleView(size_t trail)
{
    MachineView v;
    v.handle = 3;
    // 2^33 + 17 = 8589934609 needs more than 32 bits, so the time only reads back equal if it
    // travels whole.
    v.timeMs = (int64_t{1} << 33) + 17;  // beyond 32 bits
    for (int i = 0; i < 8; ++i) {
        v.setPoint[i] = -1000 * i - 1;
        v.actual[i] = 1000 * i + 1;
        // Each axis has one switch on, in column i % 3, so a transposed switch table reads back
        // differently.
        v.switchOn[i][i % 3] = true;
    }
    for (int n = 0; n < 16; ++n) {
        // Analogue values run from 32768 up and encoder values from 65535 down to 65520, all above
        // the int16 range, so a signed 16-bit read would flip them.
        v.analog[n] = static_cast<uint16_t>(32768 + n);
        v.encoder[n] = static_cast<uint16_t>(65535 - n);
    }
    // The bit pattern 0x80000000 taken as int32 is INT32_MIN, the most negative value.
    v.overrideRaw = static_cast<int32_t>(0x80000000u);
    v.overridePercent = 199;
    v.status[0] = 0x11;
    v.status[3] = 0xFF;
    v.ifcErr = -7;
    v.config.queueDepth = 12;
    v.config.axis[2].letter = 'W';
    v.config.axis[5].maxFeed = 1234.5;
    for (size_t i = 0; i < trail; ++i) {
        k418sim::PositionSample s;
        s.timeMs = static_cast<int64_t>(i) * 20;
        s.setPoint[0] = static_cast<int32_t>(i);
        s.actual[7] = -static_cast<int32_t>(i);
        v.trail.push_back(s);
    }
    return v;
}

// The view's fields written by hand, so that each can be made wrong.
struct Layout {
    size_t setPoints = 8;
    uint8_t switchValue = 1;
    std::string config = "[General]\nQueueDepth=12\n";
    uint32_t trailCount = 2;
    size_t trailSamples = 2;
    size_t extraBytes = 0;
    size_t cutBytes = 0;
};

// Writes with the library's Encoder the arrays in the sizes SampleView fills (8 set-points, 8
// actuals, 24 switch bytes for 8 axes of 3, 16 analogue and 16 encoder words, 4 status bytes),
// then the configuration text, the trail count and that many samples of two 32-bit words and
// sixteen 32-bit integers; each Layout field bends one piece, and the encoder's own bounds (16
// set-points, kMaxPayload of text) are wide enough that the bent data still gets written.
std::vector<uint8_t> Build(const Layout &l)
{
    Encoder e(kMaxPayload);
    e.I32(0).U32(5).U32(0);
    e.Ints(std::vector<int32_t>(l.setPoints, 1), 16).Ints(std::vector<int32_t>(8, 2), 8);
    std::vector<uint8_t> switches(24, 0);
    switches[5] = l.switchValue;
    e.Bytes(switches, 24).Words(std::vector<uint16_t>(16, 32768), 16).Words(std::vector<uint16_t>(16, 0), 16);
    e.I32(0).I32(100).Bytes(std::vector<uint8_t>(4, 0), 4).I32(0);
    e.Text(l.config, kMaxPayload);
    e.U32(l.trailCount);
    for (size_t i = 0; i < l.trailSamples; ++i) {
        e.U32(static_cast<uint32_t>(i)).U32(0);
        for (int k = 0; k < 16; ++k)
            e.I32(k);
    }
    for (size_t i = 0; i < l.extraBytes; ++i)
        e.U8(0);
    std::vector<uint8_t> out = e.Take();
    // Dropping cutBytes from the end leaves a payload that stops partway through its fields.
    out.resize(out.size() - l.cutBytes);
    return out;
}

TEST(MachineViewOverLink, WrittenAndReadBackIsTheSame)
{
    // Covers an empty trail, one sample and a full trail of kMaxTrail, whose encoding must still
    // fit in kMaxViewBytes.
    for (size_t trail : {size_t{0}, size_t{1}, kMaxTrail}) {
        SCOPED_TRACE(trail);
        const MachineView v = SampleView(trail);
        std::vector<uint8_t> data;
        ASSERT_TRUE(k418sim::EncodeMachineView(v, data));
        EXPECT_LE(data.size(), kMaxViewBytes);
        MachineView r;
        ASSERT_TRUE(k418sim::DecodeMachineView(data, r));
        EXPECT_EQ(r.handle, v.handle);
        EXPECT_EQ(r.timeMs, v.timeMs);
        EXPECT_TRUE(std::equal(std::begin(r.setPoint), std::end(r.setPoint), v.setPoint));
        EXPECT_TRUE(std::equal(std::begin(r.actual), std::end(r.actual), v.actual));
        for (int i = 0; i < 8; ++i)
            for (int w = 0; w < 3; ++w)
                EXPECT_EQ(r.switchOn[i][w], v.switchOn[i][w]) << i << "/" << w;
        EXPECT_TRUE(std::equal(std::begin(r.analog), std::end(r.analog), v.analog));
        EXPECT_TRUE(std::equal(std::begin(r.encoder), std::end(r.encoder), v.encoder));
        EXPECT_EQ(r.overrideRaw, v.overrideRaw);
        EXPECT_EQ(r.overridePercent, v.overridePercent);
        EXPECT_TRUE(std::equal(std::begin(r.status), std::end(r.status), v.status));
        EXPECT_EQ(r.ifcErr, v.ifcErr);
        EXPECT_EQ(r.config, v.config);
        ASSERT_EQ(r.trail.size(), trail);
        for (size_t i = 0; i < trail; ++i) {
            EXPECT_EQ(r.trail[i].timeMs, v.trail[i].timeMs);
            EXPECT_EQ(r.trail[i].setPoint[0], v.trail[i].setPoint[0]);
            EXPECT_EQ(r.trail[i].actual[7], v.trail[i].actual[7]);
        }
    }
}

TEST(MachineViewOverLink, ALongerTrailTravelsAsItsNewestSamples)
{
    // 30 samples over kMaxTrail: the newest kMaxTrail travel, so the first to arrive is sample 30
    // with time 30 * 20 = 600 ms and the last is the view's own last.
    const MachineView v = SampleView(kMaxTrail + 30);
    std::vector<uint8_t> data;
    ASSERT_TRUE(k418sim::EncodeMachineView(v, data));
    MachineView r;
    ASSERT_TRUE(k418sim::DecodeMachineView(data, r));
    ASSERT_EQ(r.trail.size(), kMaxTrail);
    EXPECT_EQ(r.trail.front().timeMs, 30 * 20);
    EXPECT_EQ(r.trail.back().timeMs, v.trail.back().timeMs);
}

TEST(MachineViewOverLink, AnythingButExactlyItsFieldsIsRefused)
{
    MachineView good;
    // The unchanged Layout must decode, or every refusal below could come from the hand-written
    // layout rather than the one bent field.
    ASSERT_TRUE(k418sim::DecodeMachineView(Build({}), good)) << "the hand-written layout itself";
    EXPECT_EQ(good.config.queueDepth, 12);
    ASSERT_EQ(good.trail.size(), 2u);

    struct Case {
        const char *what;
        Layout layout;
    };
    std::vector<Case> cases;
    auto add = [&](const char *what, auto change) {
        Layout l;
        change(l);
        cases.push_back({what, l});
    };
    // One off on each side, so both a short and a long array must be refused.
    add("seven set-points", [](Layout &l) { l.setPoints = 7; });
    add("nine set-points", [](Layout &l) { l.setPoints = 9; });
    add("a switch neither 0 nor 1", [](Layout &l) { l.switchValue = 2; });
    // Section and key are as in the valid layout and only the value is wrong, so the refusal has
    // to come from reading the configuration.
    add("a configuration with a problem", [](Layout &l) { l.config = "[General]\nQueueDepth=zehn\n"; });
    // The text is kMaxConfigBytes + 2 bytes long.
    add("a configuration past its bound",
        [](Layout &l) { l.config = "; " + std::string(kMaxConfigBytes, 'x'); });
    // The count disagrees by one either way with the two samples actually written.
    add("more samples named than there are", [](Layout &l) { l.trailCount = 3; });
    add("fewer samples named than there are", [](Layout &l) { l.trailCount = 1; });
    add("more samples than a trail holds", [](Layout &l) {
        l.trailCount = static_cast<uint32_t>(kMaxTrail + 1);
        l.trailSamples = kMaxTrail + 1;
    });
    add("a byte too many", [](Layout &l) { l.extraBytes = 1; });
    add("a byte too few", [](Layout &l) { l.cutBytes = 1; });
    add("only half of it", [](Layout &l) { l.cutBytes = 200; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A filled view with one sample, whose fields must come through each refused decode
        // unchanged.
        MachineView v = SampleView(1);
        EXPECT_FALSE(k418sim::DecodeMachineView(Build(c.layout), v));
        EXPECT_EQ(v.handle, 3) << "the view is left as it was";
        EXPECT_EQ(v.trail.size(), 1u);
        EXPECT_EQ(v.config.axis[2].letter, 'W');
    }
    MachineView v;
    // An empty payload is refused as well.
    EXPECT_FALSE(k418sim::DecodeMachineView({}, v));
}

}  // namespace
