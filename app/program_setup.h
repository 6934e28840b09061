// The program's start-up work between the application object and the main
// window, kept out of main() so that tests run the same set-up.
#pragma once

#include <QApplication>

// Fixes the short date format, makes the calling thread the main thread and
// starts a fresh thread log, and installs Qt's German translations (from
// Qt's translations folder), so that Qt's own dialogs and standard buttons
// speak German like the rest of the program. Without the translations Qt's
// texts stay English; nothing is reported. When the program quits it gives
// up the clipboard rather than wait for a clipboard manager to take it.
void SetUpProgram(QApplication &app);
