// The main window is designed for a 1024 x 768 screen: it opens at that size,
// keeps it with every page, and its status column fits without overlaps.
#include "window_fixture.h"

#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "program_view.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

namespace {

const QSize DesignSize(1024, 768);

// Visible widgets directly below `parent` whose rectangles intersect, as
// "name / name" texts.
std::vector<std::string> Overlaps(const QWidget *parent)
{
    std::vector<const QWidget *> shown;
    for (const QWidget *w : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisible())
            shown.push_back(w);
    }
    std::vector<std::string> found;
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                found.push_back(shown[i]->objectName().toStdString() + " / " +
                                shown[j]->objectName().toStdString());
        }
    }
    return found;
}

// Visible widgets directly below `parent` that reach beyond its rectangle.
std::vector<std::string> Outside(const QWidget *parent)
{
    std::vector<std::string> found;
    for (const QWidget *w : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisible() && !parent->rect().contains(w->geometry()))
            found.push_back(w->objectName().toStdString());
    }
    return found;
}

// Room a window manager's frame takes from the screen: borders and title.
const QSize FrameAllowance(16, 40);

// A top-level window of that object name, shown.
QWidget *ShownTopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Whether the widget lies inside `area` (a widget above it) and is visible.
bool ShownInside(const QWidget *w, const QWidget *area)
{
    if (w == nullptr || !w->isVisible())
        return false;
    const QRect r(w->mapTo(area, QPoint(0, 0)), w->size());
    return area->rect().contains(r);
}

class WindowLayoutTest : public WindowTest {
protected:
    // Shows the window connected, with texts in every display as a tick
    // leaves them and the longest error text.
    void ShowConnected()
    {
        Open();
        window->show();
        Connect(0, 0);
        window->Timer1Timer();
        window->K418ErrLbl->setText(QStringLiteral("max. Schleppfehler überschritten"));
        QApplication::processEvents();
    }
    void ExpectStatusColumnFits()
    {
        EXPECT_EQ(Overlaps(window->Panel2), std::vector<std::string>{});
        EXPECT_EQ(Outside(window->Panel2), std::vector<std::string>{});
        // The headings stand beside their displays, and the error label is
        // the column's last line, above the button bar.
        EXPECT_GE(window->Panel3->y(), window->Panel2->geometry().bottom());
        EXPECT_EQ(window->Panel3->geometry().bottom(), DesignSize.height() - 1);
    }
};

TEST_F(WindowLayoutTest, OpensAtTheDesignSizeAndFitsIt)
{
    Open();
    EXPECT_EQ(window->size(), DesignSize);
    EXPECT_LE(window->minimumSizeHint().height(), DesignSize.height());
    EXPECT_LE(window->minimumSizeHint().width(), DesignSize.width());
    ShowConnected();
    EXPECT_EQ(window->size(), DesignSize);
    ExpectStatusColumnFits();
}

TEST_F(WindowLayoutTest, NoPageChangesTheWindowsSize)
{
    ShowConnected();
    for (QRadioButton *rb : window->gbDemo->findChildren<QRadioButton *>()) {
        if (rb->objectName() == "rbOff")
            continue;
        SCOPED_TRACE(rb->objectName().toStdString());
        rb->click();
        ASSERT_NE(window->CurrentPage(), nullptr);
        window->Timer1Timer();
        QApplication::processEvents();
        EXPECT_EQ(window->size(), DesignSize);
        ExpectStatusColumnFits();

        // The page fills the page area; its controls scroll when they need
        // more room, so that all of them can be reached.
        TfmK418 *page = window->CurrentPage();
        EXPECT_EQ(page->geometry().right(), window->Panel2->x() - 1);
        auto *scroll = page->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->widget(), page->Body);
        const QSize need = page->Body->minimumSizeHint();
        const QSize room = scroll->viewport()->size();
        if (need.width() > room.width()) {
            EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
        }
        if (need.height() > room.height()) {
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        }
        EXPECT_EQ(Overlaps(page->Body), std::vector<std::string>{});
        // The help text keeps at least its smallest height; a page without
        // help lines gives its room to the controls.
        if (page->RichEdit1->toPlainText().isEmpty())
            EXPECT_FALSE(page->RichEdit1->isVisible());
        else
            EXPECT_GE(page->RichEdit1->height(), TfmK418::HelpMinHeight);

        window->btnClose->click();
        QApplication::processEvents();
        EXPECT_EQ(window->CurrentPage(), nullptr);
        EXPECT_EQ(window->size(), DesignSize);
    }
}

