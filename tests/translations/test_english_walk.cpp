// The program in English: the main window and every demo page, connected to
// the simulated controller and after a few status ticks, show no German
// text: captions, labels, tooltips, accessible names and descriptions, group
// titles, list items, column headers and actions. The library's error texts
// stay German and are left out, as are the axis letters.
#include "catalogue.h"
#include "page_table.h"
#include "shown_texts.h"
#include "window_fixture.h"

#include <QApplication>

namespace {

// The shown texts of root's visible controls that hold German words, one
// per line; the library's error texts are left out.
std::string GermanLeft(QWidget *root)
{
    static const QStringList libraryTexts = LibraryErrorTexts();
    return GermanIn(ShownTexts(root, HiddenControls::Skip), libraryTexts);
}

void Ticks(TfrmK418Demo &window, int n)
{
    for (int i = 0; i < n; ++i) {
        K418SimAdvance(100);
        window.Timer1Timer();
        QApplication::processEvents();
    }
}

TEST_F(WindowTest, EveryPageShowsNoGermanInEnglish)
{
    ASSERT_FALSE(CatalogueFile(ShownLanguage::English).empty()) << "no English catalogue beside the tests";
    Open();
    window->show();
    QApplication::processEvents();
    // The catalogue is in use: the first page's caption is not the German one.
    EXPECT_NE(window->rbRef->text().remove(QLatin1Char('&')), QStringLiteral("Referenzfahrt"));
    EXPECT_EQ(GermanLeft(window.get()), "") << "main window, not connected";
    Connect();
    Ticks(*window, 3);
    EXPECT_EQ(GermanLeft(window.get()), "") << "main window, connected";
    int pages = 0;
    for (const DemoPageEntry &entry : DemoPages()) {
        auto *rb = window->findChild<QRadioButton *>(entry.radioName);
        ASSERT_NE(rb, nullptr) << entry.radioName.toStdString();
        rb->click();
        QApplication::processEvents();
        ASSERT_NE(window->CurrentPage(), nullptr) << entry.radioName.toStdString();
        Ticks(*window, 5);
        ++pages;
        EXPECT_EQ(GermanLeft(window.get()), "") << entry.radioName.toStdString();
        window->btnClose->click();
        QApplication::processEvents();
    }
    EXPECT_EQ(pages, 9);
}

}  // namespace
