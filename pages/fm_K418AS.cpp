/*
 * Builds and drives the asynchronous-move page. Each axis gets one grid row, laid out with the
 * axisrows helpers, for its position, absolute flag, modulo option, feed, feed mode, limit-switch
 * and potentiometer options, potentiometer input and a start toggle. A start click reads that row
 * into a position, a feed and an option word, writes the track bar's value, sends the move and
 * starts the cycle. PeriodicRefresh sets every start button from the controller's special-function
 * status bits and refreshes the analogue labels, so the buttons follow the controller rather than
 * the clicks. The track bar writes its register whenever it moves.
 */
#include "fm_K418AS.h"

#include "apperror.h"
#include "axis_rows.h"
#include "k418.h"
#include "k418codes.h"
#include "strconv.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QStyle>
#include <cstdint>

namespace {

// The modulo options in the order of their codes 0 to 3, in the language
// shown (so made when a page is built, after the catalogue is installed).
QStringList ModuloItems()
{
    // The list order is the code: btnASClick sends an item's index as the modulo option, so
    // "normal" is 0 and "in -Rtg" is 3, and reordering the items changes what is sent.
    return {QCoreApplication::translate("TfmK418AS", "normal"),
            QCoreApplication::translate("TfmK418AS", "in +Rtg"),
            QCoreApplication::translate("TfmK418AS", "optimal"),
            QCoreApplication::translate("TfmK418AS", "in -Rtg")};
}

}  // namespace

