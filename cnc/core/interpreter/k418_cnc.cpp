#include "k418_cnc.h"

#include "k418_cnc_parse.h"

#include <string>

namespace {

constexpr int32_t kNoValue = K418_NO_VALUE;

// Letters whose numbers are millimetres, stored as micrometres.
constexpr std::array<bool, 26> kScaled = {
    true,  true, true, false, true,  false, false, true, true, true, true, true, false,
    false, true, true, true,  false, false, false, true, true, true, true, true, true,
};
static_assert(!kScaled['D' - 'A'] && !kScaled['F' - 'A'] && !kScaled['G' - 'A'] && !kScaled['M' - 'A'] &&
              !kScaled['N' - 'A'] && !kScaled['R' - 'A'] && !kScaled['S' - 'A'] && !kScaled['T' - 'A'] &&
              kScaled['X' - 'A'] && kScaled['E' - 'A'] && kScaled['O' - 'A'] && kScaled['A' - 'A']);

// The powers of ten a letter's number is scaled by: 3 (micrometres) for the
// scaled letters, 0 for the others.
constexpr std::array<int8_t, 26> kScaleDigits = [] {
    std::array<int8_t, 26> digits{};
    for (size_t i = 0; i < digits.size(); ++i)
        digits[i] = kScaled[i] ? 3 : 0;
    return digits;
}();

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A ';' or '(' ends the block: what follows is a comment.
inline bool IsCommentStart(char c)
{
    return c == ';' || c == '(';
}

// What a parse skipped and dropped goes straight into its diagnostics, as
// offsets from the start of the text it reads (the block itself for the fast
// way, the copy without blanks for the general way, which maps them back).
using Notes = TK418CNC::ParseDiagnostics;

void ClearNotes(Notes &n)
{
    n.skippedFrom = n.droppedFrom = n.emptyFrom = n.danglingAt = std::string_view::npos;
    n.skipped = n.dropped = n.empty = 0;
}

// A character at `at` that cannot begin a word was skipped. The rest of a
// UTF-8 character (0x80..0xBF after a byte above 127, blanks between not
// counted) does not count again. Rare: kept out of the parse loops.
[[gnu::cold, gnu::noinline]] void NoteSkip(Notes &n, const char *base, const char *at)
{
    const char *q = at;
    while (q > base && q[-1] == ' ')
        --q;
    const bool continuation = (static_cast<unsigned char>(*at) & 0xC0) == 0x80 && q > base &&
                              static_cast<unsigned char>(q[-1]) >= 0x80;
    if (n.skippedFrom == std::string_view::npos)
        n.skippedFrom = static_cast<std::size_t>(at - base);
    if (!continuation)
        ++n.skipped;
}

// The word whose letter stands at `letter` was dropped.
[[gnu::cold, gnu::noinline]] void NoteDrop(Notes &n, const char *base, const char *letter)
{
    if (n.droppedFrom == std::string_view::npos)
        n.droppedFrom = static_cast<std::size_t>(letter - base);
    ++n.dropped;
}

// The word whose letter stands at `letter` has no digit: it counts as 0.
[[gnu::cold, gnu::noinline]] void NoteEmpty(Notes &n, const char *base, const char *letter)
{
    if (n.emptyFrom == std::string_view::npos)
        n.emptyFrom = static_cast<std::size_t>(letter - base);
    ++n.empty;
}

// The letter at `at` is the block's last character and no word.
[[gnu::cold, gnu::noinline]] void NoteDangling(Notes &n, const char *base, const char *at)
{
    n.danglingAt = static_cast<std::size_t>(at - base);
}

// Reads one number from [p, end) and converts it exactly.
//
// Syntax: optional sign, digits with an optional point (either side may be
// empty), then an optional exponent "E"/"e" with optional sign and at least
// one digit. The exponent is only taken after at least one mantissa digit,
// and an "E" without a digit after it (and its sign) ends the number before
// the "E". An empty number or a lone sign is 0.
//
// The value is kept as decimal digits 0.d1d2d3... x 10^n, so scaling by 1000
// is an exact shift of the point and rounding half to even looks at the exact
// decimal digits: X1.0005 is 1000.5 um and gives 1000, never 1000.4999...
// Only the first 12 significant digits are kept: a value in range has at most
// 10 integer digits, one more decides the rounding and a sticky flag records
// any non-zero digit after those.
//
// Answers the position after the number; `ok` is false when the rounded
// value lies outside the signed 32-bit range or equals K418_NO_VALUE (a huge
// exponent such as 1E99 lands here as well); `digitless` is true when the
// number has no digit at all.
const char *ScanNumber(const char *p, const char *end, bool scaled, int32_t &value, bool &ok, bool &digitless)
{
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint8_t digits[12];
    int kept = 0;
    bool sticky = false;
    bool started = false;  // a non-zero digit has been seen
    bool anyDigit = false;
    int64_t n = 0;  // position of the point relative to the first significant digit
    auto push = [&](int d) {
        if (kept < 12)
            digits[kept++] = static_cast<uint8_t>(d);
        else if (d != 0)
            sticky = true;
    };
    for (; p < end && IsDigit(*p); ++p) {
        anyDigit = true;
        const int d = *p - '0';
        if (started || d != 0) {
            started = true;
            push(d);
            ++n;
        }
    }
    if (p < end && *p == '.') {
        for (++p; p < end && IsDigit(*p); ++p) {
            anyDigit = true;
            const int d = *p - '0';
            if (!started && d == 0) {
                --n;
            } else {
                started = true;
                push(d);
            }
        }
    }
    if (anyDigit && p < end && (*p == 'E' || *p == 'e')) {
        const char *q = p + 1;
        bool expNegative = false;
        if (q < end && (*q == '+' || *q == '-')) {
            expNegative = *q == '-';
            ++q;
        }
        if (q < end && IsDigit(*q)) {
            int64_t e = 0;
            for (; q < end && IsDigit(*q); ++q)
                if (e < 1000000000)
                    e = e * 10 + (*q - '0');
            n += expNegative ? -e : e;
            p = q;
        }
    }

    ok = true;
    digitless = !anyDigit;
    if (kept == 0) {
        value = 0;
        return p;
    }
    if (scaled)
        n += 3;
    if (n > 10) {
        ok = false;
        return p;
    }
    if (n < 0) {  // below 0.1
        value = 0;
        return p;
    }
    const int intDigits = static_cast<int>(n);
    uint64_t magnitude = 0;
    for (int i = 0; i < intDigits; ++i)
        magnitude = magnitude * 10 + (i < kept ? digits[i] : 0);
    const int roundDigit = intDigits < kept ? digits[intDigits] : 0;
    bool beyond = sticky;
    for (int i = intDigits + 1; i < kept; ++i)
        if (digits[i] != 0)
            beyond = true;
    if (roundDigit > 5 || (roundDigit == 5 && (beyond || (magnitude & 1) != 0)))
        ++magnitude;
    if (magnitude > 2147483647u) {  // also -2147483648, which means "absent"
        ok = false;
        return p;
    }
    value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return p;
}

inline bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Parses text from which the blanks are already removed.
void ParseCompact(const char *const begin, const char *end, TK418CNC::WordTable &words, Notes &notes)
{
    const char *p = begin;
    while (end - p >= 2) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') {
            // Cannot begin a word (digit, sign, point, the stop of a number
            // as in X1.5.3, control or non-ASCII byte): skipped. The caller
            // has cut the text before any comment.
            NoteSkip(notes, begin, p);
            ++p;
            continue;
        }
        const char *const letter = p++;
        int32_t value = 0;
        bool ok = false;
        bool digitless = false;
        p = ScanNumber(p, end, kScaled[static_cast<size_t>(c - 'A')], value, ok, digitless);
        // A value that cannot be represented leaves the letter as it was
        // (absent unless an earlier word of the block set it).
        if (ok)
            words[static_cast<size_t>(c - 'A')] = value;
        else
            NoteDrop(notes, begin, letter);
        if (digitless)
            NoteEmpty(notes, begin, letter);
    }
    // A single remaining character is no word (G1X); one that cannot begin
    // a word is skipped.
    if (end - p == 1) {
        if (IsLetter(*p))
            NoteDangling(notes, begin, p);
        else
            NoteSkip(notes, begin, p);
    }
}

