// The library's interface rules: trace format, handles, bounds of every
// buffer the caller gives, configuration file, registers, overrides,
// buffers and word streams.
#include "fifo_guard.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using k418test::TraceLines;

using k418test::WithoutWaitingOn;

namespace {

// Fixture shared by every test below: SetUp starts from a reset simulator and calls
// K418SimSetManualClock(1), and the tests then move time themselves through K418SimAdvance.
// TearDown calls K418SimReset, so no connection, buffer, override or trace from one test reaches
// the next.
class SimApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        K418SimSetManualClock(1);
    }
    void TearDown() override { K418SimReset(); }
    // After the reset this is the first connection, so it gets handle 0, as
    // TraceLinesHaveTheExactFormat asserts; most tests pass its result straight on as the handle.
    int32_t Open() { return K418IFCInit(K418_IFC_PCI, 0); }
};

// Gives the newest trace line, or an empty string when the trace holds none, so a test can compare
// the line that the call just before it wrote.
std::string LastLine()
{
    const auto lines = TraceLines();
    return lines.empty() ? std::string() : lines.back();
}

// Binary mode writes the text byte for byte, so "\n" line ends, bytes such as \xff and an embedded
// \0 reach the file unchanged. The temporary stream is flushed and closed at the end of the full
// expression, before the path is returned, so the file is complete when the library opens it.
std::string WriteTemp(const std::string &name, const std::string &text)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

// Each case makes one call and compares the line it leaves in the trace. The lines show how
// arguments are printed: a null pointer as null, an output pointer as out, a COM text in quotes,
// an array expanded to exactly the count passed (two values for count 2), K418_NO_VALUE as
// -2147483648, and IFCDone with "-" as its result.
TEST_F(SimApi, TraceLinesHaveTheExactFormat)
{
    const int32_t h = Open();
    ASSERT_EQ(h, 0);
    int32_t v = 0;
    int32_t pos[8];
    for (auto &p : pos)
        p = K418_NO_VALUE;
    pos[0] = 10000;
    uint16_t stream[3] = {0x9000, 100, 0};
    // A writable char array, because the interface takes the COM text as an intptr_t parameter and
    // the address is cast into it.
    char com[] = "COM0";
    char buf[64];
    struct Case {
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {[] { K418DLLVersion(); }, "K418DLLVersion() = 16909060"},
        {[&] { K418IFCInit(K418_IFC_COM, reinterpret_cast<intptr_t>(com)); },
         "K418IFCInit(15, \"COM0\") = 1"},
        {[] { K418IFCInit(K418_IFC_COM, 0); }, "K418IFCInit(15, null) = -3"},
        {[] { K418IFCInit(K418_IFC_PCI, 3); }, "K418IFCInit(12, 3) = 2"},
        {[] { K418IFCInit(99, 0); }, "K418IFCInit(99, 0) = -3"},
        {[&] { K418Read2(0, 37009, &v); }, "K418Read2(0, 37009, out) = 0"},
        {[] { K418Read2(0, 37009, nullptr); }, "K418Read2(0, 37009, null) = 1"},
        {[&] { K418DoIPLLin(0, 8, pos, 500, 0); },
         "K418DoIPLLin(0, 8, [10000, -2147483648, -2147483648, -2147483648, -2147483648, -2147483648, "
         "-2147483648, -2147483648], 500, 0) = 0"},
        {[&] { K418DoIPLLin(0, 2, pos, 500, 0); }, "K418DoIPLLin(0, 2, [10000, -2147483648], 500, 0) = 5"},
        {[] { K418DoIPLLin(0, 8, nullptr, 500, 1); }, "K418DoIPLLin(0, 8, null, 500, 1) = 5"},
        {[&] { K418DoIPLCW(0, 8, pos, 500, 1, 0, 0, 5000, 0); },
         "K418DoIPLCW(0, 8, [10000, -2147483648, -2147483648, -2147483648, -2147483648, -2147483648, "
         "-2147483648, -2147483648], 500, 1, 0, 0, 5000, 0) = 4"},
        {[] { K418Write1(0, 1361, 65535); }, "K418Write1(0, 1361, 65535) = 0"},
        {[] { K418SetAchsReg(0, 1, 0, -1500); }, "K418SetAchsReg(0, 1, 0, -1500) = 13"},
        {[] { K418Restart(0, 0xFF03); }, "K418Restart(0, 65283) = 0"},
        {[] { K418Restart(0, 0xFF04); }, "K418Restart(0, 65284) = 1"},
        {[] { K418Restart(7, 0xFF03); }, "K418Restart(7, 65283) = -1"},
        {[&] { K418XmtBuffer(0, stream, 3); }, "K418XmtBuffer(0, [36864, 100, 0], 3) = 0"},
        {[] { K418InitBuffer(-1, nullptr, 16, 0); }, "K418InitBuffer(-1, null, 16, 0) = 4096"},
        {[&] { K418GetBuffer(4096, buf, 16, 0); }, "K418GetBuffer(4096, out, 16, 0) = 0"},
        {[&] { K418GetIFCErrString(2, nullptr, 0); }, "K418GetIFCErrString(2, null, 0) = 25"},
        {[&] { K418XmtCFG(0, nullptr); }, "K418XmtCFG(0, null) = 9"},
        {[] { K418ExecTstDlg(0, 1); }, "K418ExecTstDlg(0, 1) = 14"},
        {[] { K418DoAxisHand(0, 2, -100, 3); }, "K418DoAxisHand(0, 2, -100, 3) = 0"},
        {[] { K418DoAxisAsync(0, 5, 1000, 50, 0x9313); }, "K418DoAxisAsync(0, 5, 1000, 50, 37651) = 0"},
        {[] { K418IFCDone(-1); }, "K418IFCDone(-1) = -"},
    };
    for (const auto &c : cases) {
        c.call();
        EXPECT_EQ(LastLine(), c.line);
    }
    // One line per call in the table plus the one Open() wrote; SetUp's simulation calls add none.
    EXPECT_EQ(k418test::TraceLinesOf("K418").size(), std::size(cases) + 1);  // with the Open() above
}

