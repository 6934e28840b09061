#include "fm_k418HR.h"

#include "apperror.h"
#include "k418.h"
#include "k418codes.h"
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

// The axis number from the last character of a per-axis control's name.
uint8_t AxisOfSender(const QObject *sender)
{
    const std::string name = sender->objectName().toStdString();
    const std::string_view last =
        name.empty() ? std::string_view{} : std::string_view(name).substr(name.size() - 1);
    return static_cast<uint8_t>(StrToInt(last));
}

// The strict conversion of a per-axis edit's text; a missing edit gives 0.
int32_t EditValue(const QLineEdit *edit)
{
    return edit ? StrToInt(edit->text().toStdString()) : 0;
}

}  // namespace

TfmK418HR::TfmK418HR(QWidget *owner, TfmK418::HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(QStringLiteral("Handrad - Demo"));

    Label2 = HeadingLabel(Body, QStringLiteral("Label2"), QStringLiteral("Vorschub:"));
    Label4 = HeadingLabel(Body, QStringLiteral("Label4"), QStringLiteral("Modus:"));
    Label7 = HeadingLabel(Body, QStringLiteral("Label7"), QStringLiteral("Optionen:"));
    Label3 = HeadingLabel(Body, QStringLiteral("Label3"), QStringLiteral("Drehgeber: Übersetzung"));
    Label5 = HeadingLabel(Body, QStringLiteral("Label5"), QStringLiteral("Eingang"));
    Label6 = HeadingLabel(Body, QStringLiteral("Label6"), QStringLiteral("Incremente pro µm"));

    // Columns: feed, feed mode, the two options, input edit and up-down,
    // increments, micrometres, count, start button.
    auto *grid = new QGridLayout(Body);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->addWidget(Label3, 0, 4, 1, 4, Qt::AlignBottom);
    grid->addWidget(Label2, 1, 0, Qt::AlignBottom);
    grid->addWidget(Label4, 1, 1, Qt::AlignBottom);
    grid->addWidget(Label7, 1, 2, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label5, 1, 4, 1, 2, Qt::AlignBottom);
    grid->addWidget(Label6, 1, 6, 1, 2, Qt::AlignBottom);

    const QIcon startIcon = style()->standardIcon(QStyle::SP_MediaPlay);
    for (int i = 0; i < k418::AxisCount; ++i) {
        const QString n = QString::number(i);
        // Axes 0-3 and 4-7 form two blocks with a gap between them.
        const int row = 2 + i + (i >= 4 ? 1 : 0);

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
        auto *edtHR = new QLineEdit(QStringLiteral("-1"), Body);
        edtHR->setObjectName("edtHR" + n);
        edtHR->setMaximumWidth(40);
        auto *udHR = new TUpDown(Body, "udHR" + n, -1, 15, -1, false);
        udHR->SetAssociate(edtHR);
        auto *edtDGInc = new QLineEdit(QStringLiteral("1"), Body);
        edtDGInc->setObjectName("edtDGInc" + n);
        edtDGInc->setMaximumWidth(70);
        auto *edtDGmy = new QLineEdit(QStringLiteral("1"), Body);
        edtDGmy->setObjectName("edtDGmy" + n);
        edtDGmy->setMaximumWidth(70);
        auto *lblDG = new TDisplayLabel(Body, "lblDG" + n, QStringLiteral("lblHR"));
        lblDG->setMinimumWidth(80);
        auto *btnHR = new TSpeedButton(Body, "btnHR" + n);
        btnHR->setIcon(startIcon);
        btnHR->setToolButtonStyle(Qt::ToolButtonIconOnly);

        grid->addWidget(edtFeed, row, 0);
        grid->addWidget(rgVMode, row, 1);
        grid->addWidget(cbLSOff, row, 2);
        grid->addWidget(cbPotiOff, row, 3);
        grid->addWidget(edtHR, row, 4);
        grid->addWidget(udHR, row, 5);
        grid->addWidget(edtDGInc, row, 6);
        grid->addWidget(edtDGmy, row, 7);
        grid->addWidget(lblDG, row, 8);
        grid->addWidget(btnHR, row, 9);

        connect(btnHR, &TSpeedButton::clicked, this, Guard([this, btnHR] { btnHRClick(btnHR); }));
    }
    grid->setRowMinimumHeight(6, 12);
    // Spare width goes to the right of the rows.
    grid->setColumnStretch(10, 1);

    UpDown1 = new TUpDown(Body, QStringLiteral("UpDown1"), -32768, 32767, 0, true, Qt::Horizontal);
    grid->addWidget(UpDown1, 11, 0, Qt::AlignLeft);
    grid->setRowStretch(12, 1);
    connect(UpDown1, &TUpDown::Click, this, Guard([this] { UpDown1Click(); }));

    // This page has no help text.
    RichEdit1->SetLines({});

    // The axis letters become the access keys of the feed fields.
    const AxisLabels letters = ReadAxisLabels();
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *edt = AxisControl<TLabeledEdit>(QStringLiteral("edtFeed"), i))
            edt->setLabelCaption(QStringLiteral("&") + QChar::fromLatin1(letters.Letter[i]));
    }
}

