// Frames and conversations for the link tests.
#pragma once

#include "protocol.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace linktest {

inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b)
{
    return std::vector<uint8_t>(b);
}

// An encoder for arguments and payloads.
inline k418link::Encoder Args(size_t bound = k418link::kMaxPayload)
{
    return k418link::Encoder(bound);
}

std::vector<uint8_t> FrameBytes(uint8_t kind, uint32_t seq, const std::vector<uint8_t> &payload);
std::vector<uint8_t> FrameBytes(k418link::Kind kind, uint32_t seq, const std::vector<uint8_t> &payload);
std::vector<uint8_t> HelloFrame(uint32_t seq);
std::vector<uint8_t> AnswerFrame(uint32_t seq);
std::vector<uint8_t> CallFrame(uint32_t seq, k418link::Op op, const k418link::Encoder &args);
std::vector<uint8_t> ReplyFrame(uint32_t seq, int32_t result, const std::vector<uint8_t> &out);

// Arguments of the operation, field by field: variant 0 zeros and empty
// arrays, 1 ordinary values, 2 every field at its bound.
std::vector<uint8_t> SampleArgs(const k418link::OpInfo &info, int variant);

// What a link does to its reader between frames in a handshake without a
// key: the handshake is through after the server's Hello or the client's
// Answer, so that the frames after it may be as long as kMaxPayload.
void FollowPlainHandshake(k418link::FrameReader &reader, const k418link::Frame &taken);

// A whole conversation of one side, as frames and as the bytes on the wire.
struct Conversation {
    std::vector<k418link::Frame> frames;
    std::vector<uint8_t> bytes;
    // Appends a frame with the next sequence number, to both.
    void Add(k418link::Kind kind, std::vector<uint8_t> payload);
};
// Hello, a call of every operation (each variant), pings and Bye.
Conversation ClientConversation();
// The answers to it: Answer, a reply to each call (up to the largest
// output), pongs.
Conversation ServerConversation();

}  // namespace linktest
