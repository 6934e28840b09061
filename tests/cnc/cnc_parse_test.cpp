// Block parsing of TK418CNC: blocks and the words they give.
#include "k418_cnc.h"
#include "k418_cnc_parse.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct ParseCase {
    std::string block;
    std::map<char, int32_t> words;  // every letter not listed is absent
};

std::string Describe(const TK418CNC::WordTable &t)
{
    std::string s;
    for (int i = 0; i < 26; ++i)
        if (t[static_cast<size_t>(i)] != K418_NO_VALUE)
            s += std::string(1, static_cast<char>('A' + i)) + "=" +
                 std::to_string(t[static_cast<size_t>(i)]) + " ";
    return s.empty() ? "(none)" : s;
}

TK418CNC::WordTable Expected(const std::map<char, int32_t> &words)
{
    TK418CNC::WordTable t;
    t.fill(K418_NO_VALUE);
    for (const auto &[letter, value] : words)
        t[static_cast<size_t>(letter - 'A')] = value;
    return t;
}

const ParseCase kCases[] = {
    // Blanks, case, unscaled and scaled letters.
    {"g1 x10 y-5.5 f500", {{'G', 1}, {'X', 10000}, {'Y', -5500}, {'F', 500}}},
    {"G1X10Y-5.5F500", {{'G', 1}, {'X', 10000}, {'Y', -5500}, {'F', 500}}},
    {"G1 X1 0 .2 5", {{'G', 1}, {'X', 10250}}},
    {"F200", {{'F', 200}}},
    {"G0X10F300", {{'G', 0}, {'X', 10000}, {'F', 300}}},
    {"X10", {{'X', 10000}}},
    {"N10G1X5", {{'N', 10}, {'G', 1}, {'X', 5000}}},
    {"E1A1B1C1D1F1G1H1I1J1K1L1M1N1O1P1Q1R1S1T1U1V1W1X1Y1Z1",
     {{'A', 1000}, {'B', 1000}, {'C', 1000}, {'D', 1},    {'E', 1000}, {'F', 1}, {'G', 1},
      {'H', 1000}, {'I', 1000}, {'J', 1000}, {'K', 1000}, {'L', 1000}, {'M', 1}, {'N', 1},
      {'O', 1000}, {'P', 1000}, {'Q', 1000}, {'R', 1},    {'S', 1},    {'T', 1}, {'U', 1000},
      {'V', 1000}, {'W', 1000}, {'X', 1000}, {'Y', 1000}, {'Z', 1000}}},
    // Rounding half to even, on the exact decimal value.
    {"G01", {{'G', 1}}},
    {"G1.4", {{'G', 1}}},
    {"G2.5", {{'G', 2}}},
    {"G3.5", {{'G', 4}}},
    {"G-2.5", {{'G', -2}}},
    {"S2.5000000000000000000001", {{'S', 3}}},
    {"X1.0005", {{'X', 1000}}},
    {"X1.0015", {{'X', 1002}}},
    {"X-1.0005", {{'X', -1000}}},
    {"X1.00050001", {{'X', 1001}}},
    {"X0.0005", {{'X', 0}}},
    {"X0.0015", {{'X', 2}}},
    {"X0.00050000000000000000001", {{'X', 1}}},
    {"X1234567.8915", {{'X', 1234567892}}},
    {"X000000000000000000001.5", {{'X', 1500}}},
    {"X0.000000000000000000001", {{'X', 0}}},
    // Number forms: point on either side, empty number, lone sign.
    {"X.5", {{'X', 500}}},
    {"X5.", {{'X', 5000}}},
    {"X.", {{'X', 0}}},
    {"X-", {{'X', 0}}},
    {"X+Y1", {{'X', 0}, {'Y', 1000}}},
    {"GX10", {{'G', 0}, {'X', 10000}}},
    // Exponents.
    {"X1E2", {{'X', 100000}}},
    {"X2E1Y3", {{'X', 20000}, {'Y', 3000}}},
    {"x1.5e+1", {{'X', 15000}}},
    {"X25E-4", {{'X', 2}}},  // 2.5 um, half to even
    {"D1E1", {{'D', 10}}},
    {"X1.5EY2", {{'X', 1500}, {'E', 0}, {'Y', 2000}}},
    {"X1E", {{'X', 1000}}},
    {"X1E-Y2", {{'X', 1000}, {'E', 0}, {'Y', 2000}}},
    {"X.E2", {{'X', 0}, {'E', 2000}}},
    // Later words win; a trailing single character is no word.
    {"G1X10X20", {{'G', 1}, {'X', 20000}}},
    {"G1X", {{'G', 1}}},
    {"", {}},
    {"G", {}},
    {"  G  ", {}},
    // -2147483648 and values outside the 32-bit range leave the word as it was.
    {"X-2147483648", {}},
    {"G-2147483648", {}},
    {"G1X5X-2147483648", {{'G', 1}, {'X', 5000}}},
    {"G2147483647", {{'G', 2147483647}}},
    {"G-2147483647", {{'G', -2147483647}}},
    {"G2147483648", {}},
    {"G2147483647.5", {}},
    {"G2147483646.5", {{'G', 2147483646}}},
    {"X2147483.647", {{'X', 2147483647}}},
    {"X-2147483.6474", {{'X', -2147483647}}},
    {"X2147483.6475", {}},
    {"X1E99 Y1", {{'Y', 1000}}},
    {"X1E-99", {{'X', 0}}},
    {"X0E99", {{'X', 0}}},
    {"X1E999999999999999999999", {}},
    {"X99999999999999999999999999", {}},
    // Characters that cannot begin a word are skipped.
    {"X1.5.3", {{'X', 1500}}},
    {"X1.5.3Y2", {{'X', 1500}, {'Y', 2000}}},
    {"X1,5", {{'X', 1000}}},
    {"%G1", {{'G', 1}}},
    {"G1 X5 ) Y2", {{'G', 1}, {'X', 5000}, {'Y', 2000}}},
    {"\tG1\tX5;", {{'G', 1}, {'X', 5000}}},
    // ';' and '(' end the block: the rest of the line is never read, so the
    // letters of a comment set no word.
    {"G1 X20 ; Fraeser wechseln", {{'G', 1}, {'X', 20000}}},
    {"G1 X30 (Bahn A)", {{'G', 1}, {'X', 30000}}},
    {"G1 X2 0 ; A1 C1 F0", {{'G', 1}, {'X', 20000}}},  // a blank inside a number
    {"G1 X1E1 (A0 B0)", {{'G', 1}, {'X', 10000}}},     // an exponent
    {"(G1)X5", {}},
    {";G1X5", {}},
    {"G1X5;Y2", {{'G', 1}, {'X', 5000}}},
    {"X1(Y2)Y3", {{'X', 1000}}},
    {"X1.5.3;Y2", {{'X', 1500}}},
    {"G1 X5 ;", {{'G', 1}, {'X', 5000}}},
    {"G1 X5 (a;b)", {{'G', 1}, {'X', 5000}}},
    {"G1 X-(Y2", {{'G', 1}, {'X', 0}}},
    // The text before the comment is the block: a letter right before it is
    // a trailing single character, no word.
    {"G1X;", {{'G', 1}}},
    {"G1 X (A1", {{'G', 1}}},
    {"G;X5", {}},
    {"\xC3\xA4G1\xFFX2", {{'G', 1}, {'X', 2000}}},
    {"1234", {}},
    {"--..++", {}},
    {"G1X5\r", {{'G', 1}, {'X', 5000}}},
};

