/*
 * Lets the dialog tests drive the library's modal dialogs and read their widgets. RunConfigDialog
 * starts a 10 ms timer before the blocking K418ExecCfgDlg call; the timer ticks inside the
 * dialog's own modal loop, finds the dialog by object name, hands it to the test's callback once
 * and cancels it if the callback left it open. FindMachinePanel and CloseMachinePanel find and
 * dismiss the test dialog among the top-level widgets, while the rest make folders, read files and
 * read a widget's text.
 */
#include "dialog_util.h"

#include "k418.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace k418test {

int32_t RunConfigDialog(int32_t handle, const std::string &path, const std::function<void(QDialog *)> &act,
                        bool *opened)
{
    bool done = false;
    QTimer poll;
    // The timer can only fire while K418ExecCfgDlg runs its modal loop, so a short interval
    // catches the dialog soon after it shows.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            return;
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dlg == nullptr || dlg->objectName() != QStringLiteral("K418ConfigDialog"))
            return;
        // Set before act runs, so timer ticks during any event processing inside act do not hand
        // the dialog over a second time.
        done = true;
        act(dlg);
        // Rejecting a dialog the callback left open makes K418ExecCfgDlg return instead of
        // blocking the test.
        if (dlg->isVisible())
            dlg->reject();
    });
    poll.start();
    // K418ExecCfgDlg is handed a modifiable, null-terminated copy of the path.
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    const int32_t r = K418ExecCfgDlg(handle, buf.data());
    poll.stop();
    if (opened)
        *opened = done;
    return r;
}

QDialog *FindMachinePanel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("K418TestDialog") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

void CloseMachinePanel()
{
    if (QDialog *d = FindMachinePanel())
        d->close();
    // Runs pending deleteLater deletions at once, so a panel that deletes itself on close is gone
    // before the next test looks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

std::string MakeTempDir()
{
    // TMPDIR is the private folder that PrivateTempDir set up for the process, so these folders
    // land inside it.
    std::string tmpl =
        (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/k418dlgXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char *dir = mkdtemp(buf.data());
    return dir ? std::string(dir) : std::string();
}

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

QString ChildText(QObject *root, const QString &name)
{
    // A missing child gives null, every cast below then fails and the answer is "<missing>".
    QObject *o = root->findChild<QObject *>(name);
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    if (auto *p = qobject_cast<QPlainTextEdit *>(o))
        return p->toPlainText();
    return QStringLiteral("<missing>");
}

}  // namespace k418test
