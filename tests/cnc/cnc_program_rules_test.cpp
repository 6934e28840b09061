// The rules of running a program file that the runner and the checker
// share: reading, lines, and when the controller takes the next block.
#include "k418codes.h"
#include "millimetres.h"
#include "program_rules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace k418program;
namespace S0 = k418::Status0;

struct LinesCase {
    std::string text;
    std::vector<std::string> lines;
};

const LinesCase kLines[] = {
    {"", {}},
    {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"a\r\n\r\nb\n", {"a", "", "b"}},
    {"\r\r\n", {"", ""}},
    {"\n", {""}},
    {"\r", {""}},
    {"G1X5", {"G1X5"}},
    {"a\r", {"a"}},
    {"a\n\rb", {"a", "", "b"}},    // LF then CR: two ends
    {"a\n\r\nb", {"a", "", "b"}},  // LF, then CR LF
    {"\r\n\r", {"", ""}},
    {"\n\n\n", {"", "", ""}},
    {std::string("G1\0X5\nY", 7), {std::string("G1\0X5", 5), "Y"}},
};

TEST(ProgramRules, LinesEndAtCrLfLfAndCr)
{
    for (const auto &c : kLines) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const std::vector<std::string_view> views = SplitLines(c.text);
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.lines);
        // Line by line, each view lies inside the text, and the position
        // ends at the text's end.
        std::size_t pos = 0;
        size_t n = 0;
        while (pos < c.text.size()) {
            const std::size_t before = pos;
            const std::string_view line = NextLine(c.text, pos);
            EXPECT_GT(pos, before);
            EXPECT_EQ(line.data(), c.text.data() + before);
            ASSERT_LT(n, c.lines.size());
            EXPECT_EQ(std::string(line), c.lines[n]);
            ++n;
        }
        EXPECT_EQ(pos, c.text.size());
        EXPECT_EQ(n, c.lines.size());
    }
}

TEST(ProgramRules, WaitKindByGWord)
{
    for (const int32_t g : {0, 1, 2, 3})
        EXPECT_EQ(WaitKind(g), BlockWait::Motion) << g;
    for (const int32_t g : {74, 92})
        EXPECT_EQ(WaitKind(g), BlockWait::Idle) << g;
    for (const int32_t g : {K418_NO_VALUE, -1, 4, 17, 73, 75, 90, 91, 93, 256 + 1})
        EXPECT_EQ(WaitKind(g), BlockWait::None) << g;
    EXPECT_FALSE(NeedsSpecialFunctionStatus(BlockWait::None));
    EXPECT_FALSE(NeedsSpecialFunctionStatus(BlockWait::Motion));
    EXPECT_TRUE(NeedsSpecialFunctionStatus(BlockWait::Idle));
    EXPECT_EQ(BusyBits(BlockWait::None), 0);
    EXPECT_EQ(BusyBits(BlockWait::Motion), S0::QueueFull);
    EXPECT_EQ(BusyBits(BlockWait::Idle), S0::BlocksPresent);
}

