// Black-box tests of the program checker k418cnc: exit status, summary and
// trace for small program files written here.
#include "k418.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CncChecker : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("k418cnc_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string &name, const std::string &text)
    {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    Outcome Exec(const std::string &args)
    {
        const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        const std::string cmd = std::string("'") + K418CNC_EXE + "' " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
        Outcome r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }

    static std::string Quote(const fs::path &p) { return "'" + p.string() + "'"; }

    fs::path dir_;
};

// Milliseconds of the "Laufzeit: S.mmm s" line, or -1.
long RunTimeMs(const std::string &out)
{
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("\nLaufzeit: (\\d+)\\.(\\d{3}) s\n")))
        return -1;
    return std::stol(m[1]) * 1000 + std::stol(m[2]);
}

bool Has(const std::string &out, const std::string &line)
{
    return out.find(line) != std::string::npos;
}

TEST_F(CncChecker, UnreadableFileAndBadArguments)
{
    const fs::path missing = dir_ / "fehlt.nc";
    Outcome r = Exec(Quote(missing));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Datei " + missing.string() + " kann nicht geöffnet werden\n");
    EXPECT_EQ(r.out, "");

    r = Exec(Quote(dir_));  // a folder opens but cannot be read as a file
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Datei " + dir_.string() + " kann nicht geöffnet werden\n");
    EXPECT_EQ(r.out, "");

    r = Exec("");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "k418cnc [--trace] [--config DATEI] PROGRAMM")) << r.err;
    EXPECT_EQ(Exec("--config").status, 2);
}

// The same program with each line end: every move done, the summary's counts
// and the set-point range of each axis; the time is that of the moves.
TEST_F(CncChecker, SummaryOfACleanProgram)
{
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const std::string text =
            "G90" + eol + "G1 X10 Y5 F600" + eol + "G0 X-20" + eol + eol + "g1 y-3" + eol + "F100 (no move)";
        const Outcome r = Exec(Quote(Write("clean.nc", text)));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "Zeilen: 6\nSätze ausgeführt: 5\nFehler: 0\n")) << r.out;
        EXPECT_TRUE(Has(r.out, "Verfahrbereich X: -20.000 .. 10.000 mm\n")) << r.out;
        EXPECT_TRUE(Has(r.out, "Verfahrbereich Y: -3.000 .. 5.000 mm\n")) << r.out;
        EXPECT_TRUE(Has(r.out, "Verfahrbereich V: 0.000 .. 0.000 mm\n")) << r.out;
        // 11.18 mm and 8 mm at 600 mm/min take 1.9 s before their ramps.
        const long ms = RunTimeMs(r.out);
        EXPECT_GT(ms, 1900) << r.out;
        EXPECT_LT(ms, 30000) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// More blocks than the controller's queue holds: the checker waits for room
// by advancing simulated time and loses no block.
TEST_F(CncChecker, LongProgramWaitsForTheQueue)
{
    std::string text = "G90 F3000\n";
    for (int i = 0; i < 500; ++i)
        text += "G1 X" + std::to_string(i % 2 ? 50 : -50) + " Y" + std::to_string(i) + "\n";
    text += "G2 X-50 Y499 I-50 J0\n";  // half circle around (0, 499)
    const Outcome r = Exec(Quote(Write("long.nc", text)));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Zeilen: 502\nSätze ausgeführt: 502\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Verfahrbereich X: -50.000 .. 50.000 mm\n")) << r.out;
    // 500 moves of at least 100 mm at 3000 mm/min: at least 1000 s.
    EXPECT_GT(RunTimeMs(r.out), 1000000) << r.out;
}

// Text from a ';' or '(' on is not read: the checker names it in a warning
// with its line, counts the warnings, and warnings alone keep status 0.
TEST_F(CncChecker, CommentsAreIgnoredWithAWarning)
{
    const fs::path p = Write(
        "comments.nc", "G90 F600\nG1 X10 ; Fraeser wechseln\n(Bahn A)\nG1 X20 Y5 (A0\tB0)\n;\nG1 Y1 ;   \n");
    const Outcome r = Exec("--trace " + Quote(p));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out,
                    "Zeilen: 6\nSätze ausgeführt: 4\nFehler: 0\nWarnungen: 5\n"
                    "  Zeile 2: Warnung: Text nach ';' ignoriert: Fraeser wechseln\n"
                    "  Zeile 3: Warnung: Text nach '(' ignoriert: Bahn A)\n"
                    "  Zeile 4: Warnung: Text nach '(' ignoriert: A0 B0)\n"
                    "  Zeile 5: Warnung: ';' ignoriert\n"
                    "  Zeile 6: Warnung: ';' ignoriert\n"))
        << r.out;
    // Only X and Y move, at the programmed feed: the comments' letters set
    // no axis, no feed.
    const std::string nv = ", -2147483648";
    const std::string rest = nv + nv + nv + nv + nv + nv;
    EXPECT_TRUE(Has(r.out, "K418DoIPLLin(0, 8, [10000" + nv + rest + "], 600, 1) = 0\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "K418DoIPLLin(0, 8, [20000, 5000" + rest + "], 600, 1) = 0\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "K418DoIPLLin(0, 8, [-2147483648, 1000" + rest + "], 600, 1) = 0\n")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), 3) << r.out;
    EXPECT_TRUE(Has(r.out, "Verfahrbereich A: 0.000 .. 0.000 mm\n")) << r.out;
    EXPECT_EQ(r.err, "");

    // Without comments there are no warnings, and a library error still
    // decides the status when warnings are present too.
    EXPECT_TRUE(Has(Exec(Quote(Write("plain.nc", "G1 X1 F100\n"))).out, "Fehler: 0\nWarnungen: 0\n"));
    const Outcome e = Exec(Quote(Write("both.nc", "G1 X1 F100 ; Anfahren\nG2 X10 Y0 I3 J0\n")));
    EXPECT_EQ(e.status, 1) << e.out;
    EXPECT_TRUE(Has(e.out, "Fehler: 1\n  Zeile 2: Fehler 3: ")) << e.out;
    EXPECT_TRUE(Has(e.out, "Warnungen: 1\n  Zeile 1: Warnung: Text nach ';' ignoriert: Anfahren\n")) << e.out;
}

