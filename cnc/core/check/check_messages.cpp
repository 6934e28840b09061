// The check's messages: the texts of its findings in the language shown
// (written in German, translated by k418::Translated), and how the session
// keeps them (warnings about a block's text and words, a program without
// G90 or G91, a feed above MaxFeed).
#include "check_messages.h"

#include "check_session.h"
#include "check_text.h"
#include "k418codes.h"
#include "millimetres.h"
#include "translate.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <string>

namespace k418check {

using k418::Filled;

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
    const std::string by(1, d.ignoredBy);
    if (rest.empty())
        return Filled(k418::Translated("ProgramCheck", "'%1' ignoriert"), {by});
    Shorten(rest, kMaxShownComment);
    return Filled(k418::Translated("ProgramCheck", "Text nach '%1' ignoriert: %2"), {by, rest});
}

std::string RapidMoveWarning(int32_t g)
{
    return Filled(k418::Translated("ProgramCheck", "G%1 ohne Vorschub (F fehlt oder ist 0): Eilgang"),
                  {std::to_string(g)});
}

std::string NoCentreWarning(int32_t g)
{
    return Filled(k418::Translated("ProgramCheck", "G%1 ohne I und J: Kreismittelpunkt fehlt"),
                  {std::to_string(g)});
}

std::string SkippedWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8)
{
    const std::string first = DescribeCharacter(block, d.skippedFrom, utf8);
    if (d.skipped == 1)
        return Filled(k418::Translated("ProgramCheck", "Zeichen %1 übersprungen: beginnt kein Wort"),
                      {first});
    return Filled(k418::Translated("ProgramCheck", "%1 Zeichen übersprungen, zuerst %2: beginnen kein Wort"),
                  {std::to_string(d.skipped), first});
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
        return Filled(k418::Translated("ProgramCheck", "Wort %1 verworfen: Wert nicht darstellbar"), {word});
    return Filled(k418::Translated("ProgramCheck", "%1 Wörter verworfen, zuerst %2: Werte nicht darstellbar"),
                  {std::to_string(d.dropped), word});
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
        return Filled(k418::Translated("ProgramCheck", "Wort %1 ohne Zahl: gilt als 0"), {letter});
    return Filled(k418::Translated("ProgramCheck", "%1 Wörter ohne Zahl, zuerst %2: gelten als 0"),
                  {std::to_string(d.empty), letter});
}

std::string DanglingWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d)
{
    return Filled(k418::Translated("ProgramCheck", "Buchstabe %1 am Satzende ohne Zahl: ignoriert"),
                  {LetterAt(block, d.danglingAt)});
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
        return k418::Translated("ProgramCheck", "Datei enthält Binärdaten (Nullbyte)");
    return Filled(k418::Translated("ProgramCheck",
                                   "Datei enthält Binärdaten (Steuerzeichen %1, weder UTF-8 noch Latin-1)"),
                  {DescribeCharacter(text, at, false)});
}

std::string NotExecutedWarning(int32_t g)
{
    return Filled(
        k418::Translated("ProgramCheck",
                         "G%1 wird nicht ausgeführt (nur G0, G1, G2, G3, G74, G90, G91, G92): Satz ohne "
                         "Bewegung"),
        {std::to_string(g)});
}

std::string UnreadWordsWarning(const std::string &words, int count)
{
    if (count == 1)
        return Filled(k418::Translated("ProgramCheck", "Wort %1 ohne Wirkung: ignoriert"), {words});
    return Filled(k418::Translated("ProgramCheck", "Wörter %1 ohne Wirkung: ignoriert"), {words});
}

std::string ModelessMoveWarning(bool modeSetLater, bool absolute)
{
    // Four whole sentences, so that each reads naturally in translation.
    if (modeSetLater)
        return absolute
                   ? k418::Translated("ProgramCheck",
                                      "Satz vor dem ersten G90 oder G91: Absolutmodus aus vorherigen Sätzen")
                   : k418::Translated("ProgramCheck",
                                      "Satz vor dem ersten G90 oder G91: Relativmodus aus vorherigen Sätzen");
    return absolute
               ? k418::Translated("ProgramCheck",
                                  "Programm setzt weder G90 noch G91: Absolutmodus aus vorherigen Sätzen")
               : k418::Translated("ProgramCheck",
                                  "Programm setzt weder G90 noch G91: Relativmodus aus vorherigen Sätzen");
}

std::string CodeError(int32_t code, const std::string &text)
{
    return Filled(k418::Translated("ProgramCheck", "Fehler %1: %2"), {std::to_string(code), text});
}

std::string NoMachineError(int32_t code, const std::string &text)
{
    return Filled(k418::Translated("ProgramCheck", "Simulierte Steuerung nicht verfügbar: %1"),
                  {CodeError(code, text)});
}

std::string ConfigurationError(const std::string &path, int32_t code, const std::string &text)
{
    return Filled(k418::Translated("ProgramCheck", "Konfiguration %1: %2"), {path, CodeError(code, text)});
}

std::string StartPositionError(int32_t code, const std::string &text)
{
    return Filled(k418::Translated("ProgramCheck", "Startposition: %1"), {CodeError(code, text)});
}

std::string StopError(uint8_t bits, StopWhen when)
{
    // The causes, each after ", ", follow the status byte in the sentence.
    std::string what;
    if (bits & k418::Status0::LimitSwitch)
        what += k418::Translated("ProgramCheck", ", Endschalter erreicht");
    if (bits & k418::Status0::FollowingErrorFatal)
        what += k418::Translated("ProgramCheck", ", Schleppfehler");
    if (bits & k418::Status0::GeneralError)
        what += k418::Translated("ProgramCheck", ", allgemeiner Fehler");
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", bits);
    return Filled(
        when == StopWhen::Waiting
            ? k418::Translated("ProgramCheck", "Maschine steht (Status %1%2) beim Warten auf diesen Satz")
            : k418::Translated("ProgramCheck", "Maschine steht (Status %1%2) nach dem letzten Satz"),
        {hex, what});
}

std::string NoProgressError()
{
    return k418::Translated("ProgramCheck", "Maschine steht, Satz wartet ohne Fortschritt");
}

std::string BeyondLimit(char label, int64_t reached, bool above, int64_t limit)
{
    return Filled(
        above ? k418::Translated("ProgramCheck", "%1 bis %2 mm über %3 mm")
              : k418::Translated("ProgramCheck", "%1 bis %2 mm unter %3 mm"),
        {std::string(1, label), k418program::Millimetres(reached), k418program::Millimetres(limit)});
}

std::string LimitViolation(const std::string &beyond)
{
    return Filled(k418::Translated("ProgramCheck", "Verfahrgrenze verletzt: %1"), {beyond});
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
    // The axes written piece by piece into one string: a program may have
    // many of these, and the check's time should not go into their text.
    std::string axes;
    axes.reserve(20 * static_cast<size_t>(std::popcount(over)));
    for (int i = 0; i < 8; ++i) {
        if ((over & (1u << i)) == 0)
            continue;
        if ((over & ((1u << i) - 1)) != 0)
            axes += ", ";
        axes += r_.axes[static_cast<size_t>(i)].label;
        axes += " (";
        AppendNumber(axes, maxFeed_[static_cast<size_t>(i)]);
        axes += " mm/min)";
    }
    std::string number;
    AppendNumber(number, feed);
    AddWarning(lineNo, Filled(k418::Translated("ProgramCheck", "Vorschub F%1 über MaxFeed von %2: begrenzt"),
                              {number, axes}));
}

}  // namespace k418check
