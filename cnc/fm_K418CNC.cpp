/*
 * Builds the CNC page: an edit for one block, a button that runs it, a button that runs the
 * program file, and a file chooser. The interpreter is made once, in the constructor, from the
 * controller handle of that moment. The runner thread is made on the first press of BitBtn2 and
 * reused afterwards. The program file's path is read from the settings file on every use and never
 * held in a member, so a path written there since the last press is used at the next. The
 * destructor frees the runner before the interpreter whose raw pointer it was given.
 */
#include "fm_K418CNC.h"

#include "apperror.h"
#include "filenames.h"
#include "freeandclear.h"
#include "inifile.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "mainthread_qt.h"
#include "msgbox.h"

#include <QFileDialog>
#include <QFont>
#include <QGridLayout>

namespace {

// Section and key under which the chosen program file's path is stored in the settings file.
const char *const SettingsSection = "CNC";
const char *const ProgramFileKey = "ProgramFile";

}  // namespace

// Only the path of the settings file is kept; ProgramFile and SetProgramFile open that file anew
// on each call.
TfmK418CNC::TfmK418CNC(QWidget *owner, TfmK418::HandleFn onGetHandle, const QString &settingsPath)
    : TfmK418(owner, std::move(onGetHandle)),
      settingsPath_(settingsPath.isEmpty() ? ResolveProgramFileName(".INI") : settingsPath.toStdString())
{
    // The runner's error box and its waits need the main thread's event loop.
    EnsureQtMainThreadBinding();

    Label1->setText(QStringLiteral("Mini-CNC-Interpreter"));

    edtCNC = new QLineEdit(Body);
    edtCNC->setObjectName(QStringLiteral("edtCNC"));
    edtCNC->setAccessibleName(QStringLiteral("CNC-Satz"));
    edtCNC->setFixedSize(601, 26);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(16);
    edtCNC->setFont(arial);

    BitBtn1 = new TBitBtn(Body, QStringLiteral("BitBtn1"), QStringLiteral("BitBtn1"));
    BitBtn1->setFixedSize(75, 25);
    BitBtn2 = new TBitBtn(Body, QStringLiteral("BitBtn2"), QStringLiteral("BitBtn2"));
    BitBtn2->setFixedSize(75, 25);
    btnProgramFile = new TBitBtn(Body, QStringLiteral("btnProgramFile"), QStringLiteral("..."));
    btnProgramFile->setFixedSize(25, 25);
    btnProgramFile->setToolTip(QStringLiteral("Programmdatei wählen"));

    // Row 0 holds BitBtn2 and the file button in columns 1 and 2, row 1 the edit with BitBtn1
    // beside it; the stretch in column 3 and row 2 keeps the controls packed at the top left.
    auto *grid = new QGridLayout(Body);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->addWidget(BitBtn2, 0, 1);
    grid->addWidget(btnProgramFile, 0, 2);
    grid->addWidget(edtCNC, 1, 0);
    grid->addWidget(BitBtn1, 1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(2, 1);

    connect(BitBtn1, &QPushButton::clicked, this, Guard([this](bool) { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, Guard([this](bool) { BitBtn2Click(); }));
    connect(btnProgramFile, &QPushButton::clicked, this, Guard([this](bool) { btnProgramFileClick(); }));

    // btnProgramFileClick calls this with the current program file as the dialog's starting place.
    ChooseProgramFile = [this](const QString &current) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("CNC-Programm wählen"), current,
                                            QStringLiteral("CNC-Programme (*.NC *.nc);;Alle Dateien (*)"));
    };

    // The interpreter keeps the handle of this moment for all its calls.
    interpreter_ = std::make_unique<TK418CNC>(GetControllerHandle());
}

TfmK418CNC::~TfmK418CNC()
{
    // A run in progress is stopped and waited for; meanwhile the main thread
    // keeps serving the runner's error box.
    FreeAndClear(runner_);
    // Freed only after the runner, which holds this interpreter's raw pointer.
    FreeAndClear(interpreter_);
}

void TfmK418CNC::BitBtn1Click()
{
    // Parse and execute as one step: a run's block never comes in between.
    interpreter_->RunBlock(edtCNC->text().toStdString());
}

void TfmK418CNC::BitBtn2Click()
{
    // Read on each press, so that a file chosen since the runner was made reaches it through
    // SetProgramFile.
    const std::string file = ProgramFile();
    if (!runner_) {
        // A run's error shows in the error box, on the runner's thread.
        runner_ = std::make_unique<TK418Thread>(interpreter_.get(), file,
                                                [](const std::string &message) { ShowErrorBox(message); });
        return;
    }
    // Later presses reuse the runner: the file is set before Restart, so that the new start uses
    // the current choice.
    runner_->SetProgramFile(file);
    runner_->Restart(false);
}

void TfmK418CNC::btnProgramFileClick()
{
    // A cancelled dialog answers empty text, which leaves the stored setting unchanged.
    const QString chosen = ChooseProgramFile(QString::fromStdString(ProgramFile()));
    if (!chosen.isEmpty())
        SetProgramFile(chosen.toStdString());
}

std::string TfmK418CNC::ProgramFile() const
{
    std::string path = TMyINIFile(settingsPath_).ReadString(SettingsSection, ProgramFileKey, "");
    // An empty stored value counts as no setting.
    return path.empty() ? ResolveProgramFileName("9042-NEU.NC") : path;
}

void TfmK418CNC::SetProgramFile(const std::string &path)
{
    TMyINIFile(settingsPath_).WriteString(SettingsSection, ProgramFileKey, path);
}