// The one answer to "is this a motion block" for the runner, the page and
// the check: G0 to G3, and the wait for room in the queue comes with it.
TEST(ProgramRules, MotionBlocksAreG0ToG3)
{
    struct {
        int32_t g;
        bool motion;
    } const cases[] = {{0, true},    {1, true},         {2, true},   {3, true},   {-1, false},
                       {4, false},   {74, false},       {90, false}, {92, false}, {K418_NO_VALUE, false},
                       {256, false}, {INT32_MAX, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(IsMotionBlock(c.g), c.motion) << c.g;
        EXPECT_EQ(WaitKind(c.g) == BlockWait::Motion, c.motion) << c.g;
    }
}

// Lengths in um as text: three decimals for the checker's report and the
// check's messages, and as a block writes them for the run from a line and
// the words the check quotes; both with a point and the sign in front.
TEST(ProgramRules, MillimetresWithThreeDecimalsAndAsABlockWritesThem)
{
    struct {
        int64_t um;
        const char *fixed;
        const char *block;
    } const cases[] = {{0, "0.000", "0"},
                       {1, "0.001", "0.001"},
                       {-1, "-0.001", "-0.001"},
                       {12500, "12.500", "12.5"},
                       {-12050, "-12.050", "-12.05"},
                       {100000, "100.000", "100"},
                       {-1000, "-1.000", "-1"},
                       {INT32_MIN, "-2147483.648", "-2147483.648"},
                       {INT32_MAX, "2147483.647", "2147483.647"},
                       {INT64_MAX, "9223372036854775.807", "9223372036854775.807"},
                       {INT64_MIN, "-9223372036854775.808", "-9223372036854775.808"}};
    for (const auto &c : cases) {
        EXPECT_EQ(Millimetres(c.um), c.fixed) << c.um;
        EXPECT_EQ(BlockMillimetres(c.um), c.block) << c.um;
    }
}

struct ReadyCase {
    BlockWait kind;
    uint8_t byte0;
    uint16_t special;
    bool ready;
};

const ReadyCase kReady[] = {
    {BlockWait::Motion, 0, 0, true},
    {BlockWait::Motion, S0::QueueFull, 0, false},
    {BlockWait::Motion, S0::QueueFull | S0::BlocksPresent, 0, false},
    // Bits that do not concern motion blocks, and special functions, do not
    // hold them.
    {BlockWait::Motion, S0::BlocksPresent | S0::LimitSwitch | S0::GeneralError | S0::FollowingError, 0xFFFF,
     true},
    {BlockWait::Idle, 0, 0, true},
    {BlockWait::Idle, S0::BlocksPresent, 0, false},
    {BlockWait::Idle, 0, 0x0001, false},
    {BlockWait::Idle, 0, 0x8000, false},
    {BlockWait::Idle, S0::QueueFull | S0::LimitSwitch | S0::FollowingErrorFatal, 0, true},
    {BlockWait::None, 0xFF, 0xFFFF, true},
};

TEST(ProgramRules, ReadinessOnTheStatusBytesAndTheSpecialFunctionWord)
{
    for (const auto &c : kReady) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << ", byte 0 " << int(c.byte0)
                                        << ", special " << c.special);
        ControllerStatus status{};
        status.Byte[0] = c.byte0;
        // The other status bytes never count.
        status.Byte[1] = status.Byte[2] = status.Byte[3] = 0xFF;
        SpecialFunctionStatus special{};
        special.Bits = c.special;
        EXPECT_EQ(ControllerReady(c.kind, status, special), c.ready);
    }
}

TEST(ProgramRules, ReadsTheWholeFileOrNothing)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("k418_rules_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "ordner.NC");
    const std::string big(200000, 'x');  // more than one read chunk
    std::ofstream(dir / "prog.NC", std::ios::binary) << "G1X5\r\n" << big;
    std::ofstream(dir / "leer.NC", std::ios::binary);

    std::string text = "alt";
    EXPECT_TRUE(ReadProgramFile((dir / "prog.NC").string(), text));
    EXPECT_EQ(text, "G1X5\r\n" + big);
    EXPECT_TRUE(ReadProgramFile((dir / "leer.NC").string(), text));
    EXPECT_EQ(text, "");
    text = "alt";
    EXPECT_FALSE(ReadProgramFile((dir / "fehlt.NC").string(), text));
    EXPECT_EQ(text, "");
    text = "alt";
    EXPECT_FALSE(ReadProgramFile((dir / "ordner.NC").string(), text));
    EXPECT_EQ(text, "");
    std::filesystem::remove_all(dir);
}

// Only a regular file of at most 1 GiB is read; anything else is refused at
// once, with the reason, and the text is left empty: a device that never
// ends, a FIFO without a writer (which would block a plain open), a folder, a
// file just beyond the limit (sparse, so it takes no room).
TEST(ProgramRules, RefusesWhatIsNoRegularFileOrTooLarge)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("k418_rules_refuse_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "ordner.NC");
    ASSERT_EQ(mkfifo((dir / "fifo.NC").c_str(), 0600), 0);
    std::ofstream(dir / "gross.NC", std::ios::binary) << "G1 X1\n";
    std::filesystem::resize_file(dir / "gross.NC", kMaxProgramBytes + 1);
    std::ofstream(dir / "prog.NC", std::ios::binary) << "G1 X1\n";
    static_assert(kMaxProgramBytes == 1024ull * 1024 * 1024);

    struct Case {
        std::string path;
        bool read;
        std::string reason;
    };
    const Case cases[] = {
        {(dir / "prog.NC").string(), true, ""},
        {"/dev/zero", false, "keine reguläre Datei (Gerät)"},
        {(dir / "fifo.NC").string(), false, "keine reguläre Datei (FIFO)"},
        {(dir / "ordner.NC").string(), false, "keine reguläre Datei (Ordner)"},
        {(dir / "gross.NC").string(), false, "größer als 1 GiB"},
        {(dir / "fehlt.NC").string(), false, "nicht gefunden"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = "alt", reason;
        EXPECT_EQ(ReadProgramFile(c.path, text, &reason), c.read);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(text, c.read ? "G1 X1\n" : "");
        uint64_t size = 99;
        reason.clear();
        const int fd = OpenProgramFile(c.path, size, reason);
        EXPECT_EQ(fd >= 0, c.read);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(size, c.read ? 6u : 0u);
        if (fd >= 0)
            close(fd);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
