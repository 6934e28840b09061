// The CNC page in English: after a program is loaded and checked, while a
// run goes on and after it was held and aborted, and around finding a text,
// going to a line, starting at a line and choosing a program file, every
// text the page and its workbench show (captions, labels, tooltips,
// accessible names, items, headers, status lines, message boxes and the
// file dialog) holds no German word. The check's findings come translated
// from the check itself and are left out here, as are the axis letters.
#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "gui_helpers.h"
#include "k418_thread.h"
#include "program_files.h"
#include "program_loader.h"
#include "program_view.h"
#include "shown_texts.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

namespace {

using k418test::WaitUntil;

// What a message box or the file dialog showed.
struct SeenDialog {
    QString title;
    QString text;
    QStringList more;  // buttons, name filters
};

// Answers every message box and file dialog that opens while it lives: a
// message box with `press` (its only button when it has no such), a file
// dialog by cancelling; records what each showed.
class DialogAnswerer {
public:
    explicit DialogAnswerer(QMessageBox::StandardButton press) : press_(press)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
        timer_.start();
    }

    std::vector<SeenDialog> seen;

    QStringList Texts() const
    {
        QStringList out;
        for (const SeenDialog &d : seen) {
            out << QStringLiteral("dialog title: ") + d.title << QStringLiteral("dialog text: ") + d.text;
            for (const QString &m : d.more)
                out << QStringLiteral("dialog part: ") + m;
        }
        return out;
    }

private:
    void Poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                SeenDialog d{box->windowTitle(), box->text(), {box->informativeText()}};
                for (QAbstractButton *b : box->buttons())
                    d.more << b->text();
                seen.push_back(d);
                QAbstractButton *b = box->button(press_);
                if (!b && box->buttons().size() == 1)
                    b = box->buttons().front();
                if (b)
                    b->click();
                else
                    box->reject();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                seen.push_back({dialog->windowTitle(), QString(), dialog->nameFilters()});
                dialog->reject();
            }
        }
    }

    QMessageBox::StandardButton press_;
    QTimer timer_;
};

class EnglishCncPage : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The shipped configuration, so that the checks find no fault in it.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(FindShippedFile("k418.ini")), config));
        Open();
        window->show();
        Connect(0, 0);
        window->rbCNC->click();
        page_ = qobject_cast<TfmK418CNC *>(window->CurrentPage());
        ASSERT_NE(page_, nullptr);
        wb_ = page_->Workbench();
    }

    // Stores the program as the page's file and waits until it is checked.
    void Load(const std::string &program)
    {
        const QString file = dir.filePath(QStringLiteral("prog%1.NC").arg(++files_));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(program.data(), static_cast<qint64>(program.size()));
        f.close();
        page_->SetProgramFile(file.toStdString());
        ASSERT_TRUE(WaitUntil([&] {
            return !wb_->Loader->isLoading() && wb_->Loader->fileName() == file && !wb_->JobRunning() &&
                   wb_->HasCheck();
        }));
    }

    // Every text of the page's own controls and of its workbench.
    QStringList PageTexts() const
    {
        QStringList texts;
        for (QWidget *w : std::initializer_list<QWidget *>{page_->Label1, page_->edtCNC, page_->BitBtn1,
                                                           page_->BitBtn2, page_->btnProgramFile, wb_})
            texts += ShownTexts(w);
        return texts;
    }

    // The findings of the last check and their kinds (the text before the
    // first ':'), as the check gives them.
    QStringList CheckTexts() const
    {
        QStringList texts;
        const TProgramCheckResult &r = wb_->LastCheck();
        for (const auto *list : {&r.errors, &r.violations, &r.warnings})
            for (const TCheckMessage &m : *list) {
                const QString text = QString::fromStdString(m.text);
                texts << text << text.section(QLatin1Char(':'), 0, 0);
            }
        return texts;
    }

    void Tick(int ms = 100)
    {
        K418SimAdvance(ms);
        window->Timer1Timer();
        QApplication::processEvents();
    }

    TfmK418CNC *page_ = nullptr;
    TCncWorkbench *wb_ = nullptr;
    int files_ = 0;
};

