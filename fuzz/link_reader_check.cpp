/*
 * Checks a FrameReader for one side against fixed properties, answering an empty text when all
 * hold and otherwise a message for the first that failed. FeedStream runs a fresh reader over a
 * stream in pieces, takes each frame as it appears and applies the link's reaction through Model.
 * CheckStream requires the same frames, fault and bytes taken whether the stream comes whole, byte
 * by byte or in generated pieces, then replays the frames against a second Model and re-encodes
 * each frame and payload. CheckDescribed builds a stream from a compact description and predicts
 * the fault and frame count first. CheckReader picks between the two from the input's first byte.
 */
#include "link_reader_check.h"

#include "keys.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

using namespace k418link;

namespace linkfuzz {

namespace {

// One run of a reader over a stream. frames and ends stay parallel, and taken counts the bytes
// Feed consumed, which can stop short of the stream once the reader fails.
struct Outcome {
    std::vector<Frame> frames;
    std::vector<size_t> ends;  // stream offset just after each frame
    ReadError error = ReadError::None;
    size_t taken = 0;
    std::string broken;  // a property of the feeding itself that failed
};

// A small generator for the lengths of the pieces.
struct Pieces {
    uint32_t state;
    size_t Next()
    {
        // Linear congruential step, of which only the upper 16 bits become r. When r & 7 is 0
        // (about one step in eight) the piece is 1 to 4096 bytes, else 1 to 24; for r = 16 the
        // piece is 1 + 2 = 3.
        state = state * 1103515245u + 12345u;
        const uint32_t r = state >> 16;
        // Mostly short pieces, sometimes long ones.
        return (r & 7) == 0 ? 1 + (r >> 3) % 4096 : 1 + (r >> 3) % 24;
    }
};

// The frame keys of a keyed conversation, one per direction.
const std::vector<uint8_t> kClientToServer(kMacBytes, 0xC2);
// Key() picks, for each side, the key of the frames that side receives.
const std::vector<uint8_t> kServerToClient(kMacBytes, 0x5C);

// The reader's rules as a model of their own, and what a link does to its
// reader between frames: a keyed server expects the Proof after the Hello
// (it sent its Challenge) and turns the MAC on after the Proof; a server
// without a key takes the handshake as through after the Hello; a client
// after the Answer, with the MAC on when a Challenge came first.
struct Model {
    Side side;
    bool keyed;  // the server's side has a key
    // Frames passed so far, which is also the sequence number the next frame must carry.
    uint32_t index = 0;
    bool closed = false;
    bool proofDue = false;
    bool challenged = false;
    bool answered = false;
    bool accepted = false;
    bool mac = false;

