// The link protocol on its own: CRC, the payload encoder and decoder, frames,
// the incremental frame reader, the payloads and the table of operations.
#include "protocol.h"
#include "keys.h"
#include "link_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace k418link;
using linktest::Bytes;

namespace {

// ---- CRC --------------------------------------------------------------------

TEST(LinkCrc, KnownValues)
{
    struct Case {
        std::string text;
        uint32_t crc;
    };
    // Fixed inputs with their expected sums, the empty one included. Crc32 is called with two
    // arguments here, so these values also pin down what its default starting value gives, and any
    // change to the table, bit order or final step breaks at least one case.
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    // The input text is printed with a failure, so the broken case is named.
    for (const Case &c : cases)
        EXPECT_EQ(Crc32(c.text.data(), c.text.size()), c.crc) << "'" << c.text << "'";
}

TEST(LinkCrc, ContinuesAnEarlierResult)
{
    const std::string a = "12345", b = "6789";
    // "12345" is hashed first, and that result is passed as the third argument while "6789" is
    // hashed. The sum must equal the one-call sum of "123456789", which is what lets a CRC be
    // built up over the pieces of a frame.
    EXPECT_EQ(Crc32(b.data(), b.size(), Crc32(a.data(), a.size())), 0xCBF43926u);
}

// ---- Encoder and decoder ----------------------------------------------------

TEST(LinkCodec, EveryFieldRoundTripsLittleEndian)
{
    const std::vector<uint8_t> blob = {0, 1, 0xFF};
    const std::vector<int32_t> ints = {INT32_MIN, -1, 0, INT32_MAX};
    const std::vector<uint16_t> words = {0, 0x1234, 0xFFFF};
    // Each Encoder method returns the encoder, so fields chain. The second argument of Bytes,
    // Text, Ints and Words is the largest count that may be written.
    Encoder e;
    e.U8(0xAB)
        .U16(0x1234)
        .I16(-2)
        .U32(0xDEADBEEF)
        .I32(-5)
        .Bytes(blob, 3)
        .Text("Grüße", 16)
        .Ints(ints, 4)
        .Words(words, 3);
    // ok() is checked once for the whole chain because, as EncoderKeepsItsBounds shows, one
    // failure stops every later append.
    ASSERT_TRUE(e.ok());
    const std::vector<uint8_t> &d = e.data();
    // Spot checks of the byte order.
    EXPECT_EQ(d[0], 0xAB);
    // U8 takes offset 0, so the U16 0x1234 sits at offsets 1 and 2, low byte 0x34 first.
    EXPECT_EQ(d[1], 0x34);
    EXPECT_EQ(d[2], 0x12);
    // The I16 fills offsets 3 and 4, so the U32 0xDEADBEEF fills 5 to 8, with its low byte 0xEF at
    // 5 and its high byte 0xDE at 8.
    EXPECT_EQ(d[5], 0xEF);
    EXPECT_EQ(d[8], 0xDE);
    EXPECT_EQ(d[13], 3);  // length of the blob, low byte first
    // The I32 takes 9 to 12, so the blob's count starts at 13. The zero at 14 shows the count is
    // wider than one byte, and the decoder cases below give it four bytes.
    EXPECT_EQ(d[14], 0);

    // The decoder must read the same fields in the same order with the same limits. Otherwise a
    // later read would take the wrong bytes.
    Decoder r(d);
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    std::vector<uint8_t> blob2;
    std::string text;
    std::vector<int32_t> ints2;
    std::vector<uint16_t> words2;
    // && stops at the first failing read, so this one assertion fails on any field.
    ASSERT_TRUE(r.U8(u8) && r.U16(u16) && r.I16(i16) && r.U32(u32) && r.I32(i32) && r.Bytes(blob2, 3) &&
                r.Text(text, 16) && r.Ints(ints2, 4) && r.Words(words2, 3));
    // Done is true here only because the chain consumed every byte. One stray byte at the end
    // would make it false.
    EXPECT_TRUE(r.Done());
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(blob2, blob);
    EXPECT_EQ(text, "Grüße");
    EXPECT_EQ(ints2, ints);
    EXPECT_EQ(words2, words);
}

TEST(LinkCodec, EncoderKeepsItsBounds)
{
    const std::vector<uint8_t> four(4, 7);
    struct Case {
        const char *what;
        bool ok;
        std::function<void(Encoder &)> put;
    };
    // Sizes under the bound of 8: Bytes writes a four-byte count and then its bytes, so four bytes
    // make exactly 8. Two U32 make 8, and a U8 more makes 9. A U16 before the same Bytes makes 2 +
    // 4 + 4 = 10.
    const std::vector<Case> cases = {
        {"bytes at their limit", true, [&](Encoder &e) { e.Bytes(four, 4); }},
        {"bytes over their limit", false, [&](Encoder &e) { e.Bytes(four, 3); }},
        {"text with a zero byte", false, [](Encoder &e) { e.Text(std::string_view("a\0b", 3), 10); }},
        {"ints over their limit", false, [](Encoder &e) { e.Ints(std::vector<int32_t>(9), 8); }},
        {"words over their limit", false, [](Encoder &e) { e.Words(std::vector<uint16_t>(3), 2); }},
        {"exactly the payload bound", true, [](Encoder &e) { e.U32(1).U32(2); }},
        {"one byte past the payload bound", false, [](Encoder &e) { e.U32(1).U32(2).U8(3); }},
        {"bytes whose length prefix passes the bound", false, [&](Encoder &e) { e.U16(0).Bytes(four, 4); }},
    };
    for (const Case &c : cases) {
        // Every case gets a fresh encoder whose total is capped at eight bytes.
        Encoder e(8);
        c.put(e);
        EXPECT_EQ(e.ok(), c.ok) << c.what;
        // Even a failing put leaves at most 8 bytes, so no field is half written past the bound.
        EXPECT_LE(e.data().size(), 8u) << c.what;
    }
    // After a failure nothing more is appended.
    Encoder e(8);
    // The Bytes call fails on its count and writes nothing. The U8 after it is dropped too, so the
    // data stays empty rather than holding the U8's byte.
    e.Bytes(four, 3).U8(1);
    EXPECT_FALSE(e.ok());
    EXPECT_TRUE(e.data().empty());
}

TEST(LinkCodec, DecoderChecksCountsBeforeUse)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        std::function<bool(Decoder &)> read;
    };
    // The vectors and the string live outside the cases, so their capacity can still be checked
    // after every case has run.
    std::vector<uint8_t> v8;
    std::vector<int32_t> vi;
    std::vector<uint16_t> vw;
    std::string s;
    // Counts are four bytes, low byte first; for example {3, 0, 0, 0} means three. The count
    // 0xFFFFFFFF and 0x3FFFFFFF ints (almost 4 GiB) are both paired with SIZE_MAX as the limit, so
    // only a check against the bytes left can refuse them.
    const std::vector<Case> cases = {
        {"u16 from one byte",
         {1},
         [](Decoder &d) {
             uint16_t v;
             return d.U16(v);
         }},
        {"u32 from three bytes",
         {1, 2, 3},
         [](Decoder &d) {
             uint32_t v;
             return d.U32(v);
         }},
        {"byte count over the limit",
         {5, 0, 0, 0, 1, 2, 3, 4, 5},
         [&](Decoder &d) { return d.Bytes(v8, 4); }},
        {"byte count past the end", {3, 0, 0, 0, 1, 2}, [&](Decoder &d) { return d.Bytes(v8, 100); }},
        {"huge count", {0xFF, 0xFF, 0xFF, 0xFF}, [&](Decoder &d) { return d.Bytes(v8, SIZE_MAX); }},
        {"huge int count", {0xFF, 0xFF, 0xFF, 0x3F}, [&](Decoder &d) { return d.Ints(vi, SIZE_MAX); }},
        {"int count past the end", {2, 0, 0, 0, 1, 2, 3, 4}, [&](Decoder &d) { return d.Ints(vi, 8); }},
        {"word count over the limit",
         {3, 0, 0, 0, 1, 2, 3, 4, 5, 6},
         [&](Decoder &d) { return d.Words(vw, 2); }},
        {"text with a zero byte", {3, 0, 0, 0, 'a', 0, 'b'}, [&](Decoder &d) { return d.Text(s, 10); }},
    };
    for (const Case &c : cases) {
        Decoder d(c.data);
        // Both the read's result and ok() must turn false, because the decoder keeps the failure
        // and does not only return it.
        EXPECT_FALSE(c.read(d)) << c.what;
        EXPECT_FALSE(d.ok()) << c.what;
        uint8_t b = 0;
        // A failed decoder refuses even a one-byte read where bytes remain, such as the five bytes
        // after the refused count of five.
        EXPECT_FALSE(d.U8(b)) << c.what << ": a read after a failure";
        // Done stays false after a failure, so a caller who checks only Done at the end still sees
        // the fault.
        EXPECT_FALSE(d.Done()) << c.what;
    }
    // Nothing was allocated for the huge counts.
    EXPECT_EQ(v8.capacity(), 0u);
    EXPECT_EQ(vi.capacity(), 0u);
}

