#include "cnc_test_util.h"

#include <QApplication>
#include <QThread>
#include <chrono>

namespace cnctest {

bool WaitUntil(const std::function<bool()> &cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

QMessageBox *VisibleBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

}  // namespace cnctest
