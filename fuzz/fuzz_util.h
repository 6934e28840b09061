// Helpers shared by the fuzz targets: a reader that takes typed values from
// the input bytes, memory fenced by guard bytes, a check that stops the run
// with a message, and a scratch folder for targets that need files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Stops the run when a property does not hold; libFuzzer and the replay
// main both report the abort as a failure of the input.
#define FUZZ_CHECK(cond, ...)                                                             \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, "  " __VA_ARGS__);                                       \
            std::fprintf(stderr, "\n");                                                   \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace fuzz {

// Takes values from the front of the input; once it is used up every value
// is 0 and every text empty.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    bool Empty() const { return n_ == 0; }
    size_t Left() const { return n_; }

    template <class T>
    T Take()
    {
        T v{};
        uint8_t raw[sizeof(T)] = {};
        const size_t k = n_ < sizeof(T) ? n_ : sizeof(T);
        std::memcpy(raw, p_, k);
        p_ += k;
        n_ -= k;
        std::memcpy(&v, raw, sizeof(T));
        return v;
    }
    uint8_t Byte() { return Take<uint8_t>(); }
    bool Bool() { return (Byte() & 1) != 0; }
    // A value in [lo, hi] (hi - lo below 2^32).
    int64_t Range(int64_t lo, int64_t hi)
    {
        const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
        const uint64_t raw = span <= 256     ? Take<uint8_t>()
                             : span <= 65536 ? Take<uint16_t>()
                                             : Take<uint32_t>();
        return lo + static_cast<int64_t>(raw % span);
    }
    // At most max bytes: a length byte, then the bytes.
    std::string Text(size_t max)
    {
        size_t len = Byte();
        if (len > max)
            len = max;
        if (len > n_)
            len = n_;
        std::string s(reinterpret_cast<const char *>(p_), len);
        p_ += len;
        n_ -= len;
        return s;
    }
    // Everything that is left.
    std::string_view Rest()
    {
        std::string_view s(reinterpret_cast<const char *>(p_), n_);
        p_ += n_;
        n_ = 0;
        return s;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

// Caller memory of `size` bytes between two guard zones. The memory is a heap
// block of its own, so AddressSanitizer sees any access beyond the guards;
// Intact() finds writes into the guards themselves.
class Fence {
public:
    static constexpr size_t kGuard = 16;
    static constexpr uint8_t kPattern = 0xA5;

    explicit Fence(size_t size, uint8_t fill = 0x5A) : size_(size), block_(new uint8_t[size + 2 * kGuard])
    {
        std::memset(block_, kPattern, kGuard);
        std::memset(block_ + kGuard, fill, size);
        std::memset(block_ + kGuard + size, kPattern, kGuard);
    }
    ~Fence() { delete[] block_; }
    Fence(const Fence &) = delete;
    Fence &operator=(const Fence &) = delete;

    uint8_t *Data() { return block_ + kGuard; }
    const uint8_t *Data() const { return block_ + kGuard; }
    size_t Size() const { return size_; }
    template <class T>
    T *As()
    {
        return reinterpret_cast<T *>(Data());
    }
    bool Intact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (block_[i] != kPattern || block_[kGuard + size_ + i] != kPattern)
                return false;
        return true;
    }

private:
    size_t size_;
    uint8_t *block_;
};

// A folder of this process for targets that read and write files, on a
// memory file system where there is one; removed when the process ends.
const std::string &ScratchFolder();

// Writes the bytes to the file; answers false when that fails.
bool WriteFile(const std::string &path, std::string_view bytes);
// The whole file, or an empty text when it cannot be read.
std::string ReadFile(const std::string &path);

}  // namespace fuzz
