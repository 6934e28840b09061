/*
 * Builds the joystick page and drives it: a heading row, one grid row per axis whose start button
 * is wired to btnJSClick, and a track bar below the rows wired to TrackBar1Change. Each control's
 * name carries its axis number, and the handlers and the axis-letter naming find controls again by
 * those names, so the names given here must match the ones looked up later. A click either
 * switches the axis off, or writes the track bar, feed and mode word and starts the cycle.
 * PeriodicRefresh only updates the analogue labels.
 */
#include "fm_k418JS.h"

#include "apperror.h"
#include "axis_rows.h"
#include "k418.h"
#include "k418codes.h"

#include <QGridLayout>
#include <QStyle>
#include <cstdint>

TfmK418JS::TfmK418JS(QWidget *owner, TfmK418::HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("Joystick - Demo"));

    Label2 = axisrows::HeadingLabel(Body, QStringLiteral("Label2"), tr("Vorschub:"));
    Label4 = axisrows::HeadingLabel(Body, QStringLiteral("Label4"), tr("Modus:"));
    Label5 = axisrows::HeadingLabel(Body, QStringLiteral("Label5"), tr("Optionen:"));
    Label3 = axisrows::HeadingLabel(Body, QStringLiteral("Label3"), tr("JS-Eingang"));
    Label6 = axisrows::HeadingLabel(Body, QStringLiteral("Label6"), QStringLiteral("in%"));
    Label7 = axisrows::HeadingLabel(Body, QStringLiteral("Label7"), tr("AD-Wert"));

    // Columns: feed, feed mode, the two options, input edit and up-down,
    // percent, AD value, start button.
    auto *grid = axisrows::NewRowGrid(Body);
    grid->addWidget(Label2, 0, 0, Qt::AlignBottom);
    grid->addWidget(Label4, 0, 1, Qt::AlignBottom);
    grid->addWidget(Label5, 0, 2, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label3, 0, 4, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label6, 0, 6, Qt::AlignBottom | Qt::AlignRight);
    grid->addWidget(Label7, 0, 7, Qt::AlignBottom | Qt::AlignRight);

    const QIcon startIcon = style()->standardIcon(QStyle::SP_MediaPlay);
    // The axis number n is appended to every control name of the row, for example "edtFeed3" and
    // "btnJS3", which is how later lookups by axis find them.
    for (int i = 0; i < k418::AxisCount; ++i) {
        const QString n = QString::number(i);
        const int row = axisrows::AxisRow(1, i);

        auto *edtFeed = new TLabeledEdit(Body, "edtFeed" + n, QStringLiteral("0"), QStringLiteral("100"));
        edtFeed->Edit->setMaximumWidth(80);
        auto *rgVMode = axisrows::NewFeedModeGroup(Body, n, QStringLiteral("in mm/min"));
        const axisrows::OptionBoxes options = axisrows::NewOptionBoxes(Body, n, true, true);
        const axisrows::InputChooser input = axisrows::NewInputChooser(Body, "edtJS" + n, "udJS" + n, -1);
        const axisrows::AnalogLabels analog = axisrows::NewAnalogLabels(Body, n);
        auto *btnJS = axisrows::NewStartButton(Body, "btnJS" + n, startIcon);

        grid->addWidget(edtFeed, row, 0);
        grid->addWidget(rgVMode, row, 1);
        grid->addWidget(options.limitOff, row, 2);
        grid->addWidget(options.potiOff, row, 3);
        grid->addWidget(input.edit, row, 4);
        grid->addWidget(input.upDown, row, 5);
        grid->addWidget(analog.percent, row, 6);
        grid->addWidget(analog.ad, row, 7);
        grid->addWidget(btnJS, row, 8);

        // The button itself is captured and passed as the sender, so the handler can tell which
        // row was clicked without asking Qt for the sender.
        connect(btnJS, &TSpeedButton::clicked, this, Guard([this, btnJS] { btnJSClick(btnJS); }));
    }
    grid->setRowMinimumHeight(5, 12);
    // Spare width goes to the right of the rows.
    grid->setColumnStretch(9, 1);

    TrackBar1 = new TTrackBar(Body, QStringLiteral("TrackBar1"), 0, 1023, 512, 32, QSlider::TicksBelow);
    TrackBar1->setAccessibleName(tr("Wert für Register 0xD81E"));
    // The track bar spans the nine row columns below the axis rows; the stretch on row 11 takes
    // the spare height, so the rows stay at the top.
    grid->addWidget(TrackBar1, 10, 0, 1, 9);
    grid->setRowStretch(11, 1);
    connect(TrackBar1, &QSlider::valueChanged, this, Guard([this] { TrackBar1Change(); }));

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
                                {QStringLiteral("edtJS"), tr("JS-Eingang")},
                                {QStringLiteral("udJS"), tr("JS-Eingang")},
                                {QStringLiteral("btnJS"), tr("Start")}});
}

void TfmK418JS::PeriodicRefresh()
{
    axisrows::RefreshAnalogLabels(*this, GetControllerHandle());
}

void TfmK418JS::btnJSClick(QObject *sender)
{
    // The axis is taken back from the clicked button, so each button only ever acts on its own
    // row.
    const uint8_t axis = axisrows::AxisOfSender(sender);
    auto *button = qobject_cast<TSpeedButton *>(sender);
    // Released by the operator: the axis's joystick mode goes off.
    if (axisrows::SwitchOffOnRelease(*this, button, axis, K418_AXREG_JS_MODE))
        return;

    const int32_t input = axisrows::InputOf(*this, QStringLiteral("udJS"), axis);
    // No input chosen: the button goes straight back up, nothing is sent.
    if (axisrows::RaiseWithoutInput(button, input))
        return;

    // The feed comes from this row's edit field, and the word starts from this row's feed mode and
    // options.
    const int32_t feed = axisrows::EditValue(AxisControl<TLabeledEdit>(QStringLiteral("edtFeed"), axis));
    uint16_t word = axisrows::ModeWord(*this, axis);

    // The current slider position is sent before the cycle starts, so the register holds it even
    // if the slider was never moved.
    TrackBar1Change();
    const int32_t h = GetControllerHandle();
    // The feed is written as a 32-bit value to the axis's feed register before the mode word is
    // written.
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_SF_FEED), feed);
    // The chosen input goes into the high byte of the mode word. For example, input 3 gives
    // 0x0300, so a word of 0x0005 becomes 0x0305. The cast keeps only bits 0 to 7 of the input.
    word |= static_cast<uint16_t>(input << 8);
    K418Write1(h, k418::AxisRegister(axis, K418_AXREG_JS_MODE), word);
    K418ZyklusStart(h);
}

void TfmK418JS::TrackBar1Change()
{
    // Runs on every slider move and on every start click that gets past the checks.
    K418Write1(GetControllerHandle(), K418_REG_TRACKBAR, static_cast<uint16_t>(TrackBar1->value()));
}