// The CNC page at 1024 x 768: the workbench reaches down to the error bar's
// place (no empty strip below it), the program text has room for lines of
// about 40 characters, and the division between text and results is the
// operator's: movable, and kept in the window's settings file.
TEST_F(WindowLayoutTest, CncPageUsesTheWholePageAndKeepsItsDivision)
{
    ShowConnected();
    window->rbCNC->click();
    QApplication::processEvents();
    auto *page = qobject_cast<TfmK418CNC *>(window->CurrentPage());
    ASSERT_NE(page, nullptr);
    TCncWorkbench *wb = page->Workbench();
    EXPECT_FALSE(page->RichEdit1->isVisible());
    const int bottom = wb->mapTo(page, QPoint(0, wb->height())).y();
    EXPECT_GE(bottom, page->height() - page->lblIFCErr->height() - 8)
        << "workbench ends at " << bottom << " of " << page->height();
    const int fortyCharacters =
        wb->ProgramView->fontMetrics().horizontalAdvance(QString(40, QLatin1Char('0')));
    EXPECT_GE(wb->ProgramView->width(), fortyCharacters);

    const QList<int> moved{250,
                           wb->splWorkbench->sizes().value(0) + wb->splWorkbench->sizes().value(1) - 250};
    wb->splWorkbench->setSizes(moved);
    ASSERT_EQ(wb->splWorkbench->sizes(), moved);
    window->btnClose->click();
    QApplication::processEvents();
    ASSERT_EQ(window->CurrentPage(), nullptr);
    window->rbCNC->click();
    QApplication::processEvents();
    page = qobject_cast<TfmK418CNC *>(window->CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Workbench()->splWorkbench->sizes(), moved);
}

// Every column of the asynchronous-axis page is in sight at 1024 x 768,
// without scrolling sideways.
TEST_F(WindowLayoutTest, AsynchronousPageFitsThePageArea)
{
    ShowConnected();
    window->rbAS->click();
    window->Timer1Timer();
    QApplication::processEvents();
    TfmK418 *page = window->CurrentPage();
    ASSERT_NE(page, nullptr);
    auto *scroll = page->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(page->Body->minimumSizeHint().width(), scroll->viewport()->width());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    for (const char *name : {"edtPos0", "cbMod7", "rgVMode3", "edtJS0", "lblJS0", "lblADC0", "lblADC7",
                             "btnAS0", "btnAS7", "Label5", "Label10"}) {
        QWidget *w = page->Body->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(ShownInside(w, scroll->viewport())) << name;
    }
}

// The library's dialogs fit a 1024 x 768 screen with their frame, and what
// they show stays in sight and usable there.
TEST_F(WindowLayoutTest, TestDialogFitsTheScreen)
{
    ShowConnected();
    window->btnTstDlg->click();
    QApplication::processEvents();
    QWidget *d = ShownTopLevel(QStringLiteral("K418TestDialog"));
    ASSERT_NE(d, nullptr);
    EXPECT_LE(d->width(), DesignSize.width() - FrameAllowance.width());
    EXPECT_LE(d->height(), DesignSize.height() - FrameAllowance.height());
    for (const char *name : {"edtLogFilter", "pvPath", "edtLog", "tabTest", "tbOverride", "btnClose"}) {
        QWidget *w = d->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(ShownInside(w, d)) << name;
        EXPECT_GE(w->width(), 60) << name;
    }
    d->close();
    QApplication::processEvents();
}

