// Closing the main window ends the program: no other window keeps it
// running, a CNC run waiting for its error box is released, and the settings
// and the thread log are written.
#include "window_fixture.h"

#include "ExtThread.h"
#include "fm_K418CNC.h"
#include "inifile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>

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

}  // namespace