// K418Sim* calls write nothing to the trace. The version set here is what K418DLLVersion then
// answers, and the trace prints it in decimal: 0x0A0B0C0D appears as 168496141.
TEST_F(SimApi, SimulationControlIsNeverTraced)
{
    K418SimSetAnalogInput(-1, 0, 100);
    K418SimAdvance(10);
    K418SimSetDLLVersion(0x0A0B0C0D);
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(K418DLLVersion(), 0x0A0B0C0Du);
    EXPECT_EQ(LastLine(), "K418DLLVersion() = 168496141");
}

// 100005 calls leave only the newest 100000 lines. Each line "K418VIst(-1) = -1" has 17 characters
// and takes 18 bytes with its separator, so a size query with (nullptr, 0) answers 100000 * 18 =
// 1800000. A read into 8 bytes still answers the full size, fills exactly 8 bytes and leaves
// small[8] as '#'.
TEST_F(SimApi, TraceKeepsOnlyTheNewestLinesAndReadsBounded)
{
    for (int i = 0; i < 100005; ++i)
        K418VIst(-1);
    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines.front(), "K418VIst(-1) = -1");
    const int32_t need = K418SimTraceRead(nullptr, 0);
    EXPECT_EQ(need, 100000 * 18);
    char small[12];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(K418SimTraceRead(small, 8), need);
    EXPECT_EQ(std::string(small, 8), "K418VIst");
    EXPECT_EQ(small[8], '#');
}

// Before any connection exists, even handle 0 is unknown. Each output struct is filled with 0xA5
// and checked byte by byte afterwards, so any partial write by a refused call would show.
TEST_F(SimApi, HandleRulesLeaveCallerMemoryUntouched)
{
    // No connection: handle -1 and others answer K418_ERR_HANDLE and touch nothing.
    for (int32_t h : {-1, -2, 0, 5, 0x1000}) {
        ControllerStatus st;
        std::memset(&st, 0xA5, sizeof st);
        AxisArray arr;
        std::memset(&arr, 0xA5, sizeof arr);
        ControllerInfo info;
        std::memset(&info, 0xA5, sizeof info);
        char ver[8];
        std::memset(ver, 0xA5, sizeof ver);
        int32_t v = 0x5A5A5A5A;
        EXPECT_EQ(K418GetStatus(h, &st), K418_ERR_HANDLE);
        EXPECT_EQ(K418GetAxArray(h, 0x81, &arr), K418_ERR_HANDLE);
        EXPECT_EQ(K418GetInfo(h, &info), K418_ERR_HANDLE);
        EXPECT_EQ(K418GetVerStr(h, ver, 8), K418_ERR_HANDLE);
        // 0x1000 lies in the range the library uses for buffer handles (the first buffer gets
        // 0x1000 in BuffersQueueAndStayInsideTheirMemory), so Read2 answers it as an unknown
        // buffer rather than an unknown handle.
        EXPECT_EQ(K418Read2(h, 0x9091, &v), h == 0x1000 ? K418_ERR_BUFFER : K418_ERR_HANDLE);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&st);
        for (size_t i = 0; i < sizeof st; ++i)
            EXPECT_EQ(p[i], 0xA5);
        p = reinterpret_cast<const unsigned char *>(&arr);
        for (size_t i = 0; i < sizeof arr; ++i)
            EXPECT_EQ(p[i], 0xA5);
        p = reinterpret_cast<const unsigned char *>(&info);
        for (size_t i = 0; i < sizeof info; ++i)
            EXPECT_EQ(p[i], 0xA5);
        EXPECT_EQ(static_cast<unsigned char>(ver[0]), 0xA5);
        EXPECT_EQ(v, 0x5A5A5A5A);
        // The letters are filled whatever the handle.
        AxisLabels labels;
        std::memset(&labels, 0, sizeof labels);
        K418GetAxLabels(h, &labels);
        EXPECT_EQ(std::string(labels.Letter, 8), "XYZABCUV");
    }
    // With a connection, -1 reaches the newest one.
    const int32_t a = K418IFCInit(K418_IFC_PCI, 1);
    const int32_t b = K418IFCInit(K418_IFC_USB, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // Opening the same kind and parameter again returns the existing handle and makes it the
    // newest, which is why -1 then answers a's error 0 and not b's -7.
    EXPECT_EQ(K418IFCInit(K418_IFC_PCI, 1), a);  // same machine, same handle
    K418SimSetIFCErr(b, -7);
    EXPECT_EQ(K418GetIFCErr(-1), 0);  // a was re-opened last
    // After a is closed, -1 falls back to b. Closing -1 closes b as well, so afterwards no
    // connection is left and -1 answers K418_ERR_HANDLE.
    K418IFCDone(a);
    EXPECT_EQ(K418GetIFCErr(-1), -7);
    K418IFCDone(-1);
    EXPECT_EQ(K418GetIFCErr(-1), K418_ERR_HANDLE);
    // Re-opening reaches the same machine: its state is still there.
    EXPECT_EQ(K418IFCInit(K418_IFC_USB, 0), 2);
    EXPECT_EQ(K418GetIFCErr(2), -7);
}

// Kinds 8, 12, 13 and 14 open with parameter 0, and kind 12 also takes 4 but neither 5 nor -1.
// Kind 15 needs a text of the form COM plus digits, so COMX, LPT1, a text too long and null are
// refused. Kind 9 is refused.
TEST_F(SimApi, InterfaceKindsAndParameters)
{
    char com3[] = "COM3", bad1[] = "COMX", bad2[] = "LPT1", longText[] = "COM00000000000000000001";
    struct Case {
        int16_t kind;
        intptr_t param;
        bool ok;
    } cases[] = {
        {8, 0, true},
        {12, 0, true},
        {12, 4, true},
        {12, 5, false},
        {12, -1, false},
        {13, 0, true},
        {14, 0, true},
        {15, reinterpret_cast<intptr_t>(com3), true},
        {15, reinterpret_cast<intptr_t>(bad1), false},
        {15, reinterpret_cast<intptr_t>(bad2), false},
        {15, reinterpret_cast<intptr_t>(longText), false},
        {15, 0, false},
        {9, 0, false},
    };
    for (const auto &c : cases) {
        const int32_t h = K418IFCInit(c.kind, c.param);
        if (c.ok) {
            EXPECT_GE(h, 0) << c.kind;
        } else {
            EXPECT_EQ(h, K418_ERR_INTERFACE) << c.kind;
        }
    }
    // The armed failure applies to one call only: the next PCI open answers -2, and the one after
    // it opens normally.
    EXPECT_EQ(K418SimFailInit(K418_IFC_PCI, -2), 0);
    EXPECT_EQ(K418IFCInit(K418_IFC_PCI, 0), -2);
    EXPECT_GE(K418IFCInit(K418_IFC_PCI, 0), 0);  // only the next one fails
}