TEST(LinkCodec, DoneOnlyWhenEverythingIsRead)
{
    const std::vector<uint8_t> d = {1, 2, 3};
    // Three bytes: U16 takes two, so one is left and Done stays false until U8 takes it.
    Decoder r(d);
    uint16_t v = 0;
    ASSERT_TRUE(r.U16(v));
    EXPECT_FALSE(r.Done());
    uint8_t b = 0;
    ASSERT_TRUE(r.U8(b));
    EXPECT_TRUE(r.Done());
}

// ---- Frames and the reader --------------------------------------------------

struct Fed {
    std::vector<Frame> frames;
    ReadError error = ReadError::None;
    // The sum of what Feed reported as used, so runs with different piece sizes can be compared by
    // how far the reader got.
    size_t taken = 0;
};

// Feeds `bytes` in the pieces given by `cuts` (each piece's length; the last
// piece takes the rest), collecting frames until the bytes or the reader end.
Fed FeedInPieces(Side side, const std::vector<uint8_t> &bytes, const std::vector<size_t> &cuts,
                 bool end = true)
{
    FrameReader r(side);
    Fed out;
    size_t at = 0;
    size_t piece = 0;
    // Feeding stops once the reader has failed, so bytes after a fault are never offered.
    while (at < bytes.size() && !r.Failed()) {
        // Example: cuts {3, 0, 5} on 20 bytes give pieces of 3, 0 and 5, and then one piece of the
        // remaining 12. A cut longer than what is left is clipped to it.
        size_t n = piece < cuts.size() ? cuts[piece++] : bytes.size() - at;
        n = std::min(n, bytes.size() - at);
        std::span<const uint8_t> chunk(bytes.data() + at, n);
        while (!chunk.empty() && !r.Failed()) {
            // Feed may take less than the chunk, because a reader holding a finished frame takes
            // nothing more. The rest of the chunk is offered again after TakeFrame.
            const size_t used = r.Feed(chunk);
            out.taken += used;
            chunk = chunk.subspan(used);
            if (r.HasFrame()) {
                out.frames.push_back(r.TakeFrame());
                // Each frame is passed with the reader to linktest::FollowPlainHandshake before
                // the next Feed, so whatever the helper sets on the reader holds for the following
                // frame.
                linktest::FollowPlainHandshake(r, out.frames.back());
            } else if (used == 0) {
                break;
            }
        }
        at += n;
    }
    // EndOfInput tells the reader no more bytes will come. The truncation cases expect
    // ReadError::Truncated only after it, since until then a partial frame is just waiting.
    if (end)
        r.EndOfInput();
    out.error = r.error();
    return out;
}

Fed FeedWhole(Side side, const std::vector<uint8_t> &bytes, bool end = true)
{
    // With no cuts, all the bytes go in one piece.
    return FeedInPieces(side, bytes, {}, end);
}

bool SameFrames(const std::vector<Frame> &a, const std::vector<Frame> &b)
{
    // Frames must match in count and order, and each must match in kind, number and payload.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].seq != b[i].seq || a[i].payload != b[i].payload)
            return false;
    return true;
}

TEST(LinkFrame, LayoutOfAFrame)
{
    std::vector<uint8_t> f;
    // The frame has 16 header bytes, the two payload bytes at 16 and 17, and then the four trailer
    // bytes at 18 to 21.
    ASSERT_TRUE(AppendFrame(f, Kind::Call, 0x01020304, Bytes({0xAA, 0xBB})));
    ASSERT_EQ(f.size(), kHeaderSize + 2 + kTrailerSize);
    const std::vector<uint8_t> head(f.begin(), f.begin() + 16);
    // After the four marker bytes come the payload length 2 and the number 0x01020304, both low
    // byte first, and then 3, 0, 0, 0.
    EXPECT_EQ(head, (std::vector<uint8_t>{0xD5, 0x4B, 0x34, 0x4C, 2, 0, 0, 0, 4, 3, 2, 1, 3, 0, 0, 0}));
    EXPECT_EQ(f[16], 0xAA);
    EXPECT_EQ(f[17], 0xBB);
    // The CRC covers all 18 bytes before it, header and payload, and is stored low byte first: its
    // low byte at 18 and its high byte at 21.
    const uint32_t crc = Crc32(f.data(), 18);
    EXPECT_EQ(f[18], static_cast<uint8_t>(crc));
    EXPECT_EQ(f[21], static_cast<uint8_t>(crc >> 24));
}

