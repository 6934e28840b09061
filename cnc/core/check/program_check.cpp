#include "program_check.h"

#include "k418_cnc.h"
#include "k418codes.h"
#include "k418model.h"
#include "millimetres.h"
#include "parsed_lines.h"
#include "program_rules.h"
#include "utf8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace {

constexpr int32_t kNoValue = K418_NO_VALUE;
constexpr double kPi = 3.14159265358979323846;

// The interpreter's calls on the program's own model of the machine.
const TK418CNC::Calls kModelCalls{&k418model_GetAxLabels, &k418model_DoIPLLin,  &k418model_DoIPLCW,
                                  &k418model_DoIPLCCW,    &k418model_DoAxisRef, &k418model_SetAchsReg};

// The status bits that stop the machine with an error.
constexpr uint8_t kStopBits =
    k418::Status0::LimitSwitch | k418::Status0::GeneralError | k418::Status0::FollowingErrorFatal;
// Bytes of ignored text quoted in a warning.
constexpr size_t kMaxShownComment = 60;
// Bytes of a dropped word quoted in a warning.
constexpr size_t kMaxShownWord = 24;

void AppendNumber(std::string &out, int64_t v)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

using k418program::Millimetres;

// ---- the text's encoding -------------------------------------------------------

bool IsUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const size_t n = k418text::Utf8Length(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

// A byte that plain text in Latin-1 does not hold: a C0 control character
// other than tab, line feed, form feed and carriage return, or DEL.
bool IsForeignControl(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
}

// How the check reads the text: UTF-8 when it is valid UTF-8, else Latin-1;
// and where binary data begins (a zero byte anywhere, or a control character
// that neither encoding explains), npos when there is none.
struct TextKind {
    bool utf8 = true;
    size_t binaryAt = std::string_view::npos;
};

TextKind ExamineText(std::string_view text)
{
    TextKind k;
    if (const void *z = std::memchr(text.data(), '\0', text.size()))
        k.binaryAt = static_cast<size_t>(static_cast<const char *>(z) - text.data());
    k.utf8 = IsUtf8(text);
    if (!k.utf8) {
        for (size_t i = 0; i < text.size() && i < k.binaryAt; ++i)
            if (IsForeignControl(static_cast<unsigned char>(text[i]))) {
                k.binaryAt = i;
                break;
            }
    }
    return k;
}

void AppendCodePoint(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Program text quoted in a message, as UTF-8 on one line: control characters
// become blanks; Latin-1 bytes are converted (0x80..0x9F, which Latin-1 does
// not print, become U+FFFD), as is anything a UTF-8 text does not hold.
std::string Quoted(std::string_view bytes, bool utf8)
{
    std::string out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++p;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++p;
        } else if (utf8) {
            const size_t n = k418text::Utf8Length(p, end);
            if (n == 0) {
                AppendCodePoint(out, 0xFFFD);
                ++p;
            } else {
                out.append(reinterpret_cast<const char *>(p), n);
                p += n;
            }
        } else {
            AppendCodePoint(out, c >= 0xA0 ? c : 0xFFFD);
            ++p;
        }
    }
    return out;
}

// Cuts UTF-8 text to at most `bytes` bytes without parting a character;
// "..." marks the cut.
void Shorten(std::string &s, size_t bytes)
{
    if (s.size() <= bytes)
        return;
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
    s += "...";
}

std::string Trimmed(std::string s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// ---- warnings about a block's text ------------------------------------------------

std::string IgnoredTextWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8)
{
    std::string rest = Trimmed(Quoted(block.substr(d.ignoredFrom + 1), utf8));
    if (rest.empty())
        return std::string("'") + d.ignoredBy + "' ignoriert";
    Shorten(rest, kMaxShownComment);
    return std::string("Text nach '") + d.ignoredBy + "' ignoriert: " + rest;
}

// The character at `at`, for a message: 'c' when it shows, else its code.
std::string DescribeCharacter(std::string_view block, size_t at, bool utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(block.data()) + at;
    const auto *const end = reinterpret_cast<const unsigned char *>(block.data()) + block.size();
    const unsigned char c = *p;
    size_t n = 0;
    if (c > 0x20 && c < 0x7F)
        n = 1;
    else if (c >= 0x80 && utf8)
        n = k418text::Utf8Length(p, end);
    else if (c >= 0xA0 && !utf8)
        n = 1;
    if (n == 0) {
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", c);
        return hex;
    }
    std::string quoted = "'";
    quoted += Quoted(block.substr(at, n), utf8);
    quoted += '\'';
    return quoted;
}

// "G<g>" and what follows.
std::string MoveWarning(int32_t g, const char *what)
{
    std::string text = "G";
    text += std::to_string(g);
    text += what;
    return text;
}

std::string SkippedWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8)
{
    const std::string first = DescribeCharacter(block, d.skippedFrom, utf8);
    if (d.skipped == 1)
        return "Zeichen " + first + " übersprungen: beginnt kein Wort";
    return std::to_string(d.skipped) + " Zeichen übersprungen, zuerst " + first + ": beginnen kein Wort";
}