TEST(CncParse, BlocksGiveTheirWords)
{
    for (const auto &c : kCases) {
        const auto got = TK418CNC::Parse(c.block);
        EXPECT_EQ(Describe(got), Describe(Expected(c.words))) << "block: " << c.block;
    }
}

// The text with a blank before it and after each of its characters.
std::string Spread(const std::string &text)
{
    std::string spread = " ";
    for (const char ch : text)
        spread += std::string(1, ch) + ' ';
    return spread;
}

// Blanks vanish wherever they stand, comments included: every row gives
// the same words with blanks spread through it.
TEST(CncParse, BlanksAnywhereChangeNothing)
{
    for (const auto &c : kCases) {
        const std::string spread = Spread(c.block);
        EXPECT_EQ(Describe(TK418CNC::Parse(spread)), Describe(Expected(c.words))) << "block: " << spread;
    }
}

struct IgnoredCase {
    std::string block;
    size_t from;  // npos: nothing ignored
};

constexpr size_t kNone = std::string_view::npos;

const IgnoredCase kIgnored[] = {
    {"G1 X20 ; Fraeser wechseln", 7},
    {"G1 X30 (Bahn A)", 7},
    {"G1 X2 0 (A0 B0)", 8},  // the general way (a blank inside a number)
    {"G1 X1E1 ; A0", 8},     // the general way (an exponent)
    {"G1 X5 ;", 6},          // the last character
    {"G1X;", 3},
    {"G1 X5 (a;b)", 6},
    {"G1X5;(", 4},
    {"(", 0},
    {";", 0},
    {"  ; G1", 2},
    {"G1 X5 ) Y2", kNone},
    {"G1X5", kNone},
    {"", kNone},
    {"X1.5.3Y2", kNone},
};