TEST(LinkFrame, EveryKindRoundTrips)
{
    // Each kind as the first frame its reader may take after the handshake.
    const auto client = linktest::ClientConversation();
    const auto server = linktest::ServerConversation();
    for (const auto *conv : {&client, &server}) {
        // A conversation the client writes is read by a server-side reader, and the other way
        // round.
        const Side reads = conv == &client ? Side::Server : Side::Client;
        std::set<Kind> seen;
        for (const Frame &f : conv->frames)
            seen.insert(f.kind);
        const Fed fed = FeedWhole(reads, conv->bytes);
        EXPECT_EQ(fed.error, ReadError::None) << ReadErrorName(fed.error);
        EXPECT_TRUE(SameFrames(fed.frames, conv->frames));
        // The reader must take every byte and return exactly the frames that made them.
        EXPECT_EQ(fed.taken, conv->bytes.size());
        // Each frame encoded again gives the same bytes.
        std::vector<uint8_t> again;
        for (const Frame &f : fed.frames)
            ASSERT_TRUE(AppendFrame(again, f.kind, f.seq, f.payload));
        // Re-encoding the read frames gives the same bytes, so AppendFrame and the reader agree on
        // every field.
        EXPECT_EQ(again, conv->bytes);
        // The kinds each side may receive: the server gets Hello, Call, Ping and Bye, and the
        // client gets Answer, Reply and Pong.
        if (reads == Side::Server)
            EXPECT_EQ(seen, (std::set<Kind>{Kind::Hello, Kind::Call, Kind::Ping, Kind::Bye}));
        else
            EXPECT_EQ(seen, (std::set<Kind>{Kind::Answer, Kind::Reply, Kind::Pong}));
    }
}

TEST(LinkFrame, ByteByByteAndRandomPiecesGiveTheSameFrames)
{
    const auto client = linktest::ClientConversation();
    const auto server = linktest::ServerConversation();
    // A fixed seed gives the same cuts on every run, so a failing round can be repeated.
    std::mt19937 rng(418);
    for (const auto *conv : {&client, &server}) {
        const Side reads = conv == &client ? Side::Server : Side::Client;
        const std::vector<size_t> ones(conv->bytes.size(), 1);
        const Fed single = FeedInPieces(reads, conv->bytes, ones);
        EXPECT_EQ(single.error, ReadError::None);
        EXPECT_TRUE(SameFrames(single.frames, conv->frames));
        for (int round = 0; round < 50; ++round) {
            std::vector<size_t> cuts;
            // Odd rounds use pieces of up to 40 bytes and even rounds up to 70000. Empty pieces
            // can occur in both and must do no harm.
            std::uniform_int_distribution<size_t> len(0, round % 2 ? 40 : 70000);
            // Cuts are drawn until their sum reaches the input length, so the cuts alone cover all
            // the bytes.
            for (size_t sum = 0; sum < conv->bytes.size();) {
                cuts.push_back(len(rng));
                sum += cuts.back();
            }
            const Fed fed = FeedInPieces(reads, conv->bytes, cuts);
            EXPECT_EQ(fed.error, ReadError::None) << "round " << round;
            EXPECT_TRUE(SameFrames(fed.frames, conv->frames)) << "round " << round;
        }
    }
}

TEST(LinkFrame, LargestPayloadPassesOneMoreDoesNot)
{
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> hello;
    ASSERT_TRUE(EncodeHello({kProtocolVersion, "Test"}, hello));
    // A server-side reader accepts only Hello as its first frame, so the large Call comes second,
    // numbered 1.
    ASSERT_TRUE(AppendFrame(bytes, Kind::Hello, 0, hello));
    std::vector<uint8_t> big(kMaxPayload, 0x5A);
    ASSERT_TRUE(AppendFrame(bytes, Kind::Call, 1, big));
    const Fed fed = FeedWhole(Side::Server, bytes);
    EXPECT_EQ(fed.error, ReadError::None);
    ASSERT_EQ(fed.frames.size(), 2u);
    EXPECT_EQ(fed.frames[1].payload.size(), kMaxPayload);

    // One byte over kMaxPayload: AppendFrame refuses the frame and leaves the output vector empty.
    big.push_back(0);
    std::vector<uint8_t> none;
    EXPECT_FALSE(AppendFrame(none, Kind::Call, 1, big));
    EXPECT_TRUE(none.empty());
}