TfmK418AS::TfmK418AS(QWidget *owner, TfmK418::HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("Asynchron fahren - Demo"));

    Label2 = axisrows::HeadingLabel(Body, QStringLiteral("Label2"), tr("Positionen (µm):"));
    Label7 = axisrows::HeadingLabel(Body, QStringLiteral("Label7"), tr("Modulo:"));
    Label3 = axisrows::HeadingLabel(Body, QStringLiteral("Label3"), tr("Vorschübe"));
    Label4 = axisrows::HeadingLabel(Body, QStringLiteral("Label4"), tr("Modus:"));
    Label6 = axisrows::HeadingLabel(Body, QStringLiteral("Label6"), tr("ES / Poti aus:"));
    Label6->setAlignment(Qt::AlignCenter);
    Label6->setWordWrap(true);
    // The fixed width with word wrap breaks the heading over the two narrow check box columns it
    // spans instead of widening them.
    Label6->setFixedWidth(60);
    Label8 = axisrows::HeadingLabel(Body, QStringLiteral("Label8"), tr("Poti-Eingang"));
    // Over the input's edit and up-down in two lines, as the heading beside it.
    Label8->setWordWrap(true);
    Label8->setFixedWidth(64);
    Label9 = axisrows::HeadingLabel(Body, QStringLiteral("Label9"), QStringLiteral("in%"));
    Label10 = axisrows::HeadingLabel(Body, QStringLiteral("Label10"), tr("AD-Wert"));
    Label5 = axisrows::HeadingLabel(Body, QStringLiteral("Label5"), tr("Start"));

    auto *grid = axisrows::NewRowGrid(Body);
    grid->addWidget(Label2, 0, 0, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label7, 0, 2, Qt::AlignBottom);
    // The feed heading is wider than the feed's edit and reaches over the
    // mode column, whose heading stands at its right.
    grid->addWidget(Label3, 0, 3, 1, 2, Qt::AlignBottom | Qt::AlignLeft);
    grid->addWidget(Label4, 0, 4, Qt::AlignBottom | Qt::AlignRight);
    grid->addWidget(Label6, 0, 5, 1, 2, Qt::AlignBottom | Qt::AlignHCenter);
    grid->addWidget(Label8, 0, 7, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label9, 0, 9, Qt::AlignBottom | Qt::AlignRight);
    grid->addWidget(Label10, 0, 10, Qt::AlignBottom | Qt::AlignRight);
    grid->addWidget(Label5, 0, 11, Qt::AlignBottom);

    const QIcon startIcon = style()->standardIcon(QStyle::SP_MediaPlay);
    for (int i = 0; i < k418::AxisCount; ++i) {
        const QString n = QString::number(i);
        // Headings sit on row 0, axes 0-3 on rows 1-4 and axes 4-7 on rows 6-9; row 5 is the gap
        // that setRowMinimumHeight below keeps 12 pixels high.
        const int row = axisrows::AxisRow(1, i);

        auto *edtPos = new TLabeledEdit(Body, "edtPos" + n, QStringLiteral("0"), QStringLiteral("0"));
        edtPos->Edit->setFixedWidth(80);
        auto *cbAbs = new QCheckBox(tr("Abs"), Body);
        cbAbs->setObjectName("cbAbs" + n);
        auto *cbMod = new QComboBox(Body);
        cbMod->setObjectName("cbMod" + n);
        // Editable so that an option can be typed; NoInsert keeps typed text out of the list, so
        // the item indices stay the codes 0 to 3.
        cbMod->setEditable(true);
        cbMod->setInsertPolicy(QComboBox::NoInsert);
        cbMod->addItems(ModuloItems());
        cbMod->setCurrentIndex(0);
        auto *edtSpeed = new QLineEdit(QStringLiteral("100"), Body);
        edtSpeed->setObjectName("edtSpeed" + n);
        edtSpeed->setMaximumWidth(56);
        // The items one above the other: side by side the row would be wider
        // than the page area of a 1024 x 768 window.
        auto *rgVMode = axisrows::NewFeedModeGroup(Body, n, QStringLiteral("mm/min"), false);
        const axisrows::OptionBoxes options = axisrows::NewOptionBoxes(Body, n, false, false);
        // With lowest 0 the inputs 0 to 15 can all be chosen.
        const axisrows::InputChooser input = axisrows::NewInputChooser(Body, "edtJS" + n, "udJS" + n, 0);
        const axisrows::AnalogLabels analog = axisrows::NewAnalogLabels(Body, n);
        auto *btnAS = axisrows::NewStartButton(Body, "btnAS" + n, startIcon);

        grid->addWidget(edtPos, row, 0);
        grid->addWidget(cbAbs, row, 1);
        grid->addWidget(cbMod, row, 2);
        grid->addWidget(edtSpeed, row, 3);
        grid->addWidget(rgVMode, row, 4);
        grid->addWidget(options.limitOff, row, 5, Qt::AlignHCenter);
        grid->addWidget(options.potiOff, row, 6, Qt::AlignHCenter);
        grid->addWidget(input.edit, row, 7);
        grid->addWidget(input.upDown, row, 8);
        grid->addWidget(analog.percent, row, 9);
        grid->addWidget(analog.ad, row, 10);
        grid->addWidget(btnAS, row, 11);

        // The lambda passes its own button as sender, since btnASClick takes the axis from the
        // last character of that button's object name.
        connect(btnAS, &TSpeedButton::clicked, this, Guard([this, btnAS] { btnASClick(btnAS); }));
    }
    grid->setRowMinimumHeight(5, 12);
    // Spare width goes to the right of the rows.
    grid->setColumnStretch(12, 1);

    TrackBar1 = new TTrackBar(Body, QStringLiteral("TrackBar1"), 0, 1023, 512, 32, QSlider::TicksBelow);
    TrackBar1->setAccessibleName(tr("Wert für Register 0xD81E"));
    // Row 10 lies below the last axis row and spans all twelve row columns; row 11 takes the spare
    // height so the rows stay at the top.
    grid->addWidget(TrackBar1, 10, 0, 1, 12);
    grid->setRowStretch(11, 1);
    connect(TrackBar1, &QSlider::valueChanged, this, Guard([this] { TrackBar1Change(); }));

    RichEdit1->SetLines({
        tr("- Position angeben"),
        tr("- Abs: Position = Absolutposition"),
        tr("- Modulo: Optionen für Modulo-Achsen (z.B. 0°..360°):"),
        tr("  > normal:  Position wird angefahren wie angegeben"),
        tr("  > in +Rtg: auf kürzestem Weg in +Richtung"),
        tr("  > optimal: auf kürzestem Weg"),
        tr("  > in -Rtg: auf kürzestem Weg in -Richtung"),
        tr("- Vorschub angeben"),
        tr("- Modus: Vorschub in % / Vorschub in mm/min"),
        tr("- ES aus: am Endschalter anhalten, aber keine Fehlermeldung"),
        tr("- Poti aus: Poti wird nicht berücksichtigt"),
        tr("- Start-Button für die jeweilige Achse klicken"),
    });

    // The axis letters become the access keys of the position fields (whose
    // letter names them) and name the other controls of each row.
    const AxisLabels letters = ReadAxisLabels();
    axisrows::SetAccessKeys(*this, QStringLiteral("edtPos"), letters);
    axisrows::NameAxisControls(*this, letters,
                               {{QStringLiteral("cbAbs"), tr("Abs")},
                                {QStringLiteral("cbMod"), tr("Modulo")},
                                {QStringLiteral("edtSpeed"), tr("Vorschub")},
                                {QStringLiteral("rgVMode"), tr("Modus")},
                                {QStringLiteral("cbLSOff"), tr("ES aus")},
                                {QStringLiteral("cbPotiOff"), tr("Poti aus")},
                                {QStringLiteral("edtJS"), tr("Poti-Eingang")},
                                {QStringLiteral("udJS"), tr("Poti-Eingang")},
                                {QStringLiteral("btnAS"), tr("Start")}});
}

