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

namespace k418link {

inline constexpr uint16_t kProtocolVersion = 3;

inline constexpr std::array<uint8_t, 4> kMarker = {0xD5, 0x4B, 0x34, 0x4C};
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kTrailerSize = 4;                   // the CRC-32
inline constexpr size_t kMacBytes = 32;                     // the trailer of a keyed frame
inline constexpr size_t kNonceBytes = 32;                   // each side's random number of a handshake
inline constexpr size_t kMaxConfigFileBytes = 1024 * 1024;  // a configuration file's text
inline constexpr uint32_t kMaxPayload = kMaxConfigFileBytes + 4096;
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

// ---- Encoding -------------------------------------------------------------

// Appends fields to a payload of at most `bound` bytes. A field that would
// pass the bound, or an array or string longer than its own limit, makes the
// encoder fail: nothing more is appended and ok() stays false.
class Encoder {
public:
    explicit Encoder(size_t bound = kMaxPayload) : bound_(bound) {}

    Encoder &U8(uint8_t v);
    Encoder &U16(uint16_t v);
    Encoder &I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    Encoder &U32(uint32_t v);
    Encoder &I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    // u32 length, then the bytes.
    Encoder &Bytes(std::span<const uint8_t> bytes, size_t limit);
    // Bytes of a text; a zero byte in it makes the encoder fail.
    Encoder &Text(std::string_view text, size_t limit);
    // u32 count, then each value.
    Encoder &Ints(std::span<const int32_t> values, size_t limit);
    Encoder &Words(std::span<const uint16_t> values, size_t limit);

    bool ok() const { return ok_; }
    const std::vector<uint8_t> &data() const { return data_; }
    std::vector<uint8_t> Take() { return std::move(data_); }

private:
    bool Room(size_t n);

    std::vector<uint8_t> data_;
    size_t bound_;
    bool ok_ = true;
};

// Reads fields from a payload. Every read checks the remaining size and the
// field's limit first; after the first failure every read fails.
class Decoder {
public:
    explicit Decoder(std::span<const uint8_t> data) : data_(data) {}

    bool U8(uint8_t &v);
    bool U16(uint16_t &v);
    bool I16(int16_t &v);
    bool U32(uint32_t &v);
    bool I32(int32_t &v);
    bool Bytes(std::vector<uint8_t> &out, size_t limit);
    bool Text(std::string &out, size_t limit);
    bool Ints(std::vector<int32_t> &out, size_t limit);
    bool Words(std::vector<uint16_t> &out, size_t limit);

    // Everything read and nothing failed.
    bool Done() const { return ok_ && pos_ == data_.size(); }
    bool ok() const { return ok_; }
    size_t Remaining() const { return data_.size() - pos_; }

private:
    bool Take(size_t n, const uint8_t *&p);
    bool Count(size_t elemSize, size_t limit, uint32_t &n);

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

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

// ---- Operations -----------------------------------------------------------

// One number per operation of the controller library that goes to the
// server. K418DLLVersion, K418GetIFCErrString and the two dialogs are
// answered by the library itself.
enum class Op : uint16_t {
    IFCInit = 1,
    IFCDone,
    GetInfo,
    GetVerStr,
    XmtCFG,
    GetIFCErr,
    GetStatus,
    GetSFStatus,
    GetRefInfo,
    GetAxLabels,
    GetAxArray,
    VIst,
    Read1,
    Read2,
    Write0,
    Write1,
    Write2,
    SetAchsReg,
    DoIPLLin,
    DoIPLCW,
    DoIPLCCW,
    DoAxisRef,
    DoAxisHand,
    DoAxisAsync,
    DoDelay,
    ZyklusStart,
    ZyklusStop,
    Restart,
    FlushBuffer,
    XmtBuffer,
    // For the library's dialogs on a controller behind a link: what the
    // test dialog shows of the machine, a configuration handed to it, and
    // the inputs and faults the test dialog turns. None of them is traced.
    ViewMachine,
    ApplyConfig,
    SimInput,
};
inline constexpr uint16_t kOpCount = static_cast<uint16_t>(Op::SimInput);

// The inputs of SimInput: which one, then up to three numbers.
enum class SimInputKind : uint8_t {
    Override = 1,  // percent
    Analog,        // input, raw value
    Encoder,       // input, count
    Switch,        // axis, which (0 limit -, 1 limit +, 2 reference), on
    Fault,         // kind, on
    IFCErr,        // code
};
inline constexpr uint8_t kSimInputKinds = static_cast<uint8_t>(SimInputKind::IFCErr);

// The output of ViewMachine, field by field: handle (i32), time in ms
// (u32 low, u32 high), set-point and actual positions (Ints of 8 each),
// switches (Bytes of 24: axis by axis minus limit, plus limit, reference,
// each 0 or 1), analog and encoder inputs (Words of 16 each), override raw
// and percent (i32 each), status (Bytes of 4), interface error (i32), the
// configuration as file text (Text, at most kMaxConfigBytes), the trail
// (u32 count, at most kMaxTrail, then each sample's time as two u32 and its
// 8 set-point and 8 actual positions as i32).
inline constexpr size_t kViewFixedBytes =
    4 + 8 + 2 * (4 + 32) + (4 + 24) + 2 * (4 + 32) + 4 + 4 + (4 + 4) + 4;
inline constexpr size_t kTrailSampleBytes = 8 + 16 * 4;
inline constexpr size_t kMaxViewBytes =
    kViewFixedBytes + 4 + kMaxConfigBytes + 4 + kMaxTrail * kTrailSampleBytes;
static_assert(kMaxViewBytes <= kMaxOutBytes);

// Field types of a call's arguments, in the encoding of Encoder.
enum class Field : uint8_t {
    U8,
    U16,
    I16,
    I32,
    Path,        // Text, at most kMaxPathBytes
    ConfigFile,  // Text, at most kMaxConfigFileBytes
    Axes,        // Ints, at most kMaxAxes
    Words,       // Words, at most kMaxWords
    Config,      // Text, at most kMaxConfigBytes
};

struct OpInfo {
    Op op;
    const char *name;  // the library function's name
    uint8_t fieldCount;
    std::array<Field, 9> fields;
    uint32_t maxOut;  // most output bytes its reply may carry
};

// Null for a number that is no operation.
const OpInfo *FindOp(uint16_t op);
inline const OpInfo *FindOp(Op op)
{
    return FindOp(static_cast<uint16_t>(op));
}
// The arguments are exactly the operation's fields, each within its bound.
bool CheckArgs(const OpInfo &info, std::span<const uint8_t> args);

}  // namespace k418link