// One bad input for a reader: the bytes, the side that reads them and the
// fault expected, with how many bytes the reader takes before it stops.
struct BadCase {
    const char *what;
    Side side;
    std::vector<uint8_t> bytes;
    ReadError error;
    size_t frames;  // good frames before the fault
};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<BadCase> BadCases()
{
    using linktest::AnswerFrame;
    using linktest::FrameBytes;
    using linktest::HelloFrame;
    // Frame numbers start at 0, so these open a server's and a client's stream. The cases below
    // build on them.
    const auto hello = HelloFrame(0);
    const auto answer = AnswerFrame(0);
    const auto ping1 = FrameBytes(Kind::Ping, 1, {});
    const auto call1 = linktest::CallFrame(1, Op::ZyklusStart, linktest::Args().I32(0));
    auto badCrc = call1;
    badCrc[kHeaderSize + 2] ^= 0x01;  // a bit of the payload
    auto badCrc2 = call1;
    badCrc2.back() ^= 0x80;  // a bit of the CRC itself
    auto badMarker = hello;
    badMarker[2] = 'X';
    auto tooLong = hello;
    // Header bytes 4 to 6 take the low three bytes of kMaxPayload + 1. Byte 7 keeps the zero from
    // hello's short length.
    tooLong[4] = static_cast<uint8_t>(kMaxPayload + 1);
    tooLong[5] = static_cast<uint8_t>((kMaxPayload + 1) >> 8);
    tooLong[6] = static_cast<uint8_t>((kMaxPayload + 1) >> 16);
    auto tooLongCall = call1;
    // The same four length bytes go into call1, so the too-long length arrives after a valid
    // hello.
    std::copy(tooLong.begin() + 4, tooLong.begin() + 8, tooLongCall.begin() + 4);
    auto handshakeTooLong = hello;
    // The length is set to one byte over the handshake bound. Byte 6 is cleared, and byte 7 is
    // already zero.
    handshakeTooLong[4] = static_cast<uint8_t>(kMaxHandshakePayload + 1);
    handshakeTooLong[5] = static_cast<uint8_t>((kMaxHandshakePayload + 1) >> 8);
    handshakeTooLong[6] = 0;
    // 36 bytes: a four-byte count and the 32 bytes of a challenge, as EncodeChallenge writes them.
    const auto challenge = FrameBytes(Kind::Challenge, 0, std::vector<uint8_t>(36));
    const auto proof1 = FrameBytes(Kind::Proof, 1, std::vector<uint8_t>(36));
    // A ping with reserved byte 14 set. Its old CRC is dropped and a new one appended over the
    // changed bytes, so the header is the only fault left and the case gives BadHeader, not Crc.
    auto reserved = ping1;
    reserved[14] = 1;
    reserved.resize(reserved.size() - 4);
    const uint32_t crc = Crc32(reserved.data(), reserved.size());
    for (int i = 0; i < 4; ++i)
        reserved.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    // Plain text and a run of zeros, neither of which starts with the frame marker.
    std::vector<uint8_t> text = {'H', 'E', 'L', 'L', 'O', '\r', '\n'};
    std::vector<uint8_t> zeros(40, 0);
    // Example: in "number repeated", hello 0 and ping 1 pass as two good frames, and the second
    // ping 1 fails with Sequence.
    return {
        {"text instead of a frame", Side::Server, text, ReadError::BadMarker, 0},
        {"zero bytes", Side::Client, zeros, ReadError::BadMarker, 0},
        {"marker broken in its third byte", Side::Server, badMarker, ReadError::BadMarker, 0},
        {"garbage after a good frame", Side::Server, Join({hello, text}), ReadError::BadMarker, 1},
        {"stream ends inside the header", Side::Server,
         std::vector<uint8_t>(hello.begin(), hello.begin() + 10), ReadError::Truncated, 0},
        {"stream ends before the CRC", Side::Server, Join({hello, {call1.begin(), call1.end() - 1}}),
         ReadError::Truncated, 1},
        {"length over the bound", Side::Server, tooLong, ReadError::TooLong, 0},
        {"hello over the handshake's bound", Side::Server, handshakeTooLong, ReadError::TooLong, 0},
        {"call over the bound after the handshake", Side::Server, Join({hello, tooLongCall}),
         ReadError::TooLong, 1},
        {"length 0xFFFFFFFF", Side::Client, Join({{0xD5, 0x4B, 0x34, 0x4C, 0xFF, 0xFF, 0xFF, 0xFF}}),
         ReadError::TooLong, 0},
        {"payload bit flipped", Side::Server, Join({hello, badCrc}), ReadError::Crc, 1},
        {"CRC bit flipped", Side::Server, Join({hello, badCrc2}), ReadError::Crc, 1},
        {"reserved byte set", Side::Server, Join({hello, reserved}), ReadError::BadHeader, 1},
        {"kind 0", Side::Server, Join({hello, FrameBytes(uint8_t{0}, 1, {})}), ReadError::UnknownKind, 1},
        {"kind 10", Side::Client, Join({answer, FrameBytes(uint8_t{10}, 1, {})}), ReadError::UnknownKind, 1},
        {"proof without a challenge", Side::Server, Join({hello, proof1}), ReadError::UnexpectedKind, 1},
        {"challenge to the server", Side::Server, Join({hello, FrameBytes(Kind::Challenge, 1, {})}),
         ReadError::UnexpectedKind, 1},
        {"challenge after the answer", Side::Client, Join({answer, FrameBytes(Kind::Challenge, 1, {})}),
         ReadError::UnexpectedKind, 1},
        {"second challenge", Side::Client, Join({challenge, FrameBytes(Kind::Challenge, 1, {})}),
         ReadError::UnexpectedKind, 1},
        {"reply after a challenge", Side::Client, Join({challenge, linktest::ReplyFrame(1, 0, {})}),
         ReadError::UnexpectedKind, 1},
        {"proof to the client", Side::Client, Join({answer, FrameBytes(Kind::Proof, 1, {})}),
         ReadError::UnexpectedKind, 1},
        {"kind 255", Side::Server, FrameBytes(uint8_t{255}, 0, {}), ReadError::UnknownKind, 0},
        {"first frame numbered 1", Side::Server, HelloFrame(1), ReadError::Sequence, 0},
        {"number repeated", Side::Server, Join({hello, ping1, FrameBytes(Kind::Ping, 1, {})}),
         ReadError::Sequence, 2},
        {"number skipped", Side::Server, Join({hello, FrameBytes(Kind::Ping, 2, {})}), ReadError::Sequence,
         1},
        {"out-of-sequence reply", Side::Client, Join({answer, linktest::ReplyFrame(2, 0, {})}),
         ReadError::Sequence, 1},
        {"server takes a reply", Side::Server, Join({hello, linktest::ReplyFrame(1, 0, {})}),
         ReadError::UnexpectedKind, 1},
        {"client takes a call", Side::Client, Join({answer, call1}), ReadError::UnexpectedKind, 1},
        {"call before hello", Side::Server, linktest::CallFrame(0, Op::ZyklusStart, linktest::Args().I32(0)),
         ReadError::UnexpectedKind, 0},
        {"second hello", Side::Server, Join({hello, HelloFrame(1)}), ReadError::UnexpectedKind, 1},
        {"reply before the answer", Side::Client, linktest::ReplyFrame(0, 0, {}), ReadError::UnexpectedKind,
         0},
        {"second answer", Side::Client, Join({answer, AnswerFrame(1)}), ReadError::UnexpectedKind, 1},
        {"frame after bye", Side::Server,
         Join({hello, FrameBytes(Kind::Bye, 1, {}), FrameBytes(Kind::Ping, 2, {})}),
         ReadError::UnexpectedKind, 2},
    };
}

TEST(LinkReader, BadInputsGiveTheirFaultWhateverThePieces)
{
    std::mt19937 rng(7);
    for (const BadCase &c : BadCases()) {
        const Fed whole = FeedWhole(c.side, c.bytes);
        EXPECT_EQ(whole.error, c.error) << c.what << ": " << ReadErrorName(whole.error);
        EXPECT_EQ(whole.frames.size(), c.frames) << c.what;
        // One byte at a time must find the same fault after the same good frames, and must take
        // exactly as many bytes as feeding the whole input.
        const Fed single = FeedInPieces(c.side, c.bytes, std::vector<size_t>(c.bytes.size(), 1));
        EXPECT_EQ(single.error, c.error) << c.what << " (byte by byte)";
        EXPECT_EQ(single.frames.size(), c.frames) << c.what << " (byte by byte)";
        EXPECT_EQ(single.taken, whole.taken) << c.what;
        std::vector<size_t> cuts;
        // Pieces here are 1 to 9 bytes and never empty. The last one may reach past the end and is
        // clipped by FeedInPieces.
        for (size_t s = 0; s < c.bytes.size(); s += cuts.back())
            cuts.push_back(std::uniform_int_distribution<size_t>(1, 9)(rng));
        const Fed pieces = FeedInPieces(c.side, c.bytes, cuts);
        EXPECT_EQ(pieces.error, c.error) << c.what << " (pieces)";
        EXPECT_EQ(pieces.frames.size(), c.frames) << c.what << " (pieces)";
    }
}

