// The per-axis machinery shared by the pages that give every axis a row of
// its own controls and a toggle button (asynchronous moves, joystick,
// handwheel): building the controls of a row, reading the feed mode and the
// option boxes of an axis, switching an axis's mode off on release, and the
// refresh of the percent and register labels. Every control carries the
// axis number as the last character of its object name, which is how the
// pages find them again (TfmK418::AxisControl).
#pragma once

#include "fm_k418.h"
#include "k418.h"
#include "strconv.h"
#include "widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

namespace axisrows {

// A bold heading label with an object name.
QLabel *HeadingLabel(QWidget *parent, const QString &name, const QString &text);

// The grid of a page's axis rows, with narrow gaps.
QGridLayout *NewRowGrid(QWidget *body);

// Pixel size of the displays in the axis rows (smaller than the status
// column's, so that a row fits the page area).
constexpr int RowDisplayPixels = 14;

// A display label of an axis row, wide enough for the text `widest`.
TDisplayLabel *NewRowDisplay(QWidget *parent, const QString &name, const QString &text,
                             const QString &widest);

// The grid row of an axis: axes 0-3 and 4-7 form two blocks with a gap row
// between them, the first block starting at `firstRow`.
int AxisRow(int firstRow, int axis);

// The feed-mode group "rgVMode<n>" with the items "in %" and `mmItem` side by
// side (or one above the other with `sideBySide` false, where a row has
// more height than width to spare), "in %" chosen.
TRadioGroup *NewFeedModeGroup(QWidget *parent, const QString &n, const QString &mmItem,
                              bool sideBySide = true);

// The limit-switch and potentiometer option boxes "cbLSOff<n>" and
// "cbPotiOff<n>"; captioned "ES aus" and "Poti aus" where no column heading
// names them.
struct OptionBoxes {
    QCheckBox *limitOff;
    QCheckBox *potiOff;
};
OptionBoxes NewOptionBoxes(QWidget *parent, const QString &n, bool captioned, bool potiOffChecked);

// The input number of an axis: an edit `editName` 40 pixels wide and an
// up-down `upDownName` from `lowest` to 15 that starts at `lowest` and shows
// its position in the edit.
struct InputChooser {
    QLineEdit *edit;
    TUpDown *upDown;
};
InputChooser NewInputChooser(QWidget *parent, const QString &editName, const QString &upDownName, int lowest);

// The display labels "lblJS<n>" (analogue value in percent) and "lblADC<n>"
// (AD value of the chosen input).
struct AnalogLabels {
    TDisplayLabel *percent;
    TDisplayLabel *ad;
};
AnalogLabels NewAnalogLabels(QWidget *parent, const QString &n);

// An icon-only toggle button that starts an axis's mode.
TSpeedButton *NewStartButton(QWidget *parent, const QString &name, const QIcon &icon);

// Makes the axis letters the access keys of the labelled edits prefix0 ...
// prefix7.
void SetAccessKeys(const TfmK418 &page, const QString &prefix, const AxisLabels &letters);

// A column of per-axis controls: the controls prefix0 ... prefix7 and the
// words that name the column.
struct Column {
    QString prefix;
    QString words;
};

// Gives the per-axis controls of these columns accessible names made of the
// column's words and the axis letter ("Vorschub Y"), so that a screen reader
// tells the eight rows apart. Captions stay as they are. An up-down's arrows
// are named "<words> <letter> erhöhen" and "... verringern"; an editable
// combo box's text field gets the combo box's name.
void NameAxisControls(const TfmK418 &page, const AxisLabels &letters, const std::vector<Column> &columns);

// Names the arrows of an up-down "<name> erhöhen" and "<name> verringern".
void NameUpDown(TUpDown *upDown, const QString &name);

// The axis number from the last character of a per-axis control's name.
uint8_t AxisOfSender(const QObject *sender);

// When `button` was just released by the operator, writes 0xFFFF to the
// axis's mode register (per-axis low byte `modeRegister`) and answers true:
// the axis's mode goes off and nothing else is to be sent.
bool SwitchOffOnRelease(const TfmK418 &page, const TSpeedButton *button, uint8_t axis, int modeRegister);

// When no input is chosen (-1), puts the button straight back up and answers
// true: nothing is to be sent.
bool RaiseWithoutInput(TSpeedButton *button, int input);

// The position of the axis's up-down prefix<axis>, or -1 without one.
int InputOf(const TfmK418 &page, const QString &upDownPrefix, int axis);

// The strict conversion of an edit's text; a missing edit gives 0.
// Conversion errors escape to the caller.
template <class Edit>
int32_t EditValue(const Edit *edit)
{
    return edit ? StrToInt(edit->text().toStdString()) : 0;
}

// The axis's mode word from its feed-mode group "rgVMode<axis>" (3 for
// "in %", 1 for millimetres per minute, 0xFFFF with none chosen) and its
// "ES aus" and "Poti aus" boxes.
uint16_t ModeWord(const TfmK418 &page, int axis);

// The analogue value of an axis array entry of selector 147: the upper 16
// bits as a signed fraction of 32768, shown in percent.
QString PercentText(int32_t entry);

// Shows in the label lblPrefix<axis> the unsigned 16-bit register base + n
// for the input n of the up-down upDownPrefix<axis>; empty when no input is
// chosen, since there is nothing to read.
void ShowInputRegister(const TfmK418 &page, int32_t h, const QString &lblPrefix, const QString &upDownPrefix,
                       uint16_t base, int axis);

// Reads the analogue values of all axes once; then for each axis shows its
// value in "lblJS<i>" and the AD value of the input chosen in "udJS<i>" in
// "lblADC<i>".
void RefreshAnalogLabels(const TfmK418 &page, int32_t h);

}  // namespace axisrows
