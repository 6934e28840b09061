// The line index of a program text: line ends as the runner and the checker
// read them, the text of each line, and a cancelled index.
#include "program_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Split {
    const char *name;
    std::string text;
    std::vector<std::string> lines;
};

class ProgramTextSplit : public ::testing::TestWithParam<Split> {};

TEST_P(ProgramTextSplit, LinesAndTheirText)
{
    const Split &c = GetParam();
    // The text is built from a copy of the case's string, and every later check reads only through
    // the index.
    const TProgramText t(c.text);
    // The count is asserted first so that the loop never asks Line for an index past the end.
    ASSERT_EQ(t.LineCount(), c.lines.size());
    // The longest length comes from the expected lines, so LongestLine must leave out line-end
    // characters: for "a\r\nbb\r\n" it is 2.
    size_t longest = 0;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(t.Line(i), c.lines[i]) << "line " << i;
        longest = std::max(longest, c.lines[i].size());
    }
    EXPECT_EQ(t.LongestLine(), longest);
}

// A CR LF pair is one line end and a lone CR is its own end. So "a\r\r\nb" gives "a", "" and "b",
// and "\n\r" gives two ends. A final end adds no empty line, yet "\r" alone still makes one empty
// line. Blanks and tabs stay in the text, and the lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(LineEnds, ProgramTextSplit,
                         ::testing::Values(Split{"Empty", "", {}}, Split{"OneLineNoEnd", "G1X1", {"G1X1"}},
                                           Split{"OneLineLF", "G1X1\n", {"G1X1"}},
                                           Split{"LF", "a\nbb\nccc", {"a", "bb", "ccc"}},
                                           Split{"CRLF", "a\r\nbb\r\n", {"a", "bb"}},
                                           Split{"LoneCR", "a\rbb\rc", {"a", "bb", "c"}},
                                           Split{"Mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                                           Split{"EmptyLines", "\n\na\n\n", {"", "", "a", ""}},
                                           Split{"CRCRLF", "a\r\r\nb", {"a", "", "b"}},
                                           Split{"OnlyCR", "\r", {""}},
                                           Split{"LFCR", "a\n\rb", {"a", "", "b"}},
                                           Split{"Blanks", "  G1 X1  \n\tG0\n", {"  G1 X1  ", "\tG0"}}),
                         [](const ::testing::TestParamInfo<Split> &i) { return std::string(i.param.name); });

TEST(ProgramText, BorrowedBufferStaysAliveWithTheText)
{
    auto owner = std::make_shared<std::vector<char>>();
    const std::string s = "N1 G0 X0\nN2 G1 X5 F100\n";
    owner->assign(s.begin(), s.end());
    const char *data = owner->data();
    const size_t size = owner->size();
    TProgramText t(owner, data, size);
    // The caller's last reference is dropped before any line is read, so the text must hold its
    // own share of the buffer for the reads below.
    owner.reset();  // the text keeps the buffer
    ASSERT_EQ(t.LineCount(), 2u);
    EXPECT_EQ(t.Line(1), "N2 G1 X5 F100");
    EXPECT_EQ(t.Data(), data);
}

TEST(ProgramText, MovedStringIsNotCopied)
{
    // 100000 bytes is far beyond any small-string buffer, so an equal data pointer after the move
    // shows the heap block was taken over.
    std::string s(100000, 'X');
    s[50000] = '\n';
    const char *data = s.data();
    const TProgramText t(std::move(s));
    EXPECT_EQ(t.Data(), data);
    EXPECT_EQ(t.LineCount(), 2u);
    EXPECT_EQ(t.Line(0).size(), 50000u);
}

TEST(ProgramText, CancelledIndexSaysSo)
{
    std::string s;
    for (int i = 0; i < 200000; ++i)
        s += "G1 X1\n";
    std::atomic<bool> cancel{false};
    const TProgramText whole(s, &cancel);
    EXPECT_FALSE(whole.Cancelled());
    EXPECT_EQ(whole.LineCount(), 200000u);
    cancel = true;
    // The flag is set before this index starts, so it must stop early, say so, and report fewer
    // lines than the text has.
    const TProgramText cut(s, &cancel);
    EXPECT_TRUE(cut.Cancelled());
    EXPECT_LT(cut.LineCount(), 200000u);
}

TEST(ProgramText, IndexOfAMillionLinesIsFourBytesALine)
{
    std::string s;
    s.reserve(12'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        s += "G1 X1.5\r\n";
    // Capacity rather than size is used because the moved string brings its whole allocation into
    // the text.
    const size_t textBytes = s.capacity();
    const TProgramText t(std::move(s));
    ASSERT_EQ(t.LineCount(), 1'000'000u);
    EXPECT_EQ(t.Line(999'999), "G1 X1.5");
    // The bound allows the text's allocation, four bytes for each of the 1,000,000 lines, and 1024
    // bytes of slack.
    EXPECT_LE(t.MemoryBytes(), textBytes + 4'000'000 + 1024);
}

}  // namespace
