#include "fm_K418AS.h"

#include "apperror.h"
#include "k418.h"
#include "k418codes.h"
#include "numfmt.h"
#include "strconv.h"

#include <QGridLayout>
#include <QStyle>
#include <cstdint>

namespace {

const QStringList kModuloItems = {QStringLiteral("normal"), QStringLiteral("in +Rtg"),
                                  QStringLiteral("optimal"), QStringLiteral("in -Rtg")};

QLabel *HeadingLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// The analogue value of an axis array entry of selector 147: the upper 16
// bits as a signed fraction of 32768, shown in percent.
QString PercentText(int32_t entry)
{
    const auto s = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(entry) >> 16));
    return FormatFloat(QStringLiteral("##0.0 %"), s / 32768.0 * 100.0);
}

// The axis number from the last character of a per-axis control's name.
uint8_t AxisOfSender(const QObject *sender)
{
    const std::string name = sender->objectName().toStdString();
    return static_cast<uint8_t>(
        StrToInt(name.empty() ? std::string_view{} : std::string_view(name).substr(name.size() - 1)));
}

}  // namespace

TfmK418AS::TfmK418AS(QWidget *owner, TfmK418::HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(QStringLiteral("Asynchron fahren - Demo"));

    Label2 = HeadingLabel(Body, QStringLiteral("Label2"), QStringLiteral("Positionen (µm):"));
    Label7 = HeadingLabel(Body, QStringLiteral("Label7"), QStringLiteral("Modulo:"));
    Label3 = HeadingLabel(Body, QStringLiteral("Label3"), QStringLiteral("Vorschübe"));
    Label4 = HeadingLabel(Body, QStringLiteral("Label4"), QStringLiteral("Modus:"));
    Label6 = HeadingLabel(Body, QStringLiteral("Label6"), QStringLiteral("ES / Poti aus:"));
    Label6->setAlignment(Qt::AlignCenter);
    Label6->setWordWrap(true);
    Label6->setFixedWidth(60);
    Label8 = HeadingLabel(Body, QStringLiteral("Label8"), QStringLiteral("Poti-Eingang"));
    Label9 = HeadingLabel(Body, QStringLiteral("Label9"), QStringLiteral("in%"));
    Label10 = HeadingLabel(Body, QStringLiteral("Label10"), QStringLiteral("AD-Wert"));
    Label5 = HeadingLabel(Body, QStringLiteral("Label5"), QStringLiteral("Start"));

    auto *grid = new QGridLayout(Body);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->addWidget(Label2, 0, 0, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label7, 0, 2, Qt::AlignBottom);
    grid->addWidget(Label3, 0, 3, Qt::AlignBottom);
    grid->addWidget(Label4, 0, 4, Qt::AlignBottom);
    grid->addWidget(Label6, 0, 5, 1, 2, Qt::AlignBottom | Qt::AlignHCenter);
    grid->addWidget(Label8, 0, 7, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label9, 0, 9, Qt::AlignBottom);
    grid->addWidget(Label10, 0, 10, Qt::AlignBottom);
    grid->addWidget(Label5, 0, 11, Qt::AlignBottom);

    const QIcon startIcon = style()->standardIcon(QStyle::SP_MediaPlay);
    for (int i = 0; i < k418::AxisCount; ++i) {
        const QString n = QString::number(i);
        // Axes 0-3 and 4-7 form two blocks with a gap between them.
        const int row = 1 + i + (i >= 4 ? 1 : 0);

        auto *edtPos = new TLabeledEdit(Body, "edtPos" + n, QStringLiteral("0"), QStringLiteral("0"));
        edtPos->Edit->setFixedWidth(100);
        auto *cbAbs = new QCheckBox(QStringLiteral("Abs"), Body);
        cbAbs->setObjectName("cbAbs" + n);
        auto *cbMod = new QComboBox(Body);
        cbMod->setObjectName("cbMod" + n);
        cbMod->setEditable(true);
        cbMod->setInsertPolicy(QComboBox::NoInsert);
        cbMod->addItems(kModuloItems);
        cbMod->setCurrentIndex(0);
        auto *edtSpeed = new QLineEdit(QStringLiteral("100"), Body);
        edtSpeed->setObjectName("edtSpeed" + n);
        edtSpeed->setMaximumWidth(70);
        auto *rgVMode = new TRadioGroup(Body, "rgVMode" + n, QString(),
                                        {QStringLiteral("in %"), QStringLiteral("mm/min")}, 2);
        rgVMode->SetItemIndex(0);
        auto *cbLSOff = new QCheckBox(Body);
        cbLSOff->setObjectName("cbLSOff" + n);
        auto *cbPotiOff = new QCheckBox(Body);
        cbPotiOff->setObjectName("cbPotiOff" + n);
        auto *edtJS = new QLineEdit(QStringLiteral("0"), Body);
        edtJS->setObjectName("edtJS" + n);
        edtJS->setMaximumWidth(40);
        auto *udJS = new TUpDown(Body, "udJS" + n, 0, 15, 0, false);
        udJS->SetAssociate(edtJS);
        auto *lblJS = new TDisplayLabel(Body, "lblJS" + n, QStringLiteral("lblJS"));
        lblJS->setMinimumWidth(90);
        auto *lblADC = new TDisplayLabel(Body, "lblADC" + n, QStringLiteral("lblADC"));
        lblADC->setMinimumWidth(80);
        auto *btnAS = new TSpeedButton(Body, "btnAS" + n);
        btnAS->setIcon(startIcon);
        btnAS->setToolButtonStyle(Qt::ToolButtonIconOnly);

        grid->addWidget(edtPos, row, 0);
        grid->addWidget(cbAbs, row, 1);
        grid->addWidget(cbMod, row, 2);
        grid->addWidget(edtSpeed, row, 3);
        grid->addWidget(rgVMode, row, 4);
        grid->addWidget(cbLSOff, row, 5, Qt::AlignHCenter);
        grid->addWidget(cbPotiOff, row, 6, Qt::AlignHCenter);
        grid->addWidget(edtJS, row, 7);
        grid->addWidget(udJS, row, 8);
        grid->addWidget(lblJS, row, 9);
        grid->addWidget(lblADC, row, 10);
        grid->addWidget(btnAS, row, 11);

        connect(btnAS, &TSpeedButton::clicked, this, Guard([this, btnAS] { btnASClick(btnAS); }));
    }
    grid->setRowMinimumHeight(5, 12);
    // Spare width goes to the right of the rows.
    grid->setColumnStretch(12, 1);

    TrackBar1 = new TTrackBar(Body, QStringLiteral("TrackBar1"), 0, 1023, 512, 32, QSlider::TicksBelow);
    grid->addWidget(TrackBar1, 10, 0, 1, 12);
    grid->setRowStretch(11, 1);
    connect(TrackBar1, &QSlider::valueChanged, this, Guard([this] { TrackBar1Change(); }));

    RichEdit1->SetLines({
        QStringLiteral("- Position angeben"),
        QStringLiteral("- Abs: Position = Absolutposition"),
        QStringLiteral("- Modulo: Optionen für Modulo-Achsen (z.B. 0°..360°):"),
        QStringLiteral("  > normal:  Position wird angefahren wie angegeben"),
        QStringLiteral("  > in +Rtg: auf kürzestem Weg in +Richtung"),
        QStringLiteral("  > optimal: auf kürzestem Weg"),
        QStringLiteral("  > in -Rtg: auf kürzestem Weg in -Richtung"),
        QStringLiteral("- Vorschub angeben"),
        QStringLiteral("- Modus: Vorschub in % / Vorschub in mm/min"),
        QStringLiteral("- ES aus: am Endschalter anhalten, aber keine Fehlermeldung"),
        QStringLiteral("- Poti aus: Poti wird nicht berücksichtigt"),
        QStringLiteral("- Start-Button für die jeweilige Achse klicken"),
    });

    // The axis letters become the access keys of the position fields.
    const AxisLabels letters = ReadAxisLabels();
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *edt = AxisControl<TLabeledEdit>(QStringLiteral("edtPos"), i))
            edt->setLabelCaption(QStringLiteral("&") + QChar::fromLatin1(letters.Letter[i]));
    }
}

