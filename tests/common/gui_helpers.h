// Helpers for widget tests.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace k418test {

struct ModalText {
    QString title;
    QString text;
    bool seen = false;
};

// Runs `action`; any modal message box it opens is read and closed with OK.
// Answers what the last such box showed.
ModalText CatchMessageBox(const std::function<void()> &action);

// The child of `root` with that object name and class, or a failed assertion.
template <class T>
T *Child(QObject *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// Presses and releases the left mouse button on a widget, with the events
// a user's click produces.
void Click(QWidget *w);

// Handles events until cond holds; false after 60 s (room for a sanitizer
// build on a loaded machine: a long check then takes several seconds).
bool WaitUntil(const std::function<bool()> &cond);

}  // namespace k418test
