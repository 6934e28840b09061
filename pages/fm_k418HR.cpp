/*
 * Builds the handwheel page: one row of controls per axis, each control named by a base name plus
 * the axis number, so that the click handler and the periodic refresh find a row's controls
 * through the base class's name lookup. Pressing a row's start button converts its fields, writes
 * feed, micrometres and increments, then the mode word carrying the chosen input in its high byte,
 * and starts the cycle. Releasing the button switches that axis's handwheel mode off. A separate
 * up-down writes its position straight to one register.
 */
#include "fm_k418HR.h"

#include "apperror.h"
#include "axis_rows.h"
#include "k418.h"
#include "k418codes.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QStyle>
#include <cstdint>

TfmK418HR::TfmK418HR(QWidget *owner, TfmK418::HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("Handrad - Demo"));

    Label2 = axisrows::HeadingLabel(Body, QStringLiteral("Label2"), tr("Vorschub:"));
    Label4 = axisrows::HeadingLabel(Body, QStringLiteral("Label4"), tr("Modus:"));
    Label7 = axisrows::HeadingLabel(Body, QStringLiteral("Label7"), tr("Optionen:"));
    Label3 = axisrows::HeadingLabel(Body, QStringLiteral("Label3"), tr("Drehgeber: Übersetzung"));
    Label5 = axisrows::HeadingLabel(Body, QStringLiteral("Label5"), tr("Eingang"));
    Label6 = axisrows::HeadingLabel(Body, QStringLiteral("Label6"), tr("Incremente pro µm"));

    // Columns: feed, feed mode, the two options, input edit and up-down,
    // increments, micrometres, count, start button.
    auto *grid = axisrows::NewRowGrid(Body);
    // Row 0 holds one heading across the input, increments and micrometre columns (4 to 7); row 1
    // holds the headings of the single columns.
    grid->addWidget(Label3, 0, 4, 1, 4, Qt::AlignBottom);
    grid->addWidget(Label2, 1, 0, Qt::AlignBottom);
    grid->addWidget(Label4, 1, 1, Qt::AlignBottom);
    grid->addWidget(Label7, 1, 2, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label5, 1, 4, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label6, 1, 6, 1, 2, Qt::AlignBottom);

    const QIcon startIcon = style()->standardIcon(QStyle::SP_MediaPlay);
    for (int i = 0; i < k418::AxisCount; ++i) {
        const QString n = QString::number(i);
        const int row = axisrows::AxisRow(2, i);

        // FindAxisControl finds a control only by this name and its exact class, so renaming a
        // control or changing its class makes the click handler's lookup return nullptr.
        auto *edtFeed = new TLabeledEdit(Body, "edtFeed" + n, QStringLiteral("0"), QStringLiteral("100"));
        edtFeed->Edit->setMaximumWidth(80);
        auto *rgVMode = axisrows::NewFeedModeGroup(Body, n, QStringLiteral("in mm/min"));
        const axisrows::OptionBoxes options = axisrows::NewOptionBoxes(Body, n, true, true);
        const axisrows::InputChooser input = axisrows::NewInputChooser(Body, "edtHR" + n, "udHR" + n, -1);
        auto *edtDGInc = new QLineEdit(QStringLiteral("1"), Body);
        edtDGInc->setObjectName("edtDGInc" + n);
        edtDGInc->setMaximumWidth(70);
        auto *edtDGmy = new QLineEdit(QStringLiteral("1"), Body);
        edtDGmy->setObjectName("edtDGmy" + n);
        edtDGmy->setMaximumWidth(70);
        auto *lblDG =
            axisrows::NewRowDisplay(Body, "lblDG" + n, QStringLiteral("lblHR"), QStringLiteral("65535"));
        auto *btnHR = axisrows::NewStartButton(Body, "btnHR" + n, startIcon);

        grid->addWidget(edtFeed, row, 0);
        grid->addWidget(rgVMode, row, 1);
        grid->addWidget(options.limitOff, row, 2);
        grid->addWidget(options.potiOff, row, 3);
        grid->addWidget(input.edit, row, 4);
        grid->addWidget(input.upDown, row, 5);
        grid->addWidget(edtDGInc, row, 6);
        grid->addWidget(edtDGmy, row, 7);
        grid->addWidget(lblDG, row, 8);
        grid->addWidget(btnHR, row, 9);

        // The lambda captures its own button, so the handler learns the row from the button it is
        // given.
        connect(btnHR, &TSpeedButton::clicked, this, Guard([this, btnHR] { btnHRClick(btnHR); }));
    }
    grid->setRowMinimumHeight(6, 12);
    // Spare width goes to the right of the rows.
    grid->setColumnStretch(10, 1);

    // The range is the signed 16-bit range, so every position fits the 16-bit register write in
    // UpDown1Click.
    UpDown1 = new TUpDown(Body, QStringLiteral("UpDown1"), -32768, 32767, 0, true, Qt::Horizontal);
    axisrows::NameUpDown(UpDown1, tr("Wert für Register 0xD80E"));
    grid->addWidget(UpDown1, 11, 0, Qt::AlignLeft);
    grid->setRowStretch(12, 1);
    connect(UpDown1, &TUpDown::Click, this, Guard([this] { UpDown1Click(); }));

    // This page has no help text.
    RichEdit1->SetLines({});

    // The axis letters become the access keys of the feed fields (whose
    // letter names them) and name the other controls of each row.
    const AxisLabels letters = ReadAxisLabels();
    axisrows::SetAccessKeys(*this, QStringLiteral("edtFeed"), letters);
    axisrows::NameAxisControls(*this, letters,
                               {{QStringLiteral("rgVMode"), tr("Modus")},
                                {QStringLiteral("cbLSOff"), tr("ES aus")},
                                {QStringLiteral("cbPotiOff"), tr("Poti aus")},
                                {QStringLiteral("edtHR"), tr("Eingang")},
                                {QStringLiteral("udHR"), tr("Eingang")},
                                {QStringLiteral("edtDGInc"), tr("Incremente")},
                                {QStringLiteral("edtDGmy"), QStringLiteral("µm")},
                                {QStringLiteral("btnHR"), tr("Start")}});
}