TEST(CncParse, DiagnosticsTellWhereIgnoredTextStarts)
{
    for (const auto &c : kIgnored) {
        SCOPED_TRACE(c.block);
        TK418CNC::ParseDiagnostics d;
        d.ignoredFrom = 99;  // overwritten by every parse
        d.ignoredBy = 'x';
        const auto words = TK418CNC::Parse(c.block, d);
        EXPECT_EQ(words, TK418CNC::Parse(c.block)) << "the same words with and without diagnostics";
        EXPECT_EQ(d.ignoredFrom, c.from);
        EXPECT_EQ(d.IgnoredText(), c.from != kNone);
        EXPECT_EQ(d.ignoredBy, c.from != kNone ? c.block[c.from] : '\0');
    }
}

struct SkipDropCase {
    std::string block;
    size_t skippedFrom;  // npos: nothing skipped
    uint32_t skipped;
    size_t droppedFrom;  // npos: nothing dropped
    uint32_t dropped;
};

const SkipDropCase kSkippedAndDropped[] = {
    {"G1 X5 Y-2.5 F100", kNone, 0, kNone, 0},
    {"G1X", kNone, 0, kNone, 0},            // a last letter is no word, nothing skipped
    {"G1 X5 ; 1 2 %", kNone, 0, kNone, 0},  // a comment is ignored, not skipped
    {"X1 0", kNone, 0, kNone, 0},           // a blank inside a number (the general way)
    {"X1.5.3Y2", 4, 2, kNone, 0},           // the second point and the 3 after it
    {"X1.5.3", 4, 2, kNone, 0},             // ... the 3 as a last single character
    {"X1,5", 2, 2, kNone, 0},
    {"%G1", 0, 1, kNone, 0},
    {"G1 X5 %", 6, 1, kNone, 0},  // a last single character
    {"5", 0, 1, kNone, 0},
    {"1G1", 0, 1, kNone, 0},
    {"G1\tX1", 2, 1, kNone, 0},
    {"G1 X1E2 %", 8, 1, kNone, 0},       // the general way (an exponent)
    {"G1 \xC3\xA4 X1", 3, 1, kNone, 0},  // UTF-8: one character
    {"G1 \xE4\xF6 X1", 3, 2, kNone, 0},  // Latin-1: two
    {"\xA4X1", 0, 1, kNone, 0},          // a lone continuation byte counts
    {"\xC3 \xA4X1", 0, 1, kNone, 0},     // blanks between do not part a character
    {"G1 \xC3\xA4\xC3\xB6 ; x", 3, 2, kNone, 0},
    {"X99999999", kNone, 0, 0, 1},  // 99999999 mm is beyond 32 bits in um
    {"G1 X99999999 Y1", kNone, 0, 3, 1},
    {"G1 X -99999999", kNone, 0, 3, 1},  // the letter, before blanks and the sign
    {"G1 X99999999 Y99999999", kNone, 0, 3, 2},
    {"F-2147483648", kNone, 0, 0, 1},  // the value that means "absent"
    {"G1 X-2147483.648", kNone, 0, 3, 1},
    {"G1 X2147483.647", kNone, 0, kNone, 0},
    {"G1 S2147483648", kNone, 0, 3, 1},
    {"X1E99 Y1", kNone, 0, 0, 1},                 // the general way (an exponent)
    {"Y1 X1234567890123456789", kNone, 0, 3, 1},  // the general way (19 digits)
    {"G1 X 9 9 9 9 9 9 9 9 9", kNone, 0, 3, 1},   // the general way (blanks inside)
    {"%X99999999.5.", 0, 2, 1, 1},                // both, and the point after the number
};

