// Helpers for the tests of the library's dialogs.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

namespace k418test {

// Runs K418ExecCfgDlg for the file; `act` gets the open (modal) dialog and
// should close it (a dialog still open afterwards is cancelled). Answers
// the library's result; `opened` tells whether the dialog appeared.
int32_t RunConfigDialog(int32_t handle, const std::string &path, const std::function<void(QDialog *)> &act,
                        bool *opened = nullptr);

// The visible test dialog, or null.
QDialog *FindMachinePanel();
// Closes the test dialog (if open) and lets it be deleted.
void CloseMachinePanel();

// A fresh empty folder below the system's temporary folder.
std::string MakeTempDir();
std::string ReadFile(const std::string &path);

// Text of a QLabel / QLineEdit child, or "<missing>".
QString ChildText(QObject *root, const QString &name);

}  // namespace k418test
