#include "mainthread_qt.h"

#include "mainthread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <atomic>

namespace {

const char *const UsableProperty = "k418UsableDuringWait";

const QEvent::Type ServeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the main thread as long as the application; runs queued calls.
class Carrier : public QObject {
public:
    std::atomic<bool> posted{false};

    bool event(QEvent *e) override
    {
        if (e->type() == ServeEvent) {
            posted = false;
            ServeMainThreadCalls();
            return true;
        }
        return QObject::event(e);
    }
};

// Drops user input to windows other than those marked usable while the main
// thread waits for a worker.
class WaitFilter : public QObject {
public:
    bool eventFilter(QObject *target, QEvent *e) override
    {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::ContextMenu:
            case QEvent::Close: {
                auto *w = qobject_cast<QWidget *>(target);
                if (!w)
                    return false;
                QWidget *window = w->window();
                return !(window && window->property(UsableProperty).toBool());
            }
            default:
                return false;
        }
    }
};

std::atomic<Carrier *> carrier{nullptr};
WaitFilter *waitFilter = nullptr;
int waitDepth = 0;

void Wake()
{
    // Called from any thread; postEvent is thread-safe. One event at a time
    // is enough: its handler serves every queued call.
    Carrier *c = carrier.load();
    if (c && !c->posted.exchange(true))
        QCoreApplication::postEvent(c, new QEvent(ServeEvent));
}

void Pump()
{
    if (waitDepth++ == 0)
        qApp->installEventFilter(waitFilter);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (--waitDepth == 0)
        qApp->removeEventFilter(waitFilter);
}

void Install()
{
    if (carrier || !qApp)
        return;
    MainThreadInit();
    carrier = new Carrier;
    waitFilter = new WaitFilter;
    SetMainThreadHooks(Wake, Pump);
    QObject::connect(qApp, &QObject::destroyed, [] {
        SetMainThreadHooks({}, {});
        delete carrier.exchange(nullptr);
        delete waitFilter;
        waitFilter = nullptr;
    });
    // Calls queued before the binding existed.
    Wake();
}

}  // namespace

// Runs when the QApplication is created (or at once if it exists already).
Q_COREAPP_STARTUP_FUNCTION(Install)

void EnsureQtMainThreadBinding()
{
    Install();
}

void SetUsableDuringWait(QWidget *window)
{
    if (window)
        window->setProperty(UsableProperty, true);
}