void TfmK418HR::PeriodicRefresh()
{
    const int32_t h = GetControllerHandle();
    for (int i = 0; i < k418::AxisCount; ++i) {
        auto *lbl = AxisControl<TDisplayLabel>(QStringLiteral("lblDG"), i);
        if (!lbl)
            continue;
        auto *ud = AxisControl<TUpDown>(QStringLiteral("udHR"), i);
        const int n = ud ? ud->Position() : -1;
        if (n < 0) {
            // No input chosen: nothing to read.
            lbl->setText(QString());
            continue;
        }
        uint16_t count = 0;
        K418Read1(h, static_cast<uint16_t>(K418_REG_ENCODER_BASE + n), &count);
        lbl->setText(QString::number(count));
    }
}

void TfmK418HR::btnHRClick(QObject *sender)
{
    const uint8_t axis = AxisOfSender(sender);
    auto *button = qobject_cast<TSpeedButton *>(sender);
    if (button && !button->Down()) {
        // Released by the operator: the axis's handwheel mode goes off.
        K418Write1(GetControllerHandle(), k418::AxisRegister(axis, K418_AXREG_HR_MODE), K418_MODE_OFF);
        return;
    }

    auto *ud = AxisControl<TUpDown>(QStringLiteral("udHR"), axis);
    const int32_t input = ud ? ud->Position() : -1;
    if (input < 0) {
        // No input chosen: the button goes straight back up, nothing is sent.
        if (button)
            button->SetDown(false);
        return;
    }

    // Converted feed, increments, micrometres: the first bad one is reported.
    auto *edtFeed = AxisControl<TLabeledEdit>(QStringLiteral("edtFeed"), axis);
    const int32_t feed = EditValue(edtFeed ? edtFeed->Edit : nullptr);
    const int32_t increments = EditValue(AxisControl<QLineEdit>(QStringLiteral("edtDGInc"), axis));
    const int32_t microns = EditValue(AxisControl<QLineEdit>(QStringLiteral("edtDGmy"), axis));
    auto *rg = AxisControl<TRadioGroup>(QStringLiteral("rgVMode"), axis);
    const int mode = rg ? rg->ItemIndex() : -1;
    uint16_t word = mode == 0 ? K418_MODE_PERCENT : mode == 1 ? K418_MODE_MM_MIN : K418_MODE_OFF;
    auto *cbLSOff = AxisControl<QCheckBox>(QStringLiteral("cbLSOff"), axis);
    auto *cbPotiOff = AxisControl<QCheckBox>(QStringLiteral("cbPotiOff"), axis);
    const bool limitOff = cbLSOff && cbLSOff->isChecked();
    const bool potiOff = cbPotiOff && cbPotiOff->isChecked();

    const int32_t h = GetControllerHandle();
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_SF_FEED), feed);
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_HR_MICRONS), microns);
    K418Write2(h, k418::AxisRegister(axis, K418_AXREG_HR_INCREMENTS), increments);
    if (limitOff)
        word |= K418_MODE_LIMIT_ERRORS_OFF;
    if (potiOff)
        word |= K418_MODE_OVERRIDE_OFF;
    word |= static_cast<uint16_t>(input << 8);
    K418Write1(h, k418::AxisRegister(axis, K418_AXREG_HR_MODE), word);
    K418ZyklusStart(h);
}

void TfmK418HR::UpDown1Click()
{
    // Negative positions go out as their 16-bit two's complement.
    K418Write1(GetControllerHandle(), K418_REG_HR_UPDOWN, static_cast<uint16_t>(UpDown1->Position()));
}