// The dropped word as written: its letter and what a number may hold.
std::string DroppedWord(std::string_view block, size_t at, bool utf8)
{
    size_t end = at + 1;
    while (end < block.size()) {
        const char c = block[end];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == ' ' || c == 'e' || c == 'E'))
            break;
        ++end;
    }
    std::string word = Trimmed(Quoted(block.substr(at, end - at), utf8));
    Shorten(word, kMaxShownWord);
    return word;
}

std::string DroppedError(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8)
{
    const std::string word = DroppedWord(block, d.droppedFrom, utf8);
    if (d.dropped == 1)
        return "Wort " + word + " verworfen: Wert nicht darstellbar";
    return std::to_string(d.dropped) + " Wörter verworfen, zuerst " + word + ": Werte nicht darstellbar";
}

// The letter at `at` in upper case, for a message.
std::string LetterAt(std::string_view block, size_t at)
{
    char c = block[at];
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
}

std::string EmptyWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d)
{
    const std::string letter = LetterAt(block, d.emptyFrom);
    if (d.empty == 1)
        return "Wort " + letter + " ohne Zahl: gilt als 0";
    return std::to_string(d.empty) + " Wörter ohne Zahl, zuerst " + letter + ": gelten als 0";
}

std::string DanglingWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d)
{
    return "Buchstabe " + LetterAt(block, d.danglingAt) + " am Satzende ohne Zahl: ignoriert";
}

// A word as a program would write it: the letter and its number (in mm for
// the letters stored in um), e.g. "M3", "X12.5".
std::string WordText(char letter, int32_t value)
{
    std::string text(1, letter);
    if (!TK418CNC::IsScaledLetter(letter))
        return text + std::to_string(value);
    return text + k418program::BlockMillimetres(value);
}

// ---- travel ------------------------------------------------------------------------

struct Range {
    std::array<int64_t, 8> min;
    std::array<int64_t, 8> max;

    Range()
    {
        min.fill(INT64_MAX);
        max.fill(INT64_MIN);
    }
    void Add(int axis, int64_t v)
    {
        min[axis] = std::min(min[axis], v);
        max[axis] = std::max(max[axis], v);
    }
    void Add(const int64_t v[8])
    {
        for (int i = 0; i < 8; ++i)
            Add(i, v[i]);
    }
};

// The extent of an arc on its plane axes: its ends and the points where it
// crosses the directions 0, 90, 180 and 270 degrees, the radius going
// linearly from start to end as the controller runs it.
struct ArcExtent {
    double lo[2];
    double hi[2];
};

ArcExtent ExtentOfArc(const K418SimBlock &b)
{
    const int px = b.PlaneX, py = b.PlaneY;
    const double cx = static_cast<double>(b.CentreX), cy = static_cast<double>(b.CentreY);
    const double sx = static_cast<double>(b.Start[px]) - cx, sy = static_cast<double>(b.Start[py]) - cy;
    const double ex = static_cast<double>(b.End[px]) - cx, ey = static_cast<double>(b.End[py]) - cy;
    const double r0 = std::hypot(sx, sy), r1 = std::hypot(ex, ey);
    const double a0 = std::atan2(sy, sx);
    const bool cw = b.Kind == K418SIM_BLOCK_CW;
    // As the controller: the sweep lies in (0, 360] degrees in the arc's
    // direction, and an arc that ends where it starts is a full circle.
    double d = cw ? a0 - std::atan2(ey, ex) : std::atan2(ey, ex) - a0;
    while (d <= 0)
        d += 2 * kPi;
    while (d > 2 * kPi)
        d -= 2 * kPi;
    if (std::hypot(ex - sx, ey - sy) < 0.5)
        d = 2 * kPi;
    const double sweep = cw ? -d : d;
    ArcExtent e;
    e.lo[0] = std::min(b.Start[px], b.End[px]);
    e.hi[0] = std::max(b.Start[px], b.End[px]);
    e.lo[1] = std::min(b.Start[py], b.End[py]);
    e.hi[1] = std::max(b.Start[py], b.End[py]);
    const double from = std::min(a0, a0 + sweep), to = std::max(a0, a0 + sweep);
    for (double k = std::ceil(from / (kPi / 2)); k * (kPi / 2) <= to; k += 1) {
        const double a = k * (kPi / 2);
        const double r = r0 + (r1 - r0) * ((a - a0) / sweep);
        const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        e.lo[0] = std::min(e.lo[0], x);
        e.hi[0] = std::max(e.hi[0], x);
        e.lo[1] = std::min(e.lo[1], y);
        e.hi[1] = std::max(e.hi[1], y);
    }
    return e;
}

// ---- the session -----------------------------------------------------------------

