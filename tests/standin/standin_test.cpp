// The program beside a controller library that offers exactly the interface
// header and nothing else: the stand-in in this folder, which records every
// call in the file that K418STANDIN_LOG names and answers plainly. This
// binary lies beside the stand-in (bin/standin/) and loads it in place of our
// library, so nothing here may call beyond controller/k418.h: no simulation
// control, no call trace of our library.
#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "fm_K418IPL.h"
#include "frm_k418Demo.h"
#include "inifile.h"
#include "program_check.h"
#include "widgets.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class StandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The stand-in opens its log (named by main) at its first call and
        // appends; every test starts from an empty one.
        log = std::getenv("K418STANDIN_LOG");
        std::ofstream(log, std::ios::trunc);
        settings = dir.filePath("k418demo.INI");
        config = dir.filePath("k418.ini");
        std::ifstream src(K418_EXAMPLES_DIR "/k418.ini");
        std::ofstream(config.toStdString()) << src.rdbuf();
    }

    std::vector<std::string> Calls() const { return ReadLines(log); }
    bool Called(const std::string &line) const
    {
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    // Calls whose name begins with one of the prefixes.
    std::vector<std::string> CallsOf(std::initializer_list<const char *> prefixes) const
    {
        std::vector<std::string> found;
        for (const std::string &c : Calls())
            for (const char *p : prefixes)
                if (c.rfind(p, 0) == 0)
                    found.push_back(c);
        return found;
    }

    TfrmK418Demo &Open()
    {
        window = std::make_unique<TfrmK418Demo>(settings, config);
        window->show();
        return *window;
    }
    void ConnectPci()
    {
        window->rgIFC->SetItemIndex(0);
        window->udIFC->SetPosition(0);
        window->btnInit->click();
    }

    QTemporaryDir dir;
    std::string log;
    QString settings, config;
    std::unique_ptr<TfrmK418Demo> window;
};

TEST_F(StandIn, WindowOpensAndInitReachesTheLibrary)
{
    Open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Called("K418DLLVersion() = 256"));
    ConnectPci();
    // The stand-in's handle is 1; the configuration goes to it by path.
    EXPECT_TRUE(Called("K418IFCInit(12, 0) = 1"));
    EXPECT_TRUE(Called("K418XmtCFG(1, \"" + config.toStdString() + "\") = 0"));
    EXPECT_EQ(window->GetControllerHandle(), 1);
    // The status column polls the library every 100 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CallsOf({"K418GetStatus(1, out)"}).empty(); }, 3000));
}

TEST_F(StandIn, LinearMoveReachesTheLibraryWithItsArguments)
{
    Open();
    ConnectPci();
    window->rbIPL->click();
    auto *page = qobject_cast<TfmK418IPL *>(window->CurrentPage());
    ASSERT_NE(page, nullptr);
    page->rgIPLMode->Button(0)->click();  // linear
    auto *x = page->findChild<TLabeledEdit *>(QStringLiteral("edtPos0"));
    ASSERT_NE(x, nullptr);
    x->Edit->clear();
    QTest::keyClicks(x->Edit, QStringLiteral("10000"));
    page->edtFeed->Edit->clear();
    QTest::keyClicks(page->edtFeed->Edit, QStringLiteral("500"));
    page->btnIPL->click();
    const std::string nv = "-2147483648";
    std::string axes = "[10000";
    for (int i = 1; i < 8; ++i)
        axes += ", " + nv;
    axes += "]";
    EXPECT_EQ(CallsOf({"K418DoIPL"}),
              std::vector<std::string>{"K418DoIPLLin(1, 8, " + axes + ", 500, 0) = 0"});
}

TEST_F(StandIn, CncPageChecksOnTheProgramsOwnModel)
{
    // Three moves of X: 10 mm and back at 600 mm/min, then a dwell-free rapid.
    const std::string program = dir.filePath("probe.NC").toStdString();
    const std::string text = "G90\nG1 X10 F600\nG1 X0\nG0 Y5\n";
    std::ofstream(program) << text;
    TMyINIFile(settings.toStdString()).WriteString("CNC", "ProgramFile", program);
    Open();
    ConnectPci();
    window->rbCNC->click();
    auto *page = qobject_cast<TfmK418CNC *>(window->CurrentPage());
    ASSERT_NE(page, nullptr);
    TCncWorkbench *wb = page->Workbench();
    // The page checks the file once it is loaded; "Prüfen" checks again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wb->HasCheck() && !wb->JobRunning(); }, 10000));
    int checks = 0;
    QObject::connect(wb, &TCncWorkbench::checkFinished, [&] { ++checks; });
    wb->btnCheck->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks == 1 && !wb->JobRunning(); }, 10000));

    // What the model answers on its own for the same program and configuration.
    TProgramCheckOptions o;
    o.configPath = config.toStdString();
    const TProgramCheckResult expected = TProgramCheck(o).Run(text);
    ASSERT_GT(expected.runTimeMs, 1000);  // 20 mm at 600 mm/min take 2 s

    const TProgramCheckResult &r = wb->LastCheck();
    EXPECT_EQ(r.lines, 4u);
    EXPECT_EQ(r.blocks, 4u);
    EXPECT_EQ(r.runTimeMs, expected.runTimeMs);
    EXPECT_EQ(r.errorCount, 0u);
    EXPECT_EQ(r.axes[0].max, 10000);
    EXPECT_EQ(r.axes[1].max, 5000);
    const QString summary = wb->lblCheckSummary->text();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("4 Zeilen, 4 Sätze, Laufzeit ca. ")))
        << summary.toStdString();
    EXPECT_EQ(wb->lblCheckConfig->text(), QStringLiteral("Geprüft mit der Konfiguration %1").arg(config));
    // Nothing of the check reached the connected library.
    EXPECT_EQ(CallsOf({"K418DoIPL", "K418DoAxis", "K418DoDelay", "K418SetAchsReg", "K418ZyklusStart"}),
              std::vector<std::string>{});
}

}  // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The stand-in's log, before its first call.
    char log[] = "/tmp/k418standin-XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0)
        return 2;
    close(fd);
    setenv("K418STANDIN_LOG", log, 1);
    int result;
    {
        QApplication app(argc, argv);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    unlink(log);
    return result;
}