    // Payloads keep the smaller handshake bound until the handshake is accepted.
    size_t Bound() const { return accepted ? kMaxPayload : kMaxHandshakePayload; }
    std::span<const uint8_t> Key() const
    {
        // While the MAC is off the key is empty, and the frames carry the CRC trailer, which
        // CheckDescribed relies on when it expects Crc for a corrupted frame.
        if (!mac)
            return {};
        return side == Side::Server ? std::span<const uint8_t>(kClientToServer)
                                    : std::span<const uint8_t>(kServerToClient);
    }
    // For a keyed server after its Hello, index is 1 and proofDue is set, so only a Proof passes.
    // After a Bye, closed refuses every further server frame.
    bool Allowed(uint8_t kind) const
    {
        // A kind byte outside the enum matches none of the comparisons, so it is refused.
        const auto k = static_cast<Kind>(kind);
        if (side == Side::Server) {
            if (index == 0)
                return k == Kind::Hello;
            if (proofDue)
                return k == Kind::Proof;
            return !closed && (k == Kind::Call || k == Kind::Ping || k == Kind::Bye);
        }
        if (index == 0)
            return k == Kind::Answer || k == Kind::Challenge;
        if (!answered)
            return k == Kind::Answer;
        return k == Kind::Reply || k == Kind::Pong;
    }
    // A frame of this kind passed; the link's reaction goes to `r` if given.
    void Passed(Kind k, FrameReader *r)
    {
        // index advances before the reaction, so the next frame must carry the next number.
        ++index;
        // Each reaction updates the model and, when a reader is given, tells it the same, keeping
        // the reader under test and the model in step.
        auto accept = [&] {
            accepted = true;
            if (r != nullptr)
                r->HandshakeAccepted();
        };
        auto macOn = [&] {
            // mac must be set before SetMacKey is called, because Key() answers an empty span
            // while mac is false.
            mac = true;
            if (r != nullptr)
                r->SetMacKey(Key());
        };
        switch (k) {
            case Kind::Hello:
                if (keyed) {
                    proofDue = true;
                    if (r != nullptr)
                        r->ExpectProof();
                } else {
                    accept();
                }
                break;
            case Kind::Proof:
                proofDue = false;
                accept();
                macOn();
                break;
            case Kind::Challenge:
                challenged = true;
                break;
            case Kind::Answer:
                answered = true;
                accept();
                // A client turns the MAC on only when a Challenge preceded the Answer.
                if (challenged)
                    macOn();
                break;
            case Kind::Bye:
                closed = true;
                break;
            default:
                break;
        }
    }
};

// Feeds the stream in pieces (piece length 0: everything at once).
template <class NextLength>
Outcome FeedStream(Side side, bool keyed, std::span<const uint8_t> bytes, NextLength next)
{
    FrameReader r(side);
    Model link{side, keyed};
    Outcome out;
    while (out.taken < bytes.size() && !r.Failed()) {
        // A next() of 0, or one past the bytes left, takes the whole rest: the lambda returning 0
        // feeds all at once, the one returning 1 feeds byte by byte.
        size_t n = next();
        if (n == 0 || n > bytes.size() - out.taken)
            n = bytes.size() - out.taken;
        std::span<const uint8_t> piece = bytes.subspan(out.taken, n);
        // Feed may stop at a frame boundary, so the rest of the piece is fed again until it is
        // used up or the reader fails.
        while (!piece.empty() && !r.Failed()) {
            const size_t used = r.Feed(piece);
            if (used > piece.size()) {
                out.broken = "Feed took more bytes than it was given";
                return out;
            }
            piece = piece.subspan(used);
            out.taken += used;
            // The frame is taken, and the link's reaction applied, before any more bytes go in, as
            // a link does between frames.
            if (r.HasFrame()) {
                out.frames.push_back(r.TakeFrame());
                out.ends.push_back(out.taken);
                link.Passed(out.frames.back().kind, &r);
            } else if (used == 0 && !r.Failed()) {
                out.broken = "Feed took nothing without a frame or a fault";
                return out;
            }
        }
    }
    r.EndOfInput();
    out.error = r.error();
    // A failed reader must stay failed: further bytes are refused, no frame appears and the fault
    // keeps its value.
    if (r.Failed()) {
        static const uint8_t probe[] = {0xD5, 0x4B, 0x34, 0x4C, 0, 0, 0, 0};
        if (r.Feed(probe) != 0 || r.HasFrame())
            out.broken = "the reader took bytes after a fault";
        if (r.error() != out.error)
            out.broken = "the reader changed its fault";
    }
    return out;
}

bool SameFrames(const Outcome &a, const Outcome &b)
{
    // ends is compared as a whole, so the frame boundaries must coincide as well as the frames.
    if (a.frames.size() != b.frames.size() || a.ends != b.ends)
        return false;
    for (size_t i = 0; i < a.frames.size(); ++i)
        if (a.frames[i].kind != b.frames[i].kind || a.frames[i].seq != b.frames[i].seq ||
            a.frames[i].payload != b.frames[i].payload)
            return false;
    return true;
}

// The call's arguments read field by field and written again.
bool ArgsReencode(const OpInfo &info, const std::vector<uint8_t> &args)
{
    // Walks the op's fields in order, reading each with its bound and writing it back with the
    // same bound. Passes only when the decoder used every byte, the encoder had no fault and its
    // output equals args byte for byte.
    Decoder d(args);
    Encoder e;
    for (uint8_t i = 0; i < info.fieldCount; ++i) {
        switch (info.fields[i]) {
            case Field::U8: {
                uint8_t v = 0;
                if (!d.U8(v))
                    return false;
                e.U8(v);
                break;
            }
            case Field::U16: {
                uint16_t v = 0;
                if (!d.U16(v))
                    return false;
                e.U16(v);
                break;
            }
            case Field::I16: {
                int16_t v = 0;
                if (!d.I16(v))
                    return false;
                e.I16(v);
                break;
            }
            case Field::I32: {
                int32_t v = 0;
                if (!d.I32(v))
                    return false;
                e.I32(v);
                break;
            }
            case Field::Path: {
                std::string v;
                if (!d.Text(v, kMaxPathBytes))
                    return false;
                e.Text(v, kMaxPathBytes);
                break;
            }
            case Field::Config: {
                std::string v;
                if (!d.Text(v, kMaxConfigBytes))
                    return false;
                e.Text(v, kMaxConfigBytes);
                break;
            }
            case Field::ConfigFile: {
                std::string v;
                if (!d.Text(v, kMaxConfigFileBytes))
                    return false;
                e.Text(v, kMaxConfigFileBytes);
                break;
            }
            case Field::Axes: {
                std::vector<int32_t> v;
                if (!d.Ints(v, kMaxAxes))
                    return false;
                e.Ints(v, kMaxAxes);
                break;
            }
            case Field::Words: {
                std::vector<uint16_t> v;
                if (!d.Words(v, kMaxWords))
                    return false;
                e.Words(v, kMaxWords);
                break;
            }
        }
    }
    return d.Done() && e.ok() && e.data() == args;
}

// Decoding a payload and encoding it again gives the same bytes; what fails
// to decode is refused for a reason the bounds explain.
std::string CheckPayload(const Frame &f)
{
    // A payload that fails to decode is not a failure here, except for Call, where decoding must
    // agree with CheckArgs.
    std::vector<uint8_t> again;
    switch (f.kind) {
        case Kind::Hello: {
            Hello h;
            if (DecodeHello(f.payload, h)) {
                if (h.name.size() > kMaxNameBytes || h.name.find('\0') != std::string::npos)
                    return "Hello name passes its bounds";
                // Another version decodes only as far as the server needs to
                // refuse it; the own version exactly.
                if (h.version == kProtocolVersion) {
                    if (h.role != Role::Control && h.role != Role::Observe)
                        return "Hello role neither Control nor Observe";
                    if (!EncodeHello(h, again) || again != f.payload)
                        return "Hello does not encode to the same bytes";
                    // The proof a client with the test key gives for it.
                    Mac proof{};
                    Nonce server{};
                    // A Hello that decoded with the own version must admit a client proof under
                    // the test key.
                    if (!ClientProof(LinkKey{kClientToServer}, h, server, proof))
                        return "no proof for a Hello";
                }
            }
            break;
        }
        case Kind::Answer: {
            Answer a;
            if (DecodeAnswer(f.payload, a)) {
                if (a.text.size() > kMaxTextBytes)
                    return "Answer text passes its bound";
                if (!a.proof.empty() && a.proof.size() != kMacBytes)
                    return "Answer proof neither empty nor a MAC";
                if (!EncodeAnswer(a, again))
                    return "Answer does not encode again";
                // A refusal may lack the proof field (the earlier layout).
                std::vector<uint8_t> old = f.payload;
                // old is the payload with four zero bytes appended. An accepted Answer must encode
                // exactly; a refusal may instead encode to old.
                old.insert(old.end(), 4, 0);
                if (again != f.payload && (a.accepted || again != old))
                    return "Answer does not encode to the same bytes";
            }
            break;
        }
        case Kind::Challenge: {
            Nonce n{};
            if (DecodeChallenge(f.payload, n) && (!EncodeChallenge(n, again) || again != f.payload))
                return "Challenge does not encode to the same bytes";
            break;
        }
        case Kind::Proof: {
            Mac m{};
            if (DecodeProof(f.payload, m) && (!EncodeProof(m, again) || again != f.payload))
                return "Proof does not encode to the same bytes";
            break;
        }
        case Kind::Call: {
            CallRequest c;
            const bool ok = DecodeCall(f.payload, c);
            // The op number is the first two payload bytes, low byte first: 0x34 then 0x12 give
            // 0x1234.
            const OpInfo *info = f.payload.size() >= 2
                                     ? FindOp(static_cast<uint16_t>(f.payload[0] | f.payload[1] << 8))
                                     : nullptr;
            const std::vector<uint8_t> args =
                f.payload.size() >= 2 ? std::vector<uint8_t>(f.payload.begin() + 2, f.payload.end())
                                      : std::vector<uint8_t>();
            // DecodeCall must succeed exactly when the op is known and CheckArgs accepts the rest,
            // so a payload under two bytes must fail to decode.
            if (ok != (info != nullptr && CheckArgs(*info, args)))
                return "DecodeCall and CheckArgs disagree";
            if (ok) {
                if (!EncodeCall(c, again) || again != f.payload)
                    return "Call does not encode to the same bytes";
                if (!ArgsReencode(*info, c.args))
                    return std::string("arguments of ") + info->name + " do not read and write back the same";
            }
            break;
        }
        case Kind::Reply: {
            ReplyData r;
            if (DecodeReply(f.payload, r)) {
                if (r.out.size() > kMaxOutBytes)
                    return "Reply output passes its bound";
                if (!EncodeReply(r, again) || again != f.payload)
                    return "Reply does not encode to the same bytes";
            }
            break;
        }
        // These kinds carry no payload that is checked here.
        case Kind::Ping:
        case Kind::Pong:
        case Kind::Bye:
            break;
    }
    return {};
}

std::string CheckStream(Side side, bool keyed, std::span<const uint8_t> bytes, uint32_t seed)
{
    const Outcome whole = FeedStream(side, keyed, bytes, [] { return size_t{0}; });
    const Outcome single = FeedStream(side, keyed, bytes, [] { return size_t{1}; });
    Pieces pieces{seed};
    const Outcome cut = FeedStream(side, keyed, bytes, [&] { return pieces.Next(); });
    for (const Outcome *o : {&whole, &single, &cut})
        if (!o->broken.empty())
            return o->broken;
    // taken is compared too, so every way of feeding must stop at the same byte.
    if (!SameFrames(whole, single) || whole.error != single.error || whole.taken != single.taken)
        return "byte by byte differs from all at once";
    if (!SameFrames(whole, cut) || whole.error != cut.error || whole.taken != cut.taken)
        return "pieces differ from all at once";
    // Other faults may stop the reader early, but with no fault or a cut-short frame every byte
    // must have been consumed.
    if ((whole.error == ReadError::None || whole.error == ReadError::Truncated) &&
        whole.taken != bytes.size())
        return "bytes left over without a fault";

    // Offset of the current frame's first byte in the stream.
    size_t start = 0;
    // A fresh model without a reader, which only tracks what the frames passed allow.
    Model model{side, keyed};
    for (size_t i = 0; i < whole.frames.size(); ++i) {
        const Frame &f = whole.frames[i];
        // The reader refuses a frame out of sequence, so frame i must carry number i.
        if (f.seq != i)
            return "frame " + std::to_string(i) + " carries number " + std::to_string(f.seq);
        if (!model.Allowed(static_cast<uint8_t>(f.kind)))
            return std::string("a ") + KindName(static_cast<uint8_t>(f.kind)) +
                   " frame passed where it may not";
        if (f.payload.size() > model.Bound())
            return "payload over the bound";
        std::vector<uint8_t> again;
        // The key is read before Passed below, so a frame that turns the MAC on is re-encoded with
        // the trailer it was read with.
        if (!AppendFrame(again, f.kind, f.seq, f.payload, model.Key()) ||
            !std::equal(again.begin(), again.end(), bytes.begin() + static_cast<ptrdiff_t>(start),
                        bytes.begin() + static_cast<ptrdiff_t>(whole.ends[i])))
            return "frame " + std::to_string(i) + " does not encode to the bytes it came from";
        start = whole.ends[i];
        model.Passed(f.kind, nullptr);
        const std::string payload = CheckPayload(f);
        if (!payload.empty())
            return payload;
    }
    return {};
}

// Builds frames with correct trailers (CRC, or the MAC once the model has
// turned it on) from the description and checks the reader against the
// model of its rules.
std::string CheckDescribed(Side side, bool keyed, std::span<const uint8_t> desc, uint32_t seed)
{
    // Each description item is four bytes: the kind, a signed offset added to the expected
    // sequence number, and a word in which bit 15 corrupts the trailer, bit 14 asks for zero bytes
    // and the low 14 bits give the payload length. A word of 0x4010 gives 16 zero bytes; 0x0003
    // takes the next three description bytes.
    std::vector<uint8_t> stream;
    size_t expectFrames = 0;
    ReadError expect = ReadError::None;
    Model model{side, keyed};
    // Total of zero payload bytes for the whole input.
    size_t padBudget = 32 * 1024;
    size_t at = 0;
    while (at + 4 <= desc.size()) {
        const uint8_t kind = desc[at];
        const auto offset = static_cast<int8_t>(desc[at + 1]);
        const auto word = static_cast<uint16_t>(desc[at + 2] | desc[at + 3] << 8);
        at += 4;
        const bool corrupt = (word & 0x8000) != 0;
        std::vector<uint8_t> payload;
        if (word & 0x4000) {
            // Zero payloads, up to a budget per input that keeps runs quick.
            const size_t n = std::min<size_t>(word & 0x3FFF, padBudget);
            padBudget -= n;
            payload.assign(n, 0);
        } else {
            // The length is cut to the description bytes left.
            const size_t len = std::min<size_t>(word & 0x3FFF, desc.size() - at);
            payload.assign(desc.begin() + static_cast<ptrdiff_t>(at),
                           desc.begin() + static_cast<ptrdiff_t>(at + len));
            at += len;
        }
        // An offset of -1 gives index - 1, one number behind the one the reader expects.
        const uint32_t seq = model.index + static_cast<uint32_t>(static_cast<int32_t>(offset));
        const size_t before = stream.size();
        AppendFrame(stream, kind, seq, payload, model.Key());
        if (corrupt)
            stream.back() ^= 0x01;  // the trailer's last byte
        // The reader stops at its first fault, so frames after the expected fault still go into
        // the stream but leave the prediction unchanged.
        if (expect != ReadError::None)
            continue;
        // AppendFrame added nothing, so the description ends here.
        if (stream.size() == before)
            break;  // not a frame at all
        // The checks run in the order the prediction assumes the reader uses: length, then
        // trailer, kind, sequence and role. A corrupted frame of unknown kind must thus give Crc
        // or Mac, not UnknownKind.
        if (payload.size() > model.Bound())
            expect = ReadError::TooLong;
        else if (corrupt)
            expect = model.mac ? ReadError::Mac : ReadError::Crc;
        else if (!IsKnownKind(kind))
            expect = ReadError::UnknownKind;
        else if (seq != model.index)
            expect = ReadError::Sequence;
        else if (!model.Allowed(kind))
            expect = ReadError::UnexpectedKind;
        else {
            ++expectFrames;
            model.Passed(static_cast<Kind>(kind), nullptr);
        }
    }
    // The built stream must also pass every check a raw stream gets.
    const std::string s = CheckStream(side, keyed, stream, seed);
    if (!s.empty())
        return s;
    const Outcome whole = FeedStream(side, keyed, stream, [] { return size_t{0}; });
    if (whole.error != expect)
        return std::string("fault ") + ReadErrorName(whole.error) + ", the rules say " +
               ReadErrorName(expect);
    if (whole.frames.size() != expectFrames)
        return "frames " + std::to_string(whole.frames.size()) + ", the rules say " +
               std::to_string(expectFrames);
    return {};
}

}  // namespace

std::string CheckReader(Side side, const uint8_t *data, size_t size)
{
    // Empty input checks the empty stream, unkeyed, with seed 0.
    if (size == 0)
        return CheckStream(side, false, {}, 0);
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const bool keyed = (data[0] & 2) != 0;
    // Bit 0 picks the described mode, bit 1 the key, and the six upper bits give a seed from 0 to
    // 63.
    const uint32_t seed = data[0] >> 2;
    return (data[0] & 1) ? CheckDescribed(side, keyed, rest, seed) : CheckStream(side, keyed, rest, seed);
}

}  // namespace linkfuzz