TEST(LinkReader, AfterAFaultNothingIsTaken)
{
    for (const BadCase &c : BadCases()) {
        FrameReader r(c.side);
        std::span<const uint8_t> rest(c.bytes);
        // Frames are taken without the handshake helper until the reader fails or runs out of
        // bytes.
        while (!rest.empty() && !r.Failed()) {
            const size_t n = r.Feed(rest);
            rest = rest.subspan(n);
            if (r.HasFrame())
                r.TakeFrame();
            else if (n == 0)
                break;
        }
        // For the truncation cases, the fault only appears at EndOfInput.
        r.EndOfInput();
        ASSERT_TRUE(r.Failed()) << c.what;
        const auto good = linktest::ClientConversation().bytes;
        // A failed reader takes none of a valid conversation's bytes and yields no frame.
        EXPECT_EQ(r.Feed(good), 0u) << c.what;
        EXPECT_FALSE(r.HasFrame()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what << ": the first fault is kept";
    }
}

TEST(LinkReader, TooLongFailsAfterTheLengthBeforeAnyPayload)
{
    // The marker, then the length 0x00040001 (262145) low byte first, then four more bytes.
    std::vector<uint8_t> bytes = {0xD5, 0x4B, 0x34, 0x4C, 0x01, 0x00, 0x04, 0x00, 0, 0, 0, 0};
    FrameReader r(Side::Server);
    // Feed stops after the eight marker and length bytes. The length is judged as soon as it is
    // read, before the rest of the header or any payload.
    EXPECT_EQ(r.Feed(bytes), 8u);
    EXPECT_EQ(r.error(), ReadError::TooLong);
}

TEST(LinkReader, HoldsOneFrameUntilItIsTaken)
{
    const auto conv = linktest::ClientConversation();
    FrameReader r(Side::Server);
    // The conversation holds more than one frame, yet Feed returns once the first is complete and
    // leaves bytes over.
    const size_t first = r.Feed(conv.bytes);
    ASSERT_TRUE(r.HasFrame());
    EXPECT_LT(first, conv.bytes.size());
    // While a frame is held, offered bytes are not taken.
    EXPECT_EQ(r.Feed(std::span(conv.bytes).subspan(first)), 0u);
    EXPECT_EQ(r.TakeFrame().kind, Kind::Hello);
    EXPECT_FALSE(r.HasFrame());
    // Once the frame is taken, feeding resumes where it stopped.
    EXPECT_GT(r.Feed(std::span(conv.bytes).subspan(first)), 0u);
}

TEST(LinkReader, EndOfInputBetweenFramesIsNoFault)
{
    // A complete Hello followed by EndOfInput: ending on a frame boundary is not Truncated.
    const Fed fed = FeedWhole(Side::Server, linktest::HelloFrame(0));
    EXPECT_EQ(fed.error, ReadError::None);
    EXPECT_EQ(fed.frames.size(), 1u);
}

// ---- Payloads ---------------------------------------------------------------

TEST(LinkPayload, RoundTrips)
{
    // p is reused for each payload. Decoding refuses extra bytes, so each Encode call must leave
    // only its own payload in p.
    std::vector<uint8_t> p;
    Hello h{7, "k418 Bibliothek"};
    ASSERT_TRUE(EncodeHello(h, p));
    Hello h2;
    ASSERT_TRUE(DecodeHello(p, h2));
    EXPECT_EQ(h2.version, 7);
    EXPECT_EQ(h2.name, h.name);

    // The fields are accepted, version, text and proof, and this refusal carries no proof.
    Answer a{false, 1, "Die Steuerung wird bereits von einem anderen Programm bedient.", {}};
    ASSERT_TRUE(EncodeAnswer(a, p));
    Answer a2;
    ASSERT_TRUE(DecodeAnswer(p, a2));
    EXPECT_FALSE(a2.accepted);
    EXPECT_EQ(a2.text, a.text);

    // Write2's arguments are an I32, a U16 and an I32. DecodeCall returns them as the same raw
    // bytes.
    CallRequest c{static_cast<uint16_t>(Op::Write2), linktest::Args().I32(3).U16(0x9010).I32(-1200).Take()};
    ASSERT_TRUE(EncodeCall(c, p));
    CallRequest c2;
    ASSERT_TRUE(DecodeCall(p, c2));
    EXPECT_EQ(c2.op, c.op);
    EXPECT_EQ(c2.args, c.args);

    // An output of exactly kMaxOutBytes must still round-trip.
    ReplyData r{-3, std::vector<uint8_t>(kMaxOutBytes, 0x11)};
    ASSERT_TRUE(EncodeReply(r, p));
    ReplyData r2;
    ASSERT_TRUE(DecodeReply(p, r2));
    EXPECT_EQ(r2.result, -3);
    EXPECT_EQ(r2.out, r.out);
}

TEST(LinkPayload, StrictDecoding)
{
    std::vector<uint8_t> hello, answer, reply, call;
    ASSERT_TRUE(EncodeHello({kProtocolVersion, "A"}, hello));
    ASSERT_TRUE(EncodeAnswer({true, 1, "S", {}}, answer));
    ASSERT_TRUE(EncodeReply({0, {1, 2}}, reply));
    ASSERT_TRUE(EncodeCall({static_cast<uint16_t>(Op::Read1), linktest::Args().I32(0).U16(5).Take()}, call));
    // plus and minus work on a copy, so each decode sees only its own change.
    auto plus = [](std::vector<uint8_t> v) {
        v.push_back(0);
        return v;
    };
    auto minus = [](std::vector<uint8_t> v) {
        v.pop_back();
        return v;
    };
    auto accepted2 = answer;
    // The first byte of an Answer is the accepted flag, and only 0 or 1 may be read there.
    accepted2[0] = 2;
    auto unknownOp = call;
    // The first byte of a Call is the low byte of its op number.
    unknownOp[0] = 0xFF;
    const std::string longName(kMaxNameBytes + 1, 'n');
    // Built with SIZE_MAX as the helper's limit, so only the decoder's own bounds can refuse it.
    std::vector<uint8_t> longHello = linktest::Args().U16(kProtocolVersion).Text(longName, SIZE_MAX).Take();
    std::vector<uint8_t> bigReply =
        linktest::Args().I32(0).Bytes(std::vector<uint8_t>(kMaxOutBytes + 1), SIZE_MAX).Take();

    Hello h;
    Answer a;
    ReplyData r;
    CallRequest c;
    EXPECT_FALSE(DecodeHello(plus(hello), h)) << "a byte too many";
    EXPECT_FALSE(DecodeHello(minus(hello), h)) << "a byte too few";
    EXPECT_FALSE(DecodeHello(longHello, h)) << "name over its bound";
    EXPECT_FALSE(DecodeAnswer(plus(answer), a));
    EXPECT_FALSE(DecodeAnswer(accepted2, a)) << "accepted neither 0 nor 1";
    EXPECT_FALSE(DecodeReply(minus(reply), r));
    EXPECT_FALSE(DecodeReply(plus(reply), r));
    EXPECT_FALSE(DecodeReply(bigReply, r)) << "output over its bound";
    EXPECT_FALSE(DecodeCall(plus(call), c)) << "an argument byte too many";
    EXPECT_FALSE(DecodeCall(minus(call), c)) << "an argument byte too few";
    EXPECT_FALSE(DecodeCall(unknownOp, c));
    // One byte cannot hold the two-byte op number.
    EXPECT_FALSE(DecodeCall(std::vector<uint8_t>{1}, c)) << "no operation number";

    std::vector<uint8_t> p;
    EXPECT_FALSE(EncodeHello({1, longName}, p));
    EXPECT_FALSE(EncodeAnswer({false, 1, std::string(kMaxTextBytes + 1, 'x'), {}}, p));
    // Read1 takes an I32 and a U16, six bytes in all, so four zero bytes don't fit its fields.
    EXPECT_FALSE(EncodeCall({static_cast<uint16_t>(Op::Read1), {0, 0, 0, 0}}, p)) << "arguments not the op's";
    // Op 0 has no entry in the table.
    EXPECT_FALSE(EncodeCall({0, {}}, p));
}

TEST(LinkPayload, HelloCarriesRoleAndNonce)
{
    Hello h{kProtocolVersion, "Beobachter", Role::Observe, {}};
    // The nonce bytes i * 11 + 1 are all distinct, so a shifted or swapped byte would not compare
    // equal.
    for (size_t i = 0; i < h.nonce.size(); ++i)
        h.nonce[i] = static_cast<uint8_t>(i * 11 + 1);
    std::vector<uint8_t> p;
    ASSERT_TRUE(EncodeHello(h, p));
    // version, name (length, bytes), role, nonce (length, 32 bytes)
    ASSERT_EQ(p.size(), 2 + 4 + h.name.size() + 1 + 4 + kNonceBytes);
    // With the ten bytes of "Beobachter", the payload is 2 + 4 + 10 + 1 + 4 + 32 = 53 bytes, and
    // the role byte at offset 16 holds 1 for Observe.
    EXPECT_EQ(p[2 + 4 + h.name.size()], 1);
    Hello back;
    ASSERT_TRUE(DecodeHello(p, back));
    EXPECT_EQ(back.role, Role::Observe);
    EXPECT_EQ(back.nonce, h.nonce);
    EXPECT_EQ(back.name, "Beobachter");

    auto role2 = p;
    // Role 2 has no meaning and is refused.
    role2[2 + 4 + h.name.size()] = 2;
    EXPECT_FALSE(DecodeHello(role2, back)) << "no role 2";
    // The nonce is written as 31 bytes under a limit of 32, so the encoder lets it through and
    // only DecodeHello's demand for exactly kNonceBytes refuses it.
    const std::vector<uint8_t> shortNonce = linktest::Args()
                                                .U16(kProtocolVersion)
                                                .Text("A", kMaxNameBytes)
                                                .U8(0)
                                                .Bytes(std::vector<uint8_t>(kNonceBytes - 1), kNonceBytes)
                                                .Take();
    EXPECT_FALSE(DecodeHello(shortNonce, back)) << "a nonce of 31 bytes";
}

TEST(LinkPayload, HelloOfAnotherVersionDecodesItsVersion)
{
    // The layout of version 2: version and name, nothing more.
    Hello h;
    // A version-2 Hello, with no role and no nonce, still decodes.
    ASSERT_TRUE(DecodeHello(linktest::Args().U16(2).Text("libk418", kMaxNameBytes).Take(), h));
    EXPECT_EQ(h.version, 2);
    EXPECT_EQ(h.name, "libk418");
    // Version 9 with a single 0xFF after it decodes with its version, although one byte cannot be
    // a four-byte name length.
    ASSERT_TRUE(DecodeHello(linktest::Args().U16(9).U8(0xFF).Take(), h));
    EXPECT_EQ(h.version, 9);
    // One byte is too few even for the two-byte version.
    EXPECT_FALSE(DecodeHello(std::vector<uint8_t>{3}, h)) << "not even a version";
}

TEST(LinkPayload, AnswerProofAndTheEarlierRefusal)
{
    std::vector<uint8_t> p;
    const std::vector<uint8_t> proof(kMacBytes, 0xA5);
    ASSERT_TRUE(EncodeAnswer({true, kProtocolVersion, "Server", proof}, p));
    Answer a;
    ASSERT_TRUE(DecodeAnswer(p, a));
    EXPECT_EQ(a.proof, proof);
    // A proof must be exactly kMacBytes long, so five bytes are refused by the encoder.
    EXPECT_FALSE(EncodeAnswer({true, kProtocolVersion, "Server", std::vector<uint8_t>(5)}, p));
    // Written as 31 bytes under a limit of kMacBytes, so only the decoder's length check can
    // refuse it.
    const auto shortProof =
        linktest::Args().U8(1).U16(3).Text("S", 10).Bytes(std::vector<uint8_t>(31), kMacBytes).Take();
    EXPECT_FALSE(DecodeAnswer(shortProof, a)) << "a proof of 31 bytes";
    // A refusal may end after its text; an acceptance may not.
    ASSERT_TRUE(EncodeOldRefusal("nein", p));
    // The old refusal is accepted 0, the version and the text, with nothing after them.
    EXPECT_EQ(p, linktest::Args().U8(0).U16(kProtocolVersion).Text("nein", kMaxTextBytes).Take());
    ASSERT_TRUE(DecodeAnswer(p, a));
    EXPECT_FALSE(a.accepted);
    EXPECT_EQ(a.text, "nein");
    // The same shape with accepted 1 is refused, because an acceptance needs its proof.
    EXPECT_FALSE(DecodeAnswer(linktest::Args().U8(1).U16(3).Text("S", 10).Take(), a));
}

TEST(LinkPayload, ChallengeAndProofAreExactly32Bytes)
{
    std::array<uint8_t, 32> n{};
    n[0] = 7;
    std::vector<uint8_t> p;
    ASSERT_TRUE(EncodeChallenge(n, p));
    // A challenge is a four-byte count followed by its 32 bytes.
    EXPECT_EQ(p.size(), 4 + 32u);
    std::array<uint8_t, 32> back{};
    ASSERT_TRUE(DecodeChallenge(p, back));
    EXPECT_EQ(back, n);
    ASSERT_TRUE(EncodeProof(n, p));
    ASSERT_TRUE(DecodeProof(p, back));
    // 31 bytes are refused by the encoder. The decoders below refuse 33 and 31 bytes written by
    // the helper, and also one trailing byte after a valid proof.
    EXPECT_FALSE(EncodeChallenge(std::vector<uint8_t>(31), p));
    EXPECT_FALSE(DecodeProof(linktest::Args().Bytes(std::vector<uint8_t>(33), 33).Take(), back));
    EXPECT_FALSE(DecodeChallenge(linktest::Args().Bytes(std::vector<uint8_t>(31), 32).Take(), back));
    auto longer = p;
    longer.push_back(0);
    EXPECT_FALSE(DecodeProof(longer, back));
}

// ---- Keyed frames -----------------------------------------------------------

TEST(LinkFrame, KeyedFrameEndsInItsHmac)
{
    const std::vector<uint8_t> key(32, 0x42);
    std::vector<uint8_t> f;
    // With a key, the trailer is a MAC of kMacBytes in place of the CRC.
    ASSERT_TRUE(AppendFrame(f, Kind::Reply, 9, Bytes({1, 2, 3}), key));
    ASSERT_EQ(f.size(), kHeaderSize + 3 + kMacBytes);
    Mac mac{};
    // The MAC covers exactly the header and the three payload bytes, the same span a CRC would
    // cover.
    ASSERT_TRUE(Hmac(key, {std::span<const uint8_t>(f.data(), kHeaderSize + 3)}, mac));
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), f.end() - kMacBytes));
    std::vector<uint8_t> plain;
    ASSERT_TRUE(AppendFrame(plain, Kind::Reply, 9, Bytes({1, 2, 3})));
    // The header is the same with or without a key, so its length field counts only the payload,
    // not the longer trailer.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + kHeaderSize + 3, f.begin()))
        << "header and payload as without a key";
}

