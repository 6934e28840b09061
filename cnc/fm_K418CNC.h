// The CNC page "Mini-CNC-Interpreter": executes one typed block at once
// (BitBtn1) or runs the program file on a worker thread (BitBtn2; pressed
// during a run it stops the run and starts again from the first line). The
// page owns its interpreter for its whole life and the runner from its first
// run on.
#pragma once

#include "fm_k418.h"

#include <QLineEdit>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class TK418CNC;
class TK418Thread;

class TfmK418CNC : public TfmK418 {
    Q_OBJECT
public:
    // settingsPath: the settings file that names the program file (section
    // "CNC", key "ProgramFile"); empty means the program's own ".INI".
    TfmK418CNC(QWidget *owner, TfmK418::HandleFn onGetHandle, const QString &settingsPath = {});
    // Stops and frees the runner (waiting for a run in progress), frees the
    // interpreter; the base then sends its restart code.
    ~TfmK418CNC() override;

    QLineEdit *edtCNC;
    TBitBtn *BitBtn1;
    TBitBtn *BitBtn2;
    TBitBtn *btnProgramFile;

    void BitBtn1Click();
    void BitBtn2Click();
    void btnProgramFileClick();

    // The program file in use: the setting, or "9042-NEU.NC" beside the
    // program file when none is stored.
    std::string ProgramFile() const;
    // Stores the choice in the settings file.
    void SetProgramFile(const std::string &path);

    // Asks the user for a program file, starting at the current one; answers
    // an empty text when cancelled. A file dialog unless replaced (tests).
    std::function<QString(const QString &current)> ChooseProgramFile;

    TK418CNC *Interpreter() const { return interpreter_.get(); }
    TK418Thread *Runner() const { return runner_.get(); }

private:
    std::string settingsPath_;
    std::unique_ptr<TK418CNC> interpreter_;
    std::unique_ptr<TK418Thread> runner_;
};
