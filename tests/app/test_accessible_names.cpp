// Every control a person can use has a name that assistive technology reads:
// its caption, its label, or an accessible name. Walks the accessible tree
// of the main window, alone and with each of the demo pages.
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <set>

namespace {

// Roles of the controls a person operates.
const std::set<QAccessible::Role> UsableRoles = {
    QAccessible::PushButton,   QAccessible::CheckBox,   QAccessible::RadioButton,
    QAccessible::EditableText, QAccessible::SpinBox,    QAccessible::ComboBox,
    QAccessible::Slider,       QAccessible::ButtonMenu, QAccessible::ButtonDropDown,
};

std::string Describe(QAccessibleInterface *iface)
{
    QObject *o = iface->object();
    std::string path;
    for (QObject *p = o; p; p = p->parent()) {
        if (!p->objectName().isEmpty())
            path = p->objectName().toStdString() + (path.empty() ? "" : "/" + path);
    }
    return std::string(o ? o->metaObject()->className() : "?") + " " + path;
}

// On Linux Qt gives a combo box's current text as its name; a real name is
// an accessible name or a label pointing at it.
bool Named(QAccessibleInterface *iface)
{
    if (iface->role() == QAccessible::ComboBox) {
        auto *w = qobject_cast<QWidget *>(iface->object());
        return (w && !w->accessibleName().isEmpty()) || !iface->relations(QAccessible::Label).isEmpty();
    }
    return !iface->text(QAccessible::Name).trimmed().isEmpty();
}

void CollectNameless(QAccessibleInterface *iface, std::vector<std::string> &out)
{
    if (!iface || iface->state().invisible)
        return;
    if (UsableRoles.count(iface->role()) && !Named(iface))
        out.push_back(Describe(iface));
    for (int i = 0; i < iface->childCount(); ++i)
        CollectNameless(iface->child(i), out);
}

// The nameless controls below root, one per line.
std::string NamelessControls(QWidget *root)
{
    std::vector<std::string> found;
    CollectNameless(QAccessible::queryAccessibleInterface(root), found);
    std::string out;
    for (const std::string &f : found)
        out += f + "\n";
    return out;
}

// A caption or label as it reads: without its access-key marker and the
// colon after a label.
QString Visible(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

// The visible controls below root whose name does not begin with what a
// person sees: a button or check box with its caption, an edit with its
// label's text. Those cannot be reached by what is on the screen. (A name may
// go on, as per-axis controls add their axis: "Abs X".)
std::string NamedOtherThanShown(QWidget *root)
{
    std::string out;
    for (auto *b : root->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || Visible(b->text()).isEmpty())
            continue;
        auto *iface = QAccessible::queryAccessibleInterface(b);
        if (iface != nullptr &&
            !iface->text(QAccessible::Name).remove(QLatin1Char('&')).trimmed().startsWith(Visible(b->text())))
            out += Describe(iface) + ": \"" + iface->text(QAccessible::Name).toStdString() + "\" shows \"" +
                   b->text().toStdString() + "\"\n";
    }
    for (auto *label : root->findChildren<QLabel *>()) {
        auto *edit = qobject_cast<QLineEdit *>(label->buddy());
        if (edit == nullptr || !edit->isVisible())
            continue;
        auto *iface = QAccessible::queryAccessibleInterface(edit);
        if (iface != nullptr && !Visible(iface->text(QAccessible::Name)).startsWith(Visible(label->text())))
            out += Describe(iface) + ": \"" + iface->text(QAccessible::Name).toStdString() + "\" beside \"" +
                   label->text().toStdString() + "\"\n";
    }
    return out;
}

TEST_F(WindowTest, EveryControlOfTheWindowAndItsPagesHasAName)
{
    Open();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(NamelessControls(window.get()), "") << "main window";
    EXPECT_EQ(NamedOtherThanShown(window.get()), "") << "main window";
    int pages = 0;
    for (QRadioButton *rb : window->gbDemo->findChildren<QRadioButton *>()) {
        if (rb->objectName() == "rbOff")
            continue;
        rb->click();
        QApplication::processEvents();
        ASSERT_NE(window->CurrentPage(), nullptr);
        ++pages;
        EXPECT_EQ(NamelessControls(window.get()), "") << rb->objectName().toStdString();
        EXPECT_EQ(NamedOtherThanShown(window.get()), "") << rb->objectName().toStdString();
        window->btnClose->click();
    }
    EXPECT_EQ(pages, 9);
}

}  // namespace
