// The program's start-up work between the application object and the main
// window, kept out of main() so that tests run the same set-up.
#pragma once

#include <QApplication>

// Fixes the short date format, makes the calling thread the main thread and
// starts a fresh thread log, and chooses the language the program shows
// (ChooseLanguage: [Programm] Sprache in the settings file, which is
// settingsPath or, when empty, the program's own, then the environment).
// In English it installs the program's English catalogue and leaves Qt's own
// texts English. In German (and when the English catalogue is missing) it
// installs Qt's German translations (from Qt's translations folder), so that
// Qt's own dialogs and standard buttons speak German like the rest of the
// program; without them Qt's texts stay English and nothing is reported.
// When the program quits it gives up the clipboard rather than wait for a
// clipboard manager to take it.
void SetUpProgram(QApplication &app, const QString &settingsPath = {});

// Runs the main window until it is closed, then ends the program with the
// event loop's code. The window is destroyed in order first (its page, which
// stops its threads and sends its restart code, then the connection closed);
// then the process ends at once, leaving the rest of its memory (a large
// program's model, the library's dialogs, the toolkit) to the system instead
// of freeing it piece by piece. The paths are the window's (empty: beside
// the program). startProblem, when not empty, is a problem met at start
// that the window shows in its caption line once it is up.
[[noreturn]] void RunProgram(QApplication &app, const QString &settingsPath = {},
                             const QString &configFilePath = {}, const QString &startProblem = {});
