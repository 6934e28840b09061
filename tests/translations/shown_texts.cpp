/*
 * Collects what a person can see or hear of a window, so the English tests can look for German in
 * it. ShownTexts walks root and every widget below it and gives one line per non-blank text,
 * labelled with the class, the object name and the kind of text. LibraryErrorTexts asks the
 * controller library for its texts of codes -100 to 100. GermanIn takes lines of that shape,
 * reduces each to its text, and reports the lines in which GermanWordsIn finds words.
 */
#include "shown_texts.h"

#include "german_words.h"
#include "k418.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <functional>

QStringList ShownTexts(QWidget *root, HiddenControls hidden)
{
    QStringList out;
    const auto add = [&out](const QObject *o, const char *what, const QString &text) {
        // Blank or whitespace-only texts add no line, so unset tooltips and empty items leave no
        // trace.
        if (!text.trimmed().isEmpty())
            out << QStringLiteral("%1 %2 %3: %4")
                       .arg(QString::fromUtf8(o->metaObject()->className()), o->objectName(),
                            QString::fromUtf8(what), text);
    };
    // findChildren searches the whole subtree; root is put first so that its own title and tips
    // are read too.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // Visibility is judged relative to root, so a root that is not shown yet still yields the
        // controls that would show with it.
        if (hidden == HiddenControls::Skip && w != root && !w->isVisibleTo(root))
            continue;
        add(w, "windowTitle", w->windowTitle());
        add(w, "toolTip", w->toolTip());
        add(w, "statusTip", w->statusTip());
        add(w, "whatsThis", w->whatsThis());
        add(w, "accessibleName", w->accessibleName());
        add(w, "accessibleDescription", w->accessibleDescription());
        // The casts are independent of each other, so a widget of several matching kinds adds the
        // texts of each.
        if (auto *l = qobject_cast<QLabel *>(w))
            add(w, "text", l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(w, "text", b->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(w, "title", g->title());
        if (auto *e = qobject_cast<QLineEdit *>(w))
            add(w, "placeholder", e->placeholderText());
        if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            add(w, "placeholder", p->placeholderText());
        if (auto *s = qobject_cast<QSpinBox *>(w)) {
            add(w, "prefix", s->prefix());
            add(w, "suffix", s->suffix());
        }
        if (auto *s = qobject_cast<QDoubleSpinBox *>(w)) {
            add(w, "prefix", s->prefix());
            add(w, "suffix", s->suffix());
        }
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
        // Headers come from the model, so any item view is covered, whatever widget shows it.
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model()) {
            const QAbstractItemModel *m = v->model();
            for (int c = 0; c < m->columnCount(); ++c)
                add(w, "header", m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < m->rowCount(); ++r)
                add(w, "rowHeader", m->headerData(r, Qt::Vertical).toString());
        }
        if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
            // A recursive std::function reads nested tree items depth-first, every column of each.
            const std::function<void(QTreeWidgetItem *)> entry = [&](QTreeWidgetItem *i) {
                for (int c = 0; c < i->columnCount(); ++c) {
                    add(w, "entry", i->text(c));
                    add(w, "entryToolTip", i->toolTip(c));
                }
                for (int k = 0; k < i->childCount(); ++k)
                    entry(i->child(k));
            };
            for (int k = 0; k < tree->topLevelItemCount(); ++k)
                entry(tree->topLevelItem(k));
        }
        for (QAction *a : w->actions()) {
            // Actions are labelled with the action object, so the line names QAction and its own
            // objectName.
            add(a, "action", a->text());
            add(a, "actionToolTip", a->toolTip());
        }
    }
    return out;
}

QStringList LibraryErrorTexts()
{
    QStringList texts;
    for (int32_t code = -100; code <= 100; ++code) {
        // The buffer is zeroed, so a code with no text leaves text[0] at 0 and is skipped.
        char text[512] = {};
        K418GetIFCErrString(code, text, static_cast<int32_t>(sizeof text));
        if (text[0])
            texts << QString::fromUtf8(text);
    }
    return texts;
}

std::string GermanIn(const QStringList &texts, const QStringList &skipped)
{
    std::string out;
    for (const QString &line : texts) {
        // Only the first ": " is cut. For example, "QLabel lbl text: Fehler: x" leaves "Fehler:
        // x".
        QString text = line.section(QStringLiteral(": "), 1);
        if (Qt::mightBeRichText(text)) {
            QTextDocument doc;
            // Possible rich text is parsed as HTML, so tag names and entities are not taken for
            // words.
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        for (const QString &s : skipped)
            if (!s.isEmpty())
                text.remove(s);
        const QStringList words = GermanWordsIn(text);
        if (!words.isEmpty())
            out += line.toStdString() + "   [" + words.join(QStringLiteral(", ")).toStdString() + "]\n";
    }
    return out;
}