// A program with a limit violation, an error the machine would stop at and
// more than three warnings of one kind, so that every kind of entry shows.
const char *const kFaultyProgram =
    "G91\nG1 X1 ; Kommentar\nG1 X1 ; Kommentar\nG1 X1 ; Kommentar\nG1 X1 ; Kommentar\n"
    "G1 X1 F100\nG2 X1 Y1\nG90\nG1 X1500 F6000\nG1 X0\nG1 Y1\n";
// Its first move takes a second, so that a run can be held in it.
const char *const kCleanProgram = "G91\nG1 X10 F600\nG1 X2\nG1 Y1\nG1 X-3\nG1 Y-1\n";

TEST_F(EnglishCncPage, CheckedProgramWithFindingsShowsNoGerman)
{
    Load(kFaultyProgram);
    ASSERT_FALSE(wb_->LastCheck().errors.empty());
    ASSERT_FALSE(wb_->LastCheck().violations.empty());
    ASSERT_FALSE(wb_->LastCheck().warnings.empty());
    // The warnings' lines are made when a kind is expanded.
    for (int i = 0; i < wb_->lstResults->topLevelItemCount(); ++i)
        wb_->lstResults->topLevelItem(i)->setExpanded(true);
    EXPECT_EQ(GermanIn(PageTexts(), CheckTexts()), "");
    EXPECT_TRUE(wb_->lblCheckConfig->text().startsWith(QStringLiteral("Checked with")))
        << wb_->lblCheckConfig->text().toStdString();
    EXPECT_EQ(wb_->tabResults->tabText(0), QStringLiteral("Check"));
    EXPECT_EQ(wb_->btnNextError->text(), wb_->btnNextError->accessibleName());
    EXPECT_TRUE(wb_->lblCheckSummary->text().endsWith(QStringLiteral(". The machine would stop at line 9")))
        << wb_->lblCheckSummary->text().toStdString();
}

TEST_F(EnglishCncPage, ShowsNoGermanAroundARun)
{
    Load(kCleanProgram);
    const int32_t h = window->GetControllerHandle();
    EXPECT_EQ(GermanIn(PageTexts(), CheckTexts()), "") << "checked, before the run";
    EXPECT_EQ(wb_->lblRunLine->text(), QStringLiteral("No program run"));

    // A run to its end.
    K418ZyklusStart(h);
    page_->BitBtn2->click();
    // The runner's thread sends the blocks while the ticks read the status:
    // the run has ended when the page says so and nothing is in progress.
    ASSERT_TRUE(WaitUntil([&] {
        Tick();
        return page_->Runner()->Finished() && !page_->RunInProgress() &&
               !wb_->lblRunLine->text().startsWith(QStringLiteral("Line "));
    })) << wb_->lblRunLine->text().toStdString();
    // Which line the last count read names depends on when the machine
    // finished the last blocks; the words around it are what counts here.
    const QString finished = wb_->lblRunLine->text();
    EXPECT_TRUE(finished.startsWith(QStringLiteral("Run finished – Line ")) &&
                finished.endsWith(QStringLiteral(" of 6")))
        << finished.toStdString();
    EXPECT_EQ(GermanIn(PageTexts()), "") << "after a run";

    // In single block, held in the middle of a move, then aborted.
    wb_->cbSingleBlock->click();
    page_->BitBtn2->click();
    ASSERT_TRUE(WaitUntil([&] { return page_->Runner()->WaitingForStep() >= 0; }));
    Tick(10);
    EXPECT_TRUE(wb_->lblRunNote->text().contains(QStringLiteral("Next block")))
        << wb_->lblRunNote->text().toStdString();
    EXPECT_EQ(GermanIn(PageTexts()), "") << "waiting for the next block";
    const int64_t waiting = page_->Runner()->WaitingForStep();
    wb_->btnNextBlock->click();
    ASSERT_TRUE(WaitUntil([&] { return page_->Runner()->WaitingForStep() > waiting; }));
    Tick(200);
    EXPECT_EQ(wb_->btnHold->text(), QStringLiteral("Hold"));
    wb_->btnHold->click();
    Tick(1000);
    EXPECT_EQ(wb_->btnHold->text(), QStringLiteral("Resume"));
    EXPECT_TRUE(wb_->lblRunTime->text().startsWith(QStringLiteral("Cycle stopped: press Start · Run time")))
        << wb_->lblRunTime->text().toStdString();
    EXPECT_EQ(GermanIn(PageTexts()), "") << "held";

    DialogAnswerer answer(QMessageBox::Yes);
    wb_->btnAbortRun->click();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].title, QStringLiteral("Abort program"));
    EXPECT_EQ(GermanIn(answer.Texts()), "");
    EXPECT_TRUE(wb_->lblRunLine->text().startsWith(QStringLiteral("Aborted")))
        << wb_->lblRunLine->text().toStdString();
    EXPECT_EQ(GermanIn(PageTexts()), "") << "aborted";
}

