// The library's test dialog (MachinePanel): a workbench for the simulated
// machine.
//
// Shown without blocking (one instance per process): the caller's event
// loop, and with it the status monitor's timer, keeps running. The dialog
// turns the machine's inputs (override, joysticks, handwheels, switches),
// sets and resets faults, reads and writes registers, draws the path of two
// axes and lists the library calls from the call trace.
//
// Its own readings of the machine go through MachineView (untraced) so that
// the call log shows the program's calls, not the dialog's polling. On a
// connection over a link the readings, inputs and faults reach the server's
// machine; the call log is this library's trace.
#pragma once

#include "handwheel_widget.h"
#include "path_view.h"
#include "sim_internal.h"

#include <QDialog>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace k418sim {

class MachinePanel : public QDialog {
    Q_OBJECT

public:
    explicit MachinePanel(int32_t handle);
    ~MachinePanel() override;

    // A new call of the dialog: takes the handle given then.
    void SetHandle(int32_t handle);
    // One refresh as the timer does it (also for tests).
    void Refresh();

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    // No button is a default button: Enter presses the button that has the
    // focus, and in a field it applies that field only.
    void keyPressEvent(QKeyEvent *e) override;

private:
    QWidget *BuildOverride();
    QWidget *BuildJoysticks();
    QWidget *BuildHandwheels();
    QWidget *BuildSwitches();
    QWidget *BuildFaults();
    QWidget *BuildRegisters();
    QWidget *BuildPicture();
    QWidget *BuildLog();
    void ReadRegister();
    void WriteRegister();
    void ShowRegisterResult(const QString &call, int32_t code, const QString &value);
    // Clears the result and shows `text` as the error of the register page.
    void ShowRegisterProblem(const QString &text);
    // The register number typed on the register page; false (the problem
    // shown) when it is not one.
    bool TypedRegister(uint16_t &reg);
    void PollLog();
    void RenderLog();
    bool LogLinePasses(const QString &line) const;
    void RestoreTrace();

    int32_t handle_;
    bool connected_ = false;
    MachineView view_;
    std::deque<PathSample> samples_;
    QTimer *timer_ = nullptr;
    int tick_ = 0;

    // trace
    bool traceTouched_ = false;
    bool traceWasOn_ = false;
    uint64_t traceCursor_ = 0;
    std::deque<QString> logLines_;

    QLabel *connection_ = nullptr;
    std::vector<QWidget *> needConnection_;
    QSlider *override_ = nullptr;
    QSpinBox *overrideSpin_ = nullptr;
    QSlider *analog_[16] = {};
    QLabel *analogValue_[16] = {};
    HandwheelWidget *wheel_[16] = {};
    QLabel *wheelValue_[16] = {};
    QCheckBox *switch_[8][3] = {};
    QLabel *switchAxis_[8] = {};
    QCheckBox *fault_[3] = {};
    QSpinBox *ifcCode_ = nullptr;
    QLabel *ifcNow_ = nullptr;
    QLabel *statusBit_[8] = {};
    QLineEdit *regNumber_ = nullptr;
    QComboBox *regWidth_ = nullptr;
    QLineEdit *regValue_ = nullptr;
    QPushButton *regRead_ = nullptr;
    QLabel *regResult_ = nullptr;
    QLabel *regError_ = nullptr;
    QComboBox *axisX_ = nullptr;
    QComboBox *axisY_ = nullptr;
    QSpinBox *span_ = nullptr;
    PathView *path_ = nullptr;
    QLabel *position_ = nullptr;
    QPlainTextEdit *log_ = nullptr;
    QPushButton *logPause_ = nullptr;
    QLineEdit *logFilter_ = nullptr;
    QLabel *logCount_ = nullptr;
};

// Shows the one test dialog of the process (raised when already open) and
// returns at once; answers K418_OK.
int32_t ShowMachinePanel(int32_t handle);

}  // namespace k418sim
