/*
 * Builds and drives the interpolation page: eight position fields, an absolute box, a feed, an
 * interpolation mode and, for circles, a centre and the two axes of the circle plane. Choosing a
 * mode enables the circle controls only for the circle modes. Executing reads the fields and sends
 * one of three interpolation calls chosen by the mode index, and the result goes to
 * ShowInterfaceError.
 */
#include "fm_K418IPL.h"

#include "apperror.h"
#include "errors.h"
#include "k418codes.h"
#include "strconv.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace {

QStringList AxisNumbers()
{
    // The items "0" to "7" only hold the places; the constructor replaces each one with the axis
    // letter read from the axis labels.
    QStringList items;
    for (int i = 0; i < k418::AxisCount; ++i)
        items << QString::number(i);
    return items;
}

int32_t TrimmedToInt(const TLabeledEdit *edit)
{
    // Whitespace around the number is cut off before the strict conversion; a conversion error
    // escapes to btnIPLClick's caller.
    return StrToInt(Trim(edit->text().toStdString()));
}

}  // namespace

TfmK418IPL::TfmK418IPL(QWidget *owner, HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("Interpolation - Demo"));

    Label2 = new QLabel(tr("Positionen (µm):"), Body);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(BoldFont(Label2->font()));

    auto *positions = new QVBoxLayout;
    positions->setSpacing(4);
    positions->addWidget(Label2);
    for (int i = 0; i < k418::AxisCount; ++i) {
        // The object names edtPos0 ... edtPos7 let AxisControl find the fields again; the caption
        // stays empty until the axis letters are set at the end of the constructor.
        auto *edt = new TLabeledEdit(Body, QStringLiteral("edtPos%1").arg(i), QStringLiteral("0"), QString(),
                                     TLabeledEdit::LabelPosition::Left, 10);
        edt->EditLabel->setMinimumWidth(16);
        positions->addWidget(edt);
    }
    positions->addStretch(1);

    cbAbs = new QCheckBox(tr("Absolut"), Body);
    cbAbs->setObjectName(QStringLiteral("cbAbs"));

    edtFeed = new TLabeledEdit(Body, QStringLiteral("edtFeed"), tr("Vorschub (mm/min)"), QString(),
                               TLabeledEdit::LabelPosition::Above, 8);

    rgIPLMode = new TRadioGroup(Body, QStringLiteral("rgIPLMode"), tr("Interpolationsmodus"),
                                {tr("Linear-Interpolation"), tr("Kreis - UZS"), tr("Kreis - GZS")}, 1);
    rgIPLMode->setFont(BoldFont(rgIPLMode->font()));
    connect(rgIPLMode, &TRadioGroup::Click, this, Guard([this] { rgIPLModeClick(); }));

    Label3 = new QLabel(tr("Kreisinterpolation: Mittelpunkt:-Koordinaten rel. zum Startpunkt"), Body);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(BoldFont(Label3->font()));

    edtMPX = new TLabeledEdit(Body, QStringLiteral("edtMPX"), tr("Mittelpunkt \"X\""), QString(),
                              TLabeledEdit::LabelPosition::Left, 3);
    edtMPY = new TLabeledEdit(Body, QStringLiteral("edtMPY"), tr("Mittelpunkt \"Y\""), QString(),
                              TLabeledEdit::LabelPosition::Left, 3);
    // The circle controls start disabled; rgIPLModeClick enables them once a circle mode is
    // chosen.
    edtMPX->setEnabled(false);
    edtMPY->setEnabled(false);

    rgX = new TRadioGroup(Body, QStringLiteral("rgX"), tr("Kreisebene - \"X\"-Achse"), AxisNumbers(), 8);
    rgY = new TRadioGroup(Body, QStringLiteral("rgY"), tr("Kreisebene - \"Y\"-Achse"), AxisNumbers(), 8);
    rgX->setEnabled(false);
    rgY->setEnabled(false);

    btnIPL = new TBitBtn(Body, QStringLiteral("btnIPL"), tr("Ausführen"));
    connect(btnIPL, &TBitBtn::clicked, this, Guard([this] { btnIPLClick(); }));

    auto *right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(cbAbs);
    right->addWidget(edtFeed);
    right->addWidget(rgIPLMode);
    right->addWidget(Label3);
    right->addWidget(edtMPX);
    right->addWidget(edtMPY);
    right->addWidget(rgX);
    right->addWidget(rgY);
    right->addWidget(btnIPL, 0, Qt::AlignLeft);
    right->addStretch(1);

    auto *grid = new QGridLayout(Body);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(24);
    grid->addLayout(positions, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setColumnStretch(2, 1);

    RichEdit1->SetLines({
        tr("- Positionen eingeben; Achsen ohne Angabe werden nicht verfahren"),
        tr("- Absolut- / Relativ-Position(Distanz)"),
        tr("- Vorschub angeben"),
        tr("- Interpolationsmodus angeben"),
        tr("- für Kreisinterpolationen:"),
        tr("  > Kreismittelpunkte angeben (Abstand des MP vom Startpunkt)"),
        tr("  > je eine Achse als X- bzw. Y-Achse anwählen"),
        tr("- Ausführen: die Daten werden an die K418 übertragen"),
        tr("- Fahren/Anhalten mit den Start/Stop-Buttons"),
    });

    const AxisLabels labels = ReadAxisLabels();
    for (int i = 0; i < k418::AxisCount; ++i) {
        // The letter becomes the position field's access key and replaces the placeholder number
        // in both plane groups, so a plane axis is chosen by its letter while its index stays the
        // axis number.
        const QString letter = QString::fromLatin1(&labels.Letter[i], 1);
        if (auto *edt = AxisControl<TLabeledEdit>(QStringLiteral("edtPos"), i))
            edt->setLabelCaption(QStringLiteral("&") + letter);
        rgX->SetItem(i, letter);
        rgY->SetItem(i, letter);
    }
}