// The position in the block of the character at `compact` in its copy
// without blanks.
std::size_t BlockPosition(std::string_view block, std::size_t compact)
{
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] == ' ')
            continue;
        if (compact == 0)
            return i;
        --compact;
    }
    return block.size();
}

// The general way: copies the text without its blanks, up to its first ';'
// or '(' (whose position goes to `comment`, npos when there is none), and
// reads the words of the copy. The notes come back as block positions.
void ParseGeneralWay(std::string_view block, TK418CNC::WordTable &words, std::size_t &comment, Notes &notes)
{
    char local[256];
    std::string large;
    char *out = local;
    if (block.size() > sizeof local) {
        large.resize(block.size());
        out = large.data();
    }
    char *w = out;
    comment = std::string_view::npos;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (IsCommentStart(c)) {
            comment = i;
            break;
        }
        if (c != ' ')
            *w++ = c;
    }
    ParseCompact(out, w, words, notes);
    if (notes.skippedFrom != std::string_view::npos)
        notes.skippedFrom = BlockPosition(block, notes.skippedFrom);
    if (notes.droppedFrom != std::string_view::npos)
        notes.droppedFrom = BlockPosition(block, notes.droppedFrom);
    if (notes.emptyFrom != std::string_view::npos)
        notes.emptyFrom = BlockPosition(block, notes.emptyFrom);
    if (notes.danglingAt != std::string_view::npos)
        notes.danglingAt = BlockPosition(block, notes.danglingAt);
}

