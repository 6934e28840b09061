// Black-box tests of the program checker k418cnc: exit status, summary and
// trace for small program files written here.
#include "k418.h"

#include "run_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using k418test::Outcome;
using k418test::ReadFile;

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

    Outcome Exec(const std::string &args) { return k418test::RunInGerman(K418CNC_EXE, args, dir_.string()); }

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
    EXPECT_EQ(r.err, "Datei " + missing.string() + " kann nicht geöffnet werden: nicht gefunden\n");
    EXPECT_EQ(r.out, "");

    r = Exec(Quote(dir_));  // a folder opens but cannot be read as a file
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "Datei " + dir_.string() + " kann nicht geöffnet werden: keine reguläre Datei (Ordner)\n");
    EXPECT_EQ(r.out, "");

    r = Exec("");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "k418cnc [--trace] [--config DATEI] PROGRAMM")) << r.err;
    EXPECT_EQ(Exec("--config").status, 2);
}

// What is no regular file, or larger than 1 GiB, is refused at once with the
// reason: a device that never ends, a FIFO that no one writes to (opened
// without waiting for a writer), a sparse file just beyond the limit.
TEST_F(CncChecker, RefusesWhatIsNoRegularFileOrTooLarge)
{
    const fs::path fifo = dir_ / "fifo.nc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = dir_ / "gross.nc";
    {
        std::ofstream(large, std::ios::binary) << "G1 X1 F100\n";
    }
    fs::resize_file(large, (uint64_t{1} << 30) + 1);  // sparse: takes no room
    struct Case {
        fs::path file;
        std::string reason;
    };
    for (const Case &c : {Case{"/dev/zero", "keine reguläre Datei (Gerät)"},
                          Case{fifo, "keine reguläre Datei (FIFO)"}, Case{large, "größer als 1 GiB"}}) {
        const Outcome r = Exec(Quote(c.file));
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_EQ(r.err, "Datei " + c.file.string() + " kann nicht geöffnet werden: " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(Has(Exec("--help").out, "höchstens 1 GiB"));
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
                    "Zeilen: 6\nSätze ausgeführt: 4\nFehler: 0\nGrenzverletzungen: 0\nWarnungen: 5\n"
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
    EXPECT_TRUE(Has(Exec(Quote(Write("plain.nc", "G91\nG1 X1 F100\n"))).out,
                    "Fehler: 0\nGrenzverletzungen: 0\nWarnungen: 0\n"));
    const Outcome e = Exec(Quote(Write("both.nc", "G91\nG1 X1 F100 ; Anfahren\nG2 X10 Y0 I3 J0\n")));
    EXPECT_EQ(e.status, 1) << e.out;
    EXPECT_TRUE(Has(e.out, "Fehler: 1\n  Zeile 3: Fehler 3: ")) << e.out;
    EXPECT_TRUE(Has(e.out, "Warnungen: 1\n  Zeile 2: Warnung: Text nach ';' ignoriert: Anfahren\n")) << e.out;
}

// Long or odd comments are shown shortened, on one line, without cutting a
// character in two; more than a hundred warnings are counted, not listed.
TEST_F(CncChecker, WarningTextsStayShortAndListsStayShort)
{
    std::string umlauts;
    for (int i = 0; i < 70; ++i)
        umlauts += "\xC3\xA4";  // 140 bytes
    std::string text = "G90 (" + umlauts + "\n;\x01\x7F\n";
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

// A move beyond a travel limit does not end the check: every one is listed,
// with the line where a real machine would stop, and the program is checked
// to its end.
TEST_F(CncChecker, TravelLimitsAreCheckedToTheEnd)
{
    // Default travel limits are +-1000 mm.
    const fs::path p = Write("limit.nc", "G90\nG1 X1500 F6000\nG1 X0\nG1 X10\nG1 Y-1200\nG1 X1 Y1 I3\n");
    const Outcome r = Exec(Quote(p));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out,
                    "Zeilen: 6\nSätze ausgeführt: 6\nFehler: 0\nGrenzverletzungen: 2\n"
                    "  Zeile 2: Verfahrgrenze verletzt: X bis 1500.000 mm über 1000.000 mm\n"
                    "  Zeile 5: Verfahrgrenze verletzt: Y bis -1200.000 mm unter -1000.000 mm\n"
                    "Die Maschine hielte in Zeile 2 an\n"
                    "Warnungen: 1\n  Zeile 6: Warnung: Wort I3 ohne Wirkung: ignoriert\n"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "Maschine steht")) << r.out;
    EXPECT_TRUE(Has(r.out, "Verfahrbereich X: 0.000 .. 1500.000 mm\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Verfahrbereich Y: -1200.000 .. 1.000 mm\n")) << r.out;
    // 1500 + 1500 + 10 + 1200 (diagonal with the 9 of X) + 1201 mm at
    // 6000 mm/min: more than 54 s.
    EXPECT_GT(RunTimeMs(r.out), 54000) << r.out;
}

// Errors and limit violations are listed completely and before the
// warnings, which alone are cut after a hundred.
TEST_F(CncChecker, ErrorsAndViolationsAllAndFirst)
{
    std::string text = "G90 F6000\n";
    for (int i = 0; i < 150; ++i) {
        text += "G1 X1100 ; hin\nG1 X0\n";
        if (i < 120)
            text += "G2 X10 Y0 I3 J0\n";  // unequal radii: a library error
    }
    const Outcome r = Exec(Quote(Write("many.nc", text)));
    EXPECT_EQ(r.status, 1);
    const size_t errors = r.out.find("Fehler: 120\n");
    const size_t violations = r.out.find("Grenzverletzungen: 150\n");
    const size_t halt = r.out.find("Die Maschine hielte in Zeile 2 an\n");
    const size_t warnings = r.out.find("Warnungen: 150\n");
    ASSERT_NE(warnings, std::string::npos) << r.out;
    EXPECT_LT(errors, violations) << r.out;
    EXPECT_LT(violations, halt) << r.out;
    EXPECT_LT(halt, warnings) << r.out;
    // The last error (line 1 + 3 * 119 + 3) and the last violation
    // (line 1 + 3 * 120 + 2 * 29 + 1) are listed; nothing before the
    // warnings is cut.
    EXPECT_TRUE(Has(r.out, "  Zeile 361: Fehler 3: ")) << r.out;
    EXPECT_TRUE(Has(r.out, "  Zeile 420: Verfahrgrenze verletzt: ")) << r.out;
    const size_t cut = r.out.find("... und ");
    EXPECT_GT(cut, warnings) << r.out;
    EXPECT_TRUE(Has(r.out, "  ... und 50 weitere\n")) << r.out;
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

// ---- --help, --version, exit status ------------------------------------------

TEST_F(CncChecker, HelpVersionAndExitStatus)
{
    Outcome r = Exec("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "k418cnc [--trace] [--config DATEI] PROGRAMM")) << r.out;
    EXPECT_TRUE(Has(r.out, "--json")) << r.out;
    EXPECT_TRUE(Has(r.out, "Grenzverletzungen: N")) << r.out;
    EXPECT_EQ(r.err, "");
    r = Exec("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("k418cnc [0-9]+\\.[0-9]+(\\.[0-9]+)*\n"))) << r.out;
    EXPECT_EQ(Exec("--bogus " + Quote(Write("x.nc", "G1 X1 F100\n"))).status, 2);

    struct Case {
        std::string program;
        int status;
    };
    for (const Case &c : {Case{"G1 X1 F100\n", 0}, Case{"G1 X1 ; Kommentar\n", 0},  // warnings only
                          Case{"G2 X1 Y1\n", 1},                                    // a library error
                          Case{"G90\nG1 X1001 F100\n", 1}})                         // a limit violation
        EXPECT_EQ(Exec(Quote(Write("status.nc", c.program))).status, c.status) << c.program;
}

// Limit violations and errors at their lines, for a small table of
// programs: the summary names the line whose move leaves the limits, and the
// trace shows that line's block as the controller got it.
TEST_F(CncChecker, ViolationsAndErrorsAtTheirLines)
{
    const std::string nv = "-2147483648";
    const std::string rest6 = ", " + nv + ", " + nv + ", " + nv + ", " + nv + ", " + nv + ", " + nv;
    struct Case {
        const char *name;
        std::string program;
        std::string summary;  // the lists of the summary, from "Fehler: "
        std::string call;     // the block of the named line in the trace
    };
    const Case cases[] = {
        {"a move beyond the limit", "G90\nG1 X10 F6000\nG1 X1500 Y3\nG1 X0\n",
         "Fehler: 0\nGrenzverletzungen: 1\n"
         "  Zeile 3: Verfahrgrenze verletzt: X bis 1500.000 mm über 1000.000 mm\n"
         "Die Maschine hielte in Zeile 3 an\nWarnungen: 0\n",
         "K418DoIPLLin(0, 8, [1500000, 3000" + rest6 + "], 6000, 1) = 0\n"},
        // The simulated machine samples an arc's way and would miss this
        // bulge of 50 um; the check counts every bulge beyond a limit.
        {"an arc bulging out", "G90\nG1 X999.930 Y4.907 F6000\nG3 X999.930 Y4.907 I-99.880 J-4.907\n",
         "Fehler: 0\nGrenzverletzungen: 1\n"
         "  Zeile 3: Verfahrgrenze verletzt: X bis 1000.050 mm über 1000.000 mm\n"
         "Die Maschine hielte in Zeile 3 an\nWarnungen: 0\n",
         "K418DoIPLCCW(0, 8, [999930, 4907" + rest6 + "], 6000, 1, 0, 1, -99880, -4907) = 0\n"},
        {"an arc without centre", "F100\nG1 X5\nG2 X10 Y0\n",
         "Fehler: 1\n  Zeile 3: Fehler 3: Start- und Endradius des Kreises stimmen nicht überein\n"
         "Grenzverletzungen: 0\nWarnungen: 2\n"
         "  Zeile 2: Warnung: Programm setzt weder G90 noch G91: Relativmodus aus vorherigen Sätzen\n"
         "  Zeile 3: Warnung: G2 ohne I und J: Kreismittelpunkt fehlt\n",
         "K418DoIPLCW(0, 8, [10000, 0" + rest6 + "], 100, 0, 0, 1, " + nv + ", " + nv + ") = 3\n"},
        // A word dropped makes the block do other than it says: an error.
        {"text the parse could not use", "G91\nG1 X99999999 Y1 F100 %\n",
         "Fehler: 1\n  Zeile 2: Wort X99999999 verworfen: Wert nicht darstellbar\nGrenzverletzungen: 0\n"
         "Warnungen: 1\n  Zeile 2: Warnung: Zeichen '%' übersprungen: beginnt kein Wort\n",
         "K418DoIPLLin(0, 8, [" + nv + ", 1000" + rest6 + "], 100, 0) = 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Exec("--trace " + Quote(Write("table.nc", c.program)));
        EXPECT_EQ(r.status,
                  c.summary.find("Fehler: 0\n") == 0 && Has(c.summary, "Grenzverletzungen: 0\n") ? 0 : 1);
        EXPECT_EQ(Has(r.out, "Die Maschine hielte"), Has(c.summary, "Die Maschine hielte")) << r.out;
        EXPECT_TRUE(Has(r.out, "\n" + c.summary + "Laufzeit: ")) << r.out;
        EXPECT_TRUE(Has(r.out, c.call)) << r.out;
    }
}

// ---- JSON ----------------------------------------------------------------------------

// A small strict JSON reader for the checks below: it answers null for any
// text that is not one valid JSON value (strings must be valid UTF-8
// without raw control characters).
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's value, a number's text
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json &operator[](const std::string &key) const
    {
        static const Json none;
        for (const auto &[k, v] : members)
            if (k == key)
                return v;
        return none;
    }
    const Json &operator[](size_t i) const
    {
        static const Json none;
        return i < items.size() ? items[i] : none;
    }
    bool Has(const std::string &key) const
    {
        return std::any_of(members.begin(), members.end(), [&](const auto &m) { return m.first == key; });
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string &s) : s_(s) {}

    std::unique_ptr<Json> Read()
    {
        auto v = std::make_unique<Json>();
        if (!Value(*v))
            return nullptr;
        Blanks();
        return pos_ == s_.size() ? std::move(v) : nullptr;
    }

private:
    void Blanks()
    {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    bool Literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (s_.compare(pos_, n, word) != 0)
            return false;
        pos_ += n;
        return true;
    }
    bool Value(Json &v)
    {
        Blanks();
        if (pos_ >= s_.size())
            return false;
        const char c = s_[pos_];
        if (c == '{')
            return Object(v);
        if (c == '[')
            return Array(v);
        if (c == '"') {
            v.kind = Json::String;
            return Str(v.text);
        }
        if (Literal("true") || Literal("false")) {
            v.kind = Json::Bool;
            v.boolean = s_[pos_ - 1] == 'e' && s_[pos_ - 2] == 'u';
            return true;
        }
        if (Literal("null"))
            return true;
        return Num(v);
    }
    bool Num(Json &v)
    {
        static const std::regex number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
        size_t end = pos_;
        while (end < s_.size() && std::strchr("+-0123456789.eE", s_[end]) != nullptr)
            ++end;
        const std::string t = s_.substr(pos_, end - pos_);
        if (t.empty() || !std::regex_match(t, number))
            return false;
        v.kind = Json::Number;
        v.text = t;
        v.number = std::stod(t);
        pos_ = end;
        return true;
    }
    bool Str(std::string &out)
    {
        ++pos_;  // the opening quote
        while (pos_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++pos_ >= s_.size())
                    return false;
                const char e = s_[pos_++];
                const char *plain = std::strchr("\"\\/bfnrt", e);
                if (plain == nullptr && e != 'u')
                    return false;
                if (e == 'u') {
                    if (pos_ + 4 > s_.size())
                        return false;
                    const std::string hex = s_.substr(pos_, 4);
                    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                        return false;
                    const unsigned cp = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
                    pos_ += 4;
                    if (cp >= 0x80)
                        return false;  // the checker escapes control characters only
                    out += static_cast<char>(cp);
                } else {
                    out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
                }
                continue;
            }
            // A UTF-8 character, checked strictly.
            size_t n = c < 0x80                 ? 1
                       : c >= 0xC2 && c <= 0xDF ? 2
                       : c >= 0xE0 && c <= 0xEF ? 3
                       : c >= 0xF0 && c <= 0xF4 ? 4
                                                : 0;
            if (n == 0 || pos_ + n > s_.size())
                return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s_[pos_ + k]) & 0xC0) != 0x80)
                    return false;
            if ((c == 0xE0 && static_cast<unsigned char>(s_[pos_ + 1]) < 0xA0) ||
                (c == 0xED && static_cast<unsigned char>(s_[pos_ + 1]) >= 0xA0) ||
                (c == 0xF0 && static_cast<unsigned char>(s_[pos_ + 1]) < 0x90) ||
                (c == 0xF4 && static_cast<unsigned char>(s_[pos_ + 1]) >= 0x90))
                return false;
            out.append(s_, pos_, n);
            pos_ += n;
        }
        return false;
    }
    bool Array(Json &v)
    {
        v.kind = Json::Array;
        ++pos_;
        Blanks();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            v.items.emplace_back();
            if (!Value(v.items.back()))
                return false;
            Blanks();
            if (pos_ >= s_.size())
                return false;
            if (s_[pos_++] == ']')
                return true;
            if (s_[pos_ - 1] != ',')
                return false;
        }
    }
    bool Object(Json &v)
    {
        v.kind = Json::Object;
        ++pos_;
        Blanks();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            Blanks();
            std::string key;
            if (pos_ >= s_.size() || s_[pos_] != '"' || !Str(key))
                return false;
            Blanks();
            if (pos_ >= s_.size() || s_[pos_++] != ':')
                return false;
            v.members.emplace_back(key, Json());
            if (!Value(v.members.back().second))
                return false;
            Blanks();
            if (pos_ >= s_.size())
                return false;
            if (s_[pos_++] == '}')
                return true;
            if (s_[pos_ - 1] != ',')
                return false;
        }
    }

    const std::string &s_;
    size_t pos_ = 0;
};

