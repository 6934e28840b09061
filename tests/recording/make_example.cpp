// Makes the example recording: the main window on the simulated library,
// its pages used for about a minute on the real clock, as an operator would
// (connect, start the cycle, reference runs, jogging, moves, spindle,
// asynchronous axes, joystick, handwheel, buffers, the CNC program). Run it
// with the recording library in front of the simulated one:
//
//   LD_PRELOAD=bin/libk418rec.so K418REC_CONFIG=k418rec.ini bin/make_example_recording
//
// (scripts/make-example-recording.sh does this). Not a test: what it makes is
// checked by replaying it.
#include "fm_k418.h"
#include "frm_k418Demo.h"
#include "widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Step {
    int afterMs;  // after the step before
    std::function<void()> run;
};

// The page's buttons an operator presses, in the page's order: every
// visible, enabled push button of the current page.
std::vector<QAbstractButton *> PageButtons(TfrmK418Demo &w)
{
    std::vector<QAbstractButton *> buttons;
    if (TfmK418 *page = w.CurrentPage())
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->isEnabled() && b->objectName().startsWith("btn"))
                buttons.push_back(b);
    return buttons;
}

void Choose(TfrmK418Demo &w, const char *radio)
{
    if (auto *rb = w.findChild<QAbstractButton *>(radio))
        rb->click();
    else
        std::fprintf(stderr, "no %s\n", radio);
}

// Presses the current page's button and releases it after holdMs, as a
// jog button is held.
void Hold(TfrmK418Demo &w, const char *name, int holdMs)
{
    if (TfmK418 *page = w.CurrentPage())
        if (auto *b = page->findChild<QAbstractButton *>(name)) {
            QTest::mousePress(b, Qt::LeftButton);
            QTimer::singleShot(holdMs, b, [b] { QTest::mouseRelease(b, Qt::LeftButton); });
        }
}

// Types text into the current page's edit of that name (a line edit, or the
// edit of a labelled one).
void Type(TfrmK418Demo &w, const QString &name, const QString &text)
{
    if (TfmK418 *page = w.CurrentPage()) {
        if (auto *labelled = page->findChild<TLabeledEdit *>(name))
            labelled->setText(text);
        else if (auto *edit = page->findChild<QLineEdit *>(name))
            edit->setText(text);
    }
}

void Click(TfrmK418Demo &w, const char *name)
{
    if (TfmK418 *page = w.CurrentPage())
        if (auto *b = page->findChild<QAbstractButton *>(name))
            b->click();
}

// On the buffer page: reads the positions the display way `display` and
// sends the move the sending way `send` (the items of the page's two
// groups).
void BufferWays(TfrmK418Demo &w, int display, int send)
{
    if (TfmK418 *page = w.CurrentPage()) {
        if (auto *rg = page->findChild<TRadioGroup *>("rgK418Disp"))
            rg->SetItemIndex(display);
        if (auto *rg = page->findChild<TRadioGroup *>("rgK418IPL"))
            rg->SetItemIndex(send);
    }
    Click(w, "btnIPL");
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString config = dir.filePath("k418.ini");
    QFile::copy(QCoreApplication::applicationDirPath() + "/k418.ini", config);
    TfrmK418Demo w(dir.filePath("k418demo.INI"), config);
    w.show();

    const std::vector<Step> steps = {
        {500, [&] { w.rgIFC->SetItemIndex(0); }},
        {300, [&] { w.btnInit->click(); }},
        {1000, [&] { w.btnStart->click(); }},
        {1000, [&] { Choose(w, "rbRef"); }},
        {500, [&] { Click(w, "btnRef0"); }},
        {200, [&] { Click(w, "btnRef1"); }},
        {200, [&] { Click(w, "btnRef2"); }},
        {6000, [&] { Choose(w, "rbHnd"); }},
        {500, [&] { Hold(w, "btnPlus", 1500); }},
        {2500, [&] { Hold(w, "btnMinus", 800); }},
        {2000, [&] { Choose(w, "rbIPL"); }},
        {500,
         [&] {
             // A line on X, Y and Z, relative, at 1500 mm/min.
             if (auto *mode = w.CurrentPage()->findChild<TRadioGroup *>("rgIPLMode"))
                 mode->SetItemIndex(0);
             Type(w, "edtPos0", "20000");
             Type(w, "edtPos1", "-10000");
             Type(w, "edtPos2", "5000");
             Type(w, "edtFeed", "1500");
             Click(w, "btnIPL");
         }},
        {5000, [&] { Choose(w, "rbSP"); }},
        {500,
         [&] {
             for (QAbstractButton *b : PageButtons(w))
                 b->click();
         }},
        {3000, [&] { Choose(w, "rbAS"); }},
        {500, [&] { Click(w, "btnAS0"); }},
        {300, [&] { Click(w, "btnAS1"); }},
        {4000, [&] { Click(w, "btnAS0"); }},
        {300, [&] { Click(w, "btnAS1"); }},
        {1000, [&] { Choose(w, "rbJS"); }},
        {500,
         [&] {
             Type(w, "edtJS0", "0");
             Click(w, "btnJS0");
         }},
        {3000, [&] { Click(w, "btnJS0"); }},
        {1000, [&] { Choose(w, "rbHR"); }},
        {500,
         [&] {
             Type(w, "edtHR1", "1");
             Click(w, "btnHR1");
         }},
        {3000, [&] { Click(w, "btnHR1"); }},
        {1000, [&] { Choose(w, "rbBuffer"); }},
        // Each way of reading and of sending once: buffers with application
        // memory, library-internal ones and word streams.
        {500, [&] { BufferWays(w, 3, 5); }},
        {2500, [&] { BufferWays(w, 4, 6); }},
        {2500, [&] { BufferWays(w, 2, 1); }},
        {2500, [&] { BufferWays(w, 0, 2); }},
        {2500, [&] { BufferWays(w, 1, 3); }},
        {3000, [&] { Choose(w, "rbCNC"); }},
        {1000, [&] { w.btnStart->click(); }},
        {500, [&] { Click(w, "BitBtn2"); }},
        {20000, [&] { Choose(w, "rbOff"); }},
        {1000, [&] { w.btnStop->click(); }},
        {1000, [&] { w.close(); }},
        {500, [&] { QCoreApplication::quit(); }},
    };
    // A message box (an error of a page) would hold the run: say what it
    // says and close it.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "Meldung: %s\n", qPrintable(box->text()));
            box->accept();
        }
    });
    boxes.start(200);
    int at = 0;
    for (const Step &s : steps) {
        at += s.afterMs;
        QTimer::singleShot(at, &w, s.run);
    }
    return app.exec();
}