// Long or odd comments are shown shortened, on one line, without cutting a
// character in two; more than a hundred warnings are counted, not listed.
TEST_F(CncChecker, WarningTextsStayShortAndListsStayShort)
{
    std::string umlauts;
    for (int i = 0; i < 70; ++i)
        umlauts += "\xC3\xA4";  // 140 bytes
    std::string text = "X1 (" + umlauts + "\n;\x01\x7F\n";
    for (int i = 0; i < 120; ++i)
        text += "; viele\n";
    const Outcome r = Exec(Quote(Write("long.nc", text)));
    EXPECT_EQ(r.status, 0) << r.out;
    std::string shown;
    for (int i = 0; i < 30; ++i)
        shown += "\xC3\xA4";
    EXPECT_TRUE(Has(
        r.out, "Warnungen: 122\n  Zeile 1: Warnung: Text nach '(' ignoriert: " + shown +
                   "...\n"
                   "  Zeile 2: Warnung: ';' ignoriert\n  Zeile 3: Warnung: Text nach ';' ignoriert: viele\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "  Zeile 100: Warnung: Text nach ';' ignoriert: viele\n  ... und 22 weitere\n"))
        << r.out;
}

TEST_F(CncChecker, LibraryErrorsNameTheirLines)
{
    const fs::path p = Write("err.nc", "G1 X1 F100\nG2 X10 Y0 I3 J0\nG1 X1\n");
    const Outcome r = Exec(Quote(p));
    EXPECT_EQ(r.status, 1);
    char text[256] = {};
    K418GetIFCErrString(K418_ERR_RADIUS, text, sizeof text);
    EXPECT_TRUE(Has(r.out, "Fehler: 1\n  Zeile 2: Fehler 3: " + std::string(text) + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Sätze ausgeführt: 3\n")) << r.out;
}

TEST_F(CncChecker, TravelLimitStopsTheRun)
{
    // Default travel limits are +-1000 mm.
    const fs::path p = Write("limit.nc", "G90\nG1 X1500 F60000\nG1 X0\nG1 X10\n");
    const Outcome r = Exec(Quote(p));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\n  Zeile [234]: Maschine steht \\(Status 0x..[^)]*Endschalter")))
        << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Verfahrbereich X: 0.000 .. (\\d+)\\.(\\d{3}) mm")))
        << r.out;
    EXPECT_LE(std::stol(m[1]) * 1000 + std::stol(m[2]), 1000000);
}

TEST_F(CncChecker, TraceComesFirst)
{
    const fs::path p = Write("trace.nc", "G90\nG1 X10 Y5 F600\nG92 Z-1.5\n");
    const Outcome r = Exec("--trace " + Quote(p));
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string nv = "-2147483648";
    // The check runs on a machine of its own, which no interface reaches:
    // its first call is the interpreter's fetching of the axis letters.
    EXPECT_FALSE(Has(r.out, "K418IFCInit(")) << r.out;
    const size_t init = r.out.find("K418GetAxLabels(0, out) = 0\n");
    const size_t start = r.out.find("K418ZyklusStart(0) = 0\n");
    const size_t move = r.out.find("K418DoIPLLin(0, 8, [10000, 5000, " + nv + ", " + nv + ", " + nv + ", " +
                                   nv + ", " + nv + ", " + nv + "], 600, 1) = 0\n");
    const size_t preset = r.out.find("K418SetAchsReg(0, 1, 2, -1500) = 0\n");
    const size_t summary = r.out.find("Zeilen: 3\n");
    EXPECT_EQ(init, 0u) << r.out;
    EXPECT_LT(init, start);
    EXPECT_LT(start, move);
    EXPECT_LT(move, preset);
    EXPECT_NE(preset, std::string::npos);
    const size_t done = r.out.find("K418IFCDone(0) = -\n");
    EXPECT_LT(preset, done);
    EXPECT_LT(done, summary);
    EXPECT_NE(summary, std::string::npos);
    EXPECT_TRUE(Has(r.out, "Verfahrbereich Z: -1.500 .. 0.000 mm\n")) << r.out;
    // Without --trace no call is listed.
    EXPECT_FALSE(Has(Exec(Quote(p)).out, "K418"));
}

}  // namespace