void TfmK418AS::PeriodicRefresh()
{
    const int32_t h = GetControllerHandle();
    SpecialFunctionStatus status{0};
    K418GetSFStatus(h, &status);
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *btn = AxisControl<TSpeedButton>(QStringLiteral("btnAS"), i))
            btn->SetDown((status.Bits & (1u << i)) != 0);
    }

    AxisArray values{};
    K418GetAxArray(h, K418_SEL_ANALOG, &values);
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *lbl = AxisControl<TDisplayLabel>(QStringLiteral("lblJS"), i))
            lbl->setText(PercentText(values.Axis[i]));
        if (auto *lbl = AxisControl<TDisplayLabel>(QStringLiteral("lblADC"), i)) {
            auto *ud = AxisControl<TUpDown>(QStringLiteral("udJS"), i);
            const int n = ud ? ud->Position() : -1;
            if (n < 0) {
                lbl->setText(QString());
            } else {
                uint16_t ad = 0;
                K418Read1(h, static_cast<uint16_t>(K418_REG_ANALOG_BASE + n), &ad);
                lbl->setText(QString::number(ad));
            }
        }
    }
}

void TfmK418AS::btnASClick(QObject *sender)
{
    const uint8_t axis = AxisOfSender(sender);
    auto *button = qobject_cast<TSpeedButton *>(sender);
    if (button && !button->Down()) {
        // Released by the operator: the axis's asynchronous mode goes off.
        K418Write1(GetControllerHandle(), k418::AxisRegister(axis, K418_AXREG_ASYNC_MODE), K418_MODE_OFF);
        return;
    }

    auto *ud = AxisControl<TUpDown>(QStringLiteral("udJS"), axis);
    const int32_t input = ud ? ud->Position() : -1;
    auto *edtPos = AxisControl<TLabeledEdit>(QStringLiteral("edtPos"), axis);
    const int32_t position = edtPos ? StrToInt(edtPos->text().toStdString()) : 0;
    auto *edtSpeed = AxisControl<QLineEdit>(QStringLiteral("edtSpeed"), axis);
    const int32_t feed = edtSpeed ? StrToInt(edtSpeed->text().toStdString()) : 0;

    auto *rg = AxisControl<TRadioGroup>(QStringLiteral("rgVMode"), axis);
    const int mode = rg ? rg->ItemIndex() : -1;
    uint16_t options = mode == 0 ? K418_MODE_PERCENT : mode == 1 ? K418_MODE_MM_MIN : K418_MODE_OFF;

    auto *cbAbs = AxisControl<QCheckBox>(QStringLiteral("cbAbs"), axis);
    auto *cbLSOff = AxisControl<QCheckBox>(QStringLiteral("cbLSOff"), axis);
    auto *cbPotiOff = AxisControl<QCheckBox>(QStringLiteral("cbPotiOff"), axis);
    const bool absolute = cbAbs && cbAbs->isChecked();
    const bool limitOff = cbLSOff && cbLSOff->isChecked();
    const bool potiOff = cbPotiOff && cbPotiOff->isChecked();

    // A typed text that selects no item gives index -1, which AND 3 makes
    // "in -Rtg".
    auto *cbMod = AxisControl<QComboBox>(QStringLiteral("cbMod"), axis);
    const int modulo = cbMod ? cbMod->findText(cbMod->currentText(), Qt::MatchExactly) : -1;
    options |= static_cast<uint16_t>((modulo & 3) << K418_ASYNC_MODULO_SHIFT);

    if (absolute)
        options |= K418_ASYNC_ABSOLUTE;
    if (limitOff)
        options |= K418_MODE_LIMIT_ERRORS_OFF;
    if (potiOff)
        options |= K418_MODE_OVERRIDE_OFF;
    options |= static_cast<uint16_t>((input & 7) << K418_ASYNC_INPUT_SHIFT);
    if (input > 7)
        options |= K418_ASYNC_INPUT_HIGH;

    TrackBar1Change();
    const int32_t result = K418DoAxisAsync(GetControllerHandle(), axis, position, feed, options);
    ShowInterfaceError(result);
    K418ZyklusStart(GetControllerHandle());
}

void TfmK418AS::TrackBar1Change()
{
    K418Write1(GetControllerHandle(), K418_REG_TRACKBAR, static_cast<uint16_t>(TrackBar1->value()));
}
