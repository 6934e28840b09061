// The application's default error handling: an error that escapes an event
// handler is shown in a message box and the program goes on. Exceptions must
// not travel through Qt's own frames, so every handler runs inside
// GuardedCall (or is connected through Guard).
#pragma once

#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

// The application's title: the program file's name up to its first point,
// every character after the first in lower case.
QString ApplicationTitle();

// The message with a full stop added when it does not end with one.
QString ErrorBoxText(const QString &message);

// Shows the default error box: the application's title as caption, an error
// icon, an OK button and ErrorBoxText(message). Modal; returns when closed.
void ShowDefaultErrorBox(const QString &message);

// Shows the box for the exception currently being handled.
void ShowCurrentException();

template <class F>
void GuardedCall(F &&f)
{
    try {
        std::forward<F>(f)();
    } catch (...) {
        ShowCurrentException();
    }
}

// Wraps a handler for connect(): the returned callable runs it guarded. A
// handler may take the signal's arguments or none.
template <class F>
auto Guard(F f)
{
    return [f = std::move(f)](auto &&...args) mutable {
        GuardedCall([&] {
            if constexpr (std::is_invocable_v<F &, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        });
    };
}
