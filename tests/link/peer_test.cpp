// The library against a peer that misbehaves: a small server in the test
// that greets correctly (or not), answers K418IFCInit, and then answers the
// next call with garbage, a cut frame, an oversized length, a wrong CRC, a
// reply out of order or of the wrong kind, too much output, or too late.
// Every such call fails, the caller's memory stays as it was, nothing hangs,
// and the calls after it fail at once.
#include "k418sim.h"
#include "link_test_util.h"
#include "simd_fixture.h"
#include "trace.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace k418link;

namespace {

using Ms = std::chrono::milliseconds;
constexpr int kTimeoutMs = 200;

// The next whole frame the library sent; false when none comes in time.
bool ReadFrame(Stream &s, FrameReader &reader, Frame &f)
{
    uint8_t buf[512];
    const Deadline until = After(2000);
    while (!reader.HasFrame()) {
        size_t got = 0;
        if (reader.Failed() || s.ReadSome(buf, got, until) != Io::Ok)
            return false;
        for (size_t at = 0; at < got;)
            at += reader.Feed(std::span<const uint8_t>(buf + at, got - at));
    }
    f = reader.TakeFrame();
    return true;
}

struct Misbehaviour {
    const char *what;
    bool atHello;  // instead of the Answer to Hello, else instead of the second call's Reply
    // What the peer sends (seq: the number the answer should carry).
    std::function<void(Stream &, uint32_t seq)> send;
    int32_t expect;  // what the call answers
};

void Write(Stream &s, const std::vector<uint8_t> &bytes)
{
    s.WriteAll(bytes, After(1000));
}

std::vector<uint8_t> WithLength(std::vector<uint8_t> frame, uint32_t length)
{
    std::memcpy(frame.data() + 4, &length, 4);
    return frame;
}

const Misbehaviour kCases[] = {
    {"garbage", false,
     [](Stream &s, uint32_t) {
         Write(s, linktest::Bytes({'K', '4', '1', '8', 0, 1, 2, 3}));
     },
     K418_ERR_LINK},
    {"cut frame, then closed", false,
     [](Stream &s, uint32_t seq) {
         auto f = linktest::ReplyFrame(seq, 0, std::vector<uint8_t>(32, 1));
         f.resize(f.size() / 2);
         Write(s, f);
         s.Close();
     },
     K418_ERR_LINK},
    {"length over the bound", false,
     [](Stream &s, uint32_t seq) { Write(s, WithLength(linktest::ReplyFrame(seq, 0, {}), 0x7FFFFFF0)); },
     K418_ERR_LINK},
    {"length longer than sent", false,
     [](Stream &s, uint32_t seq) { Write(s, WithLength(linktest::ReplyFrame(seq, 0, {}), 4096)); },
     K418_ERR_TIMEOUT},
    {"wrong CRC", false,
     [](Stream &s, uint32_t seq) {
         auto f = linktest::ReplyFrame(seq, 0, std::vector<uint8_t>(32, 1));
         f.back() ^= 0x40;
         Write(s, f);
     },
     K418_ERR_LINK},
    {"out of order", false,
     [](Stream &s, uint32_t seq) { Write(s, linktest::ReplyFrame(seq + 1, 0, std::vector<uint8_t>(32, 1))); },
     K418_ERR_LINK},
    {"wrong kind", false,
     [](Stream &s, uint32_t seq) { Write(s, linktest::FrameBytes(Kind::Pong, seq, {})); }, K418_ERR_LINK},
    {"unknown kind", false, [](Stream &s, uint32_t seq) { Write(s, linktest::FrameBytes(99, seq, {})); },
     K418_ERR_LINK},
    {"more output than the record", false,
     [](Stream &s, uint32_t seq) { Write(s, linktest::ReplyFrame(seq, 0, std::vector<uint8_t>(64, 1))); },
     K418_ERR_LINK},
    {"too late", false,
     [](Stream &s, uint32_t seq) {
         std::this_thread::sleep_for(Ms(kTimeoutMs + 150));
         Write(s, linktest::ReplyFrame(seq, 0, std::vector<uint8_t>(32, 1)));
     },
     K418_ERR_TIMEOUT},
    {"closed", false, [](Stream &s, uint32_t) { s.Close(); }, K418_ERR_LINK},
    {"garbage for an answer", true,
     [](Stream &s, uint32_t) {
         Write(s, linktest::Bytes({1, 2, 3, 4, 5, 6}));
     },
     K418_ERR_LINK},
    {"no answer", true, [](Stream &, uint32_t) { std::this_thread::sleep_for(Ms(kTimeoutMs + 150)); },
     K418_ERR_TIMEOUT},
    {"refused", true,
     [](Stream &s, uint32_t seq) {
         std::vector<uint8_t> p;
         EncodeAnswer({false, kProtocolVersion, "Wartung", {}}, p);
         Write(s, linktest::FrameBytes(Kind::Answer, seq, p));
     },
     K418_ERR_BUSY},
};

class Peer : public ::testing::TestWithParam<Misbehaviour> {
protected:
    void SetUp() override { k418test::ResetSimulator(); }
    void TearDown() override
    {
        if (peer_.joinable())
            peer_.join();
        K418SimReset();
        K418SimSetInterfaceFile(nullptr);
        K418SimSetLinks(1);
    }
    linktest::TempFolder dir_;
    std::thread peer_;
};

}  // namespace

