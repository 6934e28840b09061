#include "program_text.h"

#include <algorithm>
#include <cstring>

TProgramText::TProgramText(std::string text, const std::atomic<bool> *cancel)
{
    auto owned = std::make_shared<std::string>(std::move(text));
    data_ = owned->data();
    size_ = owned->size();
    ownedBytes_ = owned->capacity();
    owner_ = std::move(owned);
    Index(cancel);
}

TProgramText::TProgramText(std::shared_ptr<const void> owner, const char *data, size_t size,
                           const std::atomic<bool> *cancel)
    : owner_(std::move(owner)), data_(data), size_(data ? size : 0)
{
    Index(cancel);
}

void TProgramText::Index(const std::atomic<bool> *cancel)
{
    const size_t limit = std::min(size_, kMaxSize);
    const char *const base = data_;
    const char *const end = base + limit;
    const bool anyCR = limit > 0 && memchr(base, '\r', limit) != nullptr;
    // Line count guess for the first reservation: NC lines are short.
    starts_.reserve(std::min<size_t>(limit / 16 + 1, size_t{1} << 22));
    const char *p = base;
    size_t sinceCheck = 0;
    while (p < end) {
        if (cancel && ++sinceCheck == 65536) {
            sinceCheck = 0;
            if (cancel->load(std::memory_order_relaxed)) {
                cancelled_ = true;
                break;
            }
        }
        starts_.push_back(static_cast<uint32_t>(p - base));
        const char *e = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        if (e == nullptr)
            e = end;
        if (anyCR) {
            // A CR before the LF ends the line there (a lone CR or CR LF).
            if (const void *cr = memchr(p, '\r', static_cast<size_t>(e - p)))
                e = static_cast<const char *>(cr);
        }
        longest_ = std::max(longest_, static_cast<size_t>(e - p));
        if (e < end)
            e += (*e == '\r' && e + 1 < end && e[1] == '\n') ? 2 : 1;
        p = e;
    }
    // Lines beyond the indexable size are not shown: the text ends at the limit.
    size_ = limit;
    starts_.shrink_to_fit();
}

std::string_view TProgramText::Line(size_t i) const
{
    const size_t b = starts_[i];
    size_t e = i + 1 < starts_.size() ? starts_[i + 1] : size_;
    // Every CR and LF ends a line, so the line's own text holds none: strip
    // one line end ("\r\n", "\n" or "\r").
    if (e > b && data_[e - 1] == '\n')
        --e;
    if (e > b && data_[e - 1] == '\r')
        --e;
    return {data_ + b, e - b};
}

size_t TProgramText::LineOf(size_t offset) const
{
    if (starts_.empty())
        return 0;
    const auto it = std::upper_bound(starts_.begin(), starts_.end(),
                                     static_cast<uint32_t>(std::min<size_t>(offset, UINT32_MAX)));
    return static_cast<size_t>(it - starts_.begin()) - 1;
}

size_t TProgramText::MemoryBytes() const
{
    return sizeof(*this) + ownedBytes_ + starts_.capacity() * sizeof(uint32_t);
}
