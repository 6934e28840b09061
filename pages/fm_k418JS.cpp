#include "fm_k418JS.h"

#include "apperror.h"
#include "k418.h"
#include "k418codes.h"
#include "numfmt.h"
#include "strconv.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QStyle>
#include <cstdint>

namespace {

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
    const std::string_view last =
        name.empty() ? std::string_view{} : std::string_view(name).substr(name.size() - 1);
    return static_cast<uint8_t>(StrToInt(last));
}

}  // namespace

TfmK418JS::TfmK418JS(QWidget *owner, TfmK418::HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(QStringLiteral("Joystick - Demo"));

    Label2 = HeadingLabel(Body, QStringLiteral("Label2"), QStringLiteral("Vorschub:"));
    Label4 = HeadingLabel(Body, QStringLiteral("Label4"), QStringLiteral("Modus:"));
    Label5 = HeadingLabel(Body, QStringLiteral("Label5"), QStringLiteral("Optionen:"));
    Label3 = HeadingLabel(Body, QStringLiteral("Label3"), QStringLiteral("JS-Eingang"));
    Label6 = HeadingLabel(Body, QStringLiteral("Label6"), QStringLiteral("in%"));
    Label7 = HeadingLabel(Body, QStringLiteral("Label7"), QStringLiteral("AD-Wert"));

    // Columns: feed, feed mode, the two options, input edit and up-down,
    // percent, AD value, start button.
    auto *grid = new QGridLayout(Body);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->addWidget(Label2, 0, 0, Qt::AlignBottom);
    grid->addWidget(Label4, 0, 1, Qt::AlignBottom);
    grid->addWidget(Label5, 0, 2, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label3, 0, 4, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label6, 0, 6, Qt::AlignBottom);
    grid->addWidget(Label7, 0, 7, Qt::AlignBottom);

    const QIcon startIcon = style()->standardIcon(QStyle::SP_MediaPlay);
    for (int i = 0; i < k418::AxisCount; ++i) {
        const QString n = QString::number(i);
        // Axes 0-3 and 4-7 form two blocks with a gap between them.
        const int row = 1 + i + (i >= 4 ? 1 : 0);

        auto *edtFeed = new TLabeledEdit(Body, "edtFeed" + n, QStringLiteral("0"), QStringLiteral("100"));
        edtFeed->Edit->setMaximumWidth(80);
        auto *rgVMode = new TRadioGroup(Body, "rgVMode" + n, QString(),
                                        {QStringLiteral("in %"), QStringLiteral("in mm/min")}, 2);
        rgVMode->SetItemIndex(0);
        auto *cbLSOff = new QCheckBox(QStringLiteral("ES aus"), Body);
        cbLSOff->setObjectName("cbLSOff" + n);
        auto *cbPotiOff = new QCheckBox(QStringLiteral("Poti aus"), Body);
        cbPotiOff->setObjectName("cbPotiOff" + n);
        cbPotiOff->setChecked(true);
        auto *edtJS = new QLineEdit(QStringLiteral("-1"), Body);
        edtJS->setObjectName("edtJS" + n);
        edtJS->setMaximumWidth(40);
        auto *udJS = new TUpDown(Body, "udJS" + n, -1, 15, -1, false);
        udJS->SetAssociate(edtJS);
        auto *lblJS = new TDisplayLabel(Body, "lblJS" + n, QStringLiteral("lblJS"));
        lblJS->setMinimumWidth(90);
        auto *lblADC = new TDisplayLabel(Body, "lblADC" + n, QStringLiteral("lblADC"));
        lblADC->setMinimumWidth(80);
        auto *btnJS = new TSpeedButton(Body, "btnJS" + n);
        btnJS->setIcon(startIcon);
        btnJS->setToolButtonStyle(Qt::ToolButtonIconOnly);

        grid->addWidget(edtFeed, row, 0);
        grid->addWidget(rgVMode, row, 1);
        grid->addWidget(cbLSOff, row, 2);
        grid->addWidget(cbPotiOff, row, 3);
        grid->addWidget(edtJS, row, 4);
        grid->addWidget(udJS, row, 5);
        grid->addWidget(lblJS, row, 6);
        grid->addWidget(lblADC, row, 7);
        grid->addWidget(btnJS, row, 8);

        connect(btnJS, &TSpeedButton::clicked, this, Guard([this, btnJS] { btnJSClick(btnJS); }));
    }
    grid->setRowMinimumHeight(5, 12);
    // Spare width goes to the right of the rows.
    grid->setColumnStretch(9, 1);

    TrackBar1 = new TTrackBar(Body, QStringLiteral("TrackBar1"), 0, 1023, 512, 32, QSlider::TicksBelow);
    grid->addWidget(TrackBar1, 10, 0, 1, 9);
    grid->setRowStretch(11, 1);
    connect(TrackBar1, &QSlider::valueChanged, this, Guard([this] { TrackBar1Change(); }));

    // This page has no help text.
    RichEdit1->SetLines({});

    // The axis letters become the access keys of the feed fields.
    const AxisLabels letters = ReadAxisLabels();
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *edt = AxisControl<TLabeledEdit>(QStringLiteral("edtFeed"), i))
            edt->setLabelCaption(QStringLiteral("&") + QChar::fromLatin1(letters.Letter[i]));
    }
}