std::unique_ptr<Json> ParseJson(const std::string &s)
{
    return JsonReader(s).Read();
}

// The reader itself: it must refuse what is not JSON, or the checks below
// could pass on broken output.
TEST(CncCheckerJsonReader, RefusesWhatIsNotJson)
{
    for (const char *good :
         {"{}", "[]", "{\"a\":[1,-2.5e3,true,false,null,\"x\\\"\\\\\\u0001\"]}", "0", "\"\xC3\xA4\""})
        EXPECT_NE(ParseJson(good), nullptr) << good;
    for (const char *bad : {"", "{", "{\"a\":}", "[1,]", "{\"a\" 1}", "01", "1.", "\"\x01\"", "\"\xFF\"",
                            "\"\xC3\"", "\"\\x\"", "{} x", "[1 2]", "'a'", "\"\xED\xA0\x80\""})
        EXPECT_EQ(ParseJson(bad), nullptr) << bad;
    const auto v = ParseJson("{\"n\":12,\"l\":[{\"line\":3}],\"s\":\"A\\nB\",\"t\":true}");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ((*v)["n"].number, 12);
    EXPECT_EQ((*v)["l"][0]["line"].number, 3);
    EXPECT_EQ((*v)["s"].text, "A\nB");
    EXPECT_TRUE((*v)["t"].boolean);
    EXPECT_FALSE((*v).Has("x"));
}

