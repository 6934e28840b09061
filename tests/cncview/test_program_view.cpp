// The program view: lines and their numbers, selection by click and keys,
// the current line kept in view, marks in the gutter, and the file loader.
#include "program_loader.h"
#include "program_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <string>

namespace {

// A program of n lines "N<i> G1 X<i>".
std::string Numbered(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "N" + std::to_string(i) + " G1 X" + std::to_string(i) + "\n";
    return s;
}

class ProgramViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Clicks line n, which must be on screen.
    void ClickLine(int n)
    {
        const QRect r = view.lineRect(n);
        ASSERT_FALSE(r.isEmpty()) << "line " << n << " not on screen";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, r.center());
    }
    bool OnScreen(int n) const
    {
        return n >= view.firstVisibleLine() && n < view.firstVisibleLine() + view.visibleLineCount();
    }

    TProgramView view;
};

TEST_F(ProgramViewTest, LinesNumbersAndText)
{
    view.setText(QByteArray("G90\r\nG0 X10\tY5\r\n\r\nG1 Z-1 F100"));
    EXPECT_EQ(view.lineCount(), 4);
    struct Case {
        int line;
        const char *text;
        const char *number;
    };
    for (const Case c :
         {Case{0, "G90", "1"}, Case{1, "G0 X10  Y5", "2"}, Case{2, "", "3"}, Case{3, "G1 Z-1 F100", "4"}}) {
        EXPECT_EQ(view.lineText(c.line), QString::fromUtf8(c.text)) << c.line;
        EXPECT_EQ(view.lineNumberText(c.line), QString::fromUtf8(c.number)) << c.line;
    }
    EXPECT_EQ(view.lineText(4), QString());
    EXPECT_EQ(view.lineText(-1), QString());
    // Large numbers without a group separator.
    view.setText(Numbered(12345));
    EXPECT_EQ(view.lineNumberText(12344), QStringLiteral("12345"));
    EXPECT_EQ(view.lineText(12344), QStringLiteral("N12344 G1 X12344"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Programm"));
}

TEST_F(ProgramViewTest, TextIsKeptNotCopied)
{
    const QByteArray bytes("G1 X1\nG1 X2\n");
    view.setText(bytes);
    EXPECT_EQ(view.programText().Data(), bytes.constData());
    std::string s = Numbered(10);
    const char *data = s.data();
    view.setText(std::move(s));
    EXPECT_EQ(view.programText().Data(), data);
    EXPECT_EQ(view.lineCount(), 10);
}

TEST_F(ProgramViewTest, Utf8OrLatin1PerLine)
{
    // "Prüfung" in UTF-8, then in Latin-1, then a control character.
    view.setText(
        QByteArray("; Pr\xC3\xBC"
                   "fung\n; Pr\xFC"
                   "fung\n;a\x01z\n"));
    EXPECT_EQ(view.lineText(0), QStringLiteral("; Prüfung"));
    EXPECT_EQ(view.lineText(1), QStringLiteral("; Prüfung"));
    EXPECT_EQ(view.lineText(2), QStringLiteral(";a·z"));
}

TEST_F(ProgramViewTest, ClickSelectsTheLineAndSignalsIt)
{
    view.setText(Numbered(200));
    QSignalSpy spy(&view, &TProgramView::lineSelected);
    for (const int n : {0, 3, 7}) {
        ClickLine(n);
        ASSERT_EQ(spy.count(), 1) << n;
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), n);
        EXPECT_EQ(view.selectedLine(), n);
    }
    // The same line again: no new signal; below the last line: nothing.
    ClickLine(7);
    EXPECT_EQ(spy.count(), 0);
    view.setText(Numbered(2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(50, view.viewport()->height() - 5));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(view.selectedLine(), -1);
}

TEST_F(ProgramViewTest, KeysMoveTheSelection)
{
    view.setText(Numbered(1000));
    view.setFocus();
    const int page = view.visibleLineCount() - 1;
    ASSERT_GT(page, 3);
    QSignalSpy spy(&view, &TProgramView::lineSelected);
    struct Step {
        Qt::Key key;
        int expected;
    };
    // Without a selection the first key selects the top line.
    const Step steps[] = {{Qt::Key_Down, 0},
                          {Qt::Key_Down, 1},
                          {Qt::Key_Down, 2},
                          {Qt::Key_Up, 1},
                          {Qt::Key_PageDown, 1 + page},
                          {Qt::Key_PageDown, 1 + 2 * page},
                          {Qt::Key_PageUp, 1 + page},
                          {Qt::Key_End, 999},
                          {Qt::Key_Down, 999},
                          {Qt::Key_PageDown, 999},
                          {Qt::Key_Home, 0},
                          {Qt::Key_Up, 0},
                          {Qt::Key_PageUp, 0}};
    int signals_ = 0;
    int last = -1;
    for (const Step &s : steps) {
        QTest::keyClick(&view, s.key);
        EXPECT_EQ(view.selectedLine(), s.expected) << "key " << s.key;
        EXPECT_TRUE(OnScreen(s.expected)) << "key " << s.key;
        if (s.expected != last)
            ++signals_;
        last = s.expected;
    }
    // One signal per change, none for a key at the end of the program.
    ASSERT_EQ(spy.count(), signals_);
    EXPECT_EQ(spy.last().at(0).toInt(), 0);
}

TEST_F(ProgramViewTest, SetSelectedLineScrollsButDoesNotSignal)
{
    view.setText(Numbered(1000));
    QSignalSpy spy(&view, &TProgramView::lineSelected);
    view.setSelectedLine(500);
    EXPECT_EQ(view.selectedLine(), 500);
    EXPECT_TRUE(OnScreen(500));
    view.setSelectedLine(5000);  // outside: no selection
    EXPECT_EQ(view.selectedLine(), -1);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ProgramViewTest, CurrentLineIsKeptInView)
{
    view.setText(Numbered(100000));
    QScrollBar *bar = view.verticalScrollBar();
    const int rows = view.visibleLineCount();
    ASSERT_EQ(bar->value(), 0);
    // Inside the view: no scrolling.
    view.setCurrentLine(3);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(view.currentLine(), 3);
    // Far away: scrolled, the line a third down.
    view.setCurrentLine(50000);
    EXPECT_TRUE(OnScreen(50000));
    EXPECT_EQ(bar->value(), 50000 - rows / 3);
    // Stepping through, as a running program does: always on screen, with a
    // line of context below it.
    for (int n = 50000; n < 50000 + 3 * rows; ++n) {
        view.setCurrentLine(n);
        ASSERT_TRUE(OnScreen(n + 1)) << n;
        ASSERT_TRUE(OnScreen(n)) << n;
    }
    // Backwards (a new run from the top).
    view.setCurrentLine(0);
    EXPECT_EQ(bar->value(), 0);
    // The user scrolls away; the same line again does not pull the view back.
    bar->setValue(900);
    view.setCurrentLine(0);
    EXPECT_EQ(bar->value(), 900);
    // The last line at the bottom of the range.
    view.setCurrentLine(99999);
    EXPECT_TRUE(OnScreen(99999));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ProgramViewTest, MarksShowInTheGutter)
{
    view.setText(Numbered(50));
    view.markLine(1, TProgramView::MarkKind::Error);
    view.markLine(2, TProgramView::MarkKind::Warning);
    view.markLine(99, TProgramView::MarkKind::Error);  // outside: ignored
    EXPECT_EQ(view.mark(1), TProgramView::MarkKind::Error);
    EXPECT_EQ(view.mark(2), TProgramView::MarkKind::Warning);
    EXPECT_EQ(view.mark(0), TProgramView::MarkKind::None);
    EXPECT_EQ(view.mark(99), TProgramView::MarkKind::None);

    auto stripe = [&](int line) {
        const QImage img = view.viewport()->grab().toImage();
        return img.pixelColor(2, view.lineRect(line).center().y());
    };
    const QColor error = stripe(1), warning = stripe(2), none = stripe(0);
    EXPECT_GT(error.red(), 180);
    EXPECT_LT(error.green(), 100);
    EXPECT_GT(warning.red(), 180);
    EXPECT_GT(warning.green(), 120);
    EXPECT_LT(warning.blue(), 80);
    EXPECT_NE(none, error);
    EXPECT_NE(none, warning);

    view.markLine(2, TProgramView::MarkKind::None);
    EXPECT_EQ(view.mark(2), TProgramView::MarkKind::None);
    view.clearMarks();
    EXPECT_EQ(view.mark(1), TProgramView::MarkKind::None);
    EXPECT_EQ(stripe(1), none);
    // A new text starts without marks.
    view.markLine(3, TProgramView::MarkKind::Warning);
    view.setText(Numbered(50));
    EXPECT_EQ(view.mark(3), TProgramView::MarkKind::None);
}

TEST_F(ProgramViewTest, CurrentAndSelectedLinesAreHighlighted)
{
    view.setText(Numbered(50));
    const int textX = view.gutterWidth() + 200;  // right of the text
    auto back = [&](int line) {
        const QImage img = view.viewport()->grab().toImage();
        return img.pixelColor(textX, view.lineRect(line).center().y());
    };
    const QColor plain = back(4);
    view.setCurrentLine(4);
    const QColor current = back(4);
    EXPECT_NE(current, plain);
    view.setSelectedLine(6);
    EXPECT_EQ(back(6), view.palette().color(QPalette::Highlight));
    EXPECT_EQ(back(4), current);
    view.setCurrentLine(-1);
    EXPECT_EQ(back(4), plain);
}

class ProgramLoaderTest : public ::testing::Test {
protected:
    void Write(const QString &path, const std::string &text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    QTemporaryDir dir;
    TProgramView view;
};

TEST_F(ProgramLoaderTest, LoadsAndReloadsWhenTheFileChanges)
{
    const QString file = dir.filePath("prog.nc");
    Write(file, Numbered(300000));
    TProgramLoader loader(&view);
    QSignalSpy loaded(&loader, &TProgramLoader::loaded);
    loader.load(file);
    EXPECT_TRUE(loader.isLoading());
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_FALSE(loader.isLoading());
    EXPECT_EQ(loaded.last().at(1).toInt(), 300000);
    EXPECT_EQ(view.lineCount(), 300000);
    EXPECT_EQ(view.lineText(299999), QStringLiteral("N299999 G1 X299999"));

    // The user looks at line 1000; the file changes on disk.
    view.setSelectedLine(1000);
    const int top = view.firstVisibleLine();
    Write(file, Numbered(2000) + "G0 Z5\n");
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(view.lineCount(), 2001);
    EXPECT_EQ(view.lineText(2000), QStringLiteral("G0 Z5"));
    EXPECT_EQ(view.selectedLine(), 1000);
    EXPECT_EQ(view.firstVisibleLine(), top);

    // Replaced by a new file of the same name, as editors save.
    const QString tmp = dir.filePath("prog.nc.new");
    Write(tmp, "G1 X1\nG1 X2\n");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(tmp, file));
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(view.lineCount(), 2);
}

TEST_F(ProgramLoaderTest, AMissingFileFailsAndKeepsTheView)
{
    view.setText(std::string("G1 X1\n"));
    TProgramLoader loader(&view);
    QSignalSpy failed(&loader, &TProgramLoader::failed);
    loader.load(dir.filePath("fehlt.nc"));
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(failed.last().at(1).toString().contains(QStringLiteral("kann nicht geöffnet werden")));
    EXPECT_EQ(view.lineCount(), 1);
}

// What is no regular file is refused at once with the reason, and the view
// keeps what it shows: a FIFO without a writer (a plain open would wait for
// one forever) and a device that never ends.
TEST_F(ProgramLoaderTest, RefusesWhatIsNoRegularFile)
{
    const QString fifo = dir.filePath("fifo.nc");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        QString reason;
    };
    for (const Case &c :
         {Case{fifo, QStringLiteral("keine reguläre Datei (FIFO)")},
          Case{QStringLiteral("/dev/zero"), QStringLiteral("keine reguläre Datei (Gerät)")}}) {
        SCOPED_TRACE(c.path.toStdString());
        view.setText(std::string("G1 X1\n"));
        TProgramLoader loader(&view);
        QSignalSpy failed(&loader, &TProgramLoader::failed);
        loader.load(c.path);
        ASSERT_TRUE(failed.wait(5000));
        EXPECT_EQ(failed.last().at(1).toString(),
                  QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden: %2.").arg(c.path, c.reason));
        EXPECT_EQ(view.lineCount(), 1);
    }
}

TEST_F(ProgramLoaderTest, ALaterLoadWins)
{
    const QString a = dir.filePath("a.nc"), b = dir.filePath("b.nc");
    Write(a, Numbered(500000));
    Write(b, Numbered(3));
    TProgramLoader loader(&view);
    QSignalSpy loaded(&loader, &TProgramLoader::loaded);
    loader.load(a);
    loader.load(b);
    ASSERT_TRUE(loaded.wait(10000));
    QTest::qWait(200);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.last().at(0).toString(), b);
    EXPECT_EQ(view.lineCount(), 3);
}

}  // namespace
