#include "fm_K418CNC.h"

#include "apperror.h"
#include "cnc_workbench.h"
#include "filenames.h"
#include "freeandclear.h"
#include "inifile.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "k418codes.h"
#include "mainthread_qt.h"
#include "msgbox.h"
#include "program_files.h"
#include "program_rules.h"

#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QSplitter>
#include <algorithm>
#include <charconv>
#include <optional>

namespace {

const char *const SettingsSection = "CNC";
const char *const ProgramFileKey = "ProgramFile";
// The widths of program text and results, "left,right" in pixels.
const char *const SplitterKey = "Splitter";

// "left,right" as two positive widths; empty when the text is not such.
QList<int> SplitterSizes(const std::string &text)
{
    int left = 0, right = 0;
    const char *const end = text.data() + text.size();
    const auto a = std::from_chars(text.data(), end, left);
    if (a.ec != std::errc() || a.ptr == end || *a.ptr != ',')
        return {};
    const auto b = std::from_chars(a.ptr + 1, end, right);
    if (b.ec != std::errc() || b.ptr != end || left <= 0 || right <= 0)
        return {};
    return {left, right};
}

}  // namespace

TfmK418CNC::TfmK418CNC(QWidget *owner, TfmK418::HandleFn onGetHandle, const QString &settingsPath)
    : TfmK418(owner, std::move(onGetHandle)),
      settingsPath_(settingsPath.isEmpty() ? WritableProgramFileName(".INI") : settingsPath.toStdString())
{
    // The runner's error box and its waits need the main thread's event loop.
    EnsureQtMainThreadBinding();

    Label1->setText(tr("Mini-CNC-Interpreter"));

    edtCNC = new QLineEdit(Body);
    edtCNC->setObjectName(QStringLiteral("edtCNC"));
    edtCNC->setAccessibleName(tr("CNC-Satz"));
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
    btnProgramFile->setToolTip(tr("Programmdatei wählen"));

    auto *grid = new QGridLayout(Body);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->addWidget(BitBtn2, 0, 1);
    grid->addWidget(btnProgramFile, 0, 2);
    grid->addWidget(edtCNC, 1, 0);
    grid->addWidget(BitBtn1, 1, 1);
    grid->setColumnStretch(3, 1);

    BitBtn1->setToolTip(tr("Führt den Satz im Eingabefeld sofort aus (auch mit der Eingabetaste)"));
    BitBtn2->setToolTip(
        tr("Startet das CNC-Programm ab der ersten Zeile; während eines Laufs wird "
           "er angehalten und das Programm beginnt von vorn. Sätze, die der vorige Lauf "
           "schon an die Steuerung übergeben hat, laufen dabei noch zu Ende; die Anzeige "
           "zählt sie herunter (zum Beenden: „Programm abbrechen“)"));
    edtCNC->setToolTip(
        tr("CNC-Satz, z. B. G1 X10 F500; Eingabetaste führt ihn aus, "
           "Pfeil hoch/runter holt frühere Sätze"));

    // The workbench fills the page's free area below the prescribed controls.
    workbench_ = new TCncWorkbench(Body);
    grid->addWidget(workbench_, 2, 0, 1, 4);
    grid->setRowStretch(2, 1);
    // The checks use the configuration file the host hands to the library.
    workbench_->ConfigPath = [this] {
        const QString path = ConfigFilePath();
        return path.isEmpty() ? FindShippedFile("k418.ini") : path.toStdString();
    };
    // Where the operator left the division between text and results.
    if (const QList<int> sizes =
            SplitterSizes(TMyINIFile(settingsPath_).ReadString(SettingsSection, SplitterKey, ""));
        !sizes.isEmpty())
        workbench_->splWorkbench->setSizes(sizes);
    splitterSizes_ = workbench_->splWorkbench->sizes();
    workbench_->StartState = [this] { return CheckStart(); };
    workbench_->RunInProgress = [this] { return RunInProgress(); };
    workbench_->StartRunAt = [this](std::size_t line, std::vector<std::string> prelude) {
        GuardedCall([&] { StartRunAt(line, std::move(prelude)); });
    };
    workbench_->HoldOrResume = [this] { GuardedCall([&] { HoldOrResume(); }); };
    workbench_->AbortRun = [this] {
        int64_t line = -1;
        GuardedCall([&] { line = AbortRun(); });
        return line;
    };
    workbench_->SingleBlockChanged = [this](bool on) { SetSingleBlock(on); };
    workbench_->NextBlock = [this] {
        if (runner_)
            runner_->NextBlock();
    };

    connect(BitBtn1, &QPushButton::clicked, this, Guard([this](bool) { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, Guard([this](bool) { BitBtn2Click(); }));
    connect(btnProgramFile, &QPushButton::clicked, this, Guard([this](bool) { btnProgramFileClick(); }));
    connect(edtCNC, &QLineEdit::returnPressed, this, Guard([this] { BitBtn1Click(); }));
    edtCNC->installEventFilter(this);

    ChooseProgramFile = [this](const QString &current) {
        return QFileDialog::getOpenFileName(this, tr("CNC-Programm wählen"), current,
                                            tr("CNC-Programme (*.NC *.nc);;Alle Dateien (*)"));
    };

    // The interpreter keeps the handle of this moment for all its calls.
    interpreter_ = std::make_unique<TK418CNC>(GetControllerHandle());

    ShowProgramFile();
}

TfmK418CNC::~TfmK418CNC()
{
    SaveSplitter();
    // A check in progress runs on a machine of its own: it is cancelled and
    // waited for first, which takes no longer than one line of the program.
    workbench_->CancelJob();
    // A run in progress is stopped and waited for; meanwhile the main thread
    // keeps serving the runner's error box.
    FreeAndClear(runner_);
    FreeAndClear(interpreter_);
}

void TfmK418CNC::SaveSplitter() noexcept
{
    const QList<int> sizes = workbench_->splWorkbench->sizes();
    if (sizes.size() != 2 || sizes == splitterSizes_)
        return;
    // The division is a convenience: a settings file that cannot be written
    // loses it, and nothing else (the window reports that file on closing).
    try {
        TMyINIFile(settingsPath_)
            .WriteString(SettingsSection, SplitterKey,
                         std::to_string(sizes[0]) + "," + std::to_string(sizes[1]));
        splitterSizes_ = sizes;
    } catch (const std::exception &) {
    }
}

void TfmK418CNC::BitBtn1Click()
{
    // Parse and execute as one step: a run's block never comes in between.
    const std::string block = edtCNC->text().toStdString();
    const int32_t result = interpreter_->RunBlock(block);
    history_.Add(block);
    // Its interpolation block counts among a run's blocks, so that the line
    // shown and the next run's first block stay right.
    const int32_t g = TK418CNC::Parse(block)['G' - 'A'];
    if (result == 0 && k418program::IsMotionBlock(g) && runner_)
        runner_->NoteTypedBlock();
}

void TfmK418CNC::BitBtn2Click()
{
    StartRun(TRunStart{});
}

// Starts the runner (or restarts it) on the program file from `start`.
void TfmK418CNC::StartRun(TRunStart start)
{
    const std::string file = ProgramFile();
    workbench_->RunStarted();
    following_ = true;
    lastPlace_ = TRunPlace{};
    // The count before the runner sends anything: the run's blocks follow it.
    start.blocksDone = ReadBlocksDone();
    start.singleBlock = singleBlock_;
    if (!runner_) {
        // A run's error shows in the error box, on the runner's thread.
        runner_ = std::make_unique<TK418Thread>(
            interpreter_.get(), file, [](const std::string &message) { ShowErrorBox(message); },
            std::chrono::milliseconds(100), std::move(start));
        return;
    }
    runner_->SetProgramFile(file);
    runner_->SetSingleBlock(singleBlock_);
    runner_->SetNextStart(std::move(start));
    runner_->Restart(false);
}

void TfmK418CNC::btnProgramFileClick()
{
    const QString chosen = ChooseProgramFile(QString::fromStdString(ProgramFile()));
    if (!chosen.isEmpty())
        SetProgramFile(chosen.toStdString());
}

std::string TfmK418CNC::ProgramFile() const
{
    std::string path = TMyINIFile(settingsPath_).ReadString(SettingsSection, ProgramFileKey, "");
    return path.empty() ? FindShippedFile("9042-NEU.NC") : path;
}

void TfmK418CNC::SetProgramFile(const std::string &path)
{
    TMyINIFile(settingsPath_).WriteString(SettingsSection, ProgramFileKey, path);
    ShowProgramFile();
}

void TfmK418CNC::ShowProgramFile()
{
    workbench_->LoadProgram(QString::fromStdString(ProgramFile()));
}

TCheckState TfmK418CNC::CheckStart() const
{
    TCheckState start;
    // The set-points of the last tick when it read them; otherwise one read
    // now. Not connected: from zero.
    const int32_t handle = GetControllerHandle();
    const TStatusTick &tick = StatusTick();
    if (handle >= 0 && tick.valid && tick.selector == K418_SEL_POSITION) {
        std::copy(std::begin(tick.axes.Axis), std::end(tick.axes.Axis), start.position.begin());
    } else if (handle >= 0) {
        AxisArray setPoints{};
        if (K418GetAxArray(handle, K418_SEL_POSITION, &setPoints) == K418_OK)
            std::copy(std::begin(setPoints.Axis), std::end(setPoints.Axis), start.position.begin());
    }
    start.absolute = interpreter_->Absolute() != 0;
    start.feed = interpreter_->Feed();
    return start;
}

std::optional<uint32_t> TfmK418CNC::ReadBlocksDone(int32_t *result) const
{
    int32_t count = 0;
    const int32_t r = K418Read2(GetControllerHandle(), K418_REG_BLOCKS_DONE, &count);
    if (result)
        *result = r;
    if (r != K418_OK)
        return std::nullopt;
    return static_cast<uint32_t>(count);
}

bool TfmK418CNC::RunInProgress() const
{
    if (!runner_)
        return false;
    if (!runner_->Finished())
        return true;
    return following_ && StatusTick().valid &&
           (StatusTick().status.Byte[0] & k418::Status0::BlocksPresent) != 0;
}

void TfmK418CNC::StartRunAt(std::size_t line, std::vector<std::string> prelude)
{
    if (runner_ && !runner_->Finished())
        return;  // the workbench refuses this before it asks
    StartRun(TRunStart{std::move(prelude), line, std::nullopt});
}

void TfmK418CNC::HoldOrResume()
{
    const TStatusTick &tick = StatusTick();
    const bool cycleOn = !tick.valid || (tick.status.Byte[1] & k418::Status1::Interpolation) != 0;
    if (cycleOn)
        K418ZyklusStop(GetControllerHandle());
    else
        K418ZyklusStart(GetControllerHandle());
}

int64_t TfmK418CNC::AbortRun()
{
    if (!runner_ || !RunInProgress())
        return -1;
    // Nothing more is sent once the runner has ended; only then is the queue
    // emptied, so that no block of the run comes after the restart code.
    runner_->CloseThread();
    K418Restart(GetControllerHandle(), kAbortRestartCode);
    following_ = false;
    // The first block that had not ended when the queue was emptied: it was
    // cut short or never began. Without the count, the last line sent.
    int32_t result = K418_OK;
    const std::optional<uint32_t> count = ReadBlocksDone(&result);
    TRunPlace place = lastPlace_;
    if (!k418::LinkLost(result))
        place = lastPlace_ = follower_.Update(runner_->BlockLog(), count, true);
    const int64_t blocks = static_cast<int64_t>(runner_->BlockLog().Now().blocks);
    if (place.counted && static_cast<int64_t>(place.done) >= blocks) {
        // Every block handed over had ended: the line the runner was at.
        const int64_t pending = runner_->PendingLine();
        if (pending >= 0 && pending < workbench_->LineCount())
            return pending;
    }
    return place.line;
}

void TfmK418CNC::SetSingleBlock(bool on)
{
    singleBlock_ = on;
    if (runner_)
        runner_->SetSingleBlock(on);
}

void TfmK418CNC::PeriodicRefresh()
{
    const TStatusTick &tick = StatusTick();
    // While the link is lost the tick's values are no readings.
    bool linkLost = tick.valid && tick.interfaceError < 0;
    workbench_->ShowRunControls(
        RunInProgress(), !tick.valid || linkLost || (tick.status.Byte[1] & k418::Status1::Interpolation) != 0,
        runner_ ? runner_->WaitingForStep() : -1);
    if (tick.valid && !linkLost && (tick.selector == K418_SEL_POSITION || tick.selector == K418_SEL_ACTUAL))
        workbench_->ShowLivePosition(tick.axes.Axis[0], tick.axes.Axis[1], tick.axes.Axis[2]);
    if (!following_ || !runner_)
        return;
    const bool blocksPresent =
        tick.valid && !linkLost && (tick.status.Byte[0] & k418::Status0::BlocksPresent) != 0;
    TRunPlace place = lastPlace_;
    if (!linkLost) {
        // One read a tick while the run goes on; a read that finds the link
        // lost leaves the last confirmed place.
        int32_t result = K418_OK;
        const std::optional<uint32_t> count = ReadBlocksDone(&result);
        linkLost = k418::LinkLost(result);
        if (!linkLost)
            place = lastPlace_ = follower_.Update(runner_->BlockLog(), count, blocksPresent);
    }
    // A lost link ends the run with the runner's report: nothing stands
    // behind the status then.
    const bool ended = runner_->Finished() && (linkLost || !blocksPresent);
    TCncWorkbench::RunHold hold = TCncWorkbench::RunHold::None;
    if (linkLost)
        hold = TCncWorkbench::RunHold::LinkLost;
    else if (blocksPresent && (tick.status.Byte[1] & k418::Status1::Interpolation) == 0)
        hold = TCncWorkbench::RunHold::CycleOff;
    workbench_->ShowRun(place, tick.valid ? tick.overridePercent : 100, ended, hold);
    if (ended)
        following_ = false;
}

bool TfmK418CNC::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtCNC && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const std::optional<std::string> text =
                key == Qt::Key_Up ? history_.Up(edtCNC->text().toStdString()) : history_.Down();
            if (text)
                edtCNC->setText(QString::fromStdString(*text));
            return true;
        }
    }
    return TfmK418::eventFilter(watched, event);
}