// Where characters were skipped and words dropped, and how many: the same
// with blanks spread through the block (positions then move with it).
TEST(CncParse, DiagnosticsTellSkippedCharactersAndDroppedWords)
{
    for (const auto &c : kSkippedAndDropped) {
        SCOPED_TRACE(c.block);
        TK418CNC::ParseDiagnostics d;
        d.skippedFrom = d.droppedFrom = 77;  // overwritten by every parse
        d.skipped = d.dropped = 5;
        const auto words = TK418CNC::Parse(c.block, d);
        EXPECT_EQ(words, TK418CNC::Parse(c.block));
        EXPECT_EQ(d.skippedFrom, c.skippedFrom);
        EXPECT_EQ(d.skipped, c.skipped);
        EXPECT_EQ(d.SkippedCharacters(), c.skipped != 0);
        EXPECT_EQ(d.droppedFrom, c.droppedFrom);
        EXPECT_EQ(d.dropped, c.dropped);
        EXPECT_EQ(d.DroppedWords(), c.dropped != 0);

        const std::string spread = Spread(c.block);
        TK418CNC::ParseDiagnostics s;
        TK418CNC::Parse(spread, s);
        EXPECT_EQ(s.skippedFrom, c.skippedFrom == kNone ? kNone : 2 * c.skippedFrom + 1) << spread;
        EXPECT_EQ(s.skipped, c.skipped) << spread;
        EXPECT_EQ(s.droppedFrom, c.droppedFrom == kNone ? kNone : 2 * c.droppedFrom + 1) << spread;
        EXPECT_EQ(s.dropped, c.dropped) << spread;
    }
}

struct EmptyCase {
    std::string block;
    size_t emptyFrom;  // npos: every letter has a digit
    uint32_t empty;
    size_t danglingAt;  // npos: no letter ends the block
};

// Words without a digit count as 0; a letter at the end is no word.
const EmptyCase kEmptyAndDangling[] = {
    {"G1 X5 Y-2.5 F100", kNone, 0, kNone},
    {"G1 X0 F0", kNone, 0, kNone},  // a zero is a number
    {"G1 Xnan F600", 3, 4, kNone},  // X, N, A and N: no digit
    {"Xnan", 0, 3, 3},              // the last N is no word
    {"X+", 0, 1, kNone},
    {"X-", 0, 1, kNone},
    {"X.", 0, 1, kNone},
    {"Xe", 0, 1, 1},
    {"XE5", 0, 1, kNone},  // E5 is a word of its own
    {"X.e5", 0, 1, kNone},
    {"ZZZ", 0, 2, 2},
    {"G1X", kNone, 0, 2},
    {"G1 X ; Kommentar", kNone, 0, 3},  // before a comment
    {"G1 X;", kNone, 0, 3},
    {"G1 X5;", kNone, 0, kNone},
    {"X1E", kNone, 0, 2},  // the general way (a possible exponent): E ends the block
    {"G1 X 5", kNone, 0, kNone},
    {"G1 X + 5", kNone, 0, kNone},  // the general way (a blank in the number)
    {"G1 X Y1", 3, 1, kNone},
    {"X99999999 Y", kNone, 0, 10},
};

TEST(CncParse, DiagnosticsTellWordsWithoutNumberAndALastLetter)
{
    for (const auto &c : kEmptyAndDangling) {
        SCOPED_TRACE(c.block);
        TK418CNC::ParseDiagnostics d;
        d.emptyFrom = d.danglingAt = 77;  // overwritten by every parse
        d.empty = 5;
        TK418CNC::Parse(c.block, d);
        EXPECT_EQ(d.emptyFrom, c.emptyFrom);
        EXPECT_EQ(d.empty, c.empty);
        EXPECT_EQ(d.EmptyWords(), c.empty != 0);
        EXPECT_EQ(d.danglingAt, c.danglingAt);
        EXPECT_EQ(d.DanglingLetter(), c.danglingAt != kNone);

        const std::string spread = Spread(c.block);
        TK418CNC::ParseDiagnostics s;
        TK418CNC::Parse(spread, s);
        EXPECT_EQ(s.emptyFrom, c.emptyFrom == kNone ? kNone : 2 * c.emptyFrom + 1) << spread;
        EXPECT_EQ(s.empty, c.empty) << spread;
        EXPECT_EQ(s.danglingAt, c.danglingAt == kNone ? kNone : 2 * c.danglingAt + 1) << spread;
    }
}

