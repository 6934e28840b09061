/*
 * Builds the controls of one axis row and reads them back for the pages that give each axis its
 * own row. The New* and HeadingLabel helpers create widgets whose object names end in the axis
 * number. AxisControl, the findChild in NameAxisControls and AxisOfSender depend on that suffix to
 * find a row's controls or its axis again. A page builds its rows with these helpers and then
 * names them with SetAccessKeys and NameAxisControls. Its click handlers combine AxisOfSender,
 * SwitchOffOnRelease, InputOf and ModeWord, and its periodic refresh calls RefreshAnalogLabels.
 */
#include "axis_rows.h"

#include "k418codes.h"
#include "numfmt.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <string>
#include <string_view>

namespace axisrows {

QLabel *HeadingLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(BoldFont(label->font()));
    return label;
}

QGridLayout *NewRowGrid(QWidget *body)
{
    // Narrow gaps: the rows have to fit the page area of a 1024-pixel-wide
    // window beside the status column.
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    return grid;
}

TDisplayLabel *NewRowDisplay(QWidget *parent, const QString &name, const QString &text, const QString &widest)
{
    auto *label = new TDisplayLabel(parent, name, text, RowDisplayPixels);
    // Sized from `widest` rather than the current text, so the label keeps one width while its
    // values change and the grid column does not jump.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 10);
    return label;
}

int AxisRow(int firstRow, int axis)
{
    // Axes 4 and above skip one row to leave a gap between the blocks: with firstRow 1, axes 0-3
    // land on rows 1-4, row 5 stays empty and axes 4-7 land on rows 6-9.
    return firstRow + axis + (axis >= 4 ? 1 : 0);
}

TRadioGroup *NewFeedModeGroup(QWidget *parent, const QString &n, const QString &mmItem, bool sideBySide)
{
    auto *group = new TRadioGroup(parent, "rgVMode" + n, QString(), {QStringLiteral("in %"), mmItem},
                                  sideBySide ? 2 : 1);
    group->SetItemIndex(0);
    if (auto *items = qobject_cast<QGridLayout *>(group->layout())) {
        items->setContentsMargins(4, 2, 4, 2);
        items->setHorizontalSpacing(6);
        if (!sideBySide)
            items->setVerticalSpacing(0);
    }
    return group;
}

OptionBoxes NewOptionBoxes(QWidget *parent, const QString &n, bool captioned, bool potiOffChecked)
{
    auto *limitOff = captioned ? new QCheckBox(QCoreApplication::translate("AxisRows", "ES aus"), parent)
                               : new QCheckBox(parent);
    limitOff->setObjectName("cbLSOff" + n);
    auto *potiOff = captioned ? new QCheckBox(QCoreApplication::translate("AxisRows", "Poti aus"), parent)
                              : new QCheckBox(parent);
    potiOff->setObjectName("cbPotiOff" + n);
    if (potiOffChecked)
        potiOff->setChecked(true);
    return {limitOff, potiOff};
}

InputChooser NewInputChooser(QWidget *parent, const QString &editName, const QString &upDownName, int lowest)
{
    // The edit starts with the same number as the up-down's starting position, so both agree
    // before the up-down first writes to its associate.
    auto *edit = new QLineEdit(QString::number(lowest), parent);
    edit->setObjectName(editName);
    edit->setMaximumWidth(40);
    auto *upDown = new TUpDown(parent, upDownName, lowest, 15, lowest, false);
    upDown->SetAssociate(edit);
    return {edit, upDown};
}

AnalogLabels NewAnalogLabels(QWidget *parent, const QString &n)
{
    auto *percent = NewRowDisplay(parent, "lblJS" + n, QStringLiteral("lblJS"), QStringLiteral("-100,0 %"));
    auto *ad = NewRowDisplay(parent, "lblADC" + n, QStringLiteral("lblADC"), QStringLiteral("65535"));
    return {percent, ad};
}

TSpeedButton *NewStartButton(QWidget *parent, const QString &name, const QIcon &icon)
{
    auto *button = new TSpeedButton(parent, name);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

void SetAccessKeys(const TfmK418 &page, const QString &prefix, const AxisLabels &letters)
{
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *edt = page.AxisControl<TLabeledEdit>(prefix, i))
            edt->setLabelCaption(QStringLiteral("&") + QChar::fromLatin1(letters.Letter[i]));
    }
}

void NameUpDown(TUpDown *upDown, const QString &name)
{
    upDown->setAccessibleName(name);
    upDown->UpButton->setAccessibleName(QCoreApplication::translate("AxisRows", "%1 erhöhen").arg(name));
    upDown->DownButton->setAccessibleName(QCoreApplication::translate("AxisRows", "%1 verringern").arg(name));
}

