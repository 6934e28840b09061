// The main window is designed for a 1024 x 768 screen: it opens at that size,
// keeps it with every page, and its status column fits without overlaps.
#include "window_fixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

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
        // The help text keeps at least its smallest height.
        EXPECT_GE(page->RichEdit1->height(), TfmK418::HelpMinHeight);

        window->btnClose->click();
        QApplication::processEvents();
        EXPECT_EQ(window->CurrentPage(), nullptr);
        EXPECT_EQ(window->size(), DesignSize);
    }
}

}  // namespace