// The summary as one JSON object: valid, with the numbers of the summary,
// every finding with its line and text, and the axes with their limits.
TEST_F(CncChecker, JsonHoldsTheSummary)
{
    // Latin-1 text (read as such), quotes and a backslash in a comment, a
    // tab, an error, a warning, and a violation where a machine would stop.
    const std::string program = "G90 F6000\nG1 X10 ; Fr\xE4ser \"A\\B\"\tC\nG1 X1500\nG2 X1 Y1\nG1 X0\n";
    const fs::path file = Write(
        "bad\xFF"
        "name.nc",
        program);
    const Outcome r = Exec("--json " + Quote(file));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const auto json = ParseJson(r.out);
    ASSERT_NE(json, nullptr) << r.out;
    const Json &j = *json;
    EXPECT_EQ(j.kind, Json::Object);
    EXPECT_TRUE(Has(j["program"].text, "bad\xEF\xBF\xBDname.nc")) << j["program"].text;  // U+FFFD
    EXPECT_EQ(j["lines"].number, 5);
    EXPECT_EQ(j["linesRun"].number, 5);
    EXPECT_EQ(j["blocks"].number, 5);
    EXPECT_EQ(j["complete"].kind, Json::Bool);
    EXPECT_TRUE(j["complete"].boolean);  // checked past the violation
    EXPECT_FALSE(j["binary"].boolean);
    EXPECT_GT(j["runTime"].number, 1.0);
    EXPECT_EQ(j["errorCount"].number, 1);
    EXPECT_EQ(j["warningCount"].number, 2);
    EXPECT_EQ(j["limitViolationCount"].number, 1);
    EXPECT_EQ(j["haltLine"].kind, Json::Number);
    EXPECT_EQ(j["haltLine"].number, 3);

    struct Entry {
        const char *list;
        size_t index;
        int line;
        std::string text;
    };
    for (const Entry &e :
         {Entry{"errors", 0, 4, "Fehler 3: Start- und Endradius des Kreises stimmen nicht überein"},
          Entry{"warnings", 0, 2, "Text nach ';' ignoriert: Fr\xC3\xA4ser \"A\\B\" C"},
          Entry{"warnings", 1, 4, "G2 ohne I und J: Kreismittelpunkt fehlt"},
          Entry{"limitViolations", 0, 3, "Verfahrgrenze verletzt: X bis 1500.000 mm über 1000.000 mm"}}) {
        const Json &m = j[e.list][e.index];
        EXPECT_EQ(m["line"].number, e.line) << e.list << e.index;
        EXPECT_EQ(m["text"].text, e.text) << e.list << e.index;
    }
    EXPECT_EQ(j["errors"].items.size(), 1u);
    EXPECT_EQ(j["warnings"].items.size(), 2u);
    EXPECT_EQ(j["limitViolations"].items.size(), 1u);

    ASSERT_EQ(j["axes"].items.size(), 8u);
    const Json &x = j["axes"][0];
    EXPECT_EQ(x["axis"].number, 0);
    EXPECT_EQ(x["label"].text, "X");
    EXPECT_EQ(x["min"].number, 0);
    EXPECT_EQ(x["max"].number, 1500);  // the whole program
    EXPECT_EQ(x["limitMin"].number, -1000);
    EXPECT_EQ(x["limitMax"].number, 1000);
    EXPECT_EQ(j["axes"][7]["label"].text, "V");

    // A modulo axis has no limits; --trace goes to the error output then.
    const fs::path cfg = Write("modulo.ini", "[Axis3]\nModulo=360000\n");
    const Outcome m =
        Exec("--json --trace --config " + Quote(cfg) + " " + Quote(Write("a.nc", "G1 A10 F100\n")));
    EXPECT_EQ(m.status, 0) << m.out << m.err;
    const auto mj = ParseJson(m.out);
    ASSERT_NE(mj, nullptr) << m.out;
    EXPECT_EQ((*mj)["axes"][3]["limitMin"].kind, Json::Null);
    EXPECT_EQ((*mj)["axes"][3]["limitMax"].kind, Json::Null);
    EXPECT_EQ((*mj)["axes"][3]["max"].number, 10);
    EXPECT_EQ((*mj)["errorCount"].number, 0);
    EXPECT_EQ((*mj)["haltLine"].number, 0);
    EXPECT_TRUE((*mj)["complete"].boolean);
    EXPECT_TRUE(Has(m.err, "K418DoIPLLin(0, 8, ")) << m.err;

    // A binary file says so.
    const auto bj =
        ParseJson(Exec("--json " + Quote(Write("bin.nc", std::string("G91\nG1 X1 F100\n\0\0", 17)))).out);
    ASSERT_NE(bj, nullptr);
    EXPECT_TRUE((*bj)["binary"].boolean);
    EXPECT_EQ((*bj)["warnings"][0]["line"].number, 3);
    EXPECT_EQ((*bj)["warnings"][0]["text"].text, "Datei enthält Binärdaten (Nullbyte)");
}

}  // namespace