// The common case of Parse without the copy that removes the blanks: the
// same reading of the same text, for numbers of at most 18 digits without an
// exponent and without a blank inside. Answers false, with `words` half
// filled, on anything else; Parse then takes the general way. A ';' or '('
// ends the text as in the general way: a letter right before it is a
// trailing single character and no word; its position goes to `comment`.
//
// A number is read as the integer M of all its digits with k digits after
// the point; scaled by 1000 and rounded half to even, that is the exact
// decimal rounding ScanNumber makes from its kept digits and sticky flag.
constexpr uint64_t kPow10[19] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull};

// The letter of a word whose digits start at `digits`: before them stand an
// optional sign and blanks.
const char *LetterBefore(const char *digits)
{
    const char *q = digits;
    if (q[-1] == '+' || q[-1] == '-')
        --q;
    while (q[-1] == ' ')
        --q;
    return q - 1;
}

// Reads the text [begin, end), where `*end` is a NUL that ends it: no test
// below holds for a NUL, so every scan stops at the end by itself and no
// step compares its position with `end` (a NUL inside the text stops a scan
// just as well, as any character does that no test takes).
bool ParsePlain(const char *const begin, const char *end, TK418CNC::WordTable &words, const char *&comment,
                Notes &notes)
{
    const char *p = begin;
    // ParseCompact reads a word only while at least two characters that are
    // not blanks remain: that is, while p stands before the last of them.
    const char *last = end;
    while (last > p && last[-1] == ' ')
        --last;
    if (last == p)
        return true;
    --last;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (p >= last) {
            if (p == last && IsCommentStart(*p))
                comment = p;
            else if (p == last && !IsLetter(*p))
                NoteSkip(notes, begin, p);  // a last single character
            else if (p == last)
                NoteDangling(notes, begin, p);  // a last single letter
            return true;
        }
        const char c = *p++;
        // The letter's index 0..25 for A..Z and a..z (setting bit 5 makes
        // an upper case letter lower case and no other byte a letter).
        const unsigned letter = (static_cast<unsigned char>(c) | 0x20u) - 'a';
        if (letter > 25) {
            if (IsCommentStart(c)) {
                comment = p - 1;
                return true;
            }
            NoteSkip(notes, begin, p - 1);
            continue;
        }
        // The number: sign, digits, point, digits; blanks before the sign are
        // skipped, a number that goes on after a blank goes the general way.
        const char *const letterAt = p - 1;
        while (*p == ' ')
            ++p;
        if (IsCommentStart(*p)) {
            comment = p;  // the letter was the last character of the block
            NoteDangling(notes, begin, letterAt);
            return true;
        }
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        uint64_t m = 0;
        const char *const first = p;
        for (; IsDigit(*p); ++p)
            m = m * 10 + static_cast<uint64_t>(*p - '0');
        int digits = static_cast<int>(p - first);
        int fraction = 0;
        bool point = false;
        if (*p == '.') {
            point = true;
            const char *const dot = ++p;
            for (; IsDigit(*p); ++p)
                m = m * 10 + static_cast<uint64_t>(*p - '0');
            fraction = static_cast<int>(p - dot);
            digits += fraction;
        }
        if (digits > 18)
            return false;  // m may have overflowed: the general way decides
        // Blanks end the number only when no digit (or first point) follows.
        while (*p == ' ')
            ++p;
        if (IsDigit(*p) || (*p == '.' && !point))
            return false;
        if (digits > 0 && (*p == 'E' || *p == 'e'))
            return false;  // a possible exponent: the general way decides
        if (digits == 0)
            NoteEmpty(notes, begin, letterAt);
        const int shift = kScaleDigits[letter] - fraction;
        uint64_t magnitude;
        if (shift >= 0) {
            if (m > 2147483647u) {
                // Cannot be represented: the letter stays as it was.
                NoteDrop(notes, begin, LetterBefore(first));
                continue;
            }
            magnitude = m * kPow10[shift];
        } else {
            const uint64_t unit = kPow10[-shift];
            magnitude = m / unit;
            const uint64_t rest = m % unit;
            if (2 * rest > unit || (2 * rest == unit && (magnitude & 1) != 0))
                ++magnitude;
        }
        if (magnitude > 2147483647u) {
            NoteDrop(notes, begin, LetterBefore(first));
            continue;
        }
        words[letter] = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    }
}

}  // namespace

