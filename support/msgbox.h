// Message boxes that any thread may show.
//
// From the main thread the box is modal: every other visible window is
// disabled until it is closed, and the window that was active becomes active
// again. From a worker thread the box is shown on the main thread without
// disabling anything (the worker owns no windows) and the worker waits for
// the answer; the box stays usable while the main thread waits for that
// worker.
#pragma once

#include <cstdint>
#include <string>

// Style flags: buttons in the low four bits, the icon in the next four.
enum : uint32_t {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_ABORTRETRYIGNORE = 0x02,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_RETRYCANCEL = 0x05,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// The answers: the button pressed.
enum : int32_t {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

// Shows the box (texts UTF-8) and answers the identifier of the button
// pressed. Blocks the calling thread until the box is closed.
int32_t ShowMessageBox(const std::string &caption, const std::string &text, uint32_t flags);

// ShowMessageBox with the caption "Fehler", the error icon and one OK button.
void ShowErrorBox(const std::string &text);
