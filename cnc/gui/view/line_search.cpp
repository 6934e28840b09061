#include "line_search.h"

#include "program_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

// ASCII letters folded to lower case; every other byte stands for itself.
constexpr std::array<unsigned char, 256> MakeFold()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return t;
}
constexpr std::array<unsigned char, 256> kFold = MakeFold();

constexpr size_t kCancelEvery = 1 << 16;

// Whether the needle, folded, stands at p.
bool MatchesAt(const unsigned char *p, const std::string &needle)
{
    for (size_t k = 1; k < needle.size(); ++k)
        if (kFold[p[k]] != static_cast<unsigned char>(needle[k]))
            return false;
    return true;
}

// The two bytes a match can start with: the folded needle's first byte and,
// for a letter, its upper case (the same byte twice otherwise).
std::pair<unsigned char, unsigned char> FirstByteCases(const std::string &needle)
{
    const auto lower = static_cast<unsigned char>(needle[0]);
    return {lower, lower >= 'a' && lower <= 'z' ? static_cast<unsigned char>(lower - 32) : lower};
}

// The first offset in [begin, end) at which the folded needle starts; npos
// when none (or cancelled). The candidates are found with memchr for the
// first character in either case, which the C library does many bytes at a
// time. Matches never cross a line end: the needle holds no line end.
size_t FindBytes(const char *data, size_t begin, size_t end, const std::string &needle,
                 const std::atomic<bool> *cancel)
{
    const size_t n = needle.size();
    if (end < begin + n)
        return std::string::npos;
    const auto [lower, upper] = FirstByteCases(needle);
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const size_t last = end - n;  // the last offset a match can start at
    for (size_t from = begin; from <= last;) {
        // In slices, so that a cancel is seen soon.
        const size_t sliceEnd = std::min(last + 1, from + kCancelEvery);
        if (cancel && cancel->load(std::memory_order_relaxed))
            return std::string::npos;
        size_t i = from;
        while (i < sliceEnd) {
            const auto *a = static_cast<const unsigned char *>(memchr(p + i, lower, sliceEnd - i));
            const auto *b = upper == lower
                                ? nullptr
                                : static_cast<const unsigned char *>(memchr(p + i, upper, sliceEnd - i));
            const unsigned char *hit = !a ? b : !b ? a : std::min(a, b);
            if (!hit)
                break;
            const auto at = static_cast<size_t>(hit - p);
            if (MatchesAt(hit, needle))
                return at;
            i = at + 1;
        }
        from = sliceEnd;
    }
    return std::string::npos;
}

// The last offset in [begin, end) at which the folded needle starts.
size_t FindBytesBackward(const char *data, size_t begin, size_t end, const std::string &needle,
                         const std::atomic<bool> *cancel)
{
    const size_t n = needle.size();
    if (end < begin + n)
        return std::string::npos;
    const auto [lower, upper] = FirstByteCases(needle);
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    // Candidates lie in [begin, stop).
    for (size_t stop = end - n + 1; stop > begin;) {
        const size_t sliceBegin = stop - std::min(stop - begin, kCancelEvery);
        if (cancel && cancel->load(std::memory_order_relaxed))
            return std::string::npos;
        size_t e = stop;
        while (e > sliceBegin) {
            const auto *a =
                static_cast<const unsigned char *>(memrchr(p + sliceBegin, lower, e - sliceBegin));
            const auto *b =
                upper == lower
                    ? nullptr
                    : static_cast<const unsigned char *>(memrchr(p + sliceBegin, upper, e - sliceBegin));
            const unsigned char *hit = !a ? b : !b ? a : std::max(a, b);
            if (!hit)
                break;
            const auto at = static_cast<size_t>(hit - p);
            if (MatchesAt(hit, needle))
                return at;
            e = at;
        }
        stop = sliceBegin;
    }
    return std::string::npos;
}

// A needle with letters beyond ASCII: line by line, decoded as the view
// shows them, compared by Qt's case folding.
int64_t FindDecoded(const TProgramText &text, const QString &needle, int64_t from, TSearchDirection direction,
                    const std::atomic<bool> *cancel)
{
    const auto count = static_cast<int64_t>(text.LineCount());
    const int64_t step = direction == TSearchDirection::Forward ? 1 : -1;
    int64_t line = from;
    for (int64_t i = 0; i < count; ++i) {
        line += step;
        if (line >= count)
            line = 0;
        else if (line < 0)
            line = count - 1;
        if (cancel && (i & 4095) == 0 && cancel->load(std::memory_order_relaxed))
            return -1;
        if (DecodeProgramLine(text.Line(static_cast<size_t>(line))).contains(needle, Qt::CaseInsensitive))
            return line;
    }
    return -1;
}

}  // namespace

int64_t FindLine(const TProgramText &text, const QString &needle, int64_t from, TSearchDirection direction,
                 const std::atomic<bool> *cancel)
{
    const auto count = static_cast<int64_t>(text.LineCount());
    if (needle.isEmpty() || count == 0)
        return -1;
    if (from < -1 || from >= count)
        from = -1;
    if (from < 0 && direction == TSearchDirection::Backward)
        from = count;  // the last line is the first one before it
    bool ascii = true;
    for (const QChar c : needle)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii)
        return FindDecoded(text, needle, from == count ? count : from, direction, cancel);

    std::string folded = needle.toLatin1().toStdString();
    for (char &c : folded)
        c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
    const char *data = text.Data();
    const size_t size = text.Size();
    // The bytes after line `from` and those before it; a match inside line
    // `from` itself is found last, after going round.
    const size_t fromBegin = from < 0 ? 0 : from >= count ? size : text.LineStart(static_cast<size_t>(from));
    const size_t fromEnd =
        from < 0 ? 0
        : from >= count
            ? size
            : static_cast<size_t>(from + 1 < count ? text.LineStart(static_cast<size_t>(from + 1)) : size);
    size_t at = std::string::npos;
    if (direction == TSearchDirection::Forward) {
        at = FindBytes(data, fromEnd, size, folded, cancel);
        if (at == std::string::npos)
            at = FindBytes(data, 0, fromEnd, folded, cancel);
    } else {
        at = FindBytesBackward(data, 0, fromBegin, folded, cancel);
        if (at == std::string::npos)
            at = FindBytesBackward(data, fromBegin, size, folded, cancel);
    }
    if (at == std::string::npos || (cancel && cancel->load(std::memory_order_relaxed)))
        return -1;
    return static_cast<int64_t>(text.LineOf(at));
}
