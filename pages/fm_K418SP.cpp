/*
 * Builds the spindle and dwell page. A click writes the spindle speed, then one word packing the
 * output codes for the block's start and end, then sends the dwell block those settings belong to.
 * Both radio groups map their item index to an output code through a local table.
 */
#include "fm_K418SP.h"

#include "apperror.h"
#include "k418codes.h"
#include "strconv.h"

#include <QCoreApplication>
#include <QGridLayout>

namespace {

// Registers of the spindle speed and of the outputs of the next block.
constexpr uint16_t RegSpindleSpeed = 0x9010;
constexpr uint16_t RegSpindleOutputs = 0x8410;

// Output code of each item of rgBeg / rgEnd: unchanged, M05, M03, M04.
constexpr int32_t OutputCode[4] = {0, 3, 1, 2};

// An index outside 0..3, such as -1 when no item is selected, falls back to 0, the code that
// leaves the outputs unchanged.
int32_t OutputCodeOf(int itemIndex)
{
    return itemIndex >= 0 && itemIndex < 4 ? OutputCode[itemIndex] : 0;
}

// The items must stay in the order of OutputCode: rgBeg and rgEnd both take this list, and their
// item index is the index into that table.
QStringList OutputItems()
{
    return {QCoreApplication::translate("TfmK418SP", "unverändert"),
            QCoreApplication::translate("TfmK418SP", "Spindel aus (M05)"),
            QCoreApplication::translate("TfmK418SP", "Spindel ein UZS (M03)"),
            QCoreApplication::translate("TfmK418SP", "Spindel ein GZS (M04)")};
}

}  // namespace

TfmK418SP::TfmK418SP(QWidget *owner, HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("Spindel + Verweilzeit - Demo"));

    edtDelay = new TLabeledEdit(Body, QStringLiteral("edtDelay"), tr("Verweilzeit (ms) "),
                                QStringLiteral("1000"), TLabeledEdit::LabelPosition::Left, 10);
    edtSpeed = new TLabeledEdit(Body, QStringLiteral("edtSpeed"), tr("Spindeldrehzahl (U/min)"),
                                QStringLiteral("1000"), TLabeledEdit::LabelPosition::Left, 10);

    Label2 = new QLabel(tr("Spindel-Ausgänge setzen:"), Body);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(BoldFont(Label2->font()));

    rgBeg = new TRadioGroup(Body, QStringLiteral("rgBeg"), tr("am Satzanfang"), OutputItems(), 1);
    rgBeg->setFont(BoldFont(rgBeg->font()));
    // Both groups start on "unchanged", so a click before any choice sends the output word 0.
    rgBeg->SetItemIndex(0);
    rgEnd = new TRadioGroup(Body, QStringLiteral("rgEnd"), tr("am SatzEnde"), OutputItems(), 1);
    rgEnd->setFont(BoldFont(rgEnd->font()));
    rgEnd->SetItemIndex(0);

    btnIPL = new TBitBtn(Body, QStringLiteral("btnIPL"), tr("Ausführen"));
    connect(btnIPL, &TBitBtn::clicked, this, Guard([this] { btnIPLClick(); }));

    auto *grid = new QGridLayout(Body);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->addWidget(edtDelay, 0, 0, 1, 2);
    grid->addWidget(edtSpeed, 1, 0, 1, 2);
    grid->addWidget(Label2, 2, 0, 1, 2);
    grid->addWidget(rgBeg, 3, 0);
    grid->addWidget(rgEnd, 3, 1);
    grid->addWidget(btnIPL, 4, 0, Qt::AlignLeft);
    // Column 2 and row 5 are empty and take the spare room, so the controls stay packed at the top
    // left.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);

    RichEdit1->SetLines({
        tr("Damit dieses Beispiel funktioniert ist folgendes zu beachten:"),
        tr("- Die Spindel muß im Konfigurationsdialog korrekt definiert werden"),
        tr("- für die Spindel-Ausgänge wird vom Konfig.-Dialog das entsprechende Bit "),
        tr("  im Register mpXXXOutPAR = 0 gesetzt; dies sollte nicht geändert werden!!"),
        QString(),
        tr("sonstiges (s. Quelltext!):"),
        tr("- Drehzahl ist modal, d.h. muß nur einmal übergeben werden"),
        tr("- Drehzahl wird IMMER am Satzanfang gesetzt"),
        tr("- die Spindel-Ausgänge (M03/M04/M05) dagegen je nach Programmierung:"),
    });
}

void TfmK418SP::btnIPLClick()
{
    // Both fields are converted before anything is sent; a conversion error
    // ends the click and reaches the default error box.
    const int32_t speed = StrToInt(edtSpeed->text().toStdString());
    const int32_t dwell = StrToInt(edtDelay->text().toStdString());
    // The begin code goes in the high 16 bits and the end code in the low 16 bits. For example,
    // begin M03 (index 2, code 1) and end M05 (index 1, code 3) give 1 * 65536 + 3 = 65539.
    const int32_t outputs = OutputCodeOf(rgBeg->ItemIndex()) * 65536 + OutputCodeOf(rgEnd->ItemIndex());
    // Speed and outputs are written before the dwell block is sent, because they take effect with
    // that next block; only the dwell call's code reaches the error bar.
    K418Write2(GetControllerHandle(), RegSpindleSpeed, speed);
    K418Write2(GetControllerHandle(), RegSpindleOutputs, outputs);
    ShowInterfaceError(K418DoDelay(GetControllerHandle(), dwell, 0));
}
