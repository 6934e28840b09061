// The lines parsed ahead: on a thread of their own or not, they are the
// lines and parses that NextLine and Parse give one by one, cut at the
// same line, and a reader that stops early leaves no thread waiting.
#include "parsed_lines.h"
#include "program_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k418program::ParsedLine;
using k418program::ParsedLines;

// The lines as the check read them before they were parsed ahead.
std::vector<ParsedLine> OneByOne(std::string_view text, uint64_t maxLines)
{
    std::vector<ParsedLine> lines;
    size_t pos = 0;
    while (pos < text.size() && lines.size() < maxLines) {
        ParsedLine l;
        l.text = k418program::NextLine(text, pos);
        l.next = pos;
        l.words = TK418CNC::Parse(l.text, l.diagnostics);
        lines.push_back(l);
    }
    return lines;
}

// Mixed line ends, comments, skipped characters and dropped words, so that
// every field of a parse has something to differ in.
std::string Program(size_t lines)
{
    static const char *const kinds[] = {
        "G1 X1.5 Y-2 F300", "G0 X99999999 ; weit", "", "G2 X1 Y1 I0.5 J0.5 (Bogen)", "X1.5.3 Y#2", "G90",
        "G91 G1 Z-0.001"};
    static const char *const ends[] = {"\n", "\r\n", "\r"};
    std::string text;
    for (size_t k = 0; k < lines; ++k) {
        text += kinds[k % 7];
        text += ends[k % 3];
    }
    return text;
}

void ExpectSame(const std::vector<ParsedLine> &want, ParsedLines &got, const std::string &what)
{
    size_t k = 0;
    while (const ParsedLine *l = got.Next()) {
        ASSERT_LT(k, want.size()) << what;
        EXPECT_EQ(l->text, want[k].text) << what << " line " << k;
        EXPECT_EQ(l->text.data(), want[k].text.data()) << what << " line " << k;
        EXPECT_EQ(l->next, want[k].next) << what << " line " << k;
        EXPECT_EQ(l->words, want[k].words) << what << " line " << k;
        EXPECT_EQ(l->diagnostics, want[k].diagnostics) << what << " line " << k;
        ++k;
    }
    EXPECT_EQ(k, want.size()) << what;
    EXPECT_EQ(got.Next(), nullptr) << what;  // stays at the end
}

TEST(ParsedLines, GiveTheLinesAndParsesOfNextLineAndParse)
{
    const size_t batch = ParsedLines::kBatchLines;
    const struct {
        size_t lines;
        uint64_t maxLines;
    } cases[] = {
        {0, UINT64_MAX},
        {1, UINT64_MAX},
        {batch - 1, UINT64_MAX},
        {batch, UINT64_MAX},  // the last batch is full
        {batch + 1, UINT64_MAX},
        {ParsedLines::kBatches * batch * 3 + 17, UINT64_MAX},  // the ring goes round
        {5 * batch, 2 * batch},                                // cut at a batch's end
        {5 * batch, 2 * batch + 5},
        {5 * batch, 0},
    };
    for (const auto &c : cases) {
        const std::string text = Program(c.lines) + "G1 X7";  // a last line without an end
        const std::vector<ParsedLine> want = OneByOne(text, c.maxLines);
        for (const size_t threadedFrom : {size_t{0}, SIZE_MAX}) {
            ParsedLines got(text, c.maxLines, threadedFrom);
            const std::string what = std::to_string(c.lines) + " lines, at most " +
                                     std::to_string(c.maxLines) +
                                     (threadedFrom == 0 ? ", threaded" : ", inline");
            EXPECT_EQ(got.Threaded(), threadedFrom == 0 && c.maxLines > batch && !text.empty()) << what;
            ExpectSame(want, got, what);
        }
    }
}

TEST(ParsedLines, AReaderThatStopsEarlyEndsTheParser)
{
    // The parser waits for a free batch when the reader goes: the
    // destructor must wake it and join it (a hang here fails by timeout).
    const std::string text = Program(ParsedLines::kBatches * ParsedLines::kBatchLines * 4);
    for (const size_t read : {size_t{0}, size_t{1}, ParsedLines::kBatchLines + 3}) {
        ParsedLines lines(text, UINT64_MAX, 0);
        ASSERT_TRUE(lines.Threaded());
        for (size_t k = 0; k < read; ++k)
            ASSERT_NE(lines.Next(), nullptr);
    }
}

}  // namespace
