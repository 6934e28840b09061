// The check's messages: the German texts of its findings, and how the
// session keeps them (warnings about a block's text and words, a program
// without G90 or G91, a feed above MaxFeed).
#include "check_messages.h"

#include "check_session.h"
#include "check_text.h"
#include "k418codes.h"
#include "millimetres.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <string>

namespace k418check {

namespace {

// Bytes of ignored text quoted in a warning.
constexpr size_t kMaxShownComment = 60;
// Bytes of a dropped word quoted in a warning.
constexpr size_t kMaxShownWord = 24;

inline void AppendNumber(std::string &out, int64_t v)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

std::string IgnoredTextWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8)
{
    std::string rest = Trimmed(Quoted(block.substr(d.ignoredFrom + 1), utf8));
    if (rest.empty())
        return std::string("'") + d.ignoredBy + "' ignoriert";
    Shorten(rest, kMaxShownComment);
    return std::string("Text nach '") + d.ignoredBy + "' ignoriert: " + rest;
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

std::string BinaryWarning(std::string_view text, size_t at)
{
    if (text[at] == '\0')
        return "Datei enthält Binärdaten (Nullbyte)";
    return "Datei enthält Binärdaten (Steuerzeichen " + DescribeCharacter(text, at, false) +
           ", weder UTF-8 noch Latin-1)";
}

std::string NotExecutedWarning(int32_t g)
{
    std::string text = "G";
    text += std::to_string(g);
    text += " wird nicht ausgeführt (nur G0, G1, G2, G3, G74, G90, G91, G92): Satz ohne Bewegung";
    return text;
}

std::string UnreadWordsWarning(const std::string &words, int count)
{
    return (count == 1 ? "Wort " : "Wörter ") + words + " ohne Wirkung: ignoriert";
}

std::string ModelessMoveWarning(bool modeSetLater, bool absolute)
{
    const char *mode = absolute ? "Absolutmodus" : "Relativmodus";
    return (modeSetLater ? std::string("Satz vor dem ersten G90 oder G91: ")
                         : std::string("Programm setzt weder G90 noch G91: ")) +
           mode + " aus vorherigen Sätzen";
}

std::string CodeError(int32_t code, const std::string &text)
{
    return "Fehler " + std::to_string(code) + ": " + text;
}

std::string NoMachineError(int32_t code, const std::string &text)
{
    return "Simulierte Steuerung nicht verfügbar: " + CodeError(code, text);
}

std::string ConfigurationError(const std::string &path, int32_t code, const std::string &text)
{
    return "Konfiguration " + path + ": " + CodeError(code, text);
}

std::string StartPositionError(int32_t code, const std::string &text)
{
    return "Startposition: " + CodeError(code, text);
}

std::string StopError(uint8_t bits, StopWhen when)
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
    return "Maschine steht (Status " + std::string(hex) + what + ") " +
           (when == StopWhen::Waiting ? "beim Warten auf diesen Satz" : "nach dem letzten Satz");
}

std::string NoProgressError()
{
    return "Maschine steht, Satz wartet ohne Fortschritt";
}

std::string BeyondLimit(char label, int64_t reached, bool above, int64_t limit)
{
    return std::string(1, label) + " bis " + k418program::Millimetres(reached) +
           (above ? " mm über " : " mm unter ") + k418program::Millimetres(limit) + " mm";
}

std::string LimitViolation(const std::string &beyond)
{
    return "Verfahrgrenze verletzt: " + beyond;
}

// ---- how the findings are kept ----

void Session::AddError(uint64_t line, std::string text)
{
    ++r_.errorCount;
    r_.errors.push_back({line, std::move(text)});
}

void Session::AddWarning(uint64_t line, std::string text)
{
    ++r_.warningCount;
    if (r_.warnings.size() < o_.maxMessages)
        r_.warnings.push_back({line, std::move(text)});
}

void Session::TextWarnings(uint64_t lineNo, std::string_view text, const TK418CNC::ParseDiagnostics &d)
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

// Warns about the words of a block that do nothing: a G the interpreter
// does not execute, and letters it does not read in this block.
void Session::WordWarnings(uint64_t lineNo, int32_t g, const TK418CNC::WordTable &words)
{
    const bool executed = g == kNoValue || TK418CNC::ExecutesG(g);
    if (!executed)
        AddWarning(lineNo, NotExecutedWarning(g));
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
    if (count > 0)
        AddWarning(lineNo, UnreadWordsWarning(ignored, count));
}

void Session::ModeWarning()
{
    if (modelessMove_ == 0)
        return;
    std::string text = ModelessMoveWarning(modeSet_, o_.start.absolute);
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
    r_.warnings.insert(at, {modelessMove_, std::move(text)});
}

// Warns about a move whose feed is above the MaxFeed of an axis it moves
// (the controller holds the move to it). Told once for a feed and its
// axes: again when the feed is set anew or another axis is exceeded.
void Session::FeedWarning(uint64_t lineNo, int32_t g, const TK418CNC::WordTable &words, int32_t feed,
                          bool written)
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

}  // namespace k418check