TK418CNC::TK418CNC(int32_t controllerHandle, const Calls &calls) : handle_(controllerHandle), calls_(calls)
{
    words_.fill(kNoValue);
    calls_.GetAxLabels(handle_, &labels_);
    for (int i = 0; i < 8; ++i) {
        const char c = labels_.Letter[i];
        labelWord_[static_cast<size_t>(i)] = (c >= 'A' && c <= 'Z') ? static_cast<int8_t>(c - 'A') : -1;
    }
}

bool TK418CNC::IsScaledLetter(char upperLetter)
{
    return upperLetter >= 'A' && upperLetter <= 'Z' && kScaled[static_cast<size_t>(upperLetter - 'A')];
}

namespace {

void SetDiagnostics(std::string_view block, std::size_t comment, TK418CNC::ParseDiagnostics &diagnostics)
{
    diagnostics.ignoredFrom = comment;
    diagnostics.ignoredBy = comment != std::string_view::npos ? block[comment] : '\0';
}

}  // namespace

namespace k418cnc_parse {

bool ParseFast(std::string_view block, TK418CNC::WordTable &words, TK418CNC::ParseDiagnostics &diagnostics)
{
    words.fill(kNoValue);
    ClearNotes(diagnostics);
    // ParsePlain reads a copy that ends in a NUL; positions in the copy are
    // positions in the block. Blocks up to 256 characters are copied to the
    // stack.
    char local[257];
    std::string large;
    char *text = local;
    if (block.size() < sizeof local) {
        block.copy(local, block.size());
        local[block.size()] = '\0';
    } else {
        large.assign(block);  // its NUL stands at data()[size()]
        text = large.data();
    }
    const char *comment = nullptr;
    if (!ParsePlain(text, text + block.size(), words, comment, diagnostics))
        return false;
    SetDiagnostics(block, comment ? static_cast<std::size_t>(comment - text) : std::string_view::npos,
                   diagnostics);
    return true;
}

void ParseGeneral(std::string_view block, TK418CNC::WordTable &words, TK418CNC::ParseDiagnostics &diagnostics)
{
    words.fill(kNoValue);
    std::size_t comment;
    ClearNotes(diagnostics);
    ParseGeneralWay(block, words, comment, diagnostics);
    SetDiagnostics(block, comment, diagnostics);
}

}  // namespace k418cnc_parse

