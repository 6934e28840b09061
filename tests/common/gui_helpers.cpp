#include "gui_helpers.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace k418test {

ModalText CatchMessageBox(const std::function<void()> &action)
{
    ModalText seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible()) break;
                box = nullptr;
            }
        }
        if (!box) return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.seen = true;
        box->done(QMessageBox::Ok);
    });
    poll.start();
    action();
    QApplication::processEvents();
    poll.stop();
    return seen;
}

void Click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

}  // namespace k418test
