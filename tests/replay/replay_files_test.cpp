// k418replay from the outside: its exit status, --until, --json, its
// options, and damaged, torn and foreign recordings (built by hand).
#include "k418.h"
#include "reader.h"
#include "recording_builder.h"
#include "replay.h"

#include "run_program.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using k418rec::BlockKind;
using k418rec::Function;
using k418test::RecordingBuilder;

using k418test::Outcome;
using k418test::ReadFile;

// Fixture that saves recordings as files in its own temporary directory and runs the k418replay
// program on them. The directory and every saved recording are removed again after each test.
class ReplayFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from sharing one
        // directory.
        dir_ = fs::temp_directory_path() / ("k418replay_test_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Save(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The path comes back in single quotes, ready to be joined into the argument string that
        // Exec passes on.
        return "'" + p.string() + "'";
    }

    Outcome Exec(const std::string &args)
    {
        // The program runs with dir_ as its working directory. The expected texts in these tests
        // are its German messages.
        return k418test::RunInGerman(K418REPLAY_EXE, args, dir_.string());
    }

    fs::path dir_;
};

// Calls at 0, 1, 2 and 3 s; the one at 2 s answers other than the
// simulated controller (the cycle is already on).
RecordingBuilder FourCalls()
{
    RecordingBuilder b;
    b.Call(Function::K418IFCInit, 0, {K418_IFC_PCI, 0}, 0);
    b.Call(Function::K418ZyklusStart, 1000000, {0}, K418_OK);
    // 1500 mm/min is recorded while the simulated controller answers 0, which makes call 3 the
    // only divergence, of kind feed.
    b.Call(Function::K418VIst, 2000000, {0}, 1500);
    b.Call(Function::K418ZyklusStop, 3000000, {0}, K418_OK);
    return b;
}

TEST_F(ReplayFiles, ExitStatusAndUntil)
{
    const std::string file = Save("four.k418rec", FourCalls().Bytes());
    struct Case {
        const char *args;
        int status;
        const char *replayed;  // the summary's line of calls replayed
    };
    // --tolerance-percent 100 lets the feed mismatch pass. 0 against 1500 differs by 1500, which
    // is 100 % of the recorded value, so all four calls replay and the exit status is 0.
    for (const Case &c : {
             // Without options all four calls replay and the mismatch gives exit 1. --until 2
             // still stops after the call at 1 s, so a call at exactly the limit is left out,
             // while 2.000001 takes in the call at 2 s and its divergence.
             Case{"", 1, "Aufrufe nachgespielt: 4, bis 3.000 s"},
             Case{"--until 1.5 ", 0, "Aufrufe nachgespielt: 2, bis 1.000 s"},
             Case{"--until 2 ", 0, "Aufrufe nachgespielt: 2, bis 1.000 s"},
             Case{"--until 2.000001 ", 1, "Aufrufe nachgespielt: 3, bis 2.000 s"},
             Case{"--tolerance-percent 100 ", 0, "Aufrufe nachgespielt: 4, bis 3.000 s"},
         }) {
        const Outcome o = Exec(std::string(c.args) + file);
        EXPECT_EQ(o.status, c.status) << c.args << o.err;
        // The trailing newline makes the match end at the end of the summary line, so a count or
        // time that merely begins with the expected text does not pass.
        EXPECT_NE(o.out.find(std::string(c.replayed) + '\n'), std::string::npos) << c.args << o.out;
    }
    const Outcome o = Exec(file);
    // Each divergence names its time, call number, thread, kind and call, then gives the recorded
    // and replayed values on indented lines.
    EXPECT_NE(o.out.find("  2.000 s, Aufruf 3, Thread 1, Vorschub: K418VIst(0)\n"
                         "    aufgezeichnet: 1500 mm/min\n"
                         "    nachgespielt:  0 mm/min\n"),
              std::string::npos)
        << o.out;
    // The totals show one divergent call, counted once under the feed kind.
    EXPECT_NE(o.out.find("Abweichende Aufrufe: 1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  Vorschub: 1\n"), std::string::npos) << o.out;
}

TEST_F(ReplayFiles, BadArgumentsExitTwo)
{
    const std::string file = Save("four.k418rec", FourCalls().Bytes());
    // The malformed command lines are: no file, a comma as decimal point, a negative or
    // non-numeric time, --tolerance-um taking the file as its value, a fractional --max, an
    // unknown option, two files, and a configuration that cannot be read.
    for (const std::string &args :
         {std::string(), "--until 1,5 " + file, "--until -1 " + file, "--until x " + file,
          "--tolerance-um " + file, "--max 1.5 " + file, "--frei " + file, file + " " + file,
          "--config '/nonexistent/k418.ini' " + file}) {
        const Outcome o = Exec(args);
        // Exit 2 marks usage and input errors, apart from exit 1 for a replay that diverged. Each
        // case must also explain itself on stderr.
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_FALSE(o.err.empty()) << args;
    }
    const Outcome help = Exec("--help");
    // --help is not an error: it exits 0 and prints the usage on stdout.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Aufruf: k418replay [OPTIONEN] DATEI"), std::string::npos);
}

