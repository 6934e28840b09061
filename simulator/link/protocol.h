// The link protocol between the controller library (client) and the server
// that hosts a simulated controller, for the TCP/IP and COM interfaces.
//
// Everything travels in frames over a byte stream (a TCP connection or a
// serial line). A frame is
//
//   offset  size  field
//        0     4  start marker D5 4B 34 4C
//        4     4  payload length n (u32, at most kMaxPayload)
//        8     4  sequence number (u32)
//       12     1  kind
//       13     3  reserved, zero
//       16     n  payload
//     16+n     4  CRC-32 of bytes 0 .. 16+n-1, or on a keyed link after the
//                 handshake 32 bytes: HMAC-SHA-256 of bytes 0 .. 16+n-1
//                 under the key of the frame's direction (keys.h)
//
// all integers little-endian. The client numbers its frames 0, 1, 2, ...;
// the server answers every frame but the closing one with a frame of the
// same number, so both directions carry 0, 1, 2, ... in turn. There is no
// resynchronisation: the first frame that is not exactly right ends the
// connection.
//
// Payloads are built with Encoder and read with Decoder: little-endian
// integers, byte strings and arrays with a u32 length or count in front, each
// checked against its bound before anything is read or allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec.h"

namespace k418link {

inline constexpr uint16_t kProtocolVersion = 3;

inline constexpr std::array<uint8_t, 4> kMarker = {0xD5, 0x4B, 0x34, 0x4C};
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kTrailerSize = 4;  // the CRC-32
inline constexpr size_t kMacBytes = 32;    // the trailer of a keyed frame
inline constexpr size_t kNonceBytes = 32;  // each side's random number of a handshake
// Frames before the handshake is through (Hello, Proof) are small; a reader
// takes no longer one before then, so a stranger cannot make the server
// hold a large payload.
inline constexpr uint32_t kMaxHandshakePayload = 1024;
inline constexpr size_t kMaxFrame = kHeaderSize + kMaxPayload + kMacBytes;

// Bounds of the payload fields.
inline constexpr size_t kMaxNameBytes = 64;       // client and server names
inline constexpr size_t kMaxTextBytes = 512;      // refusal texts
inline constexpr size_t kMaxPathBytes = 4096;     // file paths in calls
inline constexpr size_t kMaxAxes = 8;             // positions of a move
inline constexpr size_t kMaxWords = 65536;        // a word stream, a buffer
inline constexpr size_t kMaxOutBytes = 131072;    // output data of a reply
inline constexpr size_t kMaxConfigBytes = 16384;  // a configuration as file text
inline constexpr size_t kMaxTrail = 250;          // positions of a machine view's trail

// CRC-32 as in IEEE 802.3 (reflected, polynomial 0xEDB88320, initial value
// and final XOR 0xFFFFFFFF). `crc` continues an earlier result.
uint32_t Crc32(const void *data, size_t size, uint32_t crc = 0);

enum class Kind : uint8_t {
    Hello = 1,      // client: protocol version, client name, role, nonce
    Answer = 2,     // server: accepted or refused, server version, name or reason, proof
    Call = 3,       // client: operation number and its arguments
    Reply = 4,      // server: result code and output data
    Ping = 5,       // client: keep-alive, empty
    Pong = 6,       // server: answer to Ping, empty
    Bye = 7,        // client: closes the link, empty, not answered
    Challenge = 8,  // server, to Hello when it has a key: its nonce
    Proof = 9,      // client, to Challenge: the proof that it has the key
};
const char *KindName(uint8_t kind);
bool IsKnownKind(uint8_t kind);

// The side that reads: a server reads the frames the client sends.
enum class Side : uint8_t { Client, Server };

// ---- Frames ---------------------------------------------------------------

struct Frame {
    Kind kind = Kind::Ping;
    uint32_t seq = 0;
    std::vector<uint8_t> payload;
};

// Appends one frame; false (nothing appended) when the payload is longer than
// kMaxPayload. The kind is taken as it stands, so tests can build frames of
// kinds that do not exist. With a MAC key the trailer is the frame's
// HMAC-SHA-256 under that key (kMacBytes) instead of the CRC.
bool AppendFrame(std::vector<uint8_t> &out, uint8_t kind, uint32_t seq, std::span<const uint8_t> payload,
                 std::span<const uint8_t> macKey = {});
inline bool AppendFrame(std::vector<uint8_t> &out, Kind kind, uint32_t seq, std::span<const uint8_t> payload,
                        std::span<const uint8_t> macKey = {})
{
    return AppendFrame(out, static_cast<uint8_t>(kind), seq, payload, macKey);
}

enum class ReadError : uint8_t {
    None,
    BadMarker,       // the start marker is wrong
    TooLong,         // the length passes kMaxPayload (kMaxHandshakePayload before the handshake is through)
    Crc,             // the CRC does not match
    BadHeader,       // a reserved byte is not zero
    UnknownKind,     // no such kind
    UnexpectedKind,  // a kind the other side sends, or not at this point
    Sequence,        // the sequence number is not the next one
    Truncated,       // the stream ended inside a frame
    Mac,             // the MAC of a keyed frame does not match
};
const char *ReadErrorName(ReadError e);

// Cuts frames out of a byte stream fed in pieces of any size. Which kinds
// it accepts depends on the side that reads and on the point of the
// conversation: a server first takes Hello, then (after ExpectProof) one
// Proof, then Call, Ping and Bye, and nothing after Bye; a client first
// takes Answer or Challenge, after a Challenge the Answer, then Reply and
// Pong. The sequence numbers must run 0, 1, 2, ... Until HandshakeAccepted
// no payload may pass kMaxHandshakePayload. The first fault is kept and
// from then on the reader takes no byte and yields no frame. It holds at
// most one frame: Feed stops at the end of a frame until TakeFrame collects
// it, so that the side reading can switch the rules (ExpectProof,
// HandshakeAccepted, SetMacKey) between one frame and the next.
class FrameReader {
public:
    explicit FrameReader(Side side) : side_(side) {}