// The version text has 22 characters, and K418GetVerStr answers 22 whatever the size. A size n > 0
// writes at most n - 1 characters plus a terminator: size 5 gives "K418", size 1 only the
// terminator, and size 0 writes nothing. Bytes past the written ones must stay '#'.
TEST_F(SimApi, VersionTextAndInfoHonourTheirBounds)
{
    const int32_t h = Open();
    K418SimSetVersionText("K418 Simulator 1.2.3.4");
    struct Case {
        int32_t size;
        std::string expect;
    } cases[] = {
        {0, ""}, {1, ""}, {5, "K418"}, {23, "K418 Simulator 1.2.3.4"}, {40, "K418 Simulator 1.2.3.4"}};
    for (const auto &c : cases) {
        char buf[48];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(K418GetVerStr(h, buf, c.size), 22);
        if (c.size > 0) {
            EXPECT_STREQ(buf, c.expect.c_str());
        }
        // Bytes written: the expected text plus its terminator, or none for size 0; from there to
        // the end of the 48 bytes nothing may change.
        const int32_t written = c.size > 0 ? static_cast<int32_t>(c.expect.size()) + 1 : 0;
        for (int i = written; i < 48; ++i)
            EXPECT_EQ(buf[i], '#') << c.size << " at " << i;
    }
    // The forced answer changes only the return value: the 8-byte buffer still gets 7 characters
    // and a terminator.
    K418SimSetVerStrAnswer(1, 500);
    char buf[8];
    EXPECT_EQ(K418GetVerStr(h, buf, sizeof buf), 500);
    EXPECT_STREQ(buf, "K418 Si");

    ControllerInfo info;
    std::memset(&info, '#', sizeof info);
    EXPECT_EQ(K418GetInfo(h, &info), 0);
    EXPECT_STREQ(info.ControllerId, "K418-SIM-0001");
    // A 19-character id is cut to the 16 bytes of the field, and the test compares exactly those
    // 16 bytes.
    K418SimSetControllerId("0123456789ABCDEFXYZ");
    EXPECT_EQ(K418GetInfo(h, &info), 0);
    EXPECT_EQ(std::string(info.ControllerId, 16), "0123456789ABCDEF");
}

// A size query with (nullptr, 0) returns the text length n. A buffer of n bytes then gets exactly
// n bytes with no terminator after them, and a size of 3 gets the first 3 bytes. Unknown codes,
// negative ones included, get "Unbekannter Fehler" followed by the code.
TEST_F(SimApi, ErrorStringsAreBoundedAndGerman)
{
    struct Case {
        int32_t code;
        std::string text;
    } cases[] = {
        {K418_ERR_QUEUE_FULL, "Interpolationspuffer voll"},
        {K418_ERR_RADIUS, "Start- und Endradius des Kreises stimmen nicht überein"},
        {4711, "Unbekannter Fehler 4711"},
        {-5, "Unbekannter Fehler -5"},
    };
    for (const auto &c : cases) {
        const int32_t n = K418GetIFCErrString(c.code, nullptr, 0);
        ASSERT_EQ(n, static_cast<int32_t>(c.text.size()));
        // The page base's two-step call: size n, buffer n + 1.
        std::vector<char> buf(static_cast<size_t>(n) + 8, '#');
        EXPECT_EQ(K418GetIFCErrString(c.code, buf.data(), n), n);
        EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), c.text);
        for (size_t i = static_cast<size_t>(n); i < buf.size(); ++i)
            EXPECT_EQ(buf[i], '#');
        // Smaller than the text: exactly size bytes, no terminator past them.
        std::fill(buf.begin(), buf.end(), '#');
        EXPECT_EQ(K418GetIFCErrString(c.code, buf.data(), 3), n);
        EXPECT_EQ(std::string(buf.data(), 3), c.text.substr(0, 3));
        EXPECT_EQ(buf[3], '#');
    }
    // Every code the library answers has its own text.
    for (int32_t code = -4; code <= 14; ++code) {
        // Checks that every code from -4 to 14 has a text of its own, i.e. none falls back to the
        // unknown-code text; the 128-byte buffer is larger than the texts the test expects.
        char buf[128];
        K418GetIFCErrString(code, buf, sizeof buf);
        EXPECT_EQ(std::string(buf).find("Unbekannter Fehler"), std::string::npos) << code;
    }
}