void NameAxisControls(const TfmK418 &page, const AxisLabels &letters, const std::vector<Column> &columns)
{
    for (const Column &column : columns) {
        for (int i = 0; i < k418::AxisCount; ++i) {
            auto *control = page.findChild<QWidget *>(column.prefix + QString::number(i));
            if (!control)
                continue;
            // trimmed() drops the space when the column's words are empty, so the name is then
            // just the letter.
            const QString name =
                (column.words + QLatin1Char(' ') + QChar::fromLatin1(letters.Letter[i])).trimmed();
            // Up-downs go through NameUpDown so that their arrow buttons are named too; the
            // continue skips the generic path, which NameUpDown already covers.
            if (auto *upDown = qobject_cast<TUpDown *>(control)) {
                NameUpDown(upDown, name);
                continue;
            }
            control->setAccessibleName(name);
            if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
                combo->lineEdit()->setAccessibleName(name);
        }
    }
}

uint8_t AxisOfSender(const QObject *sender)
{
    const std::string name = sender->objectName().toStdString();
    // Only the last character is read, so only single-digit axes work: "btnAS3" gives "3" and so
    // axis 3. An empty name hands an empty view to StrToInt.
    const std::string_view last =
        name.empty() ? std::string_view{} : std::string_view(name).substr(name.size() - 1);
    return static_cast<uint8_t>(StrToInt(last));
}

bool SwitchOffOnRelease(const TfmK418 &page, const TSpeedButton *button, uint8_t axis, int modeRegister)
{
    // Down() reports the state after the toggle, so false means the operator just raised the
    // button. Without a button nothing is written and the caller goes on.
    if (!button || button->Down())
        return false;
    K418Write1(page.GetControllerHandle(), k418::AxisRegister(axis, modeRegister), K418_MODE_OFF);
    return true;
}

bool RaiseWithoutInput(TSpeedButton *button, int input)
{
    if (input >= 0)
        return false;
    if (button)
        button->SetDown(false);
    return true;
}

int InputOf(const TfmK418 &page, const QString &upDownPrefix, int axis)
{
    auto *ud = page.AxisControl<TUpDown>(upDownPrefix, axis);
    return ud ? ud->Position() : -1;
}

uint16_t ModeWord(const TfmK418 &page, int axis)
{
    auto *rg = page.AxisControl<TRadioGroup>(QStringLiteral("rgVMode"), axis);
    auto *cbLSOff = page.AxisControl<QCheckBox>(QStringLiteral("cbLSOff"), axis);
    auto *cbPotiOff = page.AxisControl<QCheckBox>(QStringLiteral("cbPotiOff"), axis);
    // A missing group passes index -1 and missing boxes count as unchecked, so a mode word is
    // still built for a row that lacks some controls.
    return k418::AxisModeWord(rg ? rg->ItemIndex() : -1, cbLSOff && cbLSOff->isChecked(),
                              cbPotiOff && cbPotiOff->isChecked());
}

QString PercentText(int32_t entry)
{
    // The upper 16 bits are read as a signed value. Entry 0x40000000 gives 16384, and 16384 /
    // 32768 * 100 = 50.0 %. Entry 0xC0000000 gives -16384, or -50.0 %. -32768 gives -100.0 %, the
    // widest text the row's label is sized for.
    const auto s = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(entry) >> 16));
    return FormatFloat(QStringLiteral("##0.0 %"), s / 32768.0 * 100.0);
}

void ShowInputRegister(const TfmK418 &page, int32_t h, const QString &lblPrefix, const QString &upDownPrefix,
                       uint16_t base, int axis)
{
    auto *lbl = page.AxisControl<TDisplayLabel>(lblPrefix, axis);
    if (!lbl)
        return;
    const int n = InputOf(page, upDownPrefix, axis);
    if (n < 0) {
        lbl->setText(QString());
        return;
    }
    uint16_t value = 0;
    // The input number is added to base: input 3 reads register base + 3.
    K418Read1(h, static_cast<uint16_t>(base + n), &value);
    lbl->setText(QString::number(value));
}

void RefreshAnalogLabels(const TfmK418 &page, int32_t h)
{
    AxisArray values{};
    // One call fetches the analogue values of all axes, so the loop only formats them; the AD
    // values are then read one register per axis that has an input chosen.
    K418GetAxArray(h, K418_SEL_ANALOG, &values);
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *lbl = page.AxisControl<TDisplayLabel>(QStringLiteral("lblJS"), i))
            lbl->setText(PercentText(values.Axis[i]));
        ShowInputRegister(page, h, QStringLiteral("lblADC"), QStringLiteral("udJS"), K418_REG_ANALOG_BASE, i);
    }
}

}  // namespace axisrows