void TfmK418JS::PeriodicRefresh()
{
    const int32_t h = GetControllerHandle();
    AxisArray values{};
    K418GetAxArray(h, K418_SEL_ANALOG, &values);
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *lbl = AxisControl<TDisplayLabel>(QStringLiteral("lblJS"), i))
            lbl->setText(PercentText(values.Axis[i]));
        if (auto *lbl = AxisControl<TDisplayLabel>(QStringLiteral("lblADC"), i)) {
            auto *ud = AxisControl<TUpDown>(QStringLiteral("udJS"), i);
            const int n = ud ? ud->Position() : -1;
            if (n < 0) {
                // No input chosen: nothing to read.
                lbl->setText(QString());
            } else {
                uint16_t ad = 0;
                K418Read1(h, static_cast<uint16_t>(K418_REG_ANALOG_BASE + n), &ad);
                lbl->setText(QString::number(ad));
            }
        }
    }
}

void TfmK418JS::btnJSClick(QObject *sender)
{
    const uint8_t axis = AxisOfSender(sender);
    auto *button = qobject_cast<TSpeedButton *>(sender);
    if (button && !button->Down()) {
        // Released by the operator: the axis's joystick mode goes off.
        K418Write1(GetControllerHandle(), k418::AxisRegister(axis, K418_AXREG_JS_MODE), K418_MODE_OFF);
        return;
    }

    auto *ud = AxisControl<TUpDown>(QStringLiteral("udJS"), axis);
    const int32_t input = ud ? ud->Position() : -1;
    if (input < 0) {
        // No input chosen: the button goes straight back up, nothing is sent.
        if (button)
            button->SetDown(false);
        return;
    }

    auto *edtFeed = AxisControl<TLabeledEdit>(QStringLiteral("edtFeed"), axis);
    const int32_t feed = edtFeed ? StrToInt(edtFeed->text().toStdString()) : 0;
    auto *rg = AxisControl<TRadioGroup>(QStringLiteral("rgVMode"), axis);
    const int mode = rg ? rg->ItemIndex() : -1;
    uint16_t word = mode == 0 ? K418_MODE_PERCENT : mode == 1 ? K418_MODE_MM_MIN : K418_MODE_OFF;
    auto *cbLSOff = AxisControl<QCheckBox>(QStringLiteral("cbLSOff"), axis);
    auto *cbPotiOff = AxisControl<QCheckBox>(QStringLiteral("cbPotiOff"), axis);
    const bool limitOff = cbLSOff && cbLSOff->isChecked();
    const bool potiOff = cbPotiOff && cbPotiOff->isChecked();

    TrackBar1Change();
    const int32_t h = GetControllerHandle();
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_SF_FEED), feed);
    if (limitOff)
        word |= K418_MODE_LIMIT_ERRORS_OFF;
    if (potiOff)
        word |= K418_MODE_OVERRIDE_OFF;
    word |= static_cast<uint16_t>(input << 8);
    K418Write1(h, k418::AxisRegister(axis, K418_AXREG_JS_MODE), word);
    K418ZyklusStart(h);
}

void TfmK418JS::TrackBar1Change()
{
    K418Write1(GetControllerHandle(), K418_REG_TRACKBAR, static_cast<uint16_t>(TrackBar1->value()));
}