// A missing file answers K418_ERR_CONFIG_FILE and leaves the default letters XYZABCUV in place.
// K418_EXAMPLES_DIR is a path macro given by the build, and loading the file found there keeps the
// same letters.
TEST_F(SimApi, ConfigurationFile)
{
    const int32_t h = Open();
    AxisLabels labels;
    // Missing file: defaults stay.
    EXPECT_EQ(K418XmtCFG(h, "/nonexistent/k418.ini"), K418_ERR_CONFIG_FILE);
    K418GetAxLabels(h, &labels);
    EXPECT_EQ(std::string(labels.Letter, 8), "XYZABCUV");
    // The shipped file is the default machine.
    EXPECT_EQ(K418XmtCFG(h, K418_EXAMPLES_DIR "/k418.ini"), K418_OK);
    K418GetAxLabels(h, &labels);
    EXPECT_EQ(std::string(labels.Letter, 8), "XYZABCUV");
    // A file with any problem is refused as a whole: the controller keeps
    // the configuration it had (here the first case's), the text names it.
    struct Case {
        std::string text;
        int32_t result;
        std::string letters;
        std::string problem;
    } cases[] = {
        {"[Axis0]\nLetter=Q\n[Axis7]\nLetter=w\n", K418_OK, "QYZABCUW", ""},
        {"[Axis0]\nLetter=Q\nLetter=12\n", K418_ERR_CONFIG_SYNTAX, "QYZABCUW", "Zeile 3"},
        {"[Axis1]\nMaxFeed=1,5\nLetter=R\n", K418_ERR_CONFIG_SYNTAX, "QYZABCUW", "MaxFeed"},
        {"[Axis9]\nLetter=R\n", K418_ERR_CONFIG_SYNTAX, "QYZABCUW", "Axis9"},
        {"Letter=R\n", K418_ERR_CONFIG_SYNTAX, "QYZABCUW", "Zeile 1"},
        {"[Axis2]\nLimitMin=5\nLimitMax=5\n", K418_ERR_CONFIG_SYNTAX, "QYZABCUW", "LimitMin"},
        {std::string("[General]\nQueueDepth=\xff\xfe\x00x\n", 26), K418_ERR_CONFIG_SYNTAX, "QYZABCUW",
         "QueueDepth"},
        {"[General\n", K418_ERR_CONFIG_SYNTAX, "QYZABCUW", "Abschnitt"},
    };
    // The cases run in order on one connection. The first one sets Q for axis 0 and, from a
    // lowercase w, W for axis 7, and every later refused file must leave exactly those letters.
    // The case with embedded bytes is given an explicit length, 10 + 11 + 5 = 26, so that its \0
    // and the bytes after it are written too.
    for (const auto &c : cases) {
        const std::string path = WriteTemp("k418_cfg.ini", c.text);
        EXPECT_EQ(K418XmtCFG(h, path.c_str()), c.result) << c.text;
        K418GetAxLabels(h, &labels);
        EXPECT_EQ(std::string(labels.Letter, 8), c.letters) << c.text;
        // For a refused file, the text of K418_ERR_CONFIG_SYNTAX carries the description of the
        // problem, and the test looks for the line or key it names.
        if (c.result == K418_ERR_CONFIG_SYNTAX) {
            char text[256];
            K418GetIFCErrString(K418_ERR_CONFIG_SYNTAX, text, sizeof text);
            EXPECT_NE(std::string(text).find(c.problem), std::string::npos) << text;
        }
    }
    // Limits of the file apply: a move beyond them stops at the limit.
    const std::string path = WriteTemp("k418_lim.ini", "[Axis0]\nLimitMax=2000\n");
    ASSERT_EQ(K418XmtCFG(h, path.c_str()), K418_OK);
    int32_t pos[8];
    for (auto &p : pos)
        p = K418_NO_VALUE;
    pos[0] = 5000;
    ASSERT_EQ(K418DoIPLLin(h, 8, pos, 600, 1), 0);
    K418ZyklusStart(h);
    K418SimAdvance(5000);
    int32_t x = 0;
    K418Read2(h, 0x0081, &x);
    EXPECT_EQ(x, 2000);
    ControllerStatus st;
    K418GetStatus(h, &st);
    EXPECT_EQ(st.Byte[0] & 0x01, 0x01);
}