// One check: a machine of its own, opened for it and closed after it.
class Session {
public:
    Session(const TProgramCheckOptions &o, TProgramCheckResult &r)
        : o_(o), r_(r), handle_(k418model_SimOpenMachine(o.traced ? 1 : 0))
    {
    }
    ~Session()
    {
        if (handle_ >= 0) {
            k418model_SimSetBlockObserver(handle_, nullptr, nullptr);
            k418model_IFCDone(handle_);
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs the lines before `stopAt` (1-based; all lines when beyond).
    void Check(std::string_view text, uint64_t stopAt)
    {
        r_ = TProgramCheckResult();
        // Counted ahead only for the progress reports; otherwise as they run.
        if (o_.progress)
            r_.lines = k418program::CountLines(text);
        const TextKind kind = ExamineText(text);
        utf8_ = kind.utf8;
        if (kind.binaryAt != std::string_view::npos) {
            r_.binary = true;
            binaryLine_ = LineOfOffset(text, kind.binaryAt);
            binaryText_ = text[kind.binaryAt] == '\0' ? std::string("Datei enthält Binärdaten (Nullbyte)")
                                                      : "Datei enthält Binärdaten (Steuerzeichen " +
                                                            DescribeCharacter(text, kind.binaryAt, false) +
                                                            ", weder UTF-8 noch Latin-1)";
        }
        if (o_.recordPath)
            r_.path.Reserve(std::min<uint64_t>(r_.lines, stopAt));
        if (!Start()) {
            r_.stopped = true;
            Report();
            return;
        }

        bool running = true;
        uint64_t lineNo = 0;
        size_t pos = 0;
        // Parsed ahead, on a thread of its own for a large text.
        k418program::ParsedLines lines(text, stopAt - 1);
        while (const k418program::ParsedLine *line = lines.Next()) {
            if (o_.cancel != nullptr && o_.cancel->load(std::memory_order_relaxed)) {
                r_.cancelled = true;
                running = false;
                break;
            }
            pos = line->next;
            ++lineNo;
            if (!Line(lineNo, *line)) {
                r_.stopped = true;
                if (r_.haltLine == 0)
                    r_.haltLine = lineNo;
                running = false;
                break;
            }
            if ((lineNo & (TProgramCheck::kProgressLines - 1)) == 0 && o_.progress)
                o_.progress(lineNo, r_.lines);
        }
        r_.linesRun = lineNo;
        if (!o_.progress)
            r_.lines = lineNo + k418program::CountLines(text.substr(pos));
        if (running && !Finish(lineNo))
            r_.stopped = true;
        if (binaryLine_ != 0 && !binaryReported_)
            AddWarning(binaryLine_, binaryText_);
        ModeWarning();
        Report();
        if (o_.progress)
            o_.progress(r_.linesRun, r_.lines);
    }

private:
    static uint64_t LineOfOffset(std::string_view text, size_t offset)
    {
        uint64_t n = 0;
        for (size_t pos = 0; pos < text.size();) {
            k418program::NextLine(text, pos);
            ++n;
            if (offset < pos)
                break;
        }
        return n;
    }

    // Opens the machine, loads the configuration, creates the interpreter
    // (which fetches the axis letters of that configuration, as the program
    // does after its connection is set up), sets the start; false when the
    // machine cannot be had.
    bool Start()
    {
        if (handle_ < 0) {
            AddError(0, "Simulierte Steuerung nicht verfügbar: Fehler " + std::to_string(handle_) + ": " +
                            ErrorText(handle_));
            return false;
        }
        k418model_SimSetBlockObserver(handle_, &Session::Observe, this);
        if (!o_.configPath.empty()) {
            const int32_t r = k418model_XmtCFG(handle_, o_.configPath.c_str());
            if (r != 0)
                AddError(0, "Konfiguration " + o_.configPath + ": Fehler " + std::to_string(r) + ": " +
                                ErrorText(r));
            else
                r_.configuration = o_.configPath;
        }
        cnc_.emplace(handle_, kModelCalls);
        for (int i = 0; i < 8; ++i) {
            const char label = cnc_->AxisLabel(i);
            r_.axes[static_cast<size_t>(i)].label = (label > 32 && label < 127) ? label : '?';
            axisWord_[static_cast<size_t>(i)] = (label >= 'A' && label <= 'Z') ? label - 'A' : -1;
        }
        AxisArray lo{}, hi{};
        lowest_.fill(INT64_MIN);
        highest_.fill(INT64_MAX);
        if (k418model_SimGetTravelLimits(handle_, &lo, &hi) == K418_OK) {
            for (size_t i = 0; i < 8; ++i) {
                limited_[i] = lo.Axis[i] != kNoValue && hi.Axis[i] != kNoValue;
                limitMin_[i] = lo.Axis[i];
                limitMax_[i] = hi.Axis[i];
                if (limited_[i]) {
                    lowest_[i] = lo.Axis[i];
                    highest_[i] = hi.Axis[i];
                }
            }
        }
        // A real machine stops at the first move that leaves the limits (the
        // block is cut short there and the queue emptied). The check finds
        // every such move itself (CheckLimits) and lets its machine go on as
        // the program says, so that the rest of the program is checked too
        // and its time counts as if the machine went on.
        k418model_SimLiftTravelLimits(handle_);
        // The MaxFeed of each axis, for the warning about a feed above it.
        AxisArray maxFeed{};
        maxFeed_.fill(INT32_MAX);
        minMaxFeed_ = INT32_MAX;
        if (k418model_SimGetMaxFeeds(handle_, &maxFeed) == K418_OK) {
            for (size_t i = 0; i < 8; ++i) {
                maxFeed_[i] = maxFeed.Axis[i];
                if (axisWord_[i] >= 0)
                    minMaxFeed_ = std::min(minMaxFeed_, maxFeed_[i]);
            }
        }
        // The letters that no block uses: neither an axis's nor F, G, I, J;
        // N numbers the block and is read as such.
        foreign_.fill(UINT32_MAX);
        for (const char used : {'F', 'G', 'I', 'J', 'N'})
            foreign_[static_cast<size_t>(used - 'A')] = 0;
        for (const int w : axisWord_)
            if (w >= 0)
                foreign_[static_cast<size_t>(w)] = 0;
        for (int i = 0; i < 8; ++i) {
            const int32_t v = o_.start.position[static_cast<size_t>(i)];
            if (v == 0)
                continue;  // a fresh machine stands at 0
            const int32_t r = k418model_SetAchsReg(handle_, 1, static_cast<uint8_t>(i), v);
            if (r != 0)
                AddError(0, "Startposition: Fehler " + std::to_string(r) + ": " + ErrorText(r));
        }
        Sample();
        // The mode and feed to start from: a block of G90 or G91 with the
        // feed, which makes no library call.
        TK418CNC::WordTable modal;
        modal.fill(kNoValue);
        modal['G' - 'A'] = o_.start.absolute ? 90 : 91;
        modal['F' - 'A'] = o_.start.feed;
        cnc_->Execute(modal);
        k418model_ZyklusStart(handle_);
        return true;
    }

    // Runs one line; false when the machine stopped and the run must end.
    bool Line(uint64_t lineNo, const k418program::ParsedLine &line)
    {
        const std::string_view text = line.text;
        const TK418CNC::ParseDiagnostics &d = line.diagnostics;
        const TK418CNC::WordTable &words = line.words;
        if (lineNo == binaryLine_) [[unlikely]] {
            AddWarning(lineNo, binaryText_);
            binaryReported_ = true;
        }
        if (d.IgnoredText() || d.SkippedCharacters() || d.DroppedWords() || d.EmptyWords() ||
            d.DanglingLetter()) [[unlikely]]
            TextWarnings(lineNo, text, d);
        // Without a branch, so that the loop vectorises: a word is present
        // where its bits differ from K418_NO_VALUE's; `present` is non-zero
        // when any word is, `foreign` when one whose letter no block uses is.
        uint32_t present = 0;
        uint32_t foreign = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            const uint32_t bits = static_cast<uint32_t>(words[i]) ^ static_cast<uint32_t>(kNoValue);
            present |= bits;
            foreign |= bits & foreign_[i];
        }
        if (present == 0)
            return true;
        const int32_t g = words['G' - 'A'];
        if (foreign != 0 || IgnoresWords(g, words)) [[unlikely]]
            WordWarnings(lineNo, g, words);
        if (!modeChecked_ && k418program::IsMotionBlock(g)) [[unlikely]]
            FirstMoveWithoutMode(lineNo, words);
        const k418program::BlockWait kind = k418program::WaitKind(g);
        // A move of an axis whose reference run may still go on would wait
        // in the controller's queue until the run has ended, and start from
        // where it left the axis: it is handed over only then, so that the
        // start the queue reports is where the move really begins.
        if (referenced_ != 0 && kind == k418program::BlockWait::Motion &&
            (Programmed(words) & referenced_) != 0 && !WaitFor(lineNo, k418program::BlockWait::Idle))
            return false;
        if (kind != k418program::BlockWait::None && !WaitFor(lineNo, kind))
            return false;
        if (g >= 1 && g <= 3) [[likely]] {
            const int32_t f = words['F' - 'A'];
            const int32_t feed = f != kNoValue ? f : cnc_->Feed();
            if (feed == 0) [[unlikely]]
                AddWarning(lineNo, MoveWarning(g, " ohne Vorschub (F fehlt oder ist 0): Eilgang"));
            if (feed > minMaxFeed_) [[unlikely]]
                FeedWarning(lineNo, g, words, feed, f != kNoValue);
            if (g != 1 && words['I' - 'A'] == kNoValue && words['J' - 'A'] == kNoValue) [[unlikely]]
                AddWarning(lineNo, MoveWarning(g, " ohne I und J: Kreismittelpunkt fehlt"));
        }
        line_ = lineNo;
        const int32_t result = cnc_->Execute(words);
        ++r_.blocks;
        if (result != 0) [[unlikely]]
            AddError(lineNo, "Fehler " + std::to_string(result) + ": " + ErrorText(result));
        if (g == 92) {
            Sample();
        } else if (g == 90 || g == 91) {
            modeSet_ = modeChecked_ = true;
        } else if (g == 74) {
            referenced_ |= Programmed(words);
            referencing_ = referenced_ != 0;  // sampled as it runs
        }
        return true;
    }

    // The axes a block programs (bit i for axis i).
    unsigned Programmed(const TK418CNC::WordTable &words) const
    {
        unsigned mask = 0;
        for (int i = 0; i < 8; ++i) {
            const int w = axisWord_[static_cast<size_t>(i)];
            if (w >= 0 && words[static_cast<size_t>(w)] != kNoValue)
                mask |= 1u << i;
        }
        return mask;
    }

    [[gnu::noinline]] void TextWarnings(uint64_t lineNo, std::string_view text,
                                        const TK418CNC::ParseDiagnostics &d)
    {
        // A word dropped makes the block do other than it says: an error.
        if (d.DroppedWords())
            AddError(lineNo, DroppedError(text, d, utf8_));
        if (d.IgnoredText())
            AddWarning(lineNo, IgnoredTextWarning(text, d, utf8_));
        if (d.SkippedCharacters())
            AddWarning(lineNo, SkippedWarning(text, d, utf8_));
        if (d.EmptyWords())
            AddWarning(lineNo, EmptyWarning(text, d));
        if (d.DanglingLetter())
            AddWarning(lineNo, DanglingWarning(text, d));
    }

    // Whether a block with this G word may hold words the interpreter does
    // not read beyond those of foreign_: I and J outside an arc, and any
    // axis, I or J in a block that moves nothing (G90, G91, a G the
    // interpreter does not execute, or none). Inline: asked for every block.
    static bool IgnoresWords(int32_t g, const TK418CNC::WordTable &words)
    {
        switch (g) {
            case 2:
            case 3:
                return false;
            case 0:
            case 1:
            case 74:
            case 92:
                return (words['I' - 'A'] != kNoValue) | (words['J' - 'A'] != kNoValue);
            default:
                return true;
        }
    }

    // Warns about the words of a block that do nothing: a G the interpreter
    // does not execute, and letters it does not read in this block.
    [[gnu::noinline]] void WordWarnings(uint64_t lineNo, int32_t g, const TK418CNC::WordTable &words)
    {
        const bool executed = g == kNoValue || TK418CNC::ExecutesG(g);
        if (!executed)
            AddWarning(lineNo, "G" + std::to_string(g) +
                                   " wird nicht ausgeführt (nur G0, G1, G2, G3, G74, G90, G91, G92): "
                                   "Satz ohne Bewegung");
        // A feed set in a block that moves nothing takes effect later:
        // a feed above MaxFeed is told again at the next move.
        if (words['F' - 'A'] != kNoValue)
            lastOverFeed_ = 0;
        const bool arc = g == 2 || g == 3;
        const bool axes = k418program::IsMotionBlock(g) || g == 74 || g == 92;
        std::string ignored;
        int count = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] == kNoValue)
                continue;
            const char letter = static_cast<char>('A' + i);
            bool unread = foreign_[i] != 0;
            if (letter == 'I' || letter == 'J')
                unread = !arc && executed;
            else if (!foreign_[i] && letter != 'F' && letter != 'G' && letter != 'N')
                unread = !axes && executed;  // an axis's letter
            if (!unread)
                continue;
            if (count++ > 0)
                ignored += ", ";
            ignored += WordText(letter, words[i]);
        }
        if (count == 1)
            AddWarning(lineNo, "Wort " + ignored + " ohne Wirkung: ignoriert");
        else if (count > 1)
            AddWarning(lineNo, "Wörter " + ignored + " ohne Wirkung: ignoriert");
    }

    // The first block that moves before the program sets G90 or G91 moves
    // in the mode earlier blocks left: noted here, told at the end, when it
    // is known whether the program sets a mode at all.
    [[gnu::noinline]] void FirstMoveWithoutMode(uint64_t lineNo, const TK418CNC::WordTable &words)
    {
        if (Programmed(words) == 0)
            return;
        modeChecked_ = true;  // asked once
        modelessMove_ = lineNo;
    }

    void ModeWarning()
    {
        if (modelessMove_ == 0)
            return;
        const char *mode = o_.start.absolute ? "Absolutmodus" : "Relativmodus";
        const std::string text = (modeSet_ ? std::string("Satz vor dem ersten G90 oder G91: ")
                                           : std::string("Programm setzt weder G90 noch G91: ")) +
                                 mode + " aus vorherigen Sätzen";
        // In line order among the warnings of the lines after it; a full
        // list gives up its last entry when this one comes before it.
        ++r_.warningCount;
        if (r_.warnings.size() >= o_.maxMessages) {
            if (r_.warnings.empty() || r_.warnings.back().line <= modelessMove_)
                return;
            r_.warnings.pop_back();
        }
        const auto at = std::upper_bound(r_.warnings.begin(), r_.warnings.end(), modelessMove_,
                                         [](uint64_t line, const TCheckMessage &m) { return line < m.line; });
        r_.warnings.insert(at, {modelessMove_, text});
    }

    // Warns about a move whose feed is above the MaxFeed of an axis it moves
    // (the controller holds the move to it). Told once for a feed and its
    // axes: again when the feed is set anew or another axis is exceeded.
    [[gnu::noinline]] void FeedWarning(uint64_t lineNo, int32_t g, const TK418CNC::WordTable &words,
                                       int32_t feed, bool written)
    {
        // An arc moves its plane's axes X and Y (axes 0 and 1) even where
        // the block names neither.
        const unsigned moved = Programmed(words) | (g != 1 ? 3u : 0u);
        unsigned over = 0;
        for (int i = 0; i < 8; ++i)
            if ((moved & (1u << i)) != 0 && feed > maxFeed_[static_cast<size_t>(i)])
                over |= 1u << i;
        if (over == 0 || (!written && feed == lastOverFeed_ && (over & ~lastOverMask_) == 0))
            return;
        lastOverFeed_ = feed;
        lastOverMask_ = over;
        // Written piece by piece into one string: a program may have many
        // of these, and the check's time should not go into their text.
        std::string text;
        text.reserve(48 + 20 * static_cast<size_t>(std::popcount(over)));
        text += "Vorschub F";
        AppendNumber(text, feed);
        text += " über MaxFeed von ";
        for (int i = 0; i < 8; ++i) {
            if ((over & (1u << i)) == 0)
                continue;
            if ((over & ((1u << i) - 1)) != 0)
                text += ", ";
            text += r_.axes[static_cast<size_t>(i)].label;
            text += " (";
            AppendNumber(text, maxFeed_[static_cast<size_t>(i)]);
            text += " mm/min)";
        }
        text += ": begrenzt";
        AddWarning(lineNo, std::move(text));
    }

    // Waits by the program runner's rules, but advances the machine's clock
    // instead of sleeping; a machine that stopped with an error ends the run.
    bool WaitFor(uint64_t lineNo, k418program::BlockWait kind)
    {
        const bool special = k418program::NeedsSpecialFunctionStatus(kind);
        ControllerStatus st{};
        SpecialFunctionStatus sf{};
        // True when st and sf came with the last advance, at the machine's
        // time now: then they are not asked again. Traced, they are asked
        // as the program runner asks them, so that the trace shows its calls.
        bool answered = false;
        if (!o_.traced && !special) {
            // The status and, when it holds the block back, the step to the
            // next event and the status there, in one call.
            const int64_t stepped =
                k418model_SimStatusOrAdvance(handle_, k418program::BusyBits(kind), kStopBits, &st);
            if (stepped < 0) {
                AddError(lineNo, "Maschine steht, Satz wartet ohne Fortschritt");
                return false;
            }
            if (stepped > 0)
                Advanced();
            answered = true;
        }
        for (;;) {
            if (!answered)
                k418model_GetStatus(handle_, &st);
            if (st.Byte[0] & kStopBits) {
                ReportStop(lineNo, st.Byte[0], "beim Warten auf diesen Satz");
                return false;
            }
            if (special && !answered)
                k418model_GetSFStatus(handle_, &sf);
            if (k418program::ControllerReady(kind, st, sf)) {
                if (kind == k418program::BlockWait::Idle && referencing_) {
                    Sample();
                    referencing_ = false;
                    referenced_ = 0;
                }
                return true;
            }
            // The step to the next event and the status there in one call
            // (one lock of the library instead of three or four).
            if (k418model_SimAdvanceToNextEvent(handle_, &st, special ? &sf : nullptr) < 0) {
                AddError(lineNo, "Maschine steht, Satz wartet ohne Fortschritt");
                return false;
            }
            Advanced();
            answered = !o_.traced;
        }
    }

    // Lets the machine finish what it was given; false when it stopped with
    // an error.
    bool Finish(uint64_t lastLine)
    {
        for (;;) {
            ControllerStatus st{};
            k418model_GetStatus(handle_, &st);
            if (st.Byte[0] & kStopBits) {
                ReportStop(lastLine, st.Byte[0], "nach dem letzten Satz");
                return false;
            }
            const int64_t next = k418model_SimNextEventMs(handle_);
            if (next < 0)
                return true;
            if (o_.cancel != nullptr && o_.cancel->load(std::memory_order_relaxed)) {
                r_.cancelled = true;
                return true;
            }
            Advance(next);
        }
    }

    void Advance(int64_t ms)
    {
        // At least 1 ms so that every round makes progress.
        k418model_SimAdvanceMachine(handle_, static_cast<uint32_t>(std::clamp<int64_t>(ms, 1, UINT32_MAX)));
        Advanced();
    }

    // Samples and times what the machine did in the time it was advanced.
    void Advanced()
    {
        if (referencing_)
            Sample();
        if (o_.recordTimes)
            TimeBlocks();
    }

    // Gives the blocks that ended since the last advance the machine's time.
    void TimeBlocks()
    {
        int32_t done = 0;
        if (k418model_Read2(handle_, K418_REG_BLOCKS_DONE, &done) != 0 || done < 0)
            return;
        const size_t ended = std::min(static_cast<size_t>(done), r_.blockLines.size());
        if (ended <= r_.blockEndMs.size())
            return;
        const auto now =
            static_cast<uint32_t>(std::clamp<int64_t>(k418model_SimTimeMs(handle_), 0, UINT32_MAX));
        r_.blockEndMs.resize(ended, now);
    }

    // Folds the set-points as they are now into the travel range.
    void Sample()
    {
        AxisArray a{};
        if (k418model_GetAxArray(handle_, K418_SEL_POSITION, &a) != 0)
            return;
        for (int i = 0; i < 8; ++i) {
            sampled_[static_cast<size_t>(i)] = a.Axis[i];
            range_.Add(i, a.Axis[i]);
        }
    }

    void ReportStop(uint64_t lineNo, uint8_t bits, const char *when)
    {
        std::string what;
        if (bits & k418::Status0::LimitSwitch)
            what += ", Endschalter erreicht";
        if (bits & k418::Status0::FollowingErrorFatal)
            what += ", Schleppfehler";
        if (bits & k418::Status0::GeneralError)
            what += ", allgemeiner Fehler";
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", bits);
        Sample();  // where it stopped
        AddError(lineNo, "Maschine steht (Status " + std::string(hex) + what + ") " + when);
        if (r_.haltLine == 0)
            r_.haltLine = std::max<uint64_t>(lineNo, 1);
    }

    // ---- the blocks the machine accepts ----

    static void Observe(void *context, const K418SimBlock *block)
    {
        static_cast<Session *>(context)->Accepted(*block);
    }

    // Called while the library is locked: no library call in here.
    void Accepted(const K418SimBlock &b)
    {
        if (b.Kind == K418SIM_BLOCK_DWELL)
            return;
        const bool arc = b.Kind != K418SIM_BLOCK_LINEAR;
        ArcExtent extent{};
        if (arc)
            extent = ExtentOfArc(b);
        if (arc || OutsideLimits(b)) [[unlikely]]
            CheckLimits(b, arc ? &extent : nullptr);
        // A block starts where the one before it ended, or where a preset, a
        // reference run or the start put the axes, which are sampled.
        range_.Add(b.End);
        if (arc) {
            for (int k = 0; k < 2; ++k) {
                const int axis = k == 0 ? b.PlaneX : b.PlaneY;
                range_.Add(axis, std::llround(extent.lo[k]));
                range_.Add(axis, std::llround(extent.hi[k]));
            }
        }
        if (o_.recordPath)
            AddSegment(b, arc);
        if (o_.recordTimes)
            r_.blockLines.push_back(static_cast<uint32_t>(std::min<uint64_t>(line_ - 1, UINT32_MAX)));
    }

    // Whether a linear block ends outside the limits of some axis (only
    // then can it leave them).
    bool OutsideLimits(const K418SimBlock &b) const
    {
        bool out = false;
        for (int i = 0; i < 8; ++i)
            out |=
                (b.End[i] < lowest_[static_cast<size_t>(i)]) | (b.End[i] > highest_[static_cast<size_t>(i)]);
        return out;
    }

    void CheckLimits(const K418SimBlock &b, const ArcExtent *arc)
    {
        std::string found;
        for (int i = 0; i < 8; ++i) {
            if (!limited_[i])
                continue;
            double lo, hi;
            if (arc != nullptr && (i == b.PlaneX || i == b.PlaneY)) {
                const int k = i == b.PlaneX ? 0 : 1;
                lo = arc->lo[k];
                hi = arc->hi[k];
            } else if (b.End[i] > b.Start[i]) {
                lo = hi = static_cast<double>(b.End[i]);
            } else if (b.End[i] < b.Start[i]) {
                lo = hi = static_cast<double>(b.End[i]);
            } else {
                continue;  // the axis stands
            }
            // As the controller: a move counts when it goes beyond the limit
            // in its direction (an arc anywhere on its way).
            const bool up =
                arc != nullptr ? hi > limitMax_[i] + 1e-6 : b.End[i] > b.Start[i] && hi > limitMax_[i];
            const bool down =
                arc != nullptr ? lo < limitMin_[i] - 1e-6 : b.End[i] < b.Start[i] && lo < limitMin_[i];
            if (!up && !down)
                continue;
            if (!found.empty())
                found += ", ";
            const char label = r_.axes[i].label;
            if (up)
                found += std::string(1, label) + " bis " + Millimetres(std::llround(hi)) + " mm über " +
                         Millimetres(limitMax_[i]) + " mm";
            if (down)
                found += std::string(up ? ", " : "") + std::string(1, label) + " bis " +
                         Millimetres(std::llround(lo)) + " mm unter " + Millimetres(limitMin_[i]) + " mm";
        }
        if (found.empty())
            return;
        // The real machine stops at the first of them.
        if (r_.haltLine == 0)
            r_.haltLine = std::max<uint64_t>(line_, 1);
        ++r_.violationCount;
        r_.violations.push_back({line_, "Verfahrgrenze verletzt: " + found});
    }

    void AddSegment(const K418SimBlock &b, bool arc)
    {
        const TPathPoint from{Saturate(b.Start[0]), Saturate(b.Start[1]), Saturate(b.Start[2])};
        const TPathPoint to{Saturate(b.End[0]), Saturate(b.End[1]), Saturate(b.End[2])};
        const auto line = static_cast<uint32_t>(std::min<uint64_t>(line_ - 1, UINT32_MAX));
        if (arc && b.PlaneX == 0 && b.PlaneY == 1) {
            r_.path.Add(line, b.Kind == K418SIM_BLOCK_CW ? TMoveKind::ArcCW : TMoveKind::ArcCCW, from, to,
                        Saturate(b.CentreX), Saturate(b.CentreY));
        } else if (!(from == to)) {
            // A line (or an arc in another plane, drawn as its chord).
            r_.path.Add(line, b.Feed == 0 && !arc ? TMoveKind::Rapid : TMoveKind::Feed, from, to);
        }
    }

    // ---- findings ----

    void AddError(uint64_t line, std::string text)
    {
        ++r_.errorCount;
        r_.errors.push_back({line, std::move(text)});
    }

    void AddWarning(uint64_t line, std::string text)
    {
        ++r_.warningCount;
        if (r_.warnings.size() < o_.maxMessages)
            r_.warnings.push_back({line, std::move(text)});
    }

    // The library's text for a code, asked once per code.
    const std::string &ErrorText(int32_t code)
    {
        auto it = errorTexts_.find(code);
        if (it != errorTexts_.end())
            return it->second;
        // Asked as the program asks when the calls are traced, else without
        // a trace line.
        const auto ask = o_.traced ? &k418model_GetIFCErrString : &k418model_SimErrorText;
        std::string text;
        const int32_t n = ask(code, nullptr, 0);
        if (n > 0) {
            text.assign(static_cast<size_t>(n) + 1, '\0');
            ask(code, text.data(), static_cast<int32_t>(text.size()));
            text.resize(std::min(std::strlen(text.c_str()), static_cast<size_t>(n)));
        }
        return errorTexts_.emplace(code, std::move(text)).first->second;
    }

    // Fills the axes, the time and the end state.
    void Report()
    {
        if (handle_ >= 0) {
            Sample();
            std::copy(sampled_.begin(), sampled_.end(), r_.end.position.begin());
            r_.runTimeMs = std::max<int64_t>(k418model_SimTimeMs(handle_), 0);
        }
        if (o_.recordTimes)
            r_.blockEndMs.resize(r_.blockLines.size(),
                                 static_cast<uint32_t>(std::min<int64_t>(r_.runTimeMs, UINT32_MAX)));
        if (cnc_) {
            r_.end.absolute = cnc_->Absolute() != 0;
            r_.end.feed = cnc_->Feed();
        }
        for (int i = 0; i < 8; ++i) {
            TCheckAxis &ax = r_.axes[static_cast<size_t>(i)];
            const bool any = range_.min[i] <= range_.max[i];
            ax.min = any ? Saturate(range_.min[i]) : 0;
            ax.max = any ? Saturate(range_.max[i]) : 0;
            ax.hasLimits = limited_[i];
            ax.limitMin = limited_[i] ? limitMin_[i] : 0;
            ax.limitMax = limited_[i] ? limitMax_[i] : 0;
        }
        // The path was reserved for one move a line; the memory beyond its
        // moves is given back when it is much (comments, blank lines), not
        // for the last few lines, which would cost a copy of the whole path.
        if (o_.recordPath && r_.path.size() < r_.lines - r_.lines / 8)
            r_.path.ShrinkToFit();
    }

    const TProgramCheckOptions &o_;
    TProgramCheckResult &r_;
    const int32_t handle_;
    std::optional<TK418CNC> cnc_;  // created once the configuration is loaded
    bool utf8_ = true;
    uint64_t binaryLine_ = 0;
    std::string binaryText_;
    bool binaryReported_ = false;
    uint64_t line_ = 0;  // the line whose block is being executed
    // Reference runs were started (G74) and may still go on, on these axes.
    bool referencing_ = false;
    unsigned referenced_ = 0;
    // Word index (0..25) addressing each axis, -1 for none.
    std::array<int, 8> axisWord_{};
    std::array<bool, 8> limited_{};
    std::array<int32_t, 8> limitMin_{};
    std::array<int32_t, 8> limitMax_{};
    // The limits as a range of each axis (the whole range for none).
    std::array<int64_t, 8> lowest_{};
    std::array<int64_t, 8> highest_{};
    std::array<int32_t, 8> sampled_{};  // the set-points at the last sample
    Range range_;
    // The MaxFeed of each axis (mm/min) and the least of the lettered axes'.
    std::array<int32_t, 8> maxFeed_{};
    int32_t minMaxFeed_ = INT32_MAX;
    // The feed and axes of the last warning about a feed above MaxFeed.
    int32_t lastOverFeed_ = 0;
    unsigned lastOverMask_ = 0;
    // All bits set for each letter that no block uses (see Start), else 0.
    std::array<uint32_t, 26> foreign_{};
    // A block set G90 or G91; the first moving block was looked at (or a
    // mode was set before it); that block's line when no mode was set before
    // it.
    bool modeSet_ = false;
    bool modeChecked_ = false;
    uint64_t modelessMove_ = 0;
    std::map<int32_t, std::string> errorTexts_;
};

}  // namespace

TProgramCheckResult TProgramCheck::Run(std::string_view text) const
{
    TProgramCheckResult result;
    Session(options_, result).Check(text, UINT64_MAX);
    return result;
}

TLineStart TProgramCheck::StartOfLine(std::string_view text, uint64_t line) const
{
    TProgramCheckResult result;
    return StartOfLine(text, line, result);
}

TLineStart TProgramCheck::StartOfLine(std::string_view text, uint64_t line, TProgramCheckResult &result) const
{
    TProgramCheckOptions o = options_;
    o.recordPath = false;
    {
        Session session(o, result);
        session.Check(text, std::max<uint64_t>(line, 1));
    }
    TLineStart s;
    const uint64_t before = line > 0 ? line - 1 : 0;
    s.reached = !result.cancelled && !result.stopped && before <= result.lines && line >= 1;
    uint64_t first = UINT64_MAX;
    for (const auto *list : {&result.errors, &result.violations})
        if (!list->empty())
            first = std::min(first, list->front().line);
    s.errorBefore = result.Failed();
    s.firstErrorLine = first == UINT64_MAX ? 0 : first;
    s.state = result.end;
    return s;
}