// The configuration dialog fits the screen, and its fields keep a usable
// width when the error texts beside them show.
TEST_F(WindowLayoutTest, ConfigDialogFitsTheScreenWithErrorsShown)
{
    ShowConnected();
    struct Seen {
        bool opened = false;
        QSize size, withErrors;
        int errors = 0;
        int narrowest = 1 << 20;
        std::string narrowestName;
        bool errorsInside = true;
    } seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (seen.opened || dlg == nullptr || dlg->objectName() != QStringLiteral("K418ConfigDialog"))
            return;
        seen.opened = true;
        seen.size = dlg->size();
        // Every field of the first axis wrong: out of its range, or against
        // another field (the longest texts).
        auto *tabs = dlg->findChild<QTabWidget *>(QStringLiteral("tabConfig"));
        tabs->setCurrentIndex(1);
        QWidget *page = tabs->currentWidget();
        for (QLineEdit *e : page->findChildren<QLineEdit *>())
            e->setText(QStringLiteral("-99999999999"));
        const std::pair<const char *, const char *> against[] = {{"edtLetter0", "Y"},
                                                                 {"edtLimitMin0", "500000"},
                                                                 {"edtLimitMax0", "-500000"},
                                                                 {"edtFEMax0", "1000"},
                                                                 {"edtFEFatal0", "10"}};
        for (const auto &[name, text] : against)
            page->findChild<QLineEdit *>(QString::fromLatin1(name))->setText(QString::fromLatin1(text));
        QApplication::processEvents();
        seen.withErrors = dlg->size();
        for (QLabel *l : page->findChildren<QLabel *>()) {
            if (!l->objectName().startsWith(QStringLiteral("lblError")) || l->text().isEmpty())
                continue;
            ++seen.errors;
            seen.errorsInside = seen.errorsInside && ShownInside(l, dlg);
        }
        // Each field keeps the width it asks for.
        for (QLineEdit *e : page->findChildren<QLineEdit *>()) {
            if (e->width() - e->sizeHint().width() < seen.narrowest) {
                seen.narrowest = e->width() - e->sizeHint().width();
                seen.narrowestName = e->objectName().toStdString();
            }
        }
        dlg->reject();
    });
    poll.start();
    window->btnCfgDlg->click();
    poll.stop();
    ASSERT_TRUE(seen.opened);
    const QSize room = DesignSize - FrameAllowance;
    EXPECT_LE(seen.size.width(), room.width());
    EXPECT_LE(seen.size.height(), room.height());
    EXPECT_LE(seen.withErrors.width(), room.width());
    EXPECT_LE(seen.withErrors.height(), room.height());
    EXPECT_GT(seen.errors, 3);
    EXPECT_TRUE(seen.errorsInside);
    EXPECT_GE(seen.narrowest, 0) << seen.narrowestName;
}

// On a larger screen the window can be made larger, and the page area and
// the page in it grow with it.
TEST_F(WindowLayoutTest, ALargerWindowGivesThePageMoreRoom)
{
    ShowConnected();
    window->rbAS->click();
    QApplication::processEvents();
    TfmK418 *page = window->CurrentPage();
    ASSERT_NE(page, nullptr);
    const QSize before = page->size();
    const QSize larger(1280, 1024 - FrameAllowance.height());
    EXPECT_GE(window->maximumWidth(), larger.width());
    EXPECT_GE(window->maximumHeight(), larger.height());
    window->resize(larger);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), larger);
    EXPECT_EQ(page->width(), before.width() + larger.width() - DesignSize.width());
    EXPECT_EQ(page->height(), before.height() + larger.height() - DesignSize.height());
    EXPECT_EQ(page->geometry().right(), window->Panel2->x() - 1);
    // Back at the design size all of it fits again.
    window->resize(DesignSize);
    QApplication::processEvents();
    EXPECT_EQ(page->size(), before);
}

}  // namespace
