// The test dialog of the simulated library (see machine_panel.h).
//
// No lock of the library is ever held here: every reading goes through
// ViewMachine, every input through a K418Sim function, and the register tool
// calls the library's own operations like any caller, so they show up in the
// call log as the operator would expect.
#include "machine_panel.h"

#include "shown_locale.h"

#include "k418.h"
#include "k418codes.h"
#include "k418sim.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStringList>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace k418sim {
namespace {

// Refresh runs at this interval, and half of it is what Refresh passes to ViewMachine.
constexpr int kRefreshMs = 40;     // 25 pictures per second
// Every fifth tick gives 200 ms between log polls.
constexpr int kLogEveryTicks = 5;  // the call log five times per second
// One cap for three things: the lines fetched per poll, the lines kept in logLines_, and the block
// limit of the log widget.
constexpr size_t kMaxLogLines = 5000;

// One status LED: `byte` indexes the view's status array, `mask` picks the bit, `name` is the
// label's object name and `text` its translatable caption.
struct StatusBitDef {
    int byte;
    uint8_t mask;
    const char *name;
    const char *text;
};

// The order counts: Refresh shows entries 4, 6 and 7 in blue and the others in red, so reordering
// changes the colours.
const StatusBitDef kStatusBits[8] = {
    {0, K418_ST0_LIMIT_SWITCH, "lblStLimit", QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Endschalter")},
    {0, K418_ST0_GENERAL_ERROR, "lblStError", QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Steuerungsfehler")},
    {0, K418_ST0_QUEUE_FULL, "lblStQueueFull", QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Puffer voll")},
    {0, K418_ST0_FOLLOWING_ERROR, "lblStFollowing",
     QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Schleppfehler")},
    {0, K418_ST0_BLOCKS_PRESENT, "lblStBlocks",
     QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Sätze im Puffer")},
    {0, K418_ST0_FOLLOWING_FATAL, "lblStFatal",
     QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Schleppfehler fatal")},
    {1, K418_ST1_SPECIAL_FUNCTION, "lblStSpecial",
     QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Sonderfunktion")},
    {1, K418_ST1_INTERPOLATION, "lblStInterpolation",
     QT_TRANSLATE_NOOP("k418sim::MachinePanel", "Interpolation")},
};

// The input is in micrometres and the output has three decimals: -1500 gives -1.500 mm, with
// ShownLocale's decimal separator.
QString Mm(int32_t um)
{
    return ShownLocale().toString(um / 1000.0, 'f', 3) + QStringLiteral(" mm");
}

// Uppercasing makes the hex digits capital, and the replace turns the prefix back to lower case:
// 255 with 4 digits gives 0x00FF.
QString Hex(uint32_t v, int digits)
{
    return QStringLiteral("0x%1")
        .arg(v, digits, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// A register number or value as typed: decimal with an optional sign, or
// hexadecimal after "0x" or "$".
bool ParseTyped(const QString &text, int64_t lo, int64_t hi, int64_t &out)
{
    // The sign is read before the prefix, so "-0x10" gives -16, while "0x-5" fails the digit
    // check.
    QString t = text.trimmed();
    bool neg = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        neg = t[0] == QLatin1Char('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return false;
    // Every character left must be a digit of the chosen base, so "12a" fails in decimal and
    // spaces or a second sign fail in any base.
    for (QChar c : t)
        if (!(c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))))
            return false;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, base);
    // A magnitude above the int64 maximum is refused before negation, so the negation cannot
    // overflow.
    if (!ok || v > static_cast<qulonglong>(std::numeric_limits<int64_t>::max()))
        return false;
    const int64_t s = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    // The range is checked after the sign is applied: "-1" fails for lo = 0, and "$FFFF" passes
    // for hi = 0xFFFF as 65535.
    if (s < lo || s > hi)
        return false;
    out = s;
    return true;
}

// A label whose text wraps at the label's width.
QLabel *WrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The grid of a page whose first row is `hint` across `columns` columns.
QGridLayout *GridWithHint(QWidget *page, const QString &hint, int columns)
{
    // Control rows on the page start at row 1 because the hint takes row 0.
    auto *grid = new QGridLayout(page);
    grid->addWidget(WrappedLabel(hint, page), 0, 0, 1, columns);
    return grid;
}

QLabel *Led(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setMargin(2);
    // The "on" property records the state so that SetLed can tell when it changes. Every LED
    // starts off.
    l->setProperty("on", false);
    l->setStyleSheet(
        QStringLiteral("border: 1px solid #999; border-radius: 3px; background: #eee; color: #666;"));
    return l;
}

void SetLed(QLabel *l, bool on, const char *onColour = "#e04040")
{
    // Refresh calls this for every LED on every tick, so the style sheet is rebuilt only when the
    // state flips.
    if (l->property("on").toBool() == on)
        return;
    l->setProperty("on", on);
    l->setStyleSheet(
        on ? QStringLiteral("border: 1px solid #600; border-radius: 3px; background: %1; color: white;")
                 .arg(QLatin1String(onColour))
           : QStringLiteral("border: 1px solid #999; border-radius: 3px; background: #eee; color: #666;"));
}

}  // namespace

// ---- the dialog ----------------------------------------------------------------

MachinePanel::MachinePanel(int32_t handle) : handle_(handle)
{
    setObjectName(QStringLiteral("K418TestDialog"));
    setWindowTitle(QStringLiteral("K418 Test"));
    setModal(false);
    auto *top = new QVBoxLayout(this);
    connection_ = new QLabel(this);
    connection_->setObjectName(QStringLiteral("lblConnection"));
    connection_->setWordWrap(true);
    top->addWidget(connection_);

    auto *split = new QSplitter(Qt::Horizontal, this);
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    // The override box and every tab page go into needConnection_, and Refresh enables or disables
    // them all together. The picture and the log stay out of it, so they keep working without a
    // connection.
    QWidget *ovr = BuildOverride();
    leftLayout->addWidget(ovr);
    auto *tabs = new QTabWidget(left);
    tabs->setObjectName(QStringLiteral("tabTest"));
    tabs->addTab(BuildJoysticks(), tr("&Joysticks"));
    tabs->addTab(BuildHandwheels(), tr("&Handräder"));
    tabs->addTab(BuildSwitches(), tr("&Schalter"));
    tabs->addTab(BuildFaults(), tr("&Fehler"));
    tabs->addTab(BuildRegisters(), tr("&Register"));
    leftLayout->addWidget(tabs, 1);
    needConnection_.push_back(ovr);
    for (int i = 0; i < tabs->count(); ++i)
        needConnection_.push_back(tabs->widget(i));

    auto *right = new QSplitter(Qt::Vertical, split);
    right->addWidget(BuildPicture());
    right->addWidget(BuildLog());
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    top->addWidget(split, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto *close = new QPushButton(tr("Schl&ießen"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    bottom->addWidget(close);
    top->addLayout(bottom);

    // The dialog has no OK: without this the first button ("100 %") would
    // become the default and every Enter in a field would press it.
    for (QPushButton *b : findChildren<QPushButton *>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // The timer starts in showEvent and stops in hideEvent, so a hidden panel does not poll.
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    // At most what a 1024 x 768 screen leaves inside the window's frame.
    resize(1000, 720);
    // The log starts with the calls made from now on.
    std::vector<std::string> none;
    // The cursor returned here is the one PollLog passes back on its first call.
    traceCursor_ = TraceSince(std::numeric_limits<uint64_t>::max(), none, 0);
    // This first Refresh fills in the connection text and the enabled states before the dialog is
    // shown. The timer is not running yet, so this call also polls the log.
    Refresh();
}

MachinePanel::~MachinePanel()
{
    // RestoreTrace does nothing once traceTouched_ is cleared, so running it after a hide event
    // does no harm.
    RestoreTrace();
}

void MachinePanel::SetHandle(int32_t handle)
{
    // The samples belong to one machine. Clearing them on a new handle keeps two machines' paths
    // out of one picture.
    if (handle != handle_)
        samples_.clear();
    handle_ = handle;
    Refresh();
}

void MachinePanel::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The guard stops a second show without a hide from overwriting traceWasOn_ with the state
    // this panel forced itself.
    if (!traceTouched_) {
        // The call log needs the trace; how it was is restored on hiding.
        traceWasOn_ = TraceEnabled();
        K418SimTraceEnable(1);
        traceTouched_ = true;
    }
    timer_->start();
}

void MachinePanel::hideEvent(QHideEvent *e)
{
    timer_->stop();
    RestoreTrace();
    QDialog::hideEvent(e);
}

void MachinePanel::keyPressEvent(QKeyEvent *e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(e);
        return;
    }
    // Here arrives the Enter that the focused control left: the fields act
    // as they are typed (the override), or on their own Enter (the register
    // number reads, the register value writes); the interface-error code is
    // the one field applied here.
    QWidget *focus = focusWidget();
    // A focused enabled button is clicked by Enter, because no button in this dialog is a default
    // button.
    if (auto *button = qobject_cast<QPushButton *>(focus)) {
        if (button->isEnabled())
            button->click();
    } else if (focus != nullptr && (focus == ifcCode_ || ifcCode_->isAncestorOf(focus))) {
        K418SimSetIFCErr(handle_, ifcCode_->value());
    }
    // The event is accepted so that QDialog's own Enter handling does not run as well.
    e->accept();
}

void MachinePanel::RestoreTrace()
{
    if (!traceTouched_)
        return;
    // Tracing is switched off only if it was off before the panel switched it on; a caller's own
    // tracing stays on.
    if (!traceWasOn_)
        K418SimTraceEnable(0);
    traceTouched_ = false;
}

QWidget *MachinePanel::BuildOverride()
{
    auto *box = new QGroupBox(tr("Override-Potentiometer"), this);
    box->setObjectName(QStringLiteral("gbOverride"));
    auto *row = new QHBoxLayout(box);
    override_ = new QSlider(Qt::Horizontal, box);
    override_->setObjectName(QStringLiteral("tbOverride"));
    override_->setRange(0, 199);
    override_->setValue(100);
    override_->setTickPosition(QSlider::TicksBelow);
    override_->setTickInterval(25);
    overrideSpin_ = new QSpinBox(box);
    overrideSpin_->setObjectName(QStringLiteral("edtOverride"));
    overrideSpin_->setRange(0, 199);
    overrideSpin_->setValue(100);
    overrideSpin_->setSuffix(QStringLiteral(" %"));
    auto *reset = new QPushButton(QStringLiteral("100 %"), box);
    reset->setObjectName(QStringLiteral("btnOverride100"));
    row->addWidget(override_, 1);
    row->addWidget(overrideSpin_);
    row->addWidget(reset);
    // The signal blockers keep each setValue from firing valueChanged back into apply. Moving the
    // spin box to 150 sets the slider silently and leads to one K418SimSetOverride call.
    auto apply = [this](int v) {
        {
            const QSignalBlocker b1(override_), b2(overrideSpin_);
            override_->setValue(v);
            overrideSpin_->setValue(v);
        }
        K418SimSetOverride(handle_, v);
    };
    connect(override_, &QSlider::valueChanged, this, apply);
    connect(overrideSpin_, &QSpinBox::valueChanged, this, apply);
    // The reset button goes through apply, so both controls and the simulator end at 100.
    connect(reset, &QPushButton::clicked, this, [apply] { apply(100); });
    return box;
}

QWidget *MachinePanel::BuildJoysticks()
{
    auto *page = new QWidget(this);
    auto *grid = GridWithHint(page,
                              tr("Analogeingänge 0 bis 15 als Joysticks: ziehen lenkt aus, "
                                 "loslassen federt in die Mitte (32768) zurück."),
                              8);
    for (int n = 0; n < 16; ++n) {
        auto *s = new QSlider(Qt::Vertical, page);
        s->setObjectName(QStringLiteral("tbAnalog%1").arg(n));
        // The slider is centred at 0 and the input value is v + 32768: the bottom, -32768, sends
        // 0, the centre sends 32768 and the top sends 65535.
        s->setRange(-32768, 32767);
        s->setValue(0);
        s->setPageStep(4096);
        s->setTickPosition(QSlider::TicksBothSides);
        // An interval of 32768 puts ticks at both ends and at the centre.
        s->setTickInterval(32768);
        s->setMinimumHeight(120);
        auto *value = new QLabel(QStringLiteral("32768"), page);
        value->setObjectName(QStringLiteral("lblAnalog%1").arg(n));
        value->setAlignment(Qt::AlignCenter);
        auto *name = new QLabel(QStringLiteral("AD %1").arg(n), page);
        name->setAlignment(Qt::AlignCenter);
        // Two rows of eight, so that the dialog fits a 1024 x 768 screen.
        const int row = 1 + (n / 8) * 3, col = n % 8;
        grid->addWidget(name, row, col);
        grid->addWidget(s, row + 1, col, Qt::AlignHCenter);
        grid->addWidget(value, row + 2, col);
        analog_[n] = s;
        analogValue_[n] = value;
        // This also fires for the setValue(0) made on release, so letting go sends 32768 to the
        // simulator.
        connect(s, &QSlider::valueChanged, this, [this, n](int v) {
            analogValue_[n]->setText(QString::number(v + 32768));
            K418SimSetAnalogInput(handle_, n, v + 32768);
        });
        // The spring: back to the centre when the operator lets go.
        connect(s, &QSlider::sliderReleased, this, [s] { s->setValue(0); });
    }
    grid->setRowStretch(2, 1);
    grid->setRowStretch(5, 1);
    return page;
}

QWidget *MachinePanel::BuildHandwheels()
{
    auto *page = new QWidget(this);
    auto *grid = GridWithHint(page,
                              tr("Encodereingänge 0 bis 15 als Handräder: Mausrad oder ziehen; "
                                 "angezeigt ist der 16-Bit-Zählerstand."),
                              8);
    for (int n = 0; n < 16; ++n) {
        auto *w = new HandwheelWidget(page);
        w->setObjectName(QStringLiteral("hwEncoder%1").arg(n));
        auto *value = new QLabel(QStringLiteral("Enc %1: 0").arg(n), page);
        value->setObjectName(QStringLiteral("lblEncoder%1").arg(n));
        value->setAlignment(Qt::AlignCenter);
        // Each block of eight takes two rows, 1 to 4. The stretch on row 5 keeps the extra space
        // below the wheels.
        const int row = 1 + (n / 8) * 2, col = n % 8;
        grid->addWidget(w, row, col);
        grid->addWidget(value, row + 1, col);
        wheel_[n] = w;
        wheelValue_[n] = value;
        w->onTurn = [this, n](int counts) {
            // The turned counts are added to the widget's count, and the cast wraps modulo 65536:
            // 65530 + 10 gives 4. Refresh overwrites the count from the simulator on every tick.
            const auto c = static_cast<uint16_t>(wheel_[n]->Count() + counts);
            wheel_[n]->SetCount(c);
            wheelValue_[n]->setText(QStringLiteral("Enc %1: %2").arg(n).arg(QLocale().toString(c)));
            K418SimSetEncoderInput(handle_, n, c);
        };
    }
    grid->setRowStretch(5, 1);
    return page;
}

QWidget *MachinePanel::BuildSwitches()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    // The column index w is the switch number passed to K418SimSetSwitch and read back from
    // switchOn[i][w], so these arrays keep that order.
    const QString heads[3] = {tr("Endschalter −"), tr("Endschalter +"), tr("Referenzschalter")};
    const char *names[3] = {"cbLimitMinus", "cbLimitPlus", "cbRefSwitch"};
    grid->addWidget(new QLabel(tr("Achse"), page), 0, 0);
    for (int w = 0; w < 3; ++w)
        grid->addWidget(new QLabel(heads[w], page), 0, w + 1);
    for (int i = 0; i < 8; ++i) {
        // Refresh later replaces this text with the axis number and its letter.
        switchAxis_[i] = new QLabel(QStringLiteral("%1").arg(i), page);
        switchAxis_[i]->setObjectName(QStringLiteral("lblSwitchAxis%1").arg(i));
        grid->addWidget(switchAxis_[i], i + 1, 0);
        for (int w = 0; w < 3; ++w) {
            auto *cb = new QCheckBox(page);
            cb->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(names[w])).arg(i));
            grid->addWidget(cb, i + 1, w + 1, Qt::AlignHCenter);
            switch_[i][w] = cb;
            // toggled fires only when the user changes the box; Refresh sets the box under a
            // signal blocker, so syncing does not send the value back.
            connect(cb, &QCheckBox::toggled, this,
                    [this, i, w](bool on) { K418SimSetSwitch(handle_, i, w, on ? 1 : 0); });
        }
    }
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(4, 1);
    return page;
}

QWidget *MachinePanel::BuildFaults()
{
    auto *page = new QWidget(this);
    auto *v = new QVBoxLayout(page);
    auto *ifcRow = new QHBoxLayout;
    ifcRow->addWidget(new QLabel(tr("Schnittstellenfehler (Code):"), page));
    ifcCode_ = new QSpinBox(page);
    ifcCode_->setObjectName(QStringLiteral("edtIFCErrCode"));
    // The range allows only zero and negative codes, and the start value is K418_ERR_TIMEOUT.
    ifcCode_->setRange(-9999, 0);
    ifcCode_->setValue(K418_ERR_TIMEOUT);
    ifcRow->addWidget(ifcCode_);
    auto *setIfc = new QPushButton(tr("Se&tzen"), page);
    setIfc->setObjectName(QStringLiteral("btnSetIFCErr"));
    ifcRow->addWidget(setIfc);
    ifcRow->addStretch(1);
    v->addLayout(ifcRow);
    // The button and Enter in the spin box (see keyPressEvent) apply the same value.
    connect(setIfc, &QPushButton::clicked, this, [this] { K418SimSetIFCErr(handle_, ifcCode_->value()); });

    const QString texts[3] = {tr("Schleppfehler (Warngrenze überschritten)"),
                              tr("Schleppfehler fatal (Abschaltung)"), tr("Allgemeiner Steuerungsfehler")};
    const char *names[3] = {"cbFaultFollowing", "cbFaultFatal", "cbFaultGeneral"};
    for (int k = 0; k < 3; ++k) {
        fault_[k] = new QCheckBox(texts[k], page);
        fault_[k]->setObjectName(QLatin1String(names[k]));
        v->addWidget(fault_[k]);
        connect(fault_[k], &QCheckBox::toggled, this,
                [this, k](bool on) { K418SimSetFault(handle_, k + 1, on ? 1 : 0); });
    }
    auto *reset = new QPushButton(tr("Fehler &zurücksetzen"), page);
    reset->setObjectName(QStringLiteral("btnResetFaults"));
    reset->setToolTip(
        tr("Nimmt alle Fehler zurück und quittiert gespeicherte End- und Schleppfehler "
           "(K418Restart 0xFF01)."));
    v->addWidget(reset, 0, Qt::AlignLeft);
    // The boxes are unchecked under signal blockers, so each fault is cleared by the explicit call
    // here and not a second time through toggled. Refresh runs at once so the LEDs show the result
    // without waiting for the next tick.
    connect(reset, &QPushButton::clicked, this, [this] {
        for (int k = 0; k < 3; ++k) {
            const QSignalBlocker b(fault_[k]);
            fault_[k]->setChecked(false);
            K418SimSetFault(handle_, k + 1, 0);
        }
        K418SimSetIFCErr(handle_, 0);
        K418Restart(handle_, k418::RestartCode::ClearErrors);
        Refresh();
    });

    ifcNow_ = new QLabel(page);
    ifcNow_->setObjectName(QStringLiteral("lblIFCErr"));
    ifcNow_->setWordWrap(true);
    v->addWidget(ifcNow_);
    auto *bits = new QGroupBox(tr("Statusbits"), page);
    auto *bg = new QGridLayout(bits);
    for (int b = 0; b < 8; ++b) {
        statusBit_[b] = Led(bits, QLatin1String(kStatusBits[b].name), tr(kStatusBits[b].text));
        // The eight LEDs go into two rows of four.
        bg->addWidget(statusBit_[b], b / 4, b % 4);
    }
    v->addWidget(bits);
    v->addStretch(1);
    return page;
}

QWidget *MachinePanel::BuildRegisters()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(tr("Register:"), page), 0, 0);
    regNumber_ = new QLineEdit(page);
    regNumber_->setObjectName(QStringLiteral("edtRegister"));
    regNumber_->setPlaceholderText(tr("z. B. 0x9084"));
    grid->addWidget(regNumber_, 0, 1);
    grid->addWidget(new QLabel(tr("Zugriff:"), page), 1, 0);
    regWidth_ = new QComboBox(page);
    regWidth_->setObjectName(QStringLiteral("cbRegWidth"));
    regWidth_->addItem(tr("16 Bit (K418Read1 / K418Write1)"));
    regWidth_->addItem(tr("32 Bit (K418Read2 / K418Write2)"));
    regWidth_->addItem(tr("Befehl (K418Write0)"));
    // 32-bit access is selected before the connect below, so the read button starts enabled.
    regWidth_->setCurrentIndex(1);
    grid->addWidget(regWidth_, 1, 1);
    grid->addWidget(new QLabel(tr("Wert:"), page), 2, 0);
    regValue_ = new QLineEdit(page);
    regValue_->setObjectName(QStringLiteral("edtRegValue"));
    regValue_->setPlaceholderText(tr("dezimal oder hexadezimal (0x…, $…)"));
    grid->addWidget(regValue_, 2, 1);
    auto *buttons = new QHBoxLayout;
    regRead_ = new QPushButton(tr("&Lesen"), page);
    regRead_->setObjectName(QStringLiteral("btnRegRead"));
    auto *write = new QPushButton(tr("Sc&hreiben"), page);
    write->setObjectName(QStringLiteral("btnRegWrite"));
    buttons->addWidget(regRead_);
    buttons->addWidget(write);
    buttons->addStretch(1);
    grid->addLayout(buttons, 3, 1);
    regResult_ = new QLabel(page);
    regResult_->setObjectName(QStringLiteral("lblRegResult"));
    regResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    regResult_->setWordWrap(true);
    grid->addWidget(regResult_, 4, 0, 1, 2);
    regError_ = new QLabel(page);
    regError_->setObjectName(QStringLiteral("lblRegError"));
    regError_->setWordWrap(true);
    grid->addWidget(regError_, 5, 0, 1, 2);
    auto *hint = WrappedLabel(tr("Achsregister: Achse × 256 + Nummer, z. B. 0x0181 Sollposition der "
                                 "Achse 1. 0x9084 Override, 0xD880+n Encoder, 0xD890+n Analogeingang."),
                              page);
    hint->setStyleSheet(QStringLiteral("color: #555;"));
    grid->addWidget(hint, 6, 0, 1, 2);
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(1, 1);
    // Index 2 is the command entry. It has no value to read, so the read button is disabled while
    // it is selected.
    connect(regWidth_, &QComboBox::currentIndexChanged, this,
            [this](int i) { regRead_->setEnabled(i != 2); });
    connect(regRead_, &QPushButton::clicked, this, [this] { ReadRegister(); });
    connect(write, &QPushButton::clicked, this, [this] { WriteRegister(); });
    connect(regNumber_, &QLineEdit::returnPressed, this, [this] { ReadRegister(); });
    connect(regValue_, &QLineEdit::returnPressed, this, [this] { WriteRegister(); });
    return page;
}

void MachinePanel::ShowRegisterResult(const QString &call, int32_t code, const QString &value)
{
    // The return code is always shown; the value is shown only when one is given. The error text
    // is green for K418_OK and red otherwise.
    regResult_->setText(value.isEmpty() ? QStringLiteral("%1 = %2").arg(call).arg(code)
                                        : tr("%1 = %2, Wert: %3").arg(call).arg(code).arg(value));
    regError_->setText(QString::fromUtf8(ErrorTextOf(code).c_str()));
    regError_->setStyleSheet(code == K418_OK ? QStringLiteral("color: #006000;")
                                             : QStringLiteral("color: #b00000;"));
}

void MachinePanel::ShowRegisterProblem(const QString &text)
{
    regResult_->clear();
    regError_->setText(text);
    regError_->setStyleSheet(QStringLiteral("color: #b00000;"));
}

bool MachinePanel::TypedRegister(uint16_t &reg)
{
    int64_t typed = 0;
    // The register number must lie between 0 and 0xFFFF, so "-1" or "0x10000" is refused.
    if (!ParseTyped(regNumber_->text(), 0, 0xFFFF, typed)) {
        ShowRegisterProblem(tr("Ungültige Registernummer: 0 bis 0xFFFF, hexadezimal mit 0x oder $"));
        return false;
    }
    reg = static_cast<uint16_t>(typed);
    return true;
}

void MachinePanel::ReadRegister()
{
    uint16_t r = 0;
    if (!TypedRegister(r))
        return;
    const QLocale loc = ShownLocale();
    // Only the 16- and 32-bit entries read. With the command entry selected, this does nothing
    // after the number check.
    if (regWidth_->currentIndex() == 0) {
        uint16_t v = 0;
        const int32_t code = K418Read1(handle_, r, &v);
        ShowRegisterResult(
            QStringLiteral("K418Read1(%1)").arg(Hex(r, 4)), code,
            code == K418_OK ? QStringLiteral("%1 (%2)").arg(loc.toString(v), Hex(v, 4)) : QString());
    } else if (regWidth_->currentIndex() == 1) {
        int32_t v = 0;
        const int32_t code = K418Read2(handle_, r, &v);
        ShowRegisterResult(
            QStringLiteral("K418Read2(%1)").arg(Hex(r, 4)), code,
            code == K418_OK ? QStringLiteral("%1 (%2)").arg(loc.toString(v), Hex(static_cast<uint32_t>(v), 8))
                            : QString());
    }
}

void MachinePanel::WriteRegister()
{
    uint16_t r = 0;
    if (!TypedRegister(r))
        return;
    const int width = regWidth_->currentIndex();
    // A command has no value, so the value field is not parsed.
    if (width == 2) {
        ShowRegisterResult(QStringLiteral("K418Write0(%1)").arg(Hex(r, 4)), K418Write0(handle_, r),
                           QString());
        return;
    }
    int64_t value = 0;
    // The bounds accept both the signed and the unsigned form of each width: -32768 to 65535 for
    // 16 bits, and INT32_MIN to 0xFFFFFFFF for 32 bits.
    const bool ok =
        width == 0 ? ParseTyped(regValue_->text(), -32768, 0xFFFF, value)
                   : ParseTyped(regValue_->text(), std::numeric_limits<int32_t>::min(), 0xFFFFFFFFLL, value);
    if (!ok) {
        ShowRegisterProblem(width == 0 ? tr("Ungültiger Wert: -32768 bis 65535 oder 0x0000 bis 0xFFFF")
                                       : tr("Ungültiger Wert: 32-Bit-Zahl oder 0x00000000 bis 0xFFFFFFFF"));
        return;
    }
    if (width == 0) {
        // The cast keeps the low 16 bits, so -1 and 0xFFFF both write 0xFFFF.
        const auto v = static_cast<uint16_t>(value);
        ShowRegisterResult(QStringLiteral("K418Write1(%1, %2)").arg(Hex(r, 4), Hex(v, 4)),
                           K418Write1(handle_, r, v), QString());
    } else {
        // Going through uint32_t keeps the bit pattern: 0xFFFFFFFF is written, and shown, as -1.
        const auto v = static_cast<int32_t>(static_cast<uint32_t>(value));
        ShowRegisterResult(QStringLiteral("K418Write2(%1, %2)").arg(Hex(r, 4)).arg(v),
                           K418Write2(handle_, r, v), QString());
    }
}

QWidget *MachinePanel::BuildPicture()
{
    auto *box = new QGroupBox(tr("Bahn der letzten Sekunden"), this);
    auto *v = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    axisX_ = new QComboBox(box);
    axisX_->setObjectName(QStringLiteral("cbAxisX"));
    axisY_ = new QComboBox(box);
    axisY_->setObjectName(QStringLiteral("cbAxisY"));
    // A default-constructed MachineConfig supplies the first axis letters. Refresh replaces them
    // with the connected machine's letters.
    const MachineConfig defaults;
    for (int i = 0; i < 8; ++i) {
        const QString name = tr("Achse %1 (%2)").arg(i).arg(QChar::fromLatin1(defaults.axis[i].letter));
        axisX_->addItem(name);
        axisY_->addItem(name);
    }
    // The Y combo starts at axis 1, so the first picture plots axis 0 across against axis 1 up.
    axisY_->setCurrentIndex(1);
    axisX_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    axisY_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    span_ = new QSpinBox(box);
    span_->setObjectName(QStringLiteral("edtSpan"));
    // The span is in seconds and decides how far back Refresh keeps samples.
    span_->setRange(1, 60);
    span_->setValue(10);
    span_->setSuffix(QStringLiteral(" s"));
    row->addWidget(new QLabel(tr("waagrecht:"), box));
    row->addWidget(axisX_);
    row->addWidget(new QLabel(tr("senkrecht:"), box));
    row->addWidget(axisY_);
    row->addStretch(1);
    v->addLayout(row);
    // The time span on a line of its own: beside the axes the picture
    // would be wider than a 1024 x 768 screen leaves it.
    auto *spanRow = new QHBoxLayout;
    spanRow->addWidget(new QLabel(tr("Zeitraum:"), box));
    spanRow->addWidget(span_);
    spanRow->addStretch(1);
    v->addLayout(spanRow);
    path_ = new PathView(box);
    path_->setObjectName(QStringLiteral("pvPath"));
    v->addWidget(path_, 1);
    position_ = new QLabel(box);
    position_->setObjectName(QStringLiteral("lblPosition"));
    position_->setWordWrap(true);
    v->addWidget(position_);
    // The panel hands PathView pointers to its own samples_ and view_.config, together with the
    // two selected axes.
    auto redraw = [this] {
        path_->SetData(&samples_, &view_.config, connected_, axisX_->currentIndex(), axisY_->currentIndex());
    };
    connect(axisX_, &QComboBox::currentIndexChanged, this, redraw);
    connect(axisY_, &QComboBox::currentIndexChanged, this, redraw);
    return box;
}

QWidget *MachinePanel::BuildLog()
{
    auto *box = new QGroupBox(tr("Aufrufe der Bibliothek"), this);
    auto *v = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    logFilter_ = new QLineEdit(box);
    logFilter_->setObjectName(QStringLiteral("edtLogFilter"));
    logFilter_->setPlaceholderText(tr("Filter: Operationsname, z. B. DoIPL  -GetStatus (minus blendet aus)"));
    logFilter_->setClearButtonEnabled(true);
    logPause_ = new QPushButton(tr("&Anhalten"), box);
    logPause_->setObjectName(QStringLiteral("btnLogPause"));
    logPause_->setCheckable(true);
    auto *clear = new QPushButton(tr("Lee&ren"), box);
    clear->setObjectName(QStringLiteral("btnLogClear"));
    row->addWidget(logFilter_, 1);
    row->addWidget(logPause_);
    row->addWidget(clear);
    v->addLayout(row);
    log_ = new QPlainTextEdit(box);
    log_->setObjectName(QStringLiteral("edtLog"));
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With the same cap as logLines_, the widget drops its oldest blocks as new ones are appended.
    log_->setMaximumBlockCount(static_cast<int>(kMaxLogLines));
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    log_->setFont(mono);
    v->addWidget(log_, 1);
    logCount_ = new QLabel(box);
    logCount_->setObjectName(QStringLiteral("lblLogCount"));
    v->addWidget(logCount_);
    connect(logFilter_, &QLineEdit::textChanged, this, [this] { RenderLog(); });
    // Pausing only stops PollLog from appending; lines are still collected. On resume RenderLog
    // rebuilds the view, so calls made during the pause appear.
    connect(logPause_, &QPushButton::toggled, this, [this](bool paused) {
        logPause_->setText(paused ? tr("&Weiter") : tr("&Anhalten"));
        if (!paused)
            RenderLog();
    });
    // The trace cursor is not moved, so after clearing only calls made from then on appear.
    connect(clear, &QPushButton::clicked, this, [this] {
        logLines_.clear();
        log_->clear();
        logCount_->setText(tr("0 Aufrufe"));
    });
    return box;
}

// The operation name is the text before the first '(', or the whole line if there is none. Terms
// are split at whitespace, commas and semicolons. Any matching "-" term hides the line; if there
// are plain terms, at least one must match. With "DoIPL -GetStatus", a DoIPL line is shown, a
// GetStatus line is hidden, and a Read1 line is hidden because no plain term matches it. A lone
// "-" is ignored.
bool MachinePanel::LogLinePasses(const QString &line) const
{
    const QString filter = logFilter_->text().trimmed();
    if (filter.isEmpty())
        return true;
    const QString op = line.left(line.indexOf(QLatin1Char('(')));
    bool anyPositive = false, positiveHit = false;
    for (const QString &term :
         filter.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts)) {
        if (term.startsWith(QLatin1Char('-'))) {
            if (term.size() > 1 && op.contains(term.mid(1), Qt::CaseInsensitive))
                return false;
            continue;
        }
        anyPositive = true;
        positiveHit = positiveHit || op.contains(term, Qt::CaseInsensitive);
    }
    return !anyPositive || positiveHit;
}

void MachinePanel::PollLog()
{
    std::vector<std::string> lines;
    // This fetches at most kMaxLogLines lines after the cursor and moves the cursor past them.
    traceCursor_ = TraceSince(traceCursor_, lines, kMaxLogLines);
    if (lines.empty())
        return;
    QStringList shown;
    for (const std::string &s : lines) {
        QString line = QString::fromUtf8(s.c_str());
        if (LogLinePasses(line))
            shown << line;
        // Every line is stored whatever the filter, so a new filter can show older lines through
        // RenderLog.
        logLines_.push_back(std::move(line));
    }
    while (logLines_.size() > kMaxLogLines)
        logLines_.pop_front();
    logCount_->setText(
        logLines_.size() == 1
            ? tr("1 Aufruf")
            : tr("%1 Aufrufe").arg(QLocale().toString(static_cast<qulonglong>(logLines_.size()))));
    // The count is updated even while paused or when nothing passes; only the view stays as it is.
    if (logPause_->isChecked() || shown.isEmpty())
        return;
    // The view follows new lines only if the user was already at the bottom, so a scrolled-back
    // reading position is kept.
    const bool atEnd = log_->verticalScrollBar()->value() == log_->verticalScrollBar()->maximum();
    log_->appendPlainText(shown.join(QLatin1Char('\n')));
    if (atEnd)
        log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    // Lines do not wrap, and an append could scroll sideways, so the view returns to the start of
    // each line.
    log_->horizontalScrollBar()->setValue(0);
}

void MachinePanel::RenderLog()
{
    QStringList shown;
    for (const QString &line : logLines_)
        if (LogLinePasses(line))
            shown << line;
    // The view is rebuilt from scratch, so it always scrolls to the end.
    log_->setPlainText(shown.join(QLatin1Char('\n')));
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void MachinePanel::Refresh()
{
    MachineView v;
    // False means no machine is connected for handle_; v is then not read.
    const bool connected = ViewMachine(handle_, v, kRefreshMs / 2);
    if (connected && (v.handle != view_.handle || (!samples_.empty() && v.timeMs < samples_.back().timeMs)))
        samples_.clear();  // another machine, or the same one opened anew
    // The connection label is empty only before the first Refresh, so the first call always sets
    // the text and the enabled states.
    const bool changed = connected != connected_ || v.handle != view_.handle || connection_->text().isEmpty();
    connected_ = connected;
    if (changed) {
        if (connected) {
            connection_->setText(
                handle_ == -1
                    ? tr("Verbunden mit der Steuerung (neueste Verbindung, Handle %1).").arg(v.handle)
                    : tr("Verbunden mit der Steuerung (Handle %1).").arg(v.handle));
            connection_->setStyleSheet(QStringLiteral("color: #006000; font-weight: bold;"));
        } else {
            connection_->setText(
                tr("Keine Verbindung zur Steuerung: Eingaben, Fehler und Register sind "
                   "gesperrt. Das Aufrufprotokoll läuft weiter."));
            connection_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
        }
        for (QWidget *w : needConnection_)
            w->setEnabled(connected);
    }
    if (connected) {
        // Only trail samples newer than the last stored one are added, so trails that overlap from
        // one view to the next are not stored twice.
        for (const PositionSample &s : v.trail)
            if (samples_.empty() || s.timeMs > samples_.back().timeMs)
                samples_.push_back(s);
        // The trail is emptied before v is copied into view_, so view_ does not keep a second copy
        // of it.
        v.trail.clear();
        view_ = v;
        // The current position is appended as a sample of its own unless a sample with the same
        // time is already last.
        if (samples_.empty() || samples_.back().timeMs != v.timeMs) {
            PathSample s;
            s.timeMs = v.timeMs;
            std::copy(std::begin(v.setPoint), std::end(v.setPoint), s.setPoint);
            std::copy(std::begin(v.actual), std::end(v.actual), s.actual);
            samples_.push_back(s);
        }
        // With timeMs 50000 and a span of 10 s, keepFrom is 40000; older samples are dropped, but
        // at least one always stays.
        const int64_t keepFrom = v.timeMs - static_cast<int64_t>(span_->value()) * 1000;
        while (samples_.size() > 1 && samples_.front().timeMs < keepFrom)
            samples_.pop_front();

        // The slider is not moved while the user drags it. The signal blockers stop the sync from
        // calling K418SimSetOverride back.
        if (!override_->isSliderDown() && override_->value() != v.overridePercent) {
            const QSignalBlocker b1(override_), b2(overrideSpin_);
            override_->setValue(v.overridePercent);
            overrideSpin_->setValue(v.overridePercent);
        }
        for (int n = 0; n < 16; ++n) {
            // This is the same mapping as in BuildJoysticks: the slider position is the input
            // value minus 32768.
            if (!analog_[n]->isSliderDown() && analog_[n]->value() != v.analog[n] - 32768) {
                const QSignalBlocker b(analog_[n]);
                analog_[n]->setValue(v.analog[n] - 32768);
            }
            analogValue_[n]->setText(QString::number(v.analog[n]));
            wheel_[n]->SetCount(v.encoder[n]);
            wheelValue_[n]->setText(
                QStringLiteral("Enc %1: %2").arg(n).arg(QLocale().toString(v.encoder[n])));
        }
        for (int i = 0; i < 8; ++i) {
            const QChar letter = QChar::fromLatin1(v.config.axis[i].letter);
            const QString name = QStringLiteral("%1 (%2)").arg(i).arg(letter);
            // Comparing first means the combo entries are retitled only when an axis letter
            // changes, not on every tick.
            if (switchAxis_[i]->text() != name) {
                switchAxis_[i]->setText(name);
                axisX_->setItemText(i, tr("Achse %1 (%2)").arg(i).arg(letter));
                axisY_->setItemText(i, tr("Achse %1 (%2)").arg(i).arg(letter));
            }
            for (int w = 0; w < 3; ++w) {
                if (switch_[i][w]->isChecked() != v.switchOn[i][w]) {
                    const QSignalBlocker b(switch_[i][w]);
                    switch_[i][w]->setChecked(v.switchOn[i][w]);
                }
            }
        }
        for (int b = 0; b < 8; ++b)
            SetLed(statusBit_[b], (v.status[kStatusBits[b].byte] & kStatusBits[b].mask) != 0,
                   b >= 4 && b != 5 ? "#2080d0" : "#e04040");
        ifcNow_->setText(tr("Schnittstellenfehler jetzt: %1 (%2)")
                             .arg(v.ifcErr)
                             .arg(QString::fromUtf8(ErrorTextOf(v.ifcErr).c_str())));
        const int ax = axisX_->currentIndex(), ay = axisY_->currentIndex();
        position_->setText(tr("%1: Soll %2, Ist %3     %4: Soll %5, Ist %6")
                               .arg(QChar::fromLatin1(v.config.axis[ax].letter))
                               .arg(Mm(v.setPoint[ax]), Mm(v.actual[ax]))
                               .arg(QChar::fromLatin1(v.config.axis[ay].letter))
                               .arg(Mm(v.setPoint[ay]), Mm(v.actual[ay])));
    } else {
        // Setting view_.handle to -1 makes the next connection count as a new machine, so its
        // samples start fresh and its label is set.
        samples_.clear();
        view_.handle = -1;
        position_->clear();
    }
    // The picture gets fresh data on every tick, connected or not.
    path_->SetData(&samples_, &view_.config, connected_, axisX_->currentIndex(), axisY_->currentIndex());
    // The log is polled every fifth tick, and on every call while the timer is stopped, such as
    // the constructor's call or SetHandle on a hidden panel.
    if (++tick_ % kLogEveryTicks == 0 || !timer_->isActive())
        PollLog();
}

int32_t ShowMachinePanel(int32_t handle)
{
    // Only one panel exists at a time. The QPointer becomes null when WA_DeleteOnClose deletes the
    // panel, so the next call builds a new one.
    static QPointer<MachinePanel> dialog;
    if (dialog.isNull()) {
        dialog = new MachinePanel(handle);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The program ends with its main window, whether or not this is open.
        dialog->setAttribute(Qt::WA_QuitOnClose, false);
        MachinePanel *d = dialog;
        // With the panel as the connection's context, the connection ends when the panel is
        // deleted.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, d, [d] { d->close(); });
    } else {
        // An open panel is switched to the new handle instead of a second panel being built.
        dialog->SetHandle(handle);
    }
    // The panel is non-modal, so this returns at once after bringing the window to the front.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return K418_OK;
}

}  // namespace k418sim