// The server's reader through a keyed handshake: Hello, the Proof it expects
// after its Challenge, then frames under the client's direction key.
struct KeyedCase {
    const char *what;
    std::vector<uint8_t> after;  // the bytes after Hello and Proof
    ReadError error;
    size_t frames;  // frames after Hello and Proof
};

TEST(LinkReader, KeyedFramesPassOnlyWithTheirMac)
{
    // key is the one set on the reader after the handshake, and other differs from it in every
    // byte.
    const std::vector<uint8_t> key(32, 0x11);
    const std::vector<uint8_t> other(32, 0x12);
    std::vector<uint8_t> callArgs;
    ASSERT_TRUE(EncodeCall({static_cast<uint16_t>(Op::VIst), linktest::Args().I32(0).Take()}, callArgs));
    auto keyed = [&](Kind k, uint32_t seq, const std::vector<uint8_t> &payload,
                     const std::vector<uint8_t> &with) {
        std::vector<uint8_t> b;
        EXPECT_TRUE(AppendFrame(b, k, seq, payload, with));
        return b;
    };
    // Hello is 0 and Proof is 1, so the first keyed frame is numbered 2.
    const auto call2 = keyed(Kind::Call, 2, callArgs, key);
    auto flipped = call2;
    // Byte kHeaderSize + 1 lies inside the payload, so the MAC no longer matches.
    flipped[kHeaderSize + 1] ^= 0x01;
    auto flippedMac = call2;
    flippedMac.back() ^= 0x80;
    std::vector<uint8_t> big(kMaxPayload, 0);
    big[0] = static_cast<uint8_t>(Op::XmtBuffer);
    // In "MAC byte flipped", the good call2 passes as one frame before the copy fails with Mac.
    // The plain frame is padded with zeros so enough bytes arrive for a MAC, and its CRC is judged
    // as a bad MAC. A repeated frame has a valid MAC but repeats number 2.
    const std::vector<KeyedCase> cases = {
        {"calls and a ping under the key", Join({call2, keyed(Kind::Ping, 3, {}, key)}), ReadError::None, 2},
        {"the largest payload after the handshake", keyed(Kind::Call, 2, big, key), ReadError::None, 1},
        {"payload byte flipped", flipped, ReadError::Mac, 0},
        {"MAC byte flipped", Join({call2, flippedMac}), ReadError::Mac, 1},
        {"under the other direction's key", keyed(Kind::Call, 2, callArgs, other), ReadError::Mac, 0},
        {"with a CRC as before the handshake",
         Join({linktest::FrameBytes(Kind::Call, 2, callArgs), std::vector<uint8_t>(kMacBytes, 0)}),
         ReadError::Mac, 0},
        {"a frame repeated", Join({call2, call2}), ReadError::Sequence, 1},
    };
    std::vector<uint8_t> helloPayload;
    ASSERT_TRUE(EncodeHello({kProtocolVersion, "Test"}, helloPayload));
    // Hello 0 and a 36-byte Proof 1, both plain. The key is set only after the Proof, so the Proof
    // still ends in a CRC.
    const auto head =
        Join({linktest::HelloFrame(0), linktest::FrameBytes(Kind::Proof, 1, std::vector<uint8_t>(36))});
    for (const KeyedCase &c : cases) {
        // Each case runs with pieces of 1, 7 and 1 << 21 bytes.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 21}) {
            FrameReader r(Side::Server);
            const std::vector<uint8_t> all = Join({head, c.after});
            size_t at = 0;
            size_t frames = 0;
            while (at < all.size() && !r.Failed()) {
                at += r.Feed(std::span(all).subspan(at, std::min(piece, all.size() - at)));
                if (!r.HasFrame())
                    continue;
                const Frame f = r.TakeFrame();
                // This is the order the server follows: after Hello it expects the Proof, and
                // after the Proof it accepts the handshake and sets the key. The very next frame
                // is then checked against the MAC.
                if (f.kind == Kind::Hello) {
                    r.ExpectProof();
                } else if (f.kind == Kind::Proof) {
                    r.HandshakeAccepted();
                    r.SetMacKey(key);
                } else {
                    // Only frames after the handshake are counted, to match KeyedCase::frames.
                    ++frames;
                }
            }
            r.EndOfInput();
            EXPECT_EQ(r.error(), c.error) << c.what << " piece " << piece << ": " << ReadErrorName(r.error());
            EXPECT_EQ(frames, c.frames) << c.what << " piece " << piece;
        }
    }
}