// What finding a text and going to a line answer, one after the other.
struct FindCase {
    const char *text;  // typed into the field
    bool goToLine;     // the line field (Enter) instead of the find field
    bool forward;
    const char *shown;  // lblFindResult afterwards
};

const FindCase kFindCases[] = {
    {"", false, true, "Please enter a search text"},
    {"zzz", false, true, "“zzz” not found"},
    {"x2", false, true, "Line 3"},
    {"x2", false, true, "Line 3 (continued from the top)"},
    {"x-3", false, false, "Line 5 (continued from the bottom)"},
    {"x1", false, false, "Line 2"},
    {"999", true, true, "There is no line 999 (1 to 6)"},
    {"4", true, true, ""},
};

TEST_F(EnglishCncPage, FindingAndGoingToALineAnswerInEnglish)
{
    Load(kCleanProgram);
    for (const FindCase &c : kFindCases) {
        SCOPED_TRACE(c.text);
        if (c.goToLine) {
            wb_->edtGoToLine->setText(QString::fromUtf8(c.text));
            QTest::keyClick(wb_->edtGoToLine, Qt::Key_Return);
        } else {
            wb_->edtFind->setText(QString::fromUtf8(c.text));
            (c.forward ? wb_->btnFindNext : wb_->btnFindPrevious)->click();
            ASSERT_TRUE(WaitUntil([&] { return !wb_->SearchRunning(); }));
            QApplication::processEvents();
        }
        EXPECT_EQ(wb_->lblFindResult->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(GermanIn(PageTexts()), "");
    }
    EXPECT_EQ(wb_->ProgramView->selectedLine(), 3);
}

TEST_F(EnglishCncPage, StartAtALineAndTheFileDialogAskInEnglish)
{
    Load(kCleanProgram);
    {
        // No line chosen: refused.
        DialogAnswerer answer(QMessageBox::Ok);
        wb_->ProgramView->setSelectedLine(-1);
        wb_->btnRunFromLine->click();
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].title, QStringLiteral("Start from line"));
        EXPECT_EQ(GermanIn(answer.Texts()), "");
    }
    {
        // Line 3: the approach is shown and declined.
        DialogAnswerer answer(QMessageBox::No);
        wb_->ProgramView->setSelectedLine(2);
        wb_->btnRunFromLine->click();
        EXPECT_EQ(GermanIn(PageTexts()), "") << "computing the start";
        ASSERT_TRUE(WaitUntil([&] { return !answer.seen.empty() && !wb_->JobRunning(); }));
        EXPECT_EQ(answer.seen[0].title, QStringLiteral("Start from line 3"));
        EXPECT_EQ(GermanIn(answer.Texts()), "");
        EXPECT_EQ(page_->Runner(), nullptr);
    }
    {
        // The dialog of Qt's own widgets, which the answerer can see.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        DialogAnswerer answer(QMessageBox::Cancel);
        page_->btnProgramFile->click();
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].title, QStringLiteral("Choose CNC program"));
        EXPECT_EQ(GermanIn(answer.Texts()), "");
    }
    // A file that cannot be opened: the reason after the last ": " is the
    // system's and the check's.
    const QString missing = dir.filePath(QStringLiteral("missing.NC"));
    page_->SetProgramFile(missing.toStdString());
    ASSERT_TRUE(WaitUntil([&] { return !wb_->Loader->isLoading() && wb_->Loader->fileName() == missing; }));
    const QString failed = wb_->lblCheckSummary->text();
    EXPECT_TRUE(failed.startsWith(QStringLiteral("The file"))) << failed.toStdString();
    EXPECT_EQ(GermanIn({QStringLiteral("summary: ") + failed.section(QStringLiteral(": "), 0, -2)}), "");
}

}  // namespace