    // Takes bytes up to the end of the next frame or up to a fault, and
    // answers how many it took.
    size_t Feed(std::span<const uint8_t> bytes);
    // The stream ended: a frame begun and not finished is a fault.
    void EndOfInput();

    bool HasFrame() const { return ready_; }
    Frame TakeFrame();
    bool Failed() const { return error_ != ReadError::None; }
    ReadError error() const { return error_; }
    // Inside a frame (some of its bytes taken).
    bool InFrame() const { return have_ > 0; }
    // Sequence number the next frame must carry.
    uint32_t NextSeq() const { return nextSeq_; }

    // A server that sent its Challenge right after the Hello: the next frame
    // must be the client's Proof. Ignored anywhere else.
    void ExpectProof();
    // The handshake is through: payloads up to kMaxPayload from now on.
    void HandshakeAccepted() { accepted_ = true; }
    bool Accepted() const { return accepted_; }
    // From the next frame on, each frame's trailer is its HMAC-SHA-256 under
    // `key` (kMacBytes) instead of the CRC. Only between frames (not while
    // InFrame); an empty key is ignored.
    void SetMacKey(std::span<const uint8_t> key);
    bool Keyed() const { return !macKey_.empty(); }

private:
    void Fail(ReadError e);
    void Complete();
    bool Allowed(Kind kind) const;
    size_t TrailerSize() const { return macKey_.empty() ? kTrailerSize : kMacBytes; }

    Side side_;
    std::array<uint8_t, kHeaderSize> header_{};
    std::array<uint8_t, kMacBytes> trailer_{};
    std::vector<uint8_t> payload_;
    std::vector<uint8_t> macKey_;  // empty: CRC trailers
    size_t have_ = 0;              // bytes of the current frame taken
    uint32_t length_ = 0;
    uint32_t nextSeq_ = 0;
    bool closed_ = false;      // Bye seen
    bool proofDue_ = false;    // server: the next frame must be the Proof
    bool challenged_ = false;  // client: a Challenge came, the Answer is due
    bool answered_ = false;    // client: the Answer came
    bool accepted_ = false;    // the handshake is through
    bool ready_ = false;
    Frame frame_;
    ReadError error_ = ReadError::None;
};

// ---- Payloads -------------------------------------------------------------

// What a client asks to be: the one that controls the machine, or one of
// the observers, which read and are refused every other call.
enum class Role : uint8_t { Control = 0, Observe = 1 };

struct Hello {
    uint16_t version = kProtocolVersion;
    std::string name;  // at most kMaxNameBytes
    Role role = Role::Control;
    std::array<uint8_t, kNonceBytes> nonce{};  // the client's random number
};

struct Answer {
    bool accepted = false;
    uint16_t version = kProtocolVersion;
    std::string text;  // accepted: the server's name; refused: the reason (German)
    // After a Proof: the server's proof that it has the key too (kMacBytes);
    // empty otherwise.
    std::vector<uint8_t> proof;
};

struct CallRequest {
    uint16_t op = 0;
    std::vector<uint8_t> args;  // the operation's fields, see OpInfo
};

struct ReplyData {
    int32_t result = 0;
    std::vector<uint8_t> out;  // at most kMaxOutBytes
};

// Encoding fails (false) only when a field passes its bound; decoding fails
// on anything but exactly the fields of the payload within their bounds.
//
// A Hello of another protocol version decodes as far as its version (and
// its name, where that reads as one), so that a server can refuse it with
// the version it names; the rest belongs to that version.
bool EncodeHello(const Hello &h, std::vector<uint8_t> &payload);
bool DecodeHello(std::span<const uint8_t> payload, Hello &h);
// A refusal may end after its text: that is how a server refuses a client
// of an earlier version (whose Answer had no proof field), see
// EncodeOldRefusal.
bool EncodeAnswer(const Answer &a, std::vector<uint8_t> &payload);
bool DecodeAnswer(std::span<const uint8_t> payload, Answer &a);
bool EncodeOldRefusal(std::string_view reason, std::vector<uint8_t> &payload);
// Challenge and Proof: a nonce and a MAC, each as Bytes of exactly their size.
bool EncodeChallenge(std::span<const uint8_t> nonce, std::vector<uint8_t> &payload);
bool DecodeChallenge(std::span<const uint8_t> payload, std::array<uint8_t, kNonceBytes> &nonce);
bool EncodeProof(std::span<const uint8_t> mac, std::vector<uint8_t> &payload);
bool DecodeProof(std::span<const uint8_t> payload, std::array<uint8_t, kMacBytes> &mac);
// The call's arguments must match its operation (CheckArgs).
bool EncodeCall(const CallRequest &c, std::vector<uint8_t> &payload);
bool DecodeCall(std::span<const uint8_t> payload, CallRequest &c);
bool EncodeReply(const ReplyData &r, std::vector<uint8_t> &payload);
bool DecodeReply(std::span<const uint8_t> payload, ReplyData &r);

}  // namespace k418link

// The calls that travel in Call and Reply frames, one table for both ends.
#include "wire_calls.h"