void TfmK418IPL::rgIPLModeClick()
{
    // Index 0 is linear and 1 and 2 are the circles; no choice (-1) also disables the circle
    // controls.
    const bool circle = rgIPLMode->ItemIndex() > 0;
    rgX->setEnabled(circle);
    rgY->setEnabled(circle);
    edtMPX->setEnabled(circle);
    edtMPY->setEnabled(circle);
}

void TfmK418IPL::btnIPLClick()
{
    const int mode = rgIPLMode->ItemIndex();
    // Without a mode nothing is read or sent; the message is thrown for the caller to report.
    if (mode < 0)
        throw Exception(tr("Interpolations-Modus auswählen").toStdString());

    // Fields in the order positions 0 to 7, feed, centre X, centre Y: the
    // first bad one is the one reported.
    AxisArray pos;
    for (int i = 0; i < k418::AxisCount; ++i) {
        // Every axis starts as k418::NoValue and only a field with text overrides it, so an empty
        // field leaves its axis at NoValue.
        pos.Axis[i] = k418::NoValue;
        if (auto *edt = AxisControl<TLabeledEdit>(QStringLiteral("edtPos"), i)) {
            const std::string text = Trim(edt->text().toStdString());
            if (!text.empty())
                pos.Axis[i] = StrToInt(text);
        }
    }
    const int32_t feed = StrToInt(edtFeed->text().toStdString());
    const int32_t absolute = cbAbs->isChecked() ? 1 : 0;

    int32_t result;
    // Mode 0 sends only positions, feed and absolute flag; the centre and plane fields are read
    // only for modes 1 and 2, so their text cannot fail a linear move.
    if (mode == 0) {
        result = K418DoIPLLin(GetControllerHandle(), k418::AxisCount, pos.Axis, feed, absolute);
    } else {
        const int32_t centreX = TrimmedToInt(edtMPX);
        const int32_t centreY = TrimmedToInt(edtMPY);
        // No item chosen gives 255, the index -1 cut to 8 bits.
        const auto planeX = static_cast<uint8_t>(rgX->ItemIndex());
        const auto planeY = static_cast<uint8_t>(rgY->ItemIndex());
        // Mode 1, the first circle item, selects K418DoIPLCW and mode 2 selects K418DoIPLCCW; both
        // get the same arguments.
        result = mode == 1 ? K418DoIPLCW(GetControllerHandle(), k418::AxisCount, pos.Axis, feed, absolute,
                                         planeX, planeY, centreX, centreY)
                           : K418DoIPLCCW(GetControllerHandle(), k418::AxisCount, pos.Axis, feed, absolute,
                                          planeX, planeY, centreX, centreY);
    }
    ShowInterfaceError(result);
}