// The edges file puts every key at both ends of its range and must load. [Axis2] appears twice and
// its second Letter=C counts. Axis5=Z stands before Axis2 gives up its default Z, so duplicate
// letters are judged for the file as a whole. Lowercase q is stored as Q, giving QYCABZUV.
TEST_F(SimApi, ConfigurationOutOfRangeOrContradictoryIsRefusedAndTheControllerKeepsItsOwn)
{
    const int32_t h = Open();
    AxisLabels labels;
    // Every key at the ends of its range is taken.
    const std::string edges =
        "[General]\nQueueDepth=1\nSpindleMaxSpeed=1000000\nSpindleAccel=0.001\n"
        "[Axis0]\nLetter=q\nLimitMin=-2000000000\nLimitMax=2000000000\nMaxFeed=10000000\nAccel=0.001\n"
        "RefPos=2000000000\nRefDir=+1\nRefFeed=0.001\nRefSwitchDist=0\nModulo=2000000000\nFEMax=1\n"
        "FEFatal=1\nFETime=0\n"
        "[Axis1]\nLimitMax=20000\n"
        "[Axis2]\nMaxFeed=0.001\nAccel=10000000\nRefPos=-2000000000\nRefDir=-1\nRefFeed=10000000\n"
        "RefSwitchDist=2000000000\nFEMax=2000000000\nFEFatal=2000000000\nFETime=10000\n"
        "[Axis3]\nKv=0.1\n[Axis4]\nKv=1000000\n[Axis5]\nLetter=Z\n[Axis2]\nLetter=C\n";
    ASSERT_EQ(K418XmtCFG(h, WriteTemp("k418_edges.ini", edges).c_str()), K418_OK);
    K418GetAxLabels(h, &labels);
    EXPECT_EQ(std::string(labels.Letter, 8), "QYCABZUV");

    // Each of these is refused; the text names the line and the key.
    struct Case {
        std::string text;
        int line;
        const char *key;
    } cases[] = {
        {"[General]\nQueueDepth=0\n", 2, "QueueDepth"},
        {"[General]\nQueueDepth=100001\n", 2, "QueueDepth"},
        {"[General]\nSpindleMaxSpeed=0\n", 2, "SpindleMaxSpeed"},
        {"[General]\nSpindleMaxSpeed=1000001\n", 2, "SpindleMaxSpeed"},
        {"[General]\nSpindleAccel=0.0009\n", 2, "SpindleAccel"},
        {"[General]\nSpindleAccel=1000000001\n", 2, "SpindleAccel"},
        {"[Axis3]\nLetter=1\n", 2, "Letter"},
        {"[Axis3]\nLetter=\xc3\x84\n", 2, "Letter"},
        {"[Axis3]\nLimitMin=-2000000001\n", 2, "LimitMin"},
        {"[Axis3]\nLimitMin=2000000001\n", 2, "LimitMin"},
        {"[Axis3]\nLimitMax=-2000000001\n", 2, "LimitMax"},
        {"[Axis3]\nLimitMax=2000000001\n", 2, "LimitMax"},
        {"[Axis3]\nMaxFeed=0.0009\n", 2, "MaxFeed"},
        {"[Axis3]\nMaxFeed=10000000.5\n", 2, "MaxFeed"},
        {"[Axis3]\nAccel=0\n", 2, "Accel"},
        {"[Axis3]\nAccel=10000001\n", 2, "Accel"},
        {"[Axis3]\nRefPos=-2000000001\n", 2, "RefPos"},
        {"[Axis3]\nRefPos=2000000001\n", 2, "RefPos"},
        {"[Axis3]\nRefDir=0\n", 2, "RefDir"},
        {"[Axis3]\nRefDir=2\n", 2, "RefDir"},
        {"[Axis3]\nRefFeed=0\n", 2, "RefFeed"},
        {"[Axis3]\nRefFeed=10000001\n", 2, "RefFeed"},
        {"[Axis3]\nRefSwitchDist=-1\n", 2, "RefSwitchDist"},
        {"[Axis3]\nRefSwitchDist=2000000001\n", 2, "RefSwitchDist"},
        {"[Axis3]\nModulo=-1\n", 2, "Modulo"},
        {"[Axis3]\nModulo=2000000001\n", 2, "Modulo"},
        {"[Axis3]\nFEMax=0\n", 2, "FEMax"},
        {"[Axis3]\nFEMax=2000000001\n", 2, "FEMax"},
        {"[Axis3]\nFEFatal=0\n", 2, "FEFatal"},
        {"[Axis3]\nFEFatal=2000000001\n", 2, "FEFatal"},
        {"[Axis3]\nFETime=-0.001\n", 2, "FETime"},
        {"[Axis3]\nFETime=10000.001\n", 2, "FETime"},
        {"[Axis3]\nKv=0.09\n", 2, "Kv"},
        {"[Axis3]\nKv=1000001\n", 2, "Kv"},
        // Rules between keys, reported at the later line that takes part.
        {"[Axis2]\nFEMax=300\nFEFatal=299\n", 3, "FEFatal"},
        {"; warning limit above the default fatal one (5000)\n[Axis2]\nFEMax=6000\n", 3, "FEMax"},
        {"[Axis4]\nLimitMin=0\nLimitMax=0\n", 3, "LimitMax"},
        {"[Axis4]\nLimitMax=-1000001\n", 2, "LimitMax"},
        {"[Axis1]\nLetter=X\n", 2, "Letter"},
        {"[Axis6]\nLetter=V\n", 2, "Letter"},
        {"[Axis0]\nLetter=c\n", 2, "Letter"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(K418XmtCFG(h, WriteTemp("k418_bad.ini", c.text).c_str()), K418_ERR_CONFIG_SYNTAX);
        char text[512] = {};
        ASSERT_LT(K418GetIFCErrString(K418_ERR_CONFIG_SYNTAX, text, sizeof text), int32_t(sizeof text));
        const std::string said(text);
        EXPECT_NE(said.find("Zeile " + std::to_string(c.line) + ":"), std::string::npos) << said;
        EXPECT_NE(said.find(c.key), std::string::npos) << said;
        K418GetAxLabels(h, &labels);
        EXPECT_EQ(std::string(labels.Letter, 8), "QYCABZUV");
    }
    // The travel limit of the kept configuration still holds.
    int32_t pos[8];
    for (auto &p : pos)
        p = K418_NO_VALUE;
    pos[1] = 50000;
    ASSERT_EQ(K418DoIPLLin(h, 8, pos, 6000, 1), 0);
    K418ZyklusStart(h);
    K418SimAdvance(5000);
    int32_t y = 0;
    K418Read2(h, 0x0181, &y);
    EXPECT_EQ(y, 20000);
}

// Each case is one access with an expected result: 0 where the map takes the register at that
// width, 6 where it refuses the register or the width. For example, 0x9091 is read as 32 bits but
// refused as 16, and 0x8482 takes only a 32-bit read. Write1 to 0xD81E is given 512 and every
// other Write1 0xFFFF.
TEST_F(SimApi, RegisterMapAndAccessWidths)
{
    const int32_t h = Open();
    uint16_t v1 = 0;
    int32_t v2 = 0;
    struct Case {
        char op;  // '1' Read1, '2' Read2, 'a' Write0, 'b' Write1, 'c' Write2
        uint16_t reg;
        int32_t result;
    } cases[] = {
        {'2', 0x9091, 0}, {'1', 0x9091, 6}, {'2', 0x8481, 0}, {'c', 0x8481, 6}, {'2', 0x9084, 0},
        {'c', 0x9010, 0}, {'b', 0x9010, 6}, {'c', 0x8410, 0}, {'c', 0x9000, 0}, {'a', 0x8001, 0},
        {'a', 0x9000, 6}, {'b', 0xD80E, 0}, {'b', 0xD81E, 0}, {'c', 0xD81E, 6}, {'1', 0xD880, 0},
        {'1', 0xD88F, 0}, {'1', 0xD890, 0}, {'1', 0xD89F, 0}, {'1', 0xD8A0, 6}, {'2', 0x0081, 0},
        {'2', 0x0785, 0}, {'2', 0x03A2, 0}, {'2', 0x0491, 0}, {'2', 0x0593, 0}, {'c', 0x0700, 0},
        {'c', 0x0111, 0}, {'c', 0x0112, 0}, {'c', 0x0113, 0}, {'b', 0x0551, 0}, {'b', 0x0654, 0},
        {'b', 0x0256, 0}, {'2', 0x0851, 6}, {'2', 0x0051, 6}, {'c', 0x0081, 6}, {'2', 0x1234, 6},
        {'1', 0x0056, 0}, {'2', 0x0899, 6}, {'2', 0x8482, 0}, {'1', 0x8482, 6}, {'c', 0x8482, 6},
        {'a', 0x8482, 6},
    };
    for (const auto &c : cases) {
        int32_t r = -100;
        switch (c.op) {
            case '1':
                r = K418Read1(h, c.reg, &v1);
                break;
            case '2':
                r = K418Read2(h, c.reg, &v2);
                break;
            case 'a':
                r = K418Write0(h, c.reg);
                break;
            case 'b':
                r = K418Write1(h, c.reg, c.reg == 0xD81E ? 512 : 0xFFFF);
                break;
            case 'c':
                r = K418Write2(h, c.reg, 1);
                break;
        }
        EXPECT_EQ(r, c.result) << c.op << " " << std::hex << c.reg;
    }
    // Override register: 100 % by default, and the monitor's arithmetic gives the set percent.
    for (int pct : {0, 50, 100, 199}) {
        K418SimSetOverride(h, pct);
        K418Read2(h, K418_REG_OVERRIDE, &v2);
        EXPECT_EQ((static_cast<uint32_t>(v2) >> 16) * 100 >> 15, static_cast<uint32_t>(pct));
    }
    K418SimSetOverride(h, 100);
    K418Read2(h, K418_REG_OVERRIDE, &v2);
    EXPECT_EQ(static_cast<uint32_t>(v2), 0x80000000u);
    // Inputs answer at their registers.
    K418SimSetAnalogInput(h, 3, 65535);
    K418SimSetEncoderInput(h, 15, -1);
    K418Read1(h, 0xD893, &v1);
    EXPECT_EQ(v1, 65535);
    K418Read1(h, 0xD88F, &v1);
    EXPECT_EQ(v1, 65535);
    // Axis arrays are the per-axis registers; unknown selectors leave the array alone.
    AxisArray arr;
    std::memset(&arr, 0x11, sizeof arr);
    // Both refused selectors must leave the array as filled (0x11111111); 0x0181 is a register,
    // but 0x181 is not a selector.
    EXPECT_EQ(K418GetAxArray(h, 0x56, &arr), K418_ERR_REGISTER);
    EXPECT_EQ(K418GetAxArray(h, 0x181, &arr), K418_ERR_REGISTER);
    EXPECT_EQ(arr.Axis[0], 0x11111111);
    K418ZyklusStart(h);  // runs the empty move of command 0x8001 above
    // Axis register 3 set through SetAchsReg is the value that selector 0x81 returns for axis 3.
    // Axis numbers run from 0 to 7, so 8 answers K418_ERR_AXIS.
    EXPECT_EQ(K418SetAchsReg(h, 1, 3, -1500), 0);
    EXPECT_EQ(K418GetAxArray(h, 0x81, &arr), 0);
    EXPECT_EQ(arr.Axis[3], -1500);
    EXPECT_EQ(K418SetAchsReg(h, 1, 8, 0), K418_ERR_AXIS);
}

// Each display override replaces what the matching getter returns until it is switched off with 0.
// The read override of 0x0393 shows up in the axis array of selector 0x93 only at axis 3, with
// axis 2 still 0. The 0x1FFFF set for 0xD891 comes back through the 16-bit Read1 as 0xFFFF.
TEST_F(SimApi, DisplayOverrides)
{
    const int32_t h = Open();
    ControllerStatus forced = {{0x13, 0x11, 0, 0}};
    K418SimSetStatusOverride(h, 1, &forced);
    K418SimSetSFStatusOverride(h, 1, 0x0105);
    K418SimSetRefInfoOverride(h, 1, 0x0205);
    K418SimSetReadOverride(h, 0x8481, 1, 1500);
    K418SimSetReadOverride(h, 0x0393, 1, 0x4000FFFF);
    K418SimSetReadOverride(h, 0xD891, 1, 0x1FFFF);
    ControllerStatus st;
    SpecialFunctionStatus sf;
    ReferenceInfo ri;
    int32_t v = 0;
    uint16_t v1 = 0;
    AxisArray arr;
    K418GetStatus(h, &st);
    K418GetSFStatus(h, &sf);
    K418GetRefInfo(h, &ri);
    K418Read2(h, 0x8481, &v);
    K418Read1(h, 0xD891, &v1);
    K418GetAxArray(h, 0x93, &arr);
    EXPECT_EQ(std::memcmp(st.Byte, forced.Byte, 4), 0);
    EXPECT_EQ(sf.Bits, 0x0105);
    EXPECT_EQ(ri.ReferencedAxes, 0x0205);
    EXPECT_EQ(v, 1500);
    EXPECT_EQ(v1, 0xFFFF);
    EXPECT_EQ(arr.Axis[3], 0x4000FFFF);
    EXPECT_EQ(arr.Axis[2], 0);
    // Once switched off, the live values return, which are 0 on this idle controller.
    K418SimSetStatusOverride(h, 0, nullptr);
    K418SimSetReadOverride(h, 0x8481, 0, 0);
    K418GetStatus(h, &st);
    K418Read2(h, 0x8481, &v);
    EXPECT_EQ(st.Byte[0], 0);
    EXPECT_EQ(v, 0);
}

// A read stream is pairs of (register, 0). The call replaces each pair with the 32-bit value, low
// word first, so axis 3's 4242 becomes read[6] = 4242 and read[7] = 0.
TEST_F(SimApi, WordStreamsFollowTheRegisterKinds)
{
    const int32_t h = Open();
    K418SetAchsReg(h, 1, 3, 4242);
    // Position read: axis 3 at words 6 and 7 holds 0x0381, 0 before the call.
    uint16_t read[16];
    for (int a = 0; a < 8; ++a) {
        read[2 * a] = static_cast<uint16_t>(a * 256 + 0x81);
        read[2 * a + 1] = 0;
    }
    EXPECT_EQ(read[6], 0x0381);
    EXPECT_EQ(read[7], 0);
    ASSERT_EQ(K418XmtBuffer(h, read, 16), 0);
    EXPECT_EQ(read[6], 4242);
    EXPECT_EQ(read[7], 0);
    // Linear move of 28 words, then the move runs.
    const int32_t dist[8] = {1000, 2000, 3000, 4000, 5000, 6000, 7000, -8000};
    std::vector<uint16_t> mv = {0x9000, 100, 0};
    for (int a = 0; a < 8; ++a) {
        mv.push_back(static_cast<uint16_t>(a * 256));
        mv.push_back(static_cast<uint16_t>(static_cast<uint32_t>(dist[a]) & 0xFFFF));
        mv.push_back(static_cast<uint16_t>(static_cast<uint32_t>(dist[a]) >> 16));
    }
    mv.push_back(0x8001);
    ASSERT_EQ(mv.size(), 28u);
    ASSERT_EQ(K418XmtBuffer(h, mv.data(), 28), 0);
    K418ZyklusStart(h);
    K418SimAdvance(600000);
    AxisArray arr;
    K418GetAxArray(h, 0x81, &arr);
    EXPECT_EQ(arr.Axis[0], 1000);
    // Distances are added to the current position: axis 3 ends at 4242 + 4000, while axis 0 goes
    // from 0 to 1000.
    EXPECT_EQ(arr.Axis[3], 4242 + 4000);
    EXPECT_EQ(arr.Axis[7], -8000);
    // Refused streams change nothing, not even words past the count.
    struct Bad {
        std::vector<uint16_t> words;
        int32_t count;
        int32_t result;
    } bad[] = {
        {{0x0081, 0, 0x1234, 0}, 4, K418_ERR_REGISTER},
        {{0x0081, 0, 0x0181, 0xBEEF}, 3, K418_ERR_BUFFER_FULL},
        {{0x9000, 1, 0xBEEF}, 2, K418_ERR_BUFFER_FULL},
        {{0x0056, 0}, 2, K418_ERR_REGISTER},
        {{0x0081}, -1, K418_ERR_ARGUMENT},
    };
    // The bad streams are an unknown register in the second pair, a count of 3 that cuts a pair, a
    // header cut short at 2 words, 0x0056 (taken by Read1 in the register table but refused in a
    // stream) and a negative count. The 0xBEEF words past the count must stay as they were.
    for (auto &b : bad) {
        const auto before = b.words;
        EXPECT_EQ(K418XmtBuffer(h, b.words.data(), b.count), b.result);
        EXPECT_EQ(b.words, before);
    }
    // An empty stream with a null pointer is accepted as doing nothing.
    EXPECT_EQ(K418XmtBuffer(h, nullptr, 0), 0);
}

// Buffers are made with handle -1 before any connection and get handles 0x1000 upwards; flushing
// one before a connection exists answers K418_ERR_HANDLE. The caller's array has 16 words plus 4
// guard words set to 0xEEEE.
TEST_F(SimApi, BuffersQueueAndStayInsideTheirMemory)
{
    // Made before a connection exists, used with the one open later.
    uint16_t app[16 + 4];
    std::fill(std::begin(app), std::end(app), 0xEEEE);
    const int32_t appBuf = K418InitBuffer(-1, app, 16, 0);
    const int32_t dllBuf = K418InitBuffer(-1, nullptr, 16, 0);
    const int32_t cmdBuf = K418InitBuffer(-1, nullptr, 200, -1);
    EXPECT_EQ(appBuf, 0x1000);
    EXPECT_EQ(dllBuf, 0x1001);
    EXPECT_EQ(K418FlushBuffer(appBuf), K418_ERR_HANDLE);  // nothing open yet
    const int32_t h = Open();
    for (int a = 0; a < 8; ++a)
        K418SetAchsReg(h, 1, static_cast<uint8_t>(a), -1000 * (a + 1));
    int32_t scratch = 77;
    // 16 words hold eight reads of 2 words each, so the ninth read answers K418_ERR_BUFFER_FULL. A
    // read into a buffer does not write through its output pointer, which is why scratch stays 77.
    for (int32_t b : {appBuf, dllBuf}) {
        EXPECT_EQ(K418ClearBuffer(b), 0);
        for (int a = 0; a < 8; ++a)
            EXPECT_EQ(K418Read2(b, static_cast<uint16_t>(a * 256 + 0x81), &scratch), 0);
        EXPECT_EQ(K418Read2(b, 0x0081, &scratch), K418_ERR_BUFFER_FULL);  // a ninth read does not fit
        EXPECT_EQ(K418FlushBuffer(b), 0);
    }
    EXPECT_EQ(scratch, 77);
    int32_t fromDll[8 + 1];
    fromDll[8] = 0x12345678;
    // After the flush, the caller's buffer holds each axis value as 32 bits at words 2a and 2a +
    // 1, and GetBuffer copies the library buffer's 16 words into eight int32. The guard word
    // app[16] and fromDll[8] must be untouched.
    EXPECT_EQ(K418GetBuffer(dllBuf, fromDll, 16, 0), 0);
    for (int a = 0; a < 8; ++a) {
        int32_t v;
        std::memcpy(&v, app + 2 * a, 4);
        EXPECT_EQ(v, -1000 * (a + 1));
        EXPECT_EQ(fromDll[a], -1000 * (a + 1));
    }
    EXPECT_EQ(app[16], 0xEEEE);
    EXPECT_EQ(fromDll[8], 0x12345678);
    // GetBuffer copies no more than the buffer holds.
    uint16_t big[40];
    std::fill(std::begin(big), std::end(big), 0xABCD);
    // A request of 40 words copies only the 16 the buffer has, so big[16] keeps 0xABCD.
    EXPECT_EQ(K418GetBuffer(dllBuf, big, 40, 0), 0);
    EXPECT_EQ(big[16], 0xABCD);
    // Queued moves, twice between one clear and one flush.
    int32_t dist[8] = {1000, 0, 0, 0, 0, 0, 0, 0};
    // Two linear moves, a 0x9000 header and an 0x8001 command are collected, while a write to a
    // position register is refused inside a buffer. Until the flush the controller sees none of
    // them, so bit 0x20 of status byte 0 is still clear.
    EXPECT_EQ(K418ClearBuffer(cmdBuf), 0);
    EXPECT_EQ(K418DoIPLLin(cmdBuf, 8, dist, 100, 0), 0);
    EXPECT_EQ(K418DoIPLLin(cmdBuf, 8, dist, 100, 0), 0);
    EXPECT_EQ(K418Write2(cmdBuf, 0x9000, 100), 0);
    EXPECT_EQ(K418Write0(cmdBuf, 0x8001), 0);
    EXPECT_EQ(K418Write2(cmdBuf, 0x0081, 1), K418_ERR_REGISTER);
    ControllerStatus st;
    K418GetStatus(h, &st);
    EXPECT_EQ(st.Byte[0] & 0x20, 0);  // nothing sent before the flush
    EXPECT_EQ(K418FlushBuffer(cmdBuf), 0);
    K418ZyklusStart(h);
    K418SimAdvance(60000);
    int32_t x;
    K418Read2(h, 0x0081, &x);
    EXPECT_EQ(x, -1000 + 2000);  // the 0x8001 move had distance 0 in the 0x00 registers
    // Capacity: 200 words take 10 moves of 20 words.
    K418ClearBuffer(cmdBuf);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(K418DoIPLLin(cmdBuf, 8, dist, 100, 0), 0);
    EXPECT_EQ(K418DoIPLLin(cmdBuf, 8, dist, 100, 0), K418_ERR_BUFFER_FULL);
    // Freed and unknown handles.
    EXPECT_EQ(K418FreeBuffer(appBuf), 0);
    EXPECT_EQ(K418FreeBuffer(appBuf), K418_ERR_BUFFER);
    EXPECT_EQ(K418Read2(appBuf, 0x0081, &scratch), K418_ERR_BUFFER);
    EXPECT_EQ(K418FlushBuffer(0x7777), K418_ERR_BUFFER);
    EXPECT_EQ(K418GetBuffer(0x7777, big, 4, 0), K418_ERR_BUFFER);
    EXPECT_EQ(K418InitBuffer(-1, nullptr, 0, 0), K418_ERR_BUFFER_SIZE);
    EXPECT_EQ(K418InitBuffer(9, nullptr, 16, 0), K418_ERR_HANDLE);
}

// The reset drops the set version (back to 0x01020304), every connection, error state, buffer and
// the trace. Numbering restarts, so the next connection is 0 and the next buffer 0x1000.
TEST_F(SimApi, ResetForgetsEverything)
{
    const int32_t h = Open();
    K418SimSetDLLVersion(5);
    K418SimSetIFCErr(h, -3);
    K418InitBuffer(h, nullptr, 8, 0);
    K418SimReset();
    EXPECT_EQ(K418DLLVersion(), 0x01020304u);
    EXPECT_EQ(K418GetIFCErr(-1), K418_ERR_HANDLE);
    EXPECT_EQ(K418SimTraceRead(nullptr, 0), 0);  // tracing is off after a reset
    EXPECT_EQ(K418IFCInit(K418_IFC_PCI, 0), 0);
    EXPECT_EQ(K418GetIFCErr(0), 0);
    EXPECT_EQ(K418InitBuffer(-1, nullptr, 8, 0), 0x1000);
}

// The old path is removed first, so a FIFO left by an earlier run cannot make mkfifo fail. EXPECT
// rather than ASSERT is used because the helper returns a value.
std::string MakeFifo(const std::string &name)
{
    const std::string path = ::testing::TempDir() + name;
    ::unlink(path.c_str());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

// Only a regular file of at most 1 MiB is read, and opening it never waits:
// a FIFO without a writer, a folder and a longer file are answered at once,
// and the controller keeps the configuration it has.
TEST_F(SimApi, ConfigurationFileIsReadOnlyWhenRegularAndAtMostOneMiB)
{
    const int32_t h = Open();
    // The W loaded first is the configuration that each refused case must leave in place.
    ASSERT_EQ(K418XmtCFG(h, WriteTemp("k418_w.ini", "[Axis1]\nLetter=W\n").c_str()), K418_OK);
    const std::string fifo = MakeFifo("k418_fifo.ini");
    const std::string folder = ::testing::TempDir() + "k418_ordner.ini";
    ::mkdir(folder.c_str(), 0700);
    // The header and a ';' comment are padded with 'x' to exactly 1 << 20 bytes. That file is
    // accepted and sets Q, while the same with one more byte, 1048577 bytes, is refused as a
    // syntax error and keeps W.
    std::string full = "[Axis1]\nLetter=Q\n;";
    full.resize(size_t{1} << 20, 'x');
    struct Case {
        std::string path;
        int32_t result;
        std::string text;
        char letter;
    } cases[] = {
        {fifo, K418_ERR_CONFIG_FILE,
         "Konfigurationsdatei nicht gefunden: " + fifo + " (keine reguläre Datei)", 'W'},
        {folder, K418_ERR_CONFIG_FILE,
         "Konfigurationsdatei nicht gefunden: " + folder + " (keine reguläre Datei)", 'W'},
        {WriteTemp("k418_gross.ini", full + "x"), K418_ERR_CONFIG_SYNTAX,
         "Konfigurationsdatei fehlerhaft, nicht übernommen: Datei größer als 1 MiB", 'W'},
        {WriteTemp("k418_voll.ini", full), K418_OK, "", 'Q'},
    };
    for (const Case &c : cases) {
        // Every call, not only the FIFO case, runs through WithoutWaitingOn with the FIFO's path.
        EXPECT_EQ(WithoutWaitingOn(fifo, [&] { return K418XmtCFG(h, c.path.c_str()); }), c.result) << c.path;
        if (c.result != K418_OK) {
            char text[512] = {};
            // Passing one byte less than the zero-filled buffer keeps its last byte 0, so the text
            // compared is always terminated.
            K418GetIFCErrString(c.result, text, sizeof text - 1);
            EXPECT_EQ(std::string(text), c.text);
        }
        AxisLabels labels;
        K418GetAxLabels(h, &labels);
        EXPECT_EQ(labels.Letter[1], c.letter) << c.path;
    }
}

// The shipped k418.ini carries the link's settings in [Interface]: the
// machine takes the file and leaves that section to the link; any other
// unknown section is still an error.
TEST_F(SimApi, InterfaceSectionOfTheConfigurationBelongsToTheLink)
{
    // [Interface] and its keys are accepted next to the machine's sections, but an unknown section
    // such as [Schnittstelle] refuses the whole file. After the cases, axis 1 still has the W of
    // the second file, because the third was refused.
    const int32_t h = Open();
    struct Case {
        const char *text;
        int32_t result;
    } cases[] = {
        {"[General]\nQueueDepth=12\n[Interface]\nTcpPort=4180\nCOM1=/tmp/k418-COM1\nWatchdogMs=1000\n",
         K418_OK},
        {"[Interface]\nTcpHost=127.0.0.1\n[Axis1]\nLetter=W\n", K418_OK},
        {"[General]\nQueueDepth=12\n[Schnittstelle]\nTcpPort=4180\n", K418_ERR_CONFIG_SYNTAX},
    };
    for (const auto &c : cases) {
        const std::string path = WriteTemp("iface.ini", c.text);
        EXPECT_EQ(K418XmtCFG(h, path.c_str()), c.result) << c.text;
    }
    AxisLabels labels;
    ASSERT_EQ(K418GetAxLabels(h, &labels), K418_OK);
    EXPECT_EQ(labels.Letter[1], 'W');
}
