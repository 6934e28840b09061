// The check of a CNC program in English: the findings of the check engine,
// the messages of the program runner, and the checker k418cnc's summary,
// help, JSON and error messages, run under the environments that choose its
// language. The library's error texts stay German and are left out of the
// search for German words.
#include "german_words.h"
#include "k418.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "program_check.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Errors, a limit violation (where the machine would stop), and warnings of
// most kinds: a move without feed and before G90/G91, a comment, skipped
// characters, words without a number, a letter at the end of a block, words
// without effect, an arc without centre, a feed above MaxFeed, a G word that
// is not executed, binary data. Comments are English, so that no German
// comes from the program's own text.
const char kProgram[] =
    "G1 X5\n"
    "G90 F1500 ; feed from here\n"
    "G1 X10 Y10 # skipped\n"
    "X99999999 Y20\n"
    "G2 X30 Y20\n"
    "G1 X1200 F99999\n"
    "G7 X1\n"
    "M3 S1000\n"
    "G0 X0 Y0 (back)\n"
    "G1 X1 \xe9\x01\n";

// The line of the limit violation, where the machine would stop.
constexpr uint64_t kHaltLine = 6;
// The library's code for the arc without centre (line 5).
constexpr int32_t kArcError = 3;

// The library's own text for a code: German, whatever the program shows.
std::string LibraryText(int32_t code)
{
    char text[512] = {};
    K418GetIFCErrString(code, text, sizeof text - 1);
    return text;
}

// The German words in a text shown in English, leaving out the library's
// text of the arc error (it stays as the library gives it) and the paths of
// the test's files (a temporary folder's random name may spell anything).
// Answers them joined for a readable failure ("" when there are none).
std::string GermanWordsOf(const QString &text, const QStringList &paths = {})
{
    QString s = text;
    s.remove(QString::fromStdString(LibraryText(kArcError)));
    for (const QString &path : paths)
        s.remove(path);
    return GermanWordsIn(s).join(QStringLiteral(", ")).toStdString();
}

TEST(EnglishCheck, FindingsOfTheCheckEngineHaveNoGerman)
{
    ASSERT_FALSE(LibraryText(kArcError).empty());
    TProgramCheckOptions options;
    options.recordPath = false;
    const TProgramCheckResult r = TProgramCheck(options).Run(kProgram);

    EXPECT_EQ(r.errorCount, 2u);
    EXPECT_EQ(r.violationCount, 1u);
    EXPECT_EQ(r.haltLine, kHaltLine);
    EXPECT_GE(r.warningCount, 12u);
    struct Found {
        const char *kind;
        const std::vector<TCheckMessage> &list;
    };
    for (const Found &f :
         {Found{"error", r.errors}, Found{"violation", r.violations}, Found{"warning", r.warnings}})
        for (const TCheckMessage &m : f.list)
            EXPECT_EQ(GermanWordsOf(QString::fromStdString(m.text)), "")
                << f.kind << " in line " << m.line << ": " << m.text;

    // Values stay where the sentence puts them.
    ASSERT_EQ(r.violations.size(), 1u);
    EXPECT_NE(r.violations[0].text.find("X"), std::string::npos) << r.violations[0].text;
    EXPECT_NE(r.violations[0].text.find("1200.000 mm"), std::string::npos) << r.violations[0].text;
    EXPECT_NE(r.violations[0].text.find("1000.000 mm"), std::string::npos) << r.violations[0].text;
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_NE(r.errors[0].text.find("X99999999"), std::string::npos) << r.errors[0].text;
    EXPECT_NE(r.errors[1].text.find(std::to_string(kArcError) + ": " + LibraryText(kArcError)),
              std::string::npos)
        << r.errors[1].text;
}

