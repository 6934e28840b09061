/*
 * Test helpers that build wire bytes for the link protocol, from single frames up to whole
 * conversations of each side. Payloads come from the protocol's Encode functions and go through
 * FrameBytes or Conversation::Add, which call AppendFrame. SampleArgs fills the fields each
 * operation declares, and the two conversation builders use it and OpInfo::maxOut to cover every
 * operation in three variants.
 */
#include "link_test_util.h"

#include <stdexcept>
#include <string>

using namespace k418link;

namespace linktest {

std::vector<uint8_t> FrameBytes(uint8_t kind, uint32_t seq, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out;
    // AppendFrame reports failure instead of throwing; turning that into an exception lets tests
    // that expect a valid frame fail loudly.
    if (!AppendFrame(out, kind, seq, payload))
        throw std::length_error("payload too long for a frame");
    return out;
}

// Lets tests pass a raw kind byte through the uint8_t overload, so kinds outside the enum can
// still be framed.
std::vector<uint8_t> FrameBytes(Kind kind, uint32_t seq, const std::vector<uint8_t> &payload)
{
    return FrameBytes(static_cast<uint8_t>(kind), seq, payload);
}

std::vector<uint8_t> HelloFrame(uint32_t seq)
{
    std::vector<uint8_t> p;
    EncodeHello({kProtocolVersion, "Test"}, p);
    return FrameBytes(Kind::Hello, seq, p);
}

std::vector<uint8_t> AnswerFrame(uint32_t seq)
{
    std::vector<uint8_t> p;
    EncodeAnswer({true, kProtocolVersion, "Testserver", {}}, p);
    return FrameBytes(Kind::Answer, seq, p);
}

std::vector<uint8_t> CallFrame(uint32_t seq, Op op, const Encoder &args)
{
    std::vector<uint8_t> p;
    // A failed bound in the caller's Encoder or a mismatch reported by EncodeCall both surface
    // here as invalid_argument.
    if (!args.ok() || !EncodeCall({static_cast<uint16_t>(op), args.data()}, p))
        throw std::invalid_argument("arguments do not fit the operation");
    return FrameBytes(Kind::Call, seq, p);
}

std::vector<uint8_t> ReplyFrame(uint32_t seq, int32_t result, const std::vector<uint8_t> &out)
{
    std::vector<uint8_t> p;
    EncodeReply({result, out}, p);
    return FrameBytes(Kind::Reply, seq, p);
}

std::vector<uint8_t> SampleArgs(const OpInfo &info, int variant)
{
    Encoder e;
    for (uint8_t i = 0; i < info.fieldCount; ++i) {
        // Each I32 field gets a value that depends on its position, so misplaced fields show up;
        // for example, with variant 1, field 0 gets 993 and field 2 gets 2993.
        const int32_t n = variant == 0 ? 0 : variant == 1 ? 1000 * (i + 1) - 7 : INT32_MIN;
        switch (info.fields[i]) {
            case Field::U8:
                // Variant 2 uses 0xFF, the type's largest value; variant 1 gives field i the value
                // i+1.
                e.U8(variant == 2 ? 0xFF : static_cast<uint8_t>(variant * (i + 1)));
                break;
            case Field::U16:
                e.U16(variant == 2 ? 0xFFFF : static_cast<uint16_t>(variant * 0x81));
                break;
            case Field::I16:
                e.I16(variant == 2 ? INT16_MIN : static_cast<int16_t>(variant * 14));
                break;
            case Field::I32:
                e.I32(n);
                break;
            case Field::Path:
                e.Text(variant == 0   ? std::string()
                       : variant == 1 ? std::string("/opt/k418/k418.ini")
                                      : std::string(kMaxPathBytes, 'p'),
                       kMaxPathBytes);
                break;
            case Field::ConfigFile:
                e.Text(variant == 0   ? std::string()
                       : variant == 1 ? std::string("[Achse X]\nWeg=400\n; Grüße\n")
                                      : std::string(kMaxConfigFileBytes, 'f'),
                       kMaxConfigFileBytes);
                break;
            case Field::Config:
                e.Text(variant == 0   ? std::string()
                       : variant == 1 ? std::string("[General]\nQueueDepth=8\n")
                                      : std::string(kMaxConfigBytes, 'c'),
                       kMaxConfigBytes);
                break;
            case Field::Axes: {
                // Variants 1 and 2 both use kMaxAxes entries, and only the values differ: a*1000
                // for variant 1 and INT32_MIN for variant 2.
                std::vector<int32_t> axes(variant == 0 ? 0 : kMaxAxes);
                for (size_t a = 0; a < axes.size(); ++a)
                    axes[a] = variant == 2 ? INT32_MIN : static_cast<int32_t>(a * 1000);
                e.Ints(axes, kMaxAxes);
                break;
            }
            case Field::Words: {
                std::vector<uint16_t> words(variant == 0 ? 0 : variant == 1 ? 7 : kMaxWords);
                for (size_t w = 0; w < words.size(); ++w)
                    words[w] = static_cast<uint16_t>(w * 31);
                e.Words(words, kMaxWords);
                break;
            }
        }
    }
    // Every variant is meant to stay within the bounds, so a failed Encoder here means the bounds
    // and the samples disagree.
    if (!e.ok())
        throw std::logic_error("sample arguments pass a bound");
    return e.Take();
}

void FollowPlainHandshake(FrameReader &reader, const Frame &taken)
{
    if (taken.kind == Kind::Hello || taken.kind == Kind::Answer)
        reader.HandshakeAccepted();
}

void Conversation::Add(Kind kind, std::vector<uint8_t> payload)
{
    // The sequence number is the frame's index: the first frame added gets 0, the next 1, and so
    // on.
    Frame f{kind, static_cast<uint32_t>(frames.size()), std::move(payload)};
    // The bytes are written before f.payload is moved into frames.
    AppendFrame(bytes, f.kind, f.seq, f.payload);
    frames.push_back(std::move(f));
}

Conversation ClientConversation()
{
    Conversation c;
    std::vector<uint8_t> p;
    EncodeHello({kProtocolVersion, "Test"}, p);
    c.Add(Kind::Hello, p);
    for (int variant = 0; variant < 3; ++variant) {
        for (uint16_t n = 1; n <= kOpCount; ++n) {
            // FindOp is dereferenced without a check, so every number from 1 to kOpCount must have
            // an entry.
            EncodeCall({n, SampleArgs(*FindOp(n), variant)}, p);
            c.Add(Kind::Call, p);
        }
        c.Add(Kind::Ping, {});
    }
    c.Add(Kind::Bye, {});
    return c;
}

Conversation ServerConversation()
{
    Conversation c;
    std::vector<uint8_t> p;
    EncodeAnswer({true, kProtocolVersion, "Testserver", {}}, p);
    c.Add(Kind::Answer, p);
    for (int variant = 0; variant < 3; ++variant) {
        for (uint16_t n = 1; n <= kOpCount; ++n) {
            // Variants 0 and 1 use half the bound (for example, maxOut 9 gives 4 bytes), and
            // variant 2 uses all of it.
            const uint32_t size = variant == 2 ? FindOp(n)->maxOut : FindOp(n)->maxOut / 2;
            std::vector<uint8_t> out(size);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<uint8_t>(i * 7 + n);
            // Variant 1 returns -n as the result, for example -3 for operation 3, so replies with
            // errors are covered as well.
            EncodeReply({variant == 1 ? -static_cast<int32_t>(n) : 0, out}, p);
            c.Add(Kind::Reply, p);
        }
        // The frames are added in the same order as in ClientConversation, so each reply or pong
        // has the same sequence number as its call or ping.
        c.Add(Kind::Pong, {});
    }
    return c;
}

}  // namespace linktest
