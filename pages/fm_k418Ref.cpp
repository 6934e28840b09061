/*
 * Builds the reference-run page: a column of push buttons btnRef0 onward, each with a status label
 * lblRef0 onward. A click sends the button's axis on its reference run and starts the cycle. Each
 * periodic refresh reads the referenced-axes bits once and recolours every label.
 */
#include "fm_k418Ref.h"

#include "apperror.h"
#include "k418codes.h"
#include "strconv.h"

#include <QGridLayout>
#include <QLabel>

TfmK418Ref::TfmK418Ref(QWidget *owner, HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("Referenzfahrt - Demo"));

    auto *grid = new QGridLayout(Body);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    for (int i = 0; i < k418::AxisCount; ++i) {
        auto *btn = new TSpeedButton(Body, QStringLiteral("btnRef%1").arg(i));
        // A plain push button: it does not stay down after the click.
        btn->setCheckable(false);
        btn->setFont(BoldFont(btn->font()));
        btn->setMinimumWidth(40);
        connect(btn, &TSpeedButton::clicked, this, Guard([this, btn] { btnRefClick(btn); }));
        // The initial text is only a placeholder; the first refresh replaces it.
        auto *lbl = new QLabel(QStringLiteral("lblRef0"), Body);
        lbl->setObjectName(QStringLiteral("lblRef%1").arg(i));
        lbl->setFont(BoldFont(lbl->font()));
        // The fixed policy keeps the label at its size hint, which is why the refresh calls
        // adjustSize after changing the text.
        lbl->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->addWidget(btn, i, 0);
        grid->addWidget(lbl, i, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    grid->setColumnStretch(2, 1);
    // The stretch row after the last axis keeps the button rows packed at the top.
    grid->setRowStretch(k418::AxisCount, 1);

    RichEdit1->SetLines({
        tr("- Button anklicken: die Achse führt eine Referenzfahrt aus"),
        QString(),
        tr("Hinweis: Endschalter müssen korrekt konfiguriert sein!"),
    });

    const AxisLabels labels = ReadAxisLabels();
    for (int i = 0; i < k418::AxisCount; ++i) {
        if (auto *btn = AxisControl<TSpeedButton>(QStringLiteral("btnRef"), i))
            btn->setText(QStringLiteral("&") + QString::fromLatin1(&labels.Letter[i], 1));
    }
}

void TfmK418Ref::btnRefClick(QObject *sender)
{
    // Any error in here is discarded without a message: the operator only
    // sees that the label does not turn green.
    try {
        const std::string name = sender->objectName().toStdString();
        // Only the name's last character is parsed: "btnRef3" gives axis 3. An empty name parses
        // the empty string.
        const int32_t axis = StrToInt(std::string_view(name).substr(name.empty() ? 0 : name.size() - 1));
        K418DoAxisRef(GetControllerHandle(), static_cast<uint8_t>(axis));
        K418ZyklusStart(GetControllerHandle());
    } catch (...) {
    }
}

void TfmK418Ref::PeriodicRefresh()
{
    ReferenceInfo info{};
    K418GetRefInfo(GetControllerHandle(), &info);
    for (int i = 0; i < k418::AxisCount; ++i) {
        QLabel *lbl = AxisControl<QLabel>(QStringLiteral("lblRef"), i);
        if (!lbl)
            continue;
        // Bit i of ReferencedAxes stands for axis i. For example, 0x05 marks axes 0 and 2 as
        // referenced.
        const bool referenced = (info.ReferencedAxes >> i) & 1u;
        lbl->setText(referenced ? tr("Achse referenziert") : tr("Achse nicht referenziert"));
        lbl->setAutoFillBackground(true);
        QPalette pal = lbl->palette();
        pal.setColor(QPalette::Window, referenced ? QColor(0, 255, 0) : QColor(255, 0, 0));
        lbl->setPalette(pal);
        lbl->adjustSize();
    }
}