// Runs after every host status tick; for each of the eight axes it hands the row's display label
// and input chooser, with the encoder register base, to ShowInputRegister.
void TfmK418HR::PeriodicRefresh()
{
    const int32_t h = GetControllerHandle();
    for (int i = 0; i < k418::AxisCount; ++i)
        axisrows::ShowInputRegister(*this, h, QStringLiteral("lblDG"), QStringLiteral("udHR"),
                                    K418_REG_ENCODER_BASE, i);
}

void TfmK418HR::btnHRClick(QObject *sender)
{
    // The axis is needed before the release check, because switching the mode off is per axis.
    const uint8_t axis = axisrows::AxisOfSender(sender);
    auto *button = qobject_cast<TSpeedButton *>(sender);
    // Released by the operator: the axis's handwheel mode goes off.
    if (axisrows::SwitchOffOnRelease(*this, button, axis, K418_AXREG_HR_MODE))
        return;

    const int32_t input = axisrows::InputOf(*this, QStringLiteral("udHR"), axis);
    // No input chosen: the button goes straight back up, nothing is sent.
    if (axisrows::RaiseWithoutInput(button, input))
        return;

    // Converted feed, increments, micrometres: the first bad one is reported.
    const int32_t feed = axisrows::EditValue(AxisControl<TLabeledEdit>(QStringLiteral("edtFeed"), axis));
    // Increments and micrometres come from plain QLineEdits and the feed from a TLabeledEdit; each
    // lookup must name the class the control was created with.
    const int32_t increments = axisrows::EditValue(AxisControl<QLineEdit>(QStringLiteral("edtDGInc"), axis));
    const int32_t microns = axisrows::EditValue(AxisControl<QLineEdit>(QStringLiteral("edtDGmy"), axis));
    uint16_t word = axisrows::ModeWord(*this, axis);

    const int32_t h = GetControllerHandle();
    // Feed, micrometres and increments go out before the mode word, so the mode is switched on
    // with its parameters already written; the cycle start comes last.
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_SF_FEED), feed);
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_HR_MICRONS), microns);
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_HR_INCREMENTS), increments);
    // The input number is ORed into the high byte: input 3 over a mode word of 0x0005 gives
    // 0x0305.
    word |= static_cast<uint16_t>(input << 8);
    K418Write1(h, k418::AxisRegister(axis, K418_AXREG_HR_MODE), word);
    K418ZyklusStart(h);
}

// Each click writes the current position, for example -2 as 0xFFFE (65534).
void TfmK418HR::UpDown1Click()
{
    // Negative positions go out as their 16-bit two's complement.
    K418Write1(GetControllerHandle(), K418_REG_HR_UPDOWN, static_cast<uint16_t>(UpDown1->Position()));
}
