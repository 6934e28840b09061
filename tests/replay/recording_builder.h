// Recordings built by hand, record by record, as the recorder would write
// them: for tests that need answers a session never gives (values at the
// edge of a tolerance, damaged files).
#pragma once

#include "format.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace k418test {

class RecordingBuilder {
public:
    RecordingBuilder() : bytes_(k418rec::EncodeFileHeader(k418rec::CurrentHeader())) {}

    // One call: function, time (us; the library's clock the same), its
    // arguments, its blocks and its result.
    struct Memory {
        k418rec::BlockKind kind;
        uint8_t arg;
        std::vector<uint8_t> bytes;
    };
    RecordingBuilder &Call(k418rec::Function f, uint64_t timeUs, std::vector<int64_t> args, int64_t result,
                           std::vector<Memory> blocks = {})
    {
        std::vector<uint8_t> payload;
        k418rec::CallEncoder e(payload);
        e.Begin(f, timeUs, static_cast<int64_t>(timeUs), 1);
        for (int64_t a : args)
            e.Arg(a);
        for (const Memory &m : blocks)
            e.AddBlock(m.kind, m.arg, m.bytes.data(), m.bytes.size());
        e.End(result, 1);
        return Frame(payload);
    }
    RecordingBuilder &Gap(uint64_t timeUs, uint64_t lost)
    {
        std::vector<uint8_t> payload;
        k418rec::EncodeGap({timeUs, lost}, payload);
        return Frame(payload);
    }

    // Where the last record began.
    size_t LastRecordAt() const { return last_; }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }
    std::vector<uint8_t> &MutableBytes() { return bytes_; }

    void Save(const std::string &path) const
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
    }

    template <class T>
    static std::vector<uint8_t> BytesOf(const T &value)
    {
        std::vector<uint8_t> b(sizeof value);
        std::memcpy(b.data(), &value, sizeof value);
        return b;
    }

private:
    // [length][payload][CRC], little-endian.
    RecordingBuilder &Frame(const std::vector<uint8_t> &payload)
    {
        last_ = bytes_.size();
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put(static_cast<uint32_t>(payload.size()));
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        put(k418rec::Crc32(payload.data(), payload.size()));
        return *this;
    }

    std::vector<uint8_t> bytes_;
    size_t last_ = 0;
};

}  // namespace k418test