TEST_F(ReplayFiles, JsonHoldsTheReport)
{
    // The gap record at 3.5 s reports 7 lost calls. endTime stays 3.000, the last call's time,
    // even though the gap lies later.
    const std::string file = Save("four.k418rec", FourCalls().Gap(3500000, 7).Bytes());
    const Outcome o = Exec("--json " + file);
    EXPECT_EQ(o.status, 1) << o.err;
    // One object on one line.
    ASSERT_TRUE(std::regex_match(o.out, std::regex(R"(\{[^\n]*\}\n)"))) << o.out;
    // Key order and number format are checked literally: times have three decimals, error is null
    // when there is none, and perKind lists every kind even when its count is zero.
    for (const char *field :
         {"\"calls\":4,", "\"notReplayed\":0,", "\"divergentCalls\":1,", "\"lostCalls\":7,",
          "\"torn\":false,", "\"endTime\":3.000,", "\"error\":null,",
          "\"perKind\":{\"result\":0,\"status\":0,\"position\":0,\"feed\":1,\"memory\":0}",
          "\"divergences\":[{\"call\":3,\"time\":2.000,\"thread\":1,\"kind\":\"feed\",\"what\":\"K418VIst(0)"
          "\","
          "\"recorded\":\"1500 mm/min\",\"replayed\":\"0 mm/min\"}]}"})
        EXPECT_NE(o.out.find(field), std::string::npos) << field << "\n" << o.out;
    // --until 1 stops before the divergent call, so the exit status is 0 and an empty divergences
    // array closes the object.
    const Outcome clean = Exec("--json --until 1 " + file);
    EXPECT_EQ(clean.status, 0);
    EXPECT_NE(clean.out.find("\"divergences\":[]}"), std::string::npos) << clean.out;
}

// A recording cut anywhere in its last record: the cut record is left out,
// noted, and the rest replayed.
TEST_F(ReplayFiles, TornLastRecordIsLeftOut)
{
    RecordingBuilder b;
    b.Call(Function::K418IFCInit, 0, {K418_IFC_PCI, 0}, 0);
    b.Call(Function::K418ZyklusStart, 1000, {0}, K418_OK);
    // The before and after blocks make the last record long enough to be cut at many places.
    b.Call(Function::K418GetStatus, 2000, {0, 1}, K418_OK,
           {{BlockKind::Before, 1, std::vector<uint8_t>(4)},
            {BlockKind::After, 1, std::vector<uint8_t>{1, 2, 3, 4}}});
    const std::vector<uint8_t> &whole = b.Bytes();
    // The cuts run from one byte into the last record up to one byte short of the whole. A cut at
    // exactly LastRecordAt() would leave a complete two-call file with nothing torn.
    for (size_t cut = b.LastRecordAt() + 1; cut < whole.size(); ++cut) {
        std::string error;
        auto reader =
            k418rec::Reader::FromBytes({whole.begin(), whole.begin() + static_cast<long>(cut)}, &error);
        ASSERT_TRUE(reader) << error;
        const k418replay::Report r = k418replay::Replay(*reader, {});
        EXPECT_TRUE(r.torn) << cut;
        EXPECT_TRUE(r.error.empty()) << cut << r.error;
        EXPECT_EQ(r.calls, 2u) << cut;
        EXPECT_EQ(r.divergentCalls, 0u) << cut;
    }
    // Cut 3 bytes short, the message gives the length of what remains of the last record,
    // whole.size() - 3 - LastRecordAt() bytes.
    const std::string file = Save("torn.k418rec", {whole.begin(), whole.end() - 3});
    const Outcome o = Exec(file);
    // A torn last record on its own still exits 0.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(
        o.out.find("Der letzte Datensatz ist abgerissen (" +
                   std::to_string(whole.size() - 3 - b.LastRecordAt()) + " Bytes) und wurde ausgelassen.\n"),
        std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Aufrufe nachgespielt: 2,"), std::string::npos) << o.out;
}