// Every row of the tables, as it stands and with blanks spread through it,
// read both ways: the general way gives the row's words and comment
// position; the fast way, for every text it takes, the same words and the
// same diagnostics as the general way.
TEST(CncParse, BothWaysGiveTheSameWordsForEveryRow)
{
    const auto compare = [](const std::string &text) {
        TK418CNC::WordTable general, fast;
        TK418CNC::ParseDiagnostics generalNotes, fastNotes;
        k418cnc_parse::ParseGeneral(text, general, generalNotes);
        if (k418cnc_parse::ParseFast(text, fast, fastNotes)) {
            EXPECT_EQ(Describe(fast), Describe(general)) << "block: " << text;
            EXPECT_EQ(fastNotes.ignoredFrom, generalNotes.ignoredFrom) << "block: " << text;
            EXPECT_EQ(fastNotes.ignoredBy, generalNotes.ignoredBy) << "block: " << text;
            EXPECT_EQ(fastNotes.skippedFrom, generalNotes.skippedFrom) << "block: " << text;
            EXPECT_EQ(fastNotes.skipped, generalNotes.skipped) << "block: " << text;
            EXPECT_EQ(fastNotes.droppedFrom, generalNotes.droppedFrom) << "block: " << text;
            EXPECT_EQ(fastNotes.dropped, generalNotes.dropped) << "block: " << text;
            EXPECT_EQ(fastNotes.emptyFrom, generalNotes.emptyFrom) << "block: " << text;
            EXPECT_EQ(fastNotes.empty, generalNotes.empty) << "block: " << text;
            EXPECT_EQ(fastNotes.danglingAt, generalNotes.danglingAt) << "block: " << text;
            EXPECT_TRUE(fastNotes == generalNotes) << "block: " << text;
        }
        return std::make_pair(general, generalNotes);
    };
    for (const auto &c : kCases) {
        for (const std::string &text : {c.block, Spread(c.block)}) {
            const auto [words, notes] = compare(text);
            EXPECT_EQ(Describe(words), Describe(Expected(c.words))) << "block: " << text;
        }
    }
    for (const auto &c : kIgnored) {
        const auto [words, notes] = compare(c.block);
        EXPECT_EQ(notes.ignoredFrom, c.from) << "block: " << c.block;
        compare(Spread(c.block));
    }
    for (const auto &c : kSkippedAndDropped) {
        compare(c.block);
        compare(Spread(c.block));
    }
    for (const auto &c : kEmptyAndDangling) {
        compare(c.block);
        compare(Spread(c.block));
    }
}

// The fast way takes the common blocks, comments included, so that the
// comparison above compares something; numbers it cannot read exactly go
// the general way.
TEST(CncParse, TheFastWayTakesCommonBlocks)
{
    TK418CNC::WordTable words;
    TK418CNC::ParseDiagnostics notes;
    for (const char *block :
         {"G1X10Y-5.5F500", "g1 x10 y-5.5 f500", "N10 G1 X5", "X1.5.3Y2", "G1 X20 ; Fraeser wechseln",
          "G1 X30 (Bahn A)", "G1X;", "G1 X5 ;", "X-(", "", "   "})
        EXPECT_TRUE(k418cnc_parse::ParseFast(block, words, notes)) << block;
    for (const char *block : {"G1 X1 0", "X1E2", "X1.5e-1", "X1234567890123456789", "G1 X2 0 ; A1"})
        EXPECT_FALSE(k418cnc_parse::ParseFast(block, words, notes)) << block;
}

TEST(CncParse, LongBlocksAndEmbeddedZeroBytes)
{
    // Longer than the parser's stack buffer: blanks still vanish.
    const std::string longBlock = "G1" + std::string(1000, ' ') + "X5" + std::string(300, 'x');
    const auto words = TK418CNC::Parse(longBlock);
    EXPECT_EQ(words['G' - 'A'], 1);
    EXPECT_EQ(words['X' - 'A'], 0);  // the last of 300 X words, each with an empty number

    const std::string withZero("G1\0X7", 5);
    const auto z = TK418CNC::Parse(withZero);
    EXPECT_EQ(z['G' - 'A'], 1);
    EXPECT_EQ(z['X' - 'A'], 7000);

    // A view into a larger text is never read beyond its end.
    const std::string text = "G1X12345";
    const auto cut = TK418CNC::Parse(std::string_view(text).substr(0, 5));
    EXPECT_EQ(cut['X' - 'A'], 12000);
}

TEST(CncParse, LetterClasses)
{
    const std::string unscaled = "DFGMNRST";
    for (char c = 'A'; c <= 'Z'; ++c)
        EXPECT_EQ(TK418CNC::IsScaledLetter(c), unscaled.find(c) == std::string::npos) << c;
    EXPECT_FALSE(TK418CNC::IsScaledLetter('x'));
    EXPECT_FALSE(TK418CNC::IsScaledLetter('['));
}

}  // namespace
