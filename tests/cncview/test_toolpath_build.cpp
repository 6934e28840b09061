// The tool path of a program text, following the interpreter's rules.
#include "toolpath_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Move {
    uint32_t line;
    TMoveKind kind;
    TPathPoint start, end;
    int32_t cx = 0, cy = 0;
};

struct Program {
    const char *name;
    std::string text;
    std::vector<Move> moves;
};

class BuildToolPathTest : public ::testing::TestWithParam<Program> {};

TEST_P(BuildToolPathTest, Moves)
{
    const Program &p = GetParam();
    const TToolPath path = BuildToolPath(TProgramText(p.text));
    ASSERT_EQ(path.size(), p.moves.size());
    for (size_t i = 0; i < p.moves.size(); ++i) {
        const TPathSegment s = path.Segment(i);
        const Move &m = p.moves[i];
        EXPECT_EQ(s.line, m.line) << "move " << i;
        EXPECT_EQ(s.kind, m.kind) << "move " << i;
        EXPECT_EQ(s.start, m.start) << "move " << i;
        EXPECT_EQ(s.end, m.end) << "move " << i;
        if (IsArc(m.kind)) {
            EXPECT_EQ(s.centreX, m.cx) << "move " << i;
            EXPECT_EQ(s.centreY, m.cy) << "move " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BuildToolPathTest,
    ::testing::Values(
        // A fresh interpreter moves relative; G90 switches to absolute.
        Program{"RelativeThenAbsolute",
                "G1 X10 F100\nG1 X10 Y-2.5\nG90\nG0 X1 Y1 Z1\n",
                {{0, TMoveKind::Feed, {0, 0, 0}, {10000, 0, 0}},
                 {1, TMoveKind::Feed, {10000, 0, 0}, {20000, -2500, 0}},
                 {3, TMoveKind::Rapid, {20000, -2500, 0}, {1000, 1000, 1000}}}},
        // Arcs around start + (I, J); a missing J is 0; CRLF line ends.
        Program{"Arcs",
                "G90\r\nG0 X10 Y0\r\nG3 X0 Y10 I-10 J0\r\nG2 X10 Y0 I0 J-10 Z-1\r\nG3 X10 Y0 I-5\r\n",
                {{1, TMoveKind::Rapid, {0, 0, 0}, {10000, 0, 0}},
                 {2, TMoveKind::ArcCCW, {10000, 0, 0}, {0, 10000, 0}, 0, 0},
                 {3, TMoveKind::ArcCW, {0, 10000, 0}, {10000, 0, -1000}, 0, 0},
                 {4, TMoveKind::ArcCCW, {10000, 0, -1000}, {10000, 0, -1000}, 5000, 0}}},
        // An arc whose end is off its circle is refused: the axes stay.
        Program{
            "RefusedArc", "G90\nG2 X30 Y0 I10 J0\nG1 X5\n", {{2, TMoveKind::Feed, {0, 0, 0}, {5000, 0, 0}}}},
        // Blocks without G, or with an axis word only, move nothing; a move to
        // where the axes stand adds nothing either.
        Program{"NoMotion",
                "X10\nF200\n\nG1\nG4 X5\nG1 X0 F100\nG1 Y1\n",
                {{6, TMoveKind::Feed, {0, 0, 0}, {0, 1000, 0}}}},
        // G92 presets, G74 references: the next move starts there.
        Program{"PresetAndReference",
                "G90\nG1 X5 Y5\nG92 X100\nG1 X101\nG74 Y0 Z0\nG1 Y2\n",
                {{1, TMoveKind::Feed, {0, 0, 0}, {5000, 5000, 0}},
                 {3, TMoveKind::Feed, {100000, 5000, 0}, {101000, 5000, 0}},
                 {5, TMoveKind::Feed, {101000, 0, 0}, {101000, 2000, 0}}}},
        // G0 with feed and G91 after G90.
        Program{"BackToRelative",
                "G90\nG0 X1\nG91\nG0 X1 F500\n",
                {{1, TMoveKind::Rapid, {0, 0, 0}, {1000, 0, 0}},
                 {3, TMoveKind::Rapid, {1000, 0, 0}, {2000, 0, 0}}}}),
    [](const ::testing::TestParamInfo<Program> &i) { return std::string(i.param.name); });

TEST(BuildToolPath, OptionsGiveStartModeAndAxisLetters)
{
    TToolPathBuildOptions o;
    o.start = {1000, 2000, 3000};
    o.absolute = true;
    o.axisLabels = {'U', 'V', 'W', 'X', 'Y', 'Z', 'A', 'B'};
    const TToolPath path = BuildToolPath(TProgramText("G1 X50 U7 W-1\n"), o);
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path.Segment(0).start, (TPathPoint{1000, 2000, 3000}));
    EXPECT_EQ(path.Segment(0).end, (TPathPoint{7000, 2000, -1000}));
}

TEST(BuildToolPath, LinesOfTheTextAreTheLinesOfThePath)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += (i % 3 == 0) ? "; Kommentar\n" : "G1 X0.1\n";
    const TProgramText program(text);
    const TToolPath path = BuildToolPath(program);
    EXPECT_EQ(path.size(), 2000u);
    for (size_t i = 0; i < path.size(); ++i)
        ASSERT_EQ(program.Line(path.Line(i)), "G1 X0.1") << i;
    EXPECT_EQ(path.End(path.size() - 1).x, 200000);
}

}  // namespace