TEST_F(ReplayFiles, DamagedAndForeignFilesExitTwo)
{
    RecordingBuilder b = FourCalls();
    std::vector<uint8_t> damaged = b.Bytes();
    damaged[b.LastRecordAt() - 6] ^= 0xFF;  // in the third record's payload, not the last record
    std::vector<uint8_t> newer = b.Bytes();
    newer[8] = 2;  // the format's version, after the magic
    std::vector<uint8_t> foreign = b.Bytes();
    foreign[0] = 'X';
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        const char *message;
    };
    // Each of the three faults exits 2 with its own message: a checksum mismatch, a format version
    // other than 1, and a file that does not start as a recording.
    for (const Case &c :
         {Case{"damaged", damaged, "ist beschädigt: die Prüfsumme stimmt nicht."},
          Case{"newer", newer, "Die Aufzeichnung hat das Format 2; dieses Programm liest Format 1."},
          Case{"foreign", foreign, "Das ist keine Aufzeichnung von Steuerungsaufrufen."}}) {
        const Outcome o = Exec(Save(c.name + ".k418rec", c.bytes));
        EXPECT_EQ(o.status, 2) << c.name;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
    }
    // A path that does not exist also exits 2, with a message that the file cannot be read.
    const Outcome missing = Exec("'" + (dir_ / "fehlt.k418rec").string() + "'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("lässt sich nicht lesen"), std::string::npos) << missing.err;
    // What came before the damage is replayed.
    std::string error;
    // Opening the damaged bytes succeeds. The bad checksum is found only when replay reaches
    // record 3, which ends the replay after calls 1 and 2 with an error naming that record.
    auto reader = k418rec::Reader::FromBytes(damaged, &error);
    ASSERT_TRUE(reader) << error;
    const k418replay::Report r = k418replay::Replay(*reader, {});
    EXPECT_EQ(r.calls, 2u);
    EXPECT_NE(r.error.find("Datensatz 3"), std::string::npos) << r.error;
}

// The library's dialogs and functions this interface does not know are
// counted, not replayed.
TEST_F(ReplayFiles, DialogsAreNotReplayed)
{
    RecordingBuilder b;
    b.Call(Function::K418IFCInit, 0, {K418_IFC_PCI, 0}, 0);
    // Both dialogs are recorded like any other call, the configuration dialog with a before and an
    // after block. Replay skips them without counting a divergence.
    b.Call(Function::K418ExecTstDlg, 1000, {0, 0}, K418_OK);
    b.Call(Function::K418ExecCfgDlg, 2000, {0, 1}, K418_OK,
           {{BlockKind::Before, 1, {'a', 0}}, {BlockKind::After, 1, {'b', 0}}});
    b.Call(Function::K418ZyklusStart, 3000, {0}, K418_OK);
    std::string error;
    auto reader = k418rec::Reader::FromBytes(b.Bytes(), &error);
    ASSERT_TRUE(reader) << error;
    const k418replay::Report r = k418replay::Replay(*reader, {});
    EXPECT_EQ(r.calls, 2u);
    EXPECT_EQ(r.notReplayed, 2u);
    EXPECT_EQ(r.divergentCalls, 0u);
    const Outcome o = Exec(Save("dialogs.k418rec", b.Bytes()));
    // The program reports the same count and exits 0, since skipped calls are not divergences.
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Nicht nachgespielt: 2 "), std::string::npos) << o.out;
}

// A function of another interface, which this one lacks: counted, not
// replayed; the calls around it are.
TEST_F(ReplayFiles, FunctionsUnknownHereAreNotReplayed)
{
    // The header's function table gains a name this build lacks. The call at 1 ms is recorded
    // under kFunctionCount, a function number past the known ones.
    k418rec::Header header = k418rec::CurrentHeader();
    header.functions.push_back("K418Zukunft");
    RecordingBuilder b(header);
    b.Call(Function::K418IFCInit, 0, {K418_IFC_PCI, 0}, 0);
    b.Call(static_cast<Function>(k418rec::kFunctionCount), 1000, {0, 5}, 0);
    b.Call(Function::K418ZyklusStart, 2000, {0}, K418_OK);
    std::string error;
    auto reader = k418rec::Reader::FromBytes(b.Bytes(), &error);
    ASSERT_TRUE(reader) << error;
    std::vector<size_t> numbers;
    // The observer receives each replayed call with its record number. Numbers count every record,
    // so skipping record 2 leaves 1 and 3.
    const k418replay::Report r = k418replay::Replay(
        *reader, {}, [&](size_t number, const auto &, const auto &) { numbers.push_back(number); });
    EXPECT_EQ(r.calls, 2u);
    EXPECT_EQ(r.notReplayed, 1u);
    EXPECT_EQ(r.divergentCalls, 0u);
    EXPECT_EQ(numbers, (std::vector<size_t>{1, 3}));
}

}  // namespace