TEST(LinkReader, ProofOnlyRightAfterTheChallengeAndWithinTheHandshakeBound)
{
    // The reader is told to expect a proof after Hello only when expectProof is true, and the
    // handshake is never accepted.
    auto read = [](const std::vector<uint8_t> &bytes, bool expectProof) {
        FrameReader r(Side::Server);
        std::span<const uint8_t> rest(bytes);
        while (!rest.empty() && !r.Failed()) {
            rest = rest.subspan(r.Feed(rest));
            if (r.HasFrame() && r.TakeFrame().kind == Kind::Hello && expectProof)
                r.ExpectProof();
        }
        r.EndOfInput();
        return r.error();
    };
    const auto hello = linktest::HelloFrame(0);
    const auto proof = linktest::FrameBytes(Kind::Proof, 1, std::vector<uint8_t>(36));
    const auto ping = linktest::FrameBytes(Kind::Ping, 1, {});
    EXPECT_EQ(read(Join({hello, proof}), true), ReadError::None);
    EXPECT_EQ(read(Join({hello, ping}), true), ReadError::UnexpectedKind) << "a ping instead of the proof";
    EXPECT_EQ(read(Join({hello, proof}), false), ReadError::UnexpectedKind) << "a proof nobody asked for";
    // A proof of kMaxHandshakePayload bytes passes, and one byte more is TooLong, because the
    // handshake bound covers the proof too.
    EXPECT_EQ(
        read(Join({hello, linktest::FrameBytes(Kind::Proof, 1, std::vector<uint8_t>(kMaxHandshakePayload))}),
             true),
        ReadError::None);
    EXPECT_EQ(read(Join({hello, linktest::FrameBytes(Kind::Proof, 1,
                                                     std::vector<uint8_t>(kMaxHandshakePayload + 1))}),
                   true),
              ReadError::TooLong)
        << "the handshake's bound holds for the proof too";
    // ExpectProof allows a single proof, so a second one is unexpected.
    EXPECT_EQ(
        read(Join({hello, proof, linktest::FrameBytes(Kind::Proof, 2, std::vector<uint8_t>(36))}), true),
        ReadError::UnexpectedKind)
        << "a second proof";
}

