// The text of a CNC program as one buffer with an index of where each line
// starts, so that a program of a million lines loads in one pass and any line
// is found at once. Lines end with CR LF, LF or CR, as the program runner and
// the checker read them; a line end at the very end of the text starts no
// further line.
//
// Free of Qt: the buffer is either a moved-in std::string or memory that
// another object owns (a QByteArray, say), kept alive by a shared owner.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TProgramText {
public:
    TProgramText() = default;
    explicit TProgramText(std::string text, const std::atomic<bool> *cancel = nullptr);
    // The text [data, data + size), kept alive by `owner`.
    TProgramText(std::shared_ptr<const void> owner, const char *data, size_t size,
                 const std::atomic<bool> *cancel = nullptr);

    // Lines are counted in 32-bit offsets: of a text of 4 GiB or more only
    // the lines that start below 4 GiB are indexed, the last one cut there.
    static constexpr size_t kMaxSize = UINT32_MAX;

    size_t LineCount() const { return starts_.size(); }
    // Line i (0-based) without its line end.
    std::string_view Line(size_t i) const;
    // The line that holds byte `offset` of the text (the last line for an
    // offset at or beyond the end); 0 for an empty text.
    size_t LineOf(size_t offset) const;
    // Where line i begins in the text.
    size_t LineStart(size_t i) const { return starts_[i]; }
    const char *Data() const { return data_; }
    size_t Size() const { return size_; }
    // Bytes of the longest line.
    size_t LongestLine() const { return longest_; }
    // True when the index was not finished because `cancel` was set.
    bool Cancelled() const { return cancelled_; }
    // Bytes held: the text (when owned as a string) and the index.
    size_t MemoryBytes() const;

private:
    void Index(const std::atomic<bool> *cancel);

    std::shared_ptr<const void> owner_;
    const char *data_ = nullptr;
    size_t size_ = 0;
    size_t ownedBytes_ = 0;
    std::vector<uint32_t> starts_;
    size_t longest_ = 0;
    bool cancelled_ = false;
};
