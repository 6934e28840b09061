// The library's configuration dialog: edits the controller configuration
// file axis by axis, checks every field, saves the file and hands the new
// configuration to the connected machine.
#pragma once

#include "sim_config.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace k418sim {

class ConfigDialog : public QDialog {
    Q_OBJECT

public:
    // `path` is the file's name as the caller gave it (8-bit, unchanged).
    ConfigDialog(int32_t handle, const std::string &path, QWidget *parent = nullptr);

    // Number of fields whose value is not accepted right now.
    int InvalidCount() const { return invalid_; }

protected:
    // "Speichern" is the one default button: Enter in a field saves, Enter
    // on another button presses that button.
    void keyPressEvent(QKeyEvent *e) override;

private:
    struct Field {
        int axis = -1;  // -1: general section
        const ConfigKey *key = nullptr;
        QLineEdit *edit = nullptr;
        QLabel *error = nullptr;
    };

    void BuildGeneralTab();
    void BuildAxisTab(int axis);
    void AddField(QWidget *page, QGridLayout *grid, int row, int axis, const ConfigKey &key);
    // The value typed in the field, checked against its key: None with
    // `value` set, or the problem.
    ValueProblem Typed(const Field &f, double &value) const;
    void Show(const MachineConfig &cfg);
    bool Collect(MachineConfig &cfg) const;
    void Validate();
    void Save();

    int32_t handle_;
    std::string path_;
    std::vector<Field> fields_;
    QComboBox *refDir_[8] = {};
    QTabWidget *tabs_ = nullptr;
    QLabel *fileState_ = nullptr;
    QLabel *connection_ = nullptr;
    QLabel *saveError_ = nullptr;
    QLabel *summary_ = nullptr;
    QPushButton *save_ = nullptr;
    int invalid_ = 0;
    bool loading_ = false;
};

// Shows the dialog modally for the file; answers K418_OK.
int32_t RunConfigDialog(int32_t handle, const char *path);

}  // namespace k418sim
