// The program in English: the main window and every demo page, connected to
// the simulated controller and after a few status ticks, show no German
// text: captions, labels, tooltips, accessible names and descriptions, group
// titles, list items, column headers and actions. The library's error texts
// stay German and are left out, as are the axis letters.
#include "catalogue.h"
#include "german_words.h"
#include "k418.h"
#include "page_table.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextDocument>

namespace {

// The texts the library gives for its error codes: they stay German.
QStringList LibraryErrorTexts()
{
    QStringList texts;
    for (int32_t code = -64; code < 0; ++code) {
        char text[512] = {};
        if (K418GetIFCErrString(code, text, sizeof text) > 0 && text[0])
            texts << QString::fromUtf8(text);
    }
    return texts;
}

// A text as a person reads it: rich text as plain text, the library's error
// texts taken out.
QString Readable(QString text, const QStringList &libraryTexts)
{
    if (Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    for (const QString &t : libraryTexts)
        text.remove(t);
    return text;
}

// Every text below root that a person can see or have read out, as
// "where: text" lines.
QStringList ShownTexts(QWidget *root)
{
    QStringList out;
    auto add = [&out](const QObject *o, const char *what, const QString &text) {
        if (!text.trimmed().isEmpty())
            out << QStringLiteral("%1 %2 %3: %4")
                       .arg(QString::fromUtf8(o->metaObject()->className()), o->objectName(),
                            QString::fromUtf8(what), text);
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        add(w, "toolTip", w->toolTip());
        add(w, "statusTip", w->statusTip());
        add(w, "whatsThis", w->whatsThis());
        add(w, "accessibleName", w->accessibleName());
        add(w, "accessibleDescription", w->accessibleDescription());
        if (w->isWindow())
            add(w, "windowTitle", w->windowTitle());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(w, "text", l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(w, "text", b->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(w, "title", g->title());
        if (auto *e = qobject_cast<QLineEdit *>(w))
            add(w, "placeholder", e->placeholderText());
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i) {
                add(w, "item", c->itemText(i));
                add(w, "itemToolTip", c->itemData(i, Qt::ToolTipRole).toString());
            }
        if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i) {
                add(w, "tab", t->tabText(i));
                add(w, "tabToolTip", t->tabToolTip(i));
            }
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model()) {
            const QAbstractItemModel *m = v->model();
            for (int c = 0; c < m->columnCount(); ++c)
                add(w, "header", m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < m->rowCount(); ++r)
                add(w, "rowHeader", m->headerData(r, Qt::Vertical).toString());
        }
        for (QAction *a : w->actions()) {
            add(a, "action", a->text());
            add(a, "actionToolTip", a->toolTip());
        }
    }
    return out;
}

// The shown texts below root that hold German words, one per line.
std::string GermanLeft(QWidget *root)
{
    static const QStringList libraryTexts = LibraryErrorTexts();
    std::string out;
    for (const QString &line : ShownTexts(root)) {
        const QStringList words =
            GermanWordsIn(Readable(line.section(QStringLiteral(": "), 1), libraryTexts));
        if (!words.isEmpty())
            out += line.toStdString() + "   [" + words.join(QStringLiteral(", ")).toStdString() + "]\n";
    }
    return out;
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
