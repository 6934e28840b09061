// Payload fields of the link: little-endian integers, byte strings and
// arrays with a u32 length or count in front, each checked against its bound
// before anything is read or allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k418link {

// The bound of a whole payload (see protocol.h).
inline constexpr size_t kMaxConfigFileBytes = 1024 * 1024;  // a configuration file's text
inline constexpr uint32_t kMaxPayload = kMaxConfigFileBytes + 4096;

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

}  // namespace k418link
