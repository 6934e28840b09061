#include "fm_k418Hnd.h"

#include "apperror.h"
#include "k418codes.h"
#include "strconv.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>

TfmK418Hnd::TfmK418Hnd(QWidget *owner, HandleFn onGetHandle) : TfmK418(owner, std::move(onGetHandle))
{
    Label1->setText(tr("Handbetrieb - Demo"));

    Label2 = new QLabel(tr("Achse"), Body);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(BoldFont(Label2->font()));

    cbAchsen = new QComboBox(Body);
    cbAchsen->setObjectName(QStringLiteral("cbAchsen"));
    cbAchsen->setEditable(true);
    cbAchsen->setInsertPolicy(QComboBox::NoInsert);
    cbAchsen->setFont(BoldFont(cbAchsen->font()));
    for (int i = 0; i < k418::AxisCount; ++i)
        cbAchsen->addItem(QString::number(i));
    // The heading names the axis choice, also its text field.
    Label2->setBuddy(cbAchsen);
    cbAchsen->lineEdit()->setAccessibleName(Label2->text());

    edtFeed = new TLabeledEdit(Body, QStringLiteral("edtFeed"), tr("Geschwindigkeit"), QStringLiteral("100"),
                               TLabeledEdit::LabelPosition::Left, 10);

    rgVMode = new TRadioGroup(Body, QStringLiteral("rgVMode"), tr("Modus"),
                              {QStringLiteral("in %"), QStringLiteral("in mm/min")}, 2);
    rgVMode->setFont(BoldFont(rgVMode->font()));
    rgVMode->SetItemIndex(0);

    cbPotiOff = new QCheckBox(tr("Poti aus"), Body);
    cbPotiOff->setObjectName(QStringLiteral("cbPotiOff"));
    cbPotiOff->setFont(BoldFont(cbPotiOff->font()));

    cbLSOff = new QCheckBox(tr("Endschalterfehler nicht melden"), Body);
    cbLSOff->setObjectName(QStringLiteral("cbLSOff"));
    cbLSOff->setFont(BoldFont(cbLSOff->font()));

    auto makeJogButton = [this](const QString &name, const QString &caption) {
        auto *b = new TBitBtn(Body, name, caption);
        QFont f = b->font();
        f.setBold(true);
        f.setPixelSize(28);
        b->setFont(f);
        QPalette pal = b->palette();
        pal.setColor(QPalette::ButtonText, QColor(0, 128, 0));
        b->setPalette(pal);
        b->setMinimumSize(64, 48);
        // The press and release of any mouse button are seen through the
        // filter; the button's own click does nothing.
        b->installEventFilter(this);
        return b;
    };
    btnMinus = makeJogButton(QStringLiteral("btnMinus"), QStringLiteral("-"));
    btnPlus = makeJogButton(QStringLiteral("btnPlus"), QStringLiteral("+"));

    auto *grid = new QGridLayout(Body);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(cbAchsen, 0, 1);
    grid->addWidget(edtFeed, 1, 0, 1, 2);
    grid->addWidget(rgVMode, 2, 0, 1, 2);
    grid->addWidget(cbPotiOff, 3, 0, 1, 2);
    grid->addWidget(cbLSOff, 4, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnMinus);
    buttons->addWidget(btnPlus);
    buttons->addStretch(1);
    grid->addLayout(buttons, 5, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);

    RichEdit1->SetLines({
        tr("- Achse wählen"),
        tr("- Geschwindigkeit (Vorschub) wählen"),
        tr("- Modus: Vorschub in % oder mm/min"),
        tr("- Poti aus: Poti wird nicht berücksichtigt"),
        tr("- Endschalterfehler nicht melden; "),
        tr("  die Achse wird jedoch am Endschalter angehalten"),
        tr("- Verfahren mit den Plus/Minus-Buttons"),
    });

    const AxisLabels labels = ReadAxisLabels();
    cbAchsen->clear();
    for (int i = 0; i < k418::AxisCount; ++i)
        cbAchsen->addItem(QString::fromLatin1(&labels.Letter[i], 1));
    cbAchsen->setCurrentIndex(0);
}

TfmK418Hnd::~TfmK418Hnd()
{
    // Page closed or program ending while a button is held: end the jog
    // before the base sends its restart code.
    btnMinus->removeEventFilter(this);
    btnPlus->removeEventFilter(this);
    GuardedCall([this] { EndHeldJog(); });
}

bool TfmK418Hnd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != btnMinus && watched != btnPlus)
        return TfmK418::eventFilter(watched, event);
    switch (event->type()) {
        // Widgets see a double click as press, release, double-click, release:
        // the double-click event is the second press.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            GuardedCall([&] { watched == btnMinus ? btnMinusMouseDown() : btnPlusMouseDown(); });
            break;
        case QEvent::MouseButtonRelease:
            GuardedCall([&] { btnHndMouseUp(); });
            break;
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
        case QEvent::UngrabMouse:
        case QEvent::Hide:
            // The hold is lost without a release reaching the button.
            GuardedCall([&] { EndHeldJog(); });
            break;
        default:
            break;
    }
    // The button still shows itself pressed and released as usual.
    return false;
}

void TfmK418Hnd::hideEvent(QHideEvent *event)
{
    GuardedCall([this] { EndHeldJog(); });
    TfmK418::hideEvent(event);
}

void TfmK418Hnd::btnMinusMouseDown()
{
    JogStart(-1);
}

void TfmK418Hnd::btnPlusMouseDown()
{
    JogStart(+1);
}

void TfmK418Hnd::btnHndMouseUp()
{
    JogEnd();
}

void TfmK418Hnd::JogStart(int32_t direction)
{
    // From here on a release (or the loss of the hold) ends the jog, even
    // when this press sends nothing.
    jogHeld_ = true;
    const auto speed = TryStrToInt(edtFeed->text().toStdString());
    if (!speed)
        return;  // a bad speed makes the press do nothing, silently
    const int32_t feed =
        static_cast<int32_t>(static_cast<uint32_t>(*speed) * static_cast<uint32_t>(direction));
    // No feed mode chosen: the press sends nothing.
    const int feedMode = rgVMode->ItemIndex();
    if (feedMode != 0 && feedMode != 1)
        return;
    const uint16_t mode = k418::AxisModeWord(feedMode, cbLSOff->isChecked(), cbPotiOff->isChecked());
    K418DoAxisHand(GetControllerHandle(), SelectedAxis(), feed, mode);
    K418ZyklusStart(GetControllerHandle());
}

void TfmK418Hnd::JogEnd()
{
    jogHeld_ = false;
    K418DoAxisHand(GetControllerHandle(), SelectedAxis(), 0, K418_MODE_OFF);
    K418ZyklusStop(GetControllerHandle());
}

void TfmK418Hnd::EndHeldJog()
{
    if (jogHeld_)
        JogEnd();
}

int32_t TfmK418Hnd::SelectedAxis() const
{
    const int index = cbAchsen->currentIndex();
    // Text typed into the box that names no item leaves no item selected.
    if (index >= 0 && cbAchsen->isEditable() && cbAchsen->currentText() != cbAchsen->itemText(index))
        return -1;
    return index;
}