TEST(LinkReader, ClientTakesChallengeThenAnswerUnderTheBound)
{
    FrameReader r(Side::Client);
    const auto challenge = linktest::FrameBytes(Kind::Challenge, 0, std::vector<uint8_t>(36));
    const auto answer = linktest::AnswerFrame(1);
    std::vector<uint8_t> key(32, 3);
    std::vector<uint8_t> reply;
    // After acceptance, a payload of kMaxOutBytes + 8 is within the bound. It is keyed with the
    // same key the reader gets after the Answer.
    ASSERT_TRUE(AppendFrame(reply, Kind::Reply, 2, std::vector<uint8_t>(kMaxOutBytes + 8), key));
    const auto all = Join({challenge, answer, reply});
    std::vector<Kind> kinds;
    std::span<const uint8_t> rest(all);
    while (!rest.empty() && !r.Failed()) {
        rest = rest.subspan(r.Feed(rest));
        if (!r.HasFrame())
            continue;
        kinds.push_back(r.TakeFrame().kind);
        if (kinds.back() == Kind::Answer) {
            // Reading an Answer does not mark the handshake accepted; only HandshakeAccepted does.
            // SetMacKey must come before the Reply's bytes are fed.
            EXPECT_FALSE(r.Accepted());
            r.HandshakeAccepted();
            r.SetMacKey(key);
        }
    }
    EXPECT_EQ(r.error(), ReadError::None) << ReadErrorName(r.error());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Challenge, Kind::Answer, Kind::Reply}));
}

// ---- Operations -------------------------------------------------------------

TEST(LinkOps, TableCoversEveryNumberOnce)
{
    std::set<std::string> names;
    // Op numbers run from 1 to kOpCount, and each one must resolve.
    for (uint16_t n = 1; n <= kOpCount; ++n) {
        const OpInfo *info = FindOp(n);
        ASSERT_NE(info, nullptr) << n;
        EXPECT_EQ(static_cast<uint16_t>(info->op), n);
        // rfind at position 0 only matches at the start, so this checks that the name begins with
        // "K418".
        EXPECT_EQ(std::string(info->name).rfind("K418", 0), 0u) << info->name;
        EXPECT_TRUE(names.insert(info->name).second) << info->name;
        EXPECT_GE(info->fieldCount, 1u);
        EXPECT_LE(info->fieldCount, info->fields.size());
        EXPECT_LE(info->maxOut, kMaxOutBytes);
    }
    // 0, one past the last op and 0xFFFF have no entry.
    EXPECT_EQ(FindOp(uint16_t{0}), nullptr);
    EXPECT_EQ(FindOp(static_cast<uint16_t>(kOpCount + 1)), nullptr);
    EXPECT_EQ(FindOp(uint16_t{0xFFFF}), nullptr);
}

TEST(LinkOps, RecordOutputsHaveTheRecordSizes)
{
    struct Case {
        Op op;
        uint32_t size;
    };
    // The largest output each op may return, in bytes. ZyklusStart returns none.
    for (const Case &c : {Case{Op::GetInfo, 32}, Case{Op::GetStatus, 4}, Case{Op::GetSFStatus, 2},
                          Case{Op::GetRefInfo, 2}, Case{Op::GetAxLabels, 8}, Case{Op::GetAxArray, 32},
                          Case{Op::Read1, 2}, Case{Op::Read2, 4}, Case{Op::ZyklusStart, 0}})
        EXPECT_EQ(FindOp(c.op)->maxOut, c.size) << FindOp(c.op)->name;
    // The largest buffer and word stream fit in a reply and in a call.
    EXPECT_EQ(FindOp(Op::FlushBuffer)->maxOut, kMaxWords * 2);
    // A call for the largest buffer needs 2 bytes of op number, 4 of handle, 4 of word count, and
    // two bytes per word.
    EXPECT_LE(2 + 4 + 4 + kMaxWords * 2, kMaxPayload);
}

TEST(LinkOps, ArgumentsMatchTheFieldsExactly)
{
    for (uint16_t n = 1; n <= kOpCount; ++n) {
        const OpInfo &info = *FindOp(n);
        for (int variant = 0; variant < 3; ++variant) {
            // Three argument sets per op from linktest::SampleArgs, each matching the op's fields.
            const std::vector<uint8_t> args = linktest::SampleArgs(info, variant);
            EXPECT_TRUE(CheckArgs(info, args)) << info.name << " variant " << variant;
            auto more = args;
            more.push_back(0);
            // One byte more or one byte less is refused, so CheckArgs demands an exact fit, not
            // just enough bytes.
            EXPECT_FALSE(CheckArgs(info, more)) << info.name << ": a byte too many";
            auto less = args;
            less.pop_back();
            EXPECT_FALSE(CheckArgs(info, less)) << info.name << ": a byte too few";
        }
    }
}

TEST(LinkOps, ArrayAndTextBoundsAreChecked)
{
    const OpInfo &lin = *FindOp(Op::DoIPLLin);
    // DoIPLLin takes two I32, up to eight ints and two more I32. Nine positions with the count 9
    // are refused.
    EXPECT_TRUE(
        CheckArgs(lin, linktest::Args().I32(0).I32(8).Ints(std::vector<int32_t>(8), 8).I32(1).I32(0).Take()));
    EXPECT_FALSE(
        CheckArgs(lin, linktest::Args().I32(0).I32(9).Ints(std::vector<int32_t>(9), 9).I32(1).I32(0).Take()))
        << "nine positions";
    const OpInfo &xmt = *FindOp(Op::XmtBuffer);
    EXPECT_TRUE(CheckArgs(
        xmt, linktest::Args(kMaxPayload).I32(0).Words(std::vector<uint16_t>(kMaxWords), kMaxWords).Take()));
    EXPECT_FALSE(CheckArgs(
        xmt,
        linktest::Args(kMaxPayload).I32(0).Words(std::vector<uint16_t>(kMaxWords + 1), kMaxWords + 1).Take()))
        << "a word more than a buffer holds";
    // K418XmtCFG carries the configuration file's text, up to 1 MiB.
    const OpInfo &cfg = *FindOp(Op::XmtCFG);
    // The config text may be kMaxConfigFileBytes long and not a byte more. The helper's limit
    // equals the length, so only CheckArgs judges it.
    EXPECT_TRUE(CheckArgs(
        cfg,
        linktest::Args().I32(0).Text(std::string(kMaxConfigFileBytes, 'f'), kMaxConfigFileBytes).Take()));
    EXPECT_FALSE(CheckArgs(cfg, linktest::Args()
                                    .I32(0)
                                    .Text(std::string(kMaxConfigFileBytes + 1, 'f'), kMaxConfigFileBytes + 1)
                                    .Take()));
    // A zero byte inside the text.
    auto withZero = linktest::Args().I32(0).Text("k418.ini", 100).Take();
    // Offset 10 is the third byte of the text, so the length still matches and only the zero byte
    // makes CheckArgs fail.
    withZero[4 + 4 + 2] = 0;  // handle, length, then the text
    EXPECT_FALSE(CheckArgs(cfg, withZero));
}

}  // namespace
