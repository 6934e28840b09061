/*
 * Encodes and decodes the link's wire format: little-endian integers and count-prefixed fields
 * through a bounded Encoder and a Decoder, whole frames through AppendFrame and FrameReader, and
 * the payload of each frame kind. A frame is a header (marker, payload length, sequence number,
 * kind, three zero bytes), then the payload, then a trailer. The trailer is a CRC-32 over header
 * and payload, or an HMAC over both once a MAC key is set. FrameReader is fed raw bytes and holds
 * each complete frame until TakeFrame. It checks the trailer first, then the header, the sequence,
 * and whether its side may receive that kind now. Encoder and Decoder failures are sticky: after
 * the first failed step every later step fails too.
 */
#include "protocol.h"

#include "keys.h"

#include <algorithm>
#include <cstring>

namespace k418link {

namespace {

// For each byte value the table holds the result of eight shift-and-xor steps, so Crc32 handles a
// whole byte with one lookup.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Little-endian: 0x12345678 is written as the bytes 78 56 34 12, and GetU32 reads them back the
// same way.
void PutU32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// The crc argument lets a checksum continue over several pieces. The inversion on entry undoes the
// previous call's final inversion, so Crc32(payload, n, Crc32(header, h)) equals one run over
// header and payload. AppendFrame and Complete both rely on this.
uint32_t Crc32(const void *data, size_t size, uint32_t crc)
{
    const auto *p = static_cast<const uint8_t *>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool IsKnownKind(uint8_t kind)
{
    // Any value from Hello to Proof inclusive counts as known; everything else is rejected by
    // FrameReader as UnknownKind.
    return kind >= static_cast<uint8_t>(Kind::Hello) && kind <= static_cast<uint8_t>(Kind::Proof);
}

const char *KindName(uint8_t kind)
{
    // Values outside the enum fall out of the switch to "?", so any received byte can be named in
    // a message.
    switch (static_cast<Kind>(kind)) {
        case Kind::Hello:
            return "Hello";
        case Kind::Answer:
            return "Answer";
        case Kind::Call:
            return "Call";
        case Kind::Reply:
            return "Reply";
        case Kind::Ping:
            return "Ping";
        case Kind::Pong:
            return "Pong";
        case Kind::Bye:
            return "Bye";
        case Kind::Challenge:
            return "Challenge";
        case Kind::Proof:
            return "Proof";
    }
    return "?";
}

const char *ReadErrorName(ReadError e)
{
    switch (e) {
        case ReadError::None:
            return "None";
        case ReadError::BadMarker:
            return "BadMarker";
        case ReadError::TooLong:
            return "TooLong";
        case ReadError::Crc:
            return "Crc";
        case ReadError::BadHeader:
            return "BadHeader";
        case ReadError::UnknownKind:
            return "UnknownKind";
        case ReadError::UnexpectedKind:
            return "UnexpectedKind";
        case ReadError::Sequence:
            return "Sequence";
        case ReadError::Truncated:
            return "Truncated";
        case ReadError::Mac:
            return "Mac";
    }
    return "?";
}

// ---- Encoder ----------------------------------------------------------------

bool Encoder::Room(size_t n)
{
    // Compares n with the room left instead of adding n to the size, so a huge n cannot wrap
    // around. A failure clears ok_ for good, and nothing is appended afterwards.
    if (!ok_ || n > bound_ - data_.size()) {
        ok_ = false;
        return false;
    }
    return true;
}

Encoder &Encoder::U8(uint8_t v)
{
    if (Room(1))
        data_.push_back(v);
    return *this;
}

Encoder &Encoder::U16(uint16_t v)
{
    if (Room(2)) {
        data_.push_back(static_cast<uint8_t>(v));
        data_.push_back(static_cast<uint8_t>(v >> 8));
    }
    return *this;
}

Encoder &Encoder::U32(uint32_t v)
{
    if (Room(4)) {
        uint8_t b[4];
        PutU32(b, v);
        data_.insert(data_.end(), b, b + 4);
    }
    return *this;
}

Encoder &Encoder::Bytes(std::span<const uint8_t> bytes, size_t limit)
{
    // Room for the count and the data is checked together first, so a field is written whole or
    // not at all. Example: three bytes give 03 00 00 00 followed by the three bytes.
    if (bytes.size() > limit || bytes.size() > UINT32_MAX || !Room(4 + bytes.size())) {
        ok_ = false;
        return *this;
    }
    U32(static_cast<uint32_t>(bytes.size()));
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

Encoder &Encoder::Text(std::string_view text, size_t limit)
{
    // A text holding a zero byte is refused, just as Decoder::Text refuses one when reading.
    if (text.find('\0') != std::string_view::npos) {
        ok_ = false;
        return *this;
    }
    return Bytes(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()), limit);
}

Encoder &Encoder::Ints(std::span<const int32_t> values, size_t limit)
{
    // The same layout as Bytes: a 4-byte count, then each value as four little-endian bytes.
    if (values.size() > limit || !Room(4 + values.size() * 4)) {
        ok_ = false;
        return *this;
    }
    U32(static_cast<uint32_t>(values.size()));
    for (int32_t v : values)
        I32(v);
    return *this;
}

Encoder &Encoder::Words(std::span<const uint16_t> values, size_t limit)
{
    if (values.size() > limit || !Room(4 + values.size() * 2)) {
        ok_ = false;
        return *this;
    }
    U32(static_cast<uint32_t>(values.size()));
    for (uint16_t v : values)
        U16(v);
    return *this;
}

// ---- Decoder ----------------------------------------------------------------

bool Decoder::Take(size_t n, const uint8_t *&p)
{
    // Uses the same wrap-free comparison as Encoder::Room. On success p points into the decoded
    // data itself and pos_ moves past the taken bytes.
    if (!ok_ || n > data_.size() - pos_) {
        ok_ = false;
        return false;
    }
    p = data_.data() + pos_;
    pos_ += n;
    return true;
}

bool Decoder::U8(uint8_t &v)
{
    const uint8_t *p = nullptr;
    if (!Take(1, p))
        return false;
    v = p[0];
    return true;
}

bool Decoder::U16(uint16_t &v)
{
    const uint8_t *p = nullptr;
    if (!Take(2, p))
        return false;
    v = static_cast<uint16_t>(p[0] | p[1] << 8);
    return true;
}

bool Decoder::I16(int16_t &v)
{
    uint16_t u = 0;
    if (!U16(u))
        return false;
    v = static_cast<int16_t>(u);
    return true;
}

bool Decoder::U32(uint32_t &v)
{
    const uint8_t *p = nullptr;
    if (!Take(4, p))
        return false;
    v = GetU32(p);
    return true;
}

bool Decoder::I32(int32_t &v)
{
    uint32_t u = 0;
    if (!U32(u))
        return false;
    v = static_cast<int32_t>(u);
    return true;
}

// Reads a count and checks it against the limit and against the bytes left,
// so that no allocation follows a count the payload cannot hold.
bool Decoder::Count(size_t elemSize, size_t limit, uint32_t &n)
{
    if (!U32(n))
        return false;
    // Example: with 10 bytes left and elemSize 4, at most 2 elements fit. A count of 3 fails here,
    // before Ints resizes anything.
    if (n > limit || n > (data_.size() - pos_) / elemSize) {
        ok_ = false;
        return false;
    }
    return true;
}

bool Decoder::Bytes(std::vector<uint8_t> &out, size_t limit)
{
    uint32_t n = 0;
    const uint8_t *p = nullptr;
    if (!Count(1, limit, n) || !Take(n, p))
        return false;
    out.assign(p, p + n);
    return true;
}

bool Decoder::Text(std::string &out, size_t limit)
{
    uint32_t n = 0;
    const uint8_t *p = nullptr;
    if (!Count(1, limit, n) || !Take(n, p))
        return false;
    // A text containing a zero byte fails the whole decoder, not just this field.
    if (std::memchr(p, 0, n) != nullptr) {
        ok_ = false;
        return false;
    }
    out.assign(reinterpret_cast<const char *>(p), n);
    return true;
}

bool Decoder::Ints(std::vector<int32_t> &out, size_t limit)
{
    uint32_t n = 0;
    const uint8_t *p = nullptr;
    // n is widened before the multiplication so the byte count cannot wrap in 32 bits; Count has
    // already bounded n by the bytes left.
    if (!Count(4, limit, n) || !Take(static_cast<size_t>(n) * 4, p))
        return false;
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>(GetU32(p + 4 * i));
    return true;
}

bool Decoder::Words(std::vector<uint16_t> &out, size_t limit)
{
    uint32_t n = 0;
    const uint8_t *p = nullptr;
    if (!Count(2, limit, n) || !Take(static_cast<size_t>(n) * 2, p))
        return false;
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
    return true;
}

// ---- Frames -----------------------------------------------------------------

bool AppendFrame(std::vector<uint8_t> &out, uint8_t kind, uint32_t seq, std::span<const uint8_t> payload,
                 std::span<const uint8_t> macKey)
{
    // Every check comes before anything is appended, so on false the output is left as it was.
    if (payload.size() > kMaxPayload)
        return false;
    uint8_t header[kHeaderSize] = {};
    std::copy(kMarker.begin(), kMarker.end(), header);
    // Length at offset 4, sequence at 8, kind at 12. The remaining header bytes stay zero, which
    // Complete demands.
    PutU32(header + 4, static_cast<uint32_t>(payload.size()));
    PutU32(header + 8, seq);
    header[12] = kind;
    Mac mac{};
    uint8_t crc[kTrailerSize];
    std::span<const uint8_t> trailer;
    if (macKey.empty()) {
        // The CRC runs over the header first and then the payload, the same order Complete uses to
        // check it.
        PutU32(crc, Crc32(payload.data(), payload.size(), Crc32(header, sizeof header)));
        trailer = crc;
    } else {
        if (!Hmac(macKey, {header, payload}, mac))
            return false;
        trailer = mac;
    }
    out.reserve(out.size() + kHeaderSize + payload.size() + trailer.size());
    out.insert(out.end(), header, header + kHeaderSize);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return true;
}

void FrameReader::Fail(ReadError e)
{
    error_ = e;
    payload_ = {};
}

size_t FrameReader::Feed(std::span<const uint8_t> bytes)
{
    size_t used = 0;
    // Stops when the bytes run out, when a frame is complete, or when the reader has failed. The
    // caller keeps the unused rest and feeds it again after TakeFrame.
    while (used < bytes.size() && !ready_ && !Failed()) {
        if (have_ < kHeaderSize) {
            const uint8_t b = bytes[used++];
            // The marker is checked byte by byte, so garbage fails at once.
            if (have_ < kMarker.size() && b != kMarker[have_]) {
                Fail(ReadError::BadMarker);
                break;
            }
            header_[have_++] = b;
            // At eight bytes the length field is complete, so an oversized length fails before the
            // rest of the header arrives. While accepted_ is false the smaller handshake bound
            // applies.
            if (have_ == 8) {
                length_ = GetU32(header_.data() + 4);
                if (length_ > (accepted_ ? kMaxPayload : kMaxHandshakePayload)) {
                    Fail(ReadError::TooLong);
                    break;
                }
            }
            // The payload buffer is sized only now, after its length has passed the bound.
            if (have_ == kHeaderSize)
                payload_.resize(length_);
        } else if (have_ < kHeaderSize + length_) {
            const size_t at = have_ - kHeaderSize;
            // Copies as much of the payload as this chunk holds; a payload may arrive over many
            // Feed calls.
            const size_t n = std::min(bytes.size() - used, static_cast<size_t>(length_) - at);
            std::memcpy(payload_.data() + at, bytes.data() + used, n);
            used += n;
            have_ += n;
        } else {
            // The trailer is collected byte by byte; its size follows TrailerSize, so a CRC and a
            // MAC trailer differ in length.
            trailer_[have_ - kHeaderSize - length_] = bytes[used++];
            if (++have_ == kHeaderSize + length_ + TrailerSize())
                Complete();
        }
    }
    return used;
}

bool FrameReader::Allowed(Kind kind) const
{
    // Server side: sequence 0 must be Hello, a due Proof must come next, and after Bye nothing
    // more is allowed. Client side: the first frame is an Answer or a Challenge, after a Challenge
    // only an Answer, and only then Reply and Pong.
    if (side_ == Side::Server) {
        if (nextSeq_ == 0)
            return kind == Kind::Hello;
        if (proofDue_)
            return kind == Kind::Proof;
        return !closed_ && (kind == Kind::Call || kind == Kind::Ping || kind == Kind::Bye);
    }
    if (nextSeq_ == 0)
        return kind == Kind::Answer || kind == Kind::Challenge;
    if (!answered_)
        return kind == Kind::Answer;  // after the Challenge
    return kind == Kind::Reply || kind == Kind::Pong;
}

void FrameReader::ExpectProof()
{
    // Takes effect only right after the Hello (nextSeq_ is 1) and before any byte of the next
    // frame has arrived, so the rules never change for a frame already half read.
    if (side_ == Side::Server && nextSeq_ == 1 && !ready_ && have_ == 0)
        proofDue_ = true;
}

void FrameReader::SetMacKey(std::span<const uint8_t> key)
{
    // The key changes only between frames, so each frame is checked wholly by CRC or wholly by
    // MAC. An empty key is ignored, so this call cannot switch the MAC off.
    if (!key.empty() && have_ == 0)
        macKey_.assign(key.begin(), key.end());
}

void FrameReader::Complete()
{
    // First the frame as a whole, then what its header says.
    if (macKey_.empty()) {
        uint32_t crc = Crc32(header_.data(), header_.size());
        crc = Crc32(payload_.data(), payload_.size(), crc);
        if (crc != GetU32(trailer_.data()))
            return Fail(ReadError::Crc);
    } else {
        Mac mac{};
        if (!Hmac(macKey_, {header_, payload_}, mac) ||
            !SameMac(mac, std::span<const uint8_t>(trailer_.data(), kMacBytes)))
            return Fail(ReadError::Mac);
    }
    // The three bytes after the kind must be zero.
    if (header_[13] != 0 || header_[14] != 0 || header_[15] != 0)
        return Fail(ReadError::BadHeader);
    const uint8_t kind = header_[12];
    if (!IsKnownKind(kind))
        return Fail(ReadError::UnknownKind);
    const uint32_t seq = GetU32(header_.data() + 8);
    // Frames are numbered from 0 upward, one per frame received. A gap, a repeat or frames out of
    // order fail.
    if (seq != nextSeq_)
        return Fail(ReadError::Sequence);
    if (!Allowed(static_cast<Kind>(kind)))
        return Fail(ReadError::UnexpectedKind);
    frame_.kind = static_cast<Kind>(kind);
    frame_.seq = seq;
    frame_.payload = std::move(payload_);
    payload_ = {};
    // These flags steer what Allowed accepts for the following frames.
    switch (frame_.kind) {
        case Kind::Bye:
            closed_ = true;
            break;
        case Kind::Proof:
            proofDue_ = false;
            break;
        case Kind::Challenge:
            challenged_ = true;
            break;
        case Kind::Answer:
            answered_ = true;
            break;
        default:
            break;
    }
    // Starts the next header. Feed consumes nothing more until TakeFrame clears ready_.
    ++nextSeq_;
    have_ = 0;
    ready_ = true;
}

Frame FrameReader::TakeFrame()
{
    ready_ = false;
    return std::move(frame_);
}

void FrameReader::EndOfInput()
{
    // The stream ending between frames is normal; ending inside a frame is Truncated.
    if (!Failed() && have_ > 0)
        Fail(ReadError::Truncated);
}

// ---- Payloads ---------------------------------------------------------------

bool EncodeHello(const Hello &h, std::vector<uint8_t> &payload)
{
    Encoder e;
    // Layout: the version as a u16, the name as text, the role as a u8, and the nonce as a
    // count-prefixed field.
    e.U16(h.version).Text(h.name, kMaxNameBytes).U8(static_cast<uint8_t>(h.role)).Bytes(h.nonce, kNonceBytes);
    if (!e.ok())
        return false;
    payload = e.Take();
    return true;
}

bool DecodeHello(std::span<const uint8_t> payload, Hello &h)
{
    Decoder d(payload);
    if (!d.U16(h.version))
        return false;
    if (h.version != kProtocolVersion) {
        // Only the version counts: the server refuses it.
        h.name.clear();
        if (!d.Text(h.name, kMaxNameBytes))
            h.name.clear();
        h.role = Role::Control;
        h.nonce.fill(0);
        return true;
    }
    uint8_t role = 0;
    std::vector<uint8_t> nonce;
    // The role must lie within the enum, the nonce must be exactly kNonceBytes long, and nothing
    // may follow it.
    if (!d.Text(h.name, kMaxNameBytes) || !d.U8(role) || role > static_cast<uint8_t>(Role::Observe) ||
        !d.Bytes(nonce, kNonceBytes) || nonce.size() != kNonceBytes || !d.Done())
        return false;
    h.role = static_cast<Role>(role);
    std::copy(nonce.begin(), nonce.end(), h.nonce.begin());
    return true;
}

bool EncodeAnswer(const Answer &a, std::vector<uint8_t> &payload)
{
    // The proof is either absent (empty) or exactly one MAC.
    if (!a.proof.empty() && a.proof.size() != kMacBytes)
        return false;
    Encoder e;
    e.U8(a.accepted ? 1 : 0).U16(a.version).Text(a.text, kMaxTextBytes).Bytes(a.proof, kMacBytes);
    if (!e.ok())
        return false;
    payload = e.Take();
    return true;
}

bool EncodeOldRefusal(std::string_view reason, std::vector<uint8_t> &payload)
{
    Encoder e;
    // The accepted flag 0, the version and the reason, with no proof field: the shape that
    // DecodeAnswer takes as a refusal in the earlier layout.
    e.U8(0).U16(kProtocolVersion).Text(reason, kMaxTextBytes);
    if (!e.ok())
        return false;
    payload = e.Take();
    return true;
}

bool DecodeAnswer(std::span<const uint8_t> payload, Answer &a)
{
    Decoder d(payload);
    uint8_t accepted = 0;
    if (!d.U8(accepted) || accepted > 1)
        return false;
    a.accepted = accepted == 1;
    a.proof.clear();
    if (!d.U16(a.version) || !d.Text(a.text, kMaxTextBytes))
        return false;
    if (!a.accepted && d.Done())
        return true;  // a refusal in the earlier layout
    // Otherwise the proof field must be present, empty or exactly one MAC, with nothing after it.
    // An accepted Answer that ends after its text fails here.
    return d.Bytes(a.proof, kMacBytes) && (a.proof.empty() || a.proof.size() == kMacBytes) && d.Done();
}

namespace {

bool EncodeExact(std::span<const uint8_t> bytes, size_t size, std::vector<uint8_t> &payload)
{
    // The field is count-prefixed but must be exactly size bytes long, so a nonce or MAC of any
    // other length is refused when encoding as well as when decoding.
    if (bytes.size() != size)
        return false;
    Encoder e;
    e.Bytes(bytes, size);
    if (!e.ok())
        return false;
    payload = e.Take();
    return true;
}

template <size_t N>
bool DecodeExact(std::span<const uint8_t> payload, std::array<uint8_t, N> &out)
{
    Decoder d(payload);
    std::vector<uint8_t> bytes;
    // The count must equal N, and the field must fill the payload exactly.
    if (!d.Bytes(bytes, N) || bytes.size() != N || !d.Done())
        return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

}  // namespace

bool EncodeChallenge(std::span<const uint8_t> nonce, std::vector<uint8_t> &payload)
{
    return EncodeExact(nonce, kNonceBytes, payload);
}

bool DecodeChallenge(std::span<const uint8_t> payload, std::array<uint8_t, kNonceBytes> &nonce)
{
    return DecodeExact(payload, nonce);
}

bool EncodeProof(std::span<const uint8_t> mac, std::vector<uint8_t> &payload)
{
    return EncodeExact(mac, kMacBytes, payload);
}

bool DecodeProof(std::span<const uint8_t> payload, std::array<uint8_t, kMacBytes> &mac)
{
    return DecodeExact(payload, mac);
}

bool EncodeCall(const CallRequest &c, std::vector<uint8_t> &payload)
{
    const OpInfo *info = FindOp(c.op);
    // The arguments follow the two op bytes with no count of their own. CheckArgs judges them
    // against the operation, and the size bound keeps op plus args within kMaxPayload.
    if (info == nullptr || !CheckArgs(*info, c.args) || c.args.size() > kMaxPayload - 2)
        return false;
    payload.clear();
    payload.reserve(2 + c.args.size());
    payload.push_back(static_cast<uint8_t>(c.op));
    payload.push_back(static_cast<uint8_t>(c.op >> 8));
    payload.insert(payload.end(), c.args.begin(), c.args.end());
    return true;
}

bool DecodeCall(std::span<const uint8_t> payload, CallRequest &c)
{
    Decoder d(payload);
    if (!d.U16(c.op))
        return false;
    const OpInfo *info = FindOp(c.op);
    // U16 succeeded, so the payload holds at least two bytes. Everything after them is the
    // argument block, judged by CheckArgs for the operation found.
    const auto args = payload.subspan(2);
    if (info == nullptr || !CheckArgs(*info, args))
        return false;
    c.args.assign(args.begin(), args.end());
    return true;
}

bool EncodeReply(const ReplyData &r, std::vector<uint8_t> &payload)
{
    Encoder e;
    // Layout: the result as an i32, then the output as a count-prefixed field of at most
    // kMaxOutBytes.
    e.I32(r.result).Bytes(r.out, kMaxOutBytes);
    if (!e.ok())
        return false;
    payload = e.Take();
    return true;
}

bool DecodeReply(std::span<const uint8_t> payload, ReplyData &r)
{
    Decoder d(payload);
    // Done requires that no bytes remain after the output.
    return d.I32(r.result) && d.Bytes(r.out, kMaxOutBytes) && d.Done();
}

}  // namespace k418link
