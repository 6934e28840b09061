// Closing the main window ends the program: no other window keeps it
// running, a CNC run waiting for its error box is released, and the settings
// and the thread log are written.
#include "window_fixture.h"

#include "ExtThread.h"
#include "fm_K418CNC.h"
#include "inifile.h"

#include "program_setup.h"

#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Visible windows that keep a Qt program running after its main window has
// closed (the condition under which Qt quits with the last window).
std::vector<QWidget *> WindowsKeepingTheProgramAlive()
{
    std::vector<QWidget *> alive;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->testAttribute(Qt::WA_QuitOnClose) && !w->parentWidget())
            alive.push_back(w);
    }
    return alive;
}

QMessageBox *VisibleErrorBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Serves the event loop until `done` holds or a few seconds have passed.
template <class Done>
bool ServeUntil(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class ProgramEndTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The CNC page keeps its program file in the window's settings file;
        // point it at a file that does not exist, so that a run shows its
        // error box and waits for it.
        TMyINIFile(settings.toStdString())
            .WriteString("CNC", "ProgramFile", dir.filePath("fehlt.NC").toStdString());
        threadLog = dir.filePath("k418demo.THD").toStdString();
        TExtThread::SetLogFileName(threadLog);
    }
    void TearDown() override
    {
        // A box still open (the fault this test looks for) is closed so that
        // the run can end and the window be destroyed.
        if (QMessageBox *box = VisibleErrorBox())
            box->close();
        WindowTest::TearDown();
        TExtThread::SetLogFileName({});
    }
    std::string threadLog;
};

TEST_F(ProgramEndTest, ClosingTheWindowReleasesARunWaitingForItsErrorBox)
{
    Open();
    window->show();
    Connect(1, 3);
    window->rbCNC->click();
    auto *page = qobject_cast<TfmK418CNC *>(window->CurrentPage());
    ASSERT_NE(page, nullptr);
    page->BitBtn2->click();
    ASSERT_TRUE(ServeUntil([] { return VisibleErrorBox() != nullptr; }));
    EXPECT_TRUE(VisibleErrorBox()->text().contains("fehlt.NC"));

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(VisibleErrorBox(), nullptr);
    EXPECT_TRUE(WindowsKeepingTheProgramAlive().empty());

    // Destroying the window stops the run; the settings and the thread log
    // are written.
    window.reset();
    const TMyINIFile ini(settings.toStdString());
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", 99), 1);
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_NR", 99), 3);
    EXPECT_EQ(ini.ReadString("CNC", "ProgramFile", ""), dir.filePath("fehlt.NC").toStdString());
    QFile log(QString::fromStdString(threadLog));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("ThreadName=TK418Thread_")) << text.toStdString();
    EXPECT_TRUE(text.contains("ThreadStopped=")) << text.toStdString();
}

// The program's own end: the main window closed with a page shown, the page
// is destroyed with its restart code, the connection closed, the settings
// written, and then the process ends with the event loop's code without
// running the destructors of the program's statics (the memory goes back
// to the system with the process).
int EndReport = -1;

void Report(const char *text)
{
    if (write(EndReport, text, strlen(text)) < 0)
        std::_Exit(9);
}

TEST_F(WindowTest, TheProgramEndsAfterTheWindowsOrderlyEnd)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        EndReport = fds[1];
        std::atexit([] { Report("atexit\n"); });
        QTimer::singleShot(0, [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *window = qobject_cast<TfrmK418Demo *>(w);
                if (!window)
                    continue;
                QObject::connect(window, &QObject::destroyed, [] {
                    // What the library was called with, up to the window's end.
                    std::string trace(static_cast<size_t>(K418SimTraceRead(nullptr, 0)) + 1, '\0');
                    K418SimTraceRead(trace.data(), static_cast<int32_t>(trace.size()));
                    Report(trace.c_str());
                    Report("window destroyed\n");
                });
                window->rgIFC->SetItemIndex(3);
                window->btnInit->click();
                window->rbRef->click();
                k418test::StartTrace();
                window->close();
            }
        });
        RunProgram(*qApp, settings, config);
    }
    close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto restart = report.find("K418Restart(");
    const auto done = report.find("K418IFCDone(");
    ASSERT_NE(restart, std::string::npos) << report;
    EXPECT_NE(report.find("65283)", restart), std::string::npos) << report;
    ASSERT_NE(done, std::string::npos) << report;
    EXPECT_LT(restart, done) << "the page's restart code before the connection is closed";
    EXPECT_NE(report.find("window destroyed\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("atexit"), std::string::npos) << "no destructors of statics at the end";
    const TMyINIFile ini(settings.toStdString());
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", 99), 3);
}

}  // namespace