void TfmK418AS::PeriodicRefresh()
{
    const int32_t h = GetControllerHandle();
    SpecialFunctionStatus status{0};
    // The status is read once, and bit i of Bits is the state of axis i: Bits 0x05 puts the
    // buttons of axes 0 and 2 down and the rest up.
    K418GetSFStatus(h, &status);
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *btn = AxisControl<TSpeedButton>(QStringLiteral("btnAS"), i))
            btn->SetDown((status.Bits & (1u << i)) != 0);
    }

    axisrows::RefreshAnalogLabels(*this, h);
}

void TfmK418AS::btnASClick(QObject *sender)
{
    // The axis comes from the button's name, so btnAS5 gives 5; the button's state is already
    // toggled when this runs.
    const uint8_t axis = axisrows::AxisOfSender(sender);
    auto *button = qobject_cast<TSpeedButton *>(sender);
    // Released by the operator: the axis's asynchronous mode goes off.
    if (axisrows::SwitchOffOnRelease(*this, button, axis, K418_AXREG_ASYNC_MODE))
        return;

    const int32_t input = axisrows::InputOf(*this, QStringLiteral("udJS"), axis);
    // Position and feed are converted before anything is written, so a bad text throws out of here
    // with no register written and no move started.
    const int32_t position = axisrows::EditValue(AxisControl<TLabeledEdit>(QStringLiteral("edtPos"), axis));
    const int32_t feed = axisrows::EditValue(AxisControl<QLineEdit>(QStringLiteral("edtSpeed"), axis));
    uint16_t options = axisrows::ModeWord(*this, axis);

    // A typed text that selects no item gives index -1, which AND 3 makes
    // "in -Rtg".
    auto *cbMod = AxisControl<QComboBox>(QStringLiteral("cbMod"), axis);
    const int modulo = cbMod ? cbMod->findText(cbMod->currentText(), Qt::MatchExactly) : -1;
    // The modulo code takes two bits at K418_ASYNC_MODULO_SHIFT: "optimal", index 2, adds 2 <<
    // shift.
    options |= static_cast<uint16_t>((modulo & 3) << K418_ASYNC_MODULO_SHIFT);

    auto *cbAbs = AxisControl<QCheckBox>(QStringLiteral("cbAbs"), axis);
    if (cbAbs && cbAbs->isChecked())
        options |= K418_ASYNC_ABSOLUTE;
    // The input number is split: its low three bits go into the option word and
    // K418_ASYNC_INPUT_HIGH marks inputs above 7. Input 10 sends 2 with the high flag; input 5
    // sends 5 alone.
    options |= static_cast<uint16_t>((input & 7) << K418_ASYNC_INPUT_SHIFT);
    if (input > 7)
        options |= K418_ASYNC_INPUT_HIGH;

    // The track bar's register is written before the move is sent, so it holds the slider's
    // current value even if the slider has not moved since the page opened.
    TrackBar1Change();
    const int32_t result = K418DoAxisAsync(GetControllerHandle(), axis, position, feed, options);
    ShowInterfaceError(result);
    // The cycle is started whatever result the move request gave.
    K418ZyklusStart(GetControllerHandle());
}

void TfmK418AS::TrackBar1Change()
{
    K418Write1(GetControllerHandle(), K418_REG_TRACKBAR, static_cast<uint16_t>(TrackBar1->value()));
}
