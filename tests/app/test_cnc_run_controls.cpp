// The CNC page's run controls in the main window: their keys are shown in
// their tooltips and none is bound twice in the window (Escape stays the
// window's Abbrechen); and a picture at 1024 x 768 of a single-block run
// held by the operator, for a reviewer to look at.
#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "gui_helpers.h"
#include "k418_thread.h"
#include "program_loader.h"
#include "program_view.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <functional>
#include <map>
#include <vector>

namespace {

using k418test::WaitUntil;

class CncRunControlsWindow : public WindowTest {
protected:
    TfmK418CNC *OpenCncPage()
    {
        Open();
        window->show();
        Connect(0, 0);
        window->rbCNC->click();
        return qobject_cast<TfmK418CNC *>(window->CurrentPage());
    }
};

TEST_F(CncRunControlsWindow, NewCommandsShowTheirKeysAndNoKeyIsBoundTwice)
{
    TfmK418CNC *page = OpenCncPage();
    ASSERT_NE(page, nullptr);
    TCncWorkbench *wb = page->Workbench();
    struct {
        QWidget *control;
        QKeySequence key;
        const char *shown;
    } const commands[] = {
        {wb->btnHold, QKeySequence(Qt::Key_F9), "(F9)"},
        {wb->btnAbortRun, QKeySequence(Qt::CTRL | Qt::Key_F9), "(Strg+F9)"},
        {wb->cbSingleBlock, QKeySequence(Qt::Key_F11), "(F11)"},
        {wb->btnNextBlock, QKeySequence(Qt::Key_F10), "(F10)"},
        {wb->btnFindNext, QKeySequence(Qt::Key_F3), "(F3)"},
        {wb->btnFindPrevious, QKeySequence(Qt::SHIFT | Qt::Key_F3), "(Umschalt+F3)"},
        {wb->edtFind, QKeySequence(Qt::CTRL | Qt::Key_F), "(Strg+F;"},
        {wb->edtGoToLine, QKeySequence(Qt::CTRL | Qt::Key_G), "(Strg+G)"},
    };
    // Every key bound in the window: shortcuts and the buttons' keys; those
    // of the page apart.
    std::multimap<QString, QString> bound;
    std::vector<QString> onPage;
    for (QShortcut *s : window->findChildren<QShortcut *>())
        if (s->isEnabled() && !s->key().isEmpty()) {
            bound.emplace(s->key().toString(), s->objectName());
            if (page->isAncestorOf(qobject_cast<QWidget *>(s->parent())))
                onPage.push_back(s->key().toString());
        }
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        if (!b->shortcut().isEmpty()) {
            bound.emplace(b->shortcut().toString(), b->objectName());
            if (page->isAncestorOf(b))
                onPage.push_back(b->shortcut().toString());
        }
    for (const auto &c : commands) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_TRUE(c.control->toolTip().contains(QString::fromUtf8(c.shown)))
            << c.control->toolTip().toStdString();
        EXPECT_EQ(bound.count(c.key.toString()), 1u) << c.key.toString().toStdString();
        // What assistive technology reads: the caption, or the label beside.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(iface, nullptr);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    }
    ASSERT_GE(onPage.size(), 8u);
    for (const QString &key : onPage)
        EXPECT_EQ(bound.count(key), 1u) << key.toStdString() << " is bound more than once";
    EXPECT_EQ(bound.count(QKeySequence(Qt::Key_Escape).toString()), 1u) << "only the window's Abbrechen";
}

TEST_F(CncRunControlsWindow, ScreenshotOfAHeldSingleBlockRun)
{
    const QString dirName = qEnvironmentVariableIsSet("K418_SHOTS_DIR")
                                ? qEnvironmentVariable("K418_SHOTS_DIR")
                                : QStringLiteral(K418_SHOTS_DEFAULT);
    QDir().mkpath(dirName);
    TfmK418CNC *page = OpenCncPage();
    ASSERT_NE(page, nullptr);
    TCncWorkbench *wb = page->Workbench();
    std::string program = "; Tasche 60 x 40 mm\nG90\nF600\nG0 X10 Y5 Z2\nG1 Z-1 F150\nG1 X50 F600\n";
    program += "G3 X55 Y10 I0 J5\nG1 Y35\nG3 X50 Y40 I-5 J0\nG1 X10\nG3 X5 Y35 I0 J-5\nG1 Y10\n";
    program +=
        "G3 X10 Y5 I5 J0\nG0 Z2\nG0 X30 Y12\nG1 Z-1 F150\nG2 X30 Y12 I0 J10 F400\nG0 Z10 (Ende)\nG0 X0 Y0\n";
    const QString file = dir.filePath(QStringLiteral("tasche.NC"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(program.data(), static_cast<qint64>(program.size()));
    f.close();
    page->SetProgramFile(file.toStdString());
    ASSERT_TRUE(WaitUntil([&] { return wb->LineCount() > 10 && !wb->JobRunning() && wb->HasCheck(); }));

    const int32_t h = window->GetControllerHandle();
    wb->cbSingleBlock->click();
    K418ZyklusStart(h);
    page->BitBtn2Click();
    // Three steps, each run to its end. A step counts once the runner waits
    // at a later line than before: right after a click it may still be
    // reported at the line it was just released from.
    int64_t waited = -1;
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(WaitUntil([&] { return page->Runner()->WaitingForStep() > waited; }));
        waited = page->Runner()->WaitingForStep();
        K418SimAdvance(6000);
        window->Timer1Timer();
        if (step < 2)
            wb->btnNextBlock->click();
    }
    // The next block (an arc) moves halfway, then the operator holds the run.
    wb->btnNextBlock->click();
    ASSERT_TRUE(WaitUntil([&] { return page->Runner()->WaitingForStep() >= 7; }));
    K418SimAdvance(400);
    window->Timer1Timer();
    ASSERT_EQ(wb->btnHold->text(), QStringLiteral("Anhalten"));
    wb->btnHold->click();
    K418SimAdvance(1000);
    window->Timer1Timer();
    EXPECT_EQ(wb->btnHold->text(), QStringLiteral("Fortsetzen"));
    wb->edtFind->setText(QStringLiteral("ende"));
    wb->btnFindNext->click();
    ASSERT_TRUE(WaitUntil([&] { return !wb->SearchRunning(); }));
    QApplication::processEvents();
    EXPECT_TRUE(wb->lblRunNote->text().contains(QStringLiteral("Nächster Satz")))
        << wb->lblRunNote->text().toStdString();
    EXPECT_TRUE(wb->lblRunTime->text().contains(QStringLiteral("Zyklus steht")))
        << wb->lblRunTime->text().toStdString();

    const QPixmap shot = window->grab();
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    EXPECT_TRUE(shot.save(dirName + "/main-cnc-single-block-held.png"));
}

}  // namespace