TK418CNC::WordTable TK418CNC::Parse(std::string_view block, ParseDiagnostics &diagnostics)
{
    WordTable words;
    if (!k418cnc_parse::ParseFast(block, words, diagnostics))
        k418cnc_parse::ParseGeneral(block, words, diagnostics);
    return words;
}

TK418CNC::WordTable TK418CNC::Parse(std::string_view block)
{
    ParseDiagnostics unused;
    return Parse(block, unused);
}

void TK418CNC::ParseBlock(std::string_view block)
{
    const WordTable words = Parse(block);
    std::lock_guard lock(mutex_);
    words_ = words;
}

int32_t TK418CNC::ExecuteBlock()
{
    std::lock_guard lock(mutex_);
    return ExecuteLocked(words_);
}

int32_t TK418CNC::Execute(const WordTable &words)
{
    std::lock_guard lock(mutex_);
    return ExecuteLocked(words);
}

int32_t TK418CNC::RunBlock(std::string_view block)
{
    const WordTable words = Parse(block);
    std::lock_guard lock(mutex_);
    words_ = words;
    return ExecuteLocked(words_);
}

int32_t TK418CNC::GWord() const
{
    std::lock_guard lock(mutex_);
    return words_['G' - 'A'];
}

TK418CNC::WordTable TK418CNC::Words() const
{
    std::lock_guard lock(mutex_);
    return words_;
}

char TK418CNC::AxisLabel(int axis) const
{
    return axis >= 0 && axis < 8 ? labels_.Letter[axis] : '\0';
}

int32_t TK418CNC::ExecuteLocked(const WordTable &words)
{
    AxisArray positions;
    for (int i = 0; i < 8; ++i) {
        const int8_t w = labelWord_[static_cast<size_t>(i)];
        positions.Axis[i] = w >= 0 ? words[static_cast<size_t>(w)] : kNoValue;
    }
    const int32_t f = words['F' - 'A'];
    if (f != kNoValue)
        feed_.store(f, std::memory_order_relaxed);
    const int32_t feed = feed_.load(std::memory_order_relaxed);
    const int32_t absolute = absolute_.load(std::memory_order_relaxed);

    switch (words['G' - 'A']) {
        case 0:
            return calls_.DoIPLLin(handle_, 8, positions.Axis, 0, absolute);
        case 1:
            return calls_.DoIPLLin(handle_, 8, positions.Axis, feed, absolute);
        case 2:
            return calls_.DoIPLCW(handle_, 8, positions.Axis, feed, absolute, 0, 1, words['I' - 'A'],
                                  words['J' - 'A']);
        case 3:
            return calls_.DoIPLCCW(handle_, 8, positions.Axis, feed, absolute, 0, 1, words['I' - 'A'],
                                   words['J' - 'A']);
        case 74: {
            int32_t result = 0;
            for (int i = 0; i < 8; ++i)
                if (positions.Axis[i] != kNoValue)
                    result = calls_.DoAxisRef(handle_, static_cast<uint8_t>(i));
            return result;
        }
        case 90:
            absolute_.store(1, std::memory_order_relaxed);
            return 0;
        case 91:
            absolute_.store(0, std::memory_order_relaxed);
            return 0;
        case 92: {
            int32_t result = 0;
            for (int i = 0; i < 8; ++i)
                if (positions.Axis[i] != kNoValue)
                    result = calls_.SetAchsReg(handle_, 1, static_cast<uint8_t>(i), positions.Axis[i]);
            return result;
        }
        default:
            return 0;
    }
}