TEST_P(Peer, EveryCallFailsWithoutTouchingCallerMemoryOrHanging)
{
    const Misbehaviour &c = GetParam();
    Listener listener = Listener::Open({"127.0.0.1", 0});
    ASSERT_TRUE(listener.Valid());
    linktest::UseInterface(dir_, listener.Port(), "", kTimeoutMs);
    peer_ = std::thread([&] {
        Stream s = listener.Accept(3000);
        FrameReader reader(Side::Server);
        Frame f;
        if (!s.Valid() || !ReadFrame(s, reader, f))
            return;
        if (c.atHello) {
            c.send(s, f.seq);
        } else {
            Write(s, linktest::AnswerFrame(f.seq));
            if (!ReadFrame(s, reader, f))  // K418IFCInit
                return;
            Write(s, linktest::ReplyFrame(f.seq, 3, {}));
            if (!ReadFrame(s, reader, f))
                return;
            c.send(s, f.seq);
        }
        // Stays until the library closes, so that a closed stream is never
        // what the library sees unless the case closes it.
        uint8_t buf[256];
        size_t got = 0;
        while (s.Valid() && s.ReadSome(buf, got, After(2000)) == Io::Ok) {
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    if (c.atHello) {
        EXPECT_EQ(h, c.expect) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, Ms(2000));
        if (c.expect == K418_ERR_BUSY) {
            char text[64] = {};
            K418GetIFCErrString(K418_ERR_BUSY, text, sizeof text - 1);
            EXPECT_STREQ(text, "Wartung");
        }
        return;
    }
    ASSERT_EQ(h, 0) << "the library's own handle, whatever the server's";
    struct {
        uint8_t before[16];
        AxisArray values;
        uint8_t after[16];
    } fenced;
    std::memset(&fenced, 0xA5, sizeof fenced);
    const auto call = std::chrono::steady_clock::now();
    EXPECT_EQ(K418GetAxArray(h, K418_SEL_POSITION, &fenced.values), c.expect) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - call, Ms(kTimeoutMs + 200)) << c.what;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&fenced);
    for (size_t i = 0; i < sizeof fenced; ++i)
        ASSERT_EQ(p[i], 0xA5) << c.what << ": byte " << i;
    // From now on every call fails at once.
    const auto after = std::chrono::steady_clock::now();
    int32_t v = 11;
    EXPECT_EQ(K418Read2(h, K418_REG_OVERRIDE, &v), c.expect);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(K418GetIFCErr(h), c.expect);
    uint16_t words[3] = {0x9084, 0, 0};
    EXPECT_EQ(K418XmtBuffer(h, words, 3), c.expect);
    EXPECT_EQ(words[1], 0);
    EXPECT_LT(std::chrono::steady_clock::now() - after, Ms(50));
    K418IFCDone(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, Peer, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string name;
    for (const char *q = info.param.what; *q; ++q)
        name += std::isalnum(static_cast<unsigned char>(*q)) ? *q : '_';
    return name;
});