// The runner's message for a program it cannot read, as the CNC page shows
// it.
TEST(EnglishCheck, RunnerReportsAnUnreadableFileInEnglish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.filePath(QStringLiteral("missing.nc")).toStdString();
    TK418CNC interpreter(-1);  // never reached: the file is read first
    std::mutex mutex;
    std::vector<std::string> reports;
    {
        TK418Thread runner(
            &interpreter, missing,
            [&](const std::string &message) {
                const std::lock_guard<std::mutex> lock(mutex);
                reports.push_back(message);
            },
            std::chrono::milliseconds(5));
        for (int i = 0; i < 2000 && !runner.Finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(runner.Finished());
    }
    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(missing), std::string::npos) << reports[0];
    EXPECT_EQ(GermanWordsOf(QString::fromStdString(reports[0]), {QString::fromStdString(missing)}), "")
        << reports[0];
}

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs k418cnc with the language variables of `language` only (the caller's
// own are removed).
Outcome RunChecker(const QStringList &language, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(name));
    for (const QString &setting : language)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(K418CNC_EXE), arguments);
    Outcome r;
    if (!p.waitForFinished(60000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class EnglishChecker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.filePath(QStringLiteral("program.nc"));
        QFile f(program_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(kProgram, sizeof kProgram - 1), static_cast<qint64>(sizeof kProgram - 1));
    }
    QTemporaryDir dir_;
    QString program_;
};

// The summary in English under LANGUAGE=en; German under C.UTF-8 (no
// language asked for) and under LANGUAGE=de, which decides before LANG.
TEST_F(EnglishChecker, SummaryFollowsTheLanguageOfTheEnvironment)
{
    const QString german = QStringLiteral("Die Maschine hielte in Zeile %1 an\n").arg(kHaltLine);
    const struct {
        QStringList language;
        bool english;
    } cases[] = {
        {{QStringLiteral("LANGUAGE=en")}, true},
        {{QStringLiteral("LANG=en_GB.UTF-8")}, true},
        {{QStringLiteral("LANG=C.UTF-8")}, false},
        {{QStringLiteral("LANGUAGE=de"), QStringLiteral("LANG=en_US.UTF-8")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.join(QLatin1Char(' ')).toStdString());
        const Outcome r = RunChecker(c.language, {program_});
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        ASSERT_FALSE(r.out.isEmpty());
        if (c.english) {
            EXPECT_EQ(GermanWordsOf(r.out), "") << r.out.toStdString();
            EXPECT_FALSE(r.out.contains(german)) << r.out.toStdString();
            // Numbers keep their decimal point.
            EXPECT_TRUE(r.out.contains(QStringLiteral("0.000 .. 1200.000 mm"))) << r.out.toStdString();
        } else {
            EXPECT_TRUE(r.out.contains(german)) << r.out.toStdString();
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("Zeilen: 10\nSätze ausgeführt: 10\n")))
                << r.out.toStdString();
        }
    }
}

// The help, the JSON's texts and the message for a file that cannot be read
// are English too; the JSON's keys and numbers stay as they are.
TEST_F(EnglishChecker, HelpJsonAndErrorsAreEnglish)
{
    const QStringList english{QStringLiteral("LANGUAGE=en")};
    const QString missing = dir_.filePath(QStringLiteral("missing.nc"));
    const struct {
        QStringList arguments;
        int status;
        bool toError;  // the text goes to standard error
    } cases[] = {
        {{QStringLiteral("--help")}, 0, false},
        {{}, 2, true},
        {{QStringLiteral("--json"), program_}, 1, false},
        {{missing}, 2, true},
        {{dir_.path()}, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome r = RunChecker(english, c.arguments);
        EXPECT_EQ(r.status, c.status);
        const QString text = c.toError ? r.err : r.out;
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(GermanWordsOf(text, {dir_.path()}), "") << text.toStdString();
    }
    const Outcome json = RunChecker(english, {QStringLiteral("--json"), program_});
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"haltLine\":%1,").arg(kHaltLine)))
        << json.out.toStdString();
    EXPECT_TRUE(
        json.out.contains(QStringLiteral("\"limitViolations\":[{\"line\":%1,\"text\":").arg(kHaltLine)))
        << json.out.toStdString();
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"max\":1200.000,"))) << json.out.toStdString();
}

}  // namespace
