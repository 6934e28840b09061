#include "frm_k418Demo.h"

#include "apperror.h"
#include "filenames.h"
#include "inifile.h"
#include "k418.h"
#include "k418codes.h"
#include "numfmt.h"
#include "page_table.h"
#include "program_files.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QShortcut>
#include <QVBoxLayout>
#include <cstring>
#include <string>

namespace {

// The program's one connection handle, shared by the window and its pages.
int32_t ControllerHandle = -1;

const char *const SettingsSection = "IFC";

// rgIFC index -> interface kind.
constexpr int16_t InterfaceKinds[] = {k418::ifcPCI, k418::ifcCOM, k418::ifcISA, k418::ifcUSB, k418::ifcTCPIP};

// cbPos index -> axis-array selector; anything else shows set-points.
uint16_t PositionSelector(int index)
{
    switch (index) {
        case 1:
            return K418_SEL_ACTUAL;
        case 2:
            return K418_SEL_FOLLOWING;
        case 3:
            return K418_SEL_AXIS_FEED;
        default:
            return K418_SEL_POSITION;
    }
}

// rgRestart index -> restart code, with what the code does in our library
// (shown as the item's tooltip, in the language shown).
struct RestartItem {
    int32_t code;
    const char *effect;
};
constexpr RestartItem RestartItems[] = {
    {k418::RestartCode::ClearErrors,
     QT_TRANSLATE_NOOP("TfrmK418Demo",
                       "setzt gespeicherte Fehler zurück (Endschalter-Halt, Schleppfehler > mpFEFatal).")},
    {k418::RestartCode::ClearErrorsAndReferences,
     QT_TRANSLATE_NOOP(
         "TfrmK418Demo",
         "setzt gespeicherte Fehler zurück und löscht außerdem die Referenziert-Kennungen aller Achsen.")},
    {k418::RestartCode::EndAll,
     QT_TRANSLATE_NOOP(
         "TfrmK418Demo",
         "beendet alle Bewegungen und Sonderfunktionen mit Rampe, leert die Satz-Warteschlange und beendet "
         "die Spindel (fährt mit Rampe herunter, löscht modale Drehzahl und anstehende Ausgänge). "
         "Wird auch beim Schließen einer Demo-Seite gesendet.")},
    {k418::RestartCode::EndInterpolation,
     QT_TRANSLATE_NOOP("TfrmK418Demo",
                       "beendet nur die Interpolation (mit Rampe, Satz-Warteschlange geleert).")},
    {k418::RestartCode::EndSpecialFunctions,
     QT_TRANSLATE_NOOP("TfrmK418Demo",
                       "beendet die Sonderfunktionen (Referenzfahrt, Handbetrieb, Asynchron, Joystick, "
                       "Handrad) mit Rampe.")},
    {k418::RestartCode::SpindleOff,
     QT_TRANSLATE_NOOP("TfrmK418Demo", "Spindel aus (fährt mit Rampe auf 0 herunter).")},
    {k418::RestartCode::EndDwell,
     QT_TRANSLATE_NOOP("TfrmK418Demo", "beendet eine laufende Verweilzeit sofort.")},
    {k418::RestartCode::ForgetSpindle,
     QT_TRANSLATE_NOOP("TfrmK418Demo", "löscht Spindeldrehzahl und anstehende Spindelausgänge.")},
    {k418::RestartCode::Reset,
     QT_TRANSLATE_NOOP("TfrmK418Demo",
                       "vollständiger Reset: alles steht sofort, Warteschlange, Fehler und "
                       "Referenziert-Kennungen gelöscht, "
                       "Register auf Einschaltwerte (die Positionen bleiben erhalten).")},
};

QString RestartToolTip(const RestartItem &item)
{
    return QCoreApplication::translate(
               "TfrmK418Demo", "0x%1: %2\nBeendet außerdem den Zyklus („Start Interpolation“ erlischt).")
        .arg(QString::number(item.code, 16).toUpper(),
             QCoreApplication::translate("TfrmK418Demo", item.effect));
}

void SetTextColour(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QCheckBox *MakeStatusBox(QWidget *parent, const QString &name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

}  // namespace

TfrmK418Demo::TfrmK418Demo(const QString &settingsPath, const QString &configFilePath)
    : settingsPath_(settingsPath.isEmpty() ? QString::fromStdString(WritableProgramFileName(".INI"))
                                           : settingsPath),
      configFilePath_(configFilePath.isEmpty() ? QString::fromStdString(FindShippedFile("k418.ini"))
                                               : configFilePath)
{
    setObjectName("frmK418Demo");
    resize(1024, 768);

    Panel1 = new QLabel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(27);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setIndent(6);

    pageArea_ = new QStackedWidget(this);
    pageArea_->setObjectName("PageArea");
    leftColumn_ = new QWidget(pageArea_);
    leftColumn_->setObjectName("LeftColumn");
    pageArea_->addWidget(leftColumn_);
    BuildCaptionAndLeftColumn(leftColumn_);
    BuildStatusColumn();
    BuildBottomBar();

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(pageArea_, 1);
    middle->addWidget(Panel2);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(Panel1);
    outer->addLayout(middle, 1);
    outer->addWidget(Panel3);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, Guard([this] { Timer1Timer(); }));

    // Escape presses the Close button.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, btnClose, &QPushButton::click);

    FormCreate();
}

TfrmK418Demo::~TfrmK418Demo()
{
    // FormDestroy: the page first (it sends its restart code), then the
    // connection is closed, in every case, also with -1.
    Timer1->stop();
    DestroyCurrentPage();
    K418IFCDone(ControllerHandle);
    ControllerHandle = -1;
}

void TfrmK418Demo::BuildCaptionAndLeftColumn(QWidget *leftColumn)
{
    rgIFC = new TRadioGroup(leftColumn, "rgIFC", tr("Schnittstelle"),
                            {tr("&PCI-Bus"), tr("&COM-Schnittstelle"), tr("ISA-&Bus"), "&USB", "&TCP/IP"});

    GroupBox2 = new QGroupBox(leftColumn);
    GroupBox2->setObjectName("GroupBox2");
    Label1 = MakeLabel(GroupBox2, "Label1", tr("PCI- bzw. COM-Nr.:"));
    edtIFC = new QLineEdit("0", GroupBox2);
    edtIFC->setObjectName("edtIFC");
    edtIFC->setMaximumWidth(60);
    Label1->setBuddy(edtIFC);
    udIFC = new TUpDown(GroupBox2, "udIFC", 0, 4, 0);
    udIFC->SetAssociate(edtIFC);
    udIFC->UpButton->setAccessibleName(tr("PCI- bzw. COM-Nr. erhöhen"));
    udIFC->DownButton->setAccessibleName(tr("PCI- bzw. COM-Nr. verringern"));
    // Only numbers of the spinner's range can be typed, and the field shows
    // the number that is used once the typing is done, so that display and
    // connection agree.
    edtIFC->setValidator(new QIntValidator(udIFC->Min(), udIFC->Max(), edtIFC));
    connect(edtIFC, &QLineEdit::editingFinished, this, [this] { ShowInterfaceNumber(); });
    btnInit = new QPushButton(tr("&Initialisieren"), GroupBox2);
    btnInit->setObjectName("btnInit");
    btnInit->setFont(BoldFont(btnInit->font()));
    connect(btnInit, &QPushButton::clicked, this, Guard([this] { btnInitClick(); }));

    auto *g2 = new QGridLayout(GroupBox2);
    g2->addWidget(Label1, 0, 0, 1, 2);
    g2->addWidget(edtIFC, 1, 0);
    g2->addWidget(udIFC, 1, 1, Qt::AlignLeft);
    g2->addWidget(btnInit, 2, 0, 1, 2);
    g2->setRowStretch(3, 1);

    gbDemo = new QGroupBox(tr("Demo"), leftColumn);
    gbDemo->setObjectName("gbDemo");
    auto *demoLayout = new QVBoxLayout(gbDemo);
    auto *group = new QButtonGroup(gbDemo);
    QRadioButton **targets[] = {&rbRef, &rbHnd, &rbIPL, &rbSP, &rbAS, &rbJS, &rbHR, &rbCNC, &rbBuffer};
    const auto &pages = DemoPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        auto *rb = new QRadioButton(QCoreApplication::translate("DemoPages", pages[i].caption), gbDemo);
        rb->setObjectName(pages[i].radioName);
        rb->setFont(BoldFont(rb->font(), 11));
        if (i < std::size(targets))
            *targets[i] = rb;
        group->addButton(rb);
        demoLayout->addWidget(rb);
    }
    rbOff = new QRadioButton(gbDemo);
    rbOff->setObjectName("rbOff");
    rbOff->hide();
    group->addButton(rbOff);
    demoLayout->addWidget(rbOff);
    demoLayout->addStretch(1);
    for (QAbstractButton *b : group->buttons()) {
        auto *rb = static_cast<QRadioButton *>(b);
        connect(rb, &QRadioButton::toggled, this, Guard([this, rb](bool on) {
                    if (on)
                        rbDemoClick(rb);
                }));
    }

    auto *grid = new QGridLayout(leftColumn);
    grid->addWidget(rgIFC, 0, 0);
    grid->addWidget(GroupBox2, 0, 1);
    grid->addWidget(gbDemo, 1, 0, 1, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
}

void TfrmK418Demo::BuildStatusColumn()
{
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFixedWidth(304);

    cbPos = new QComboBox(Panel2);
    cbPos->setObjectName("cbPos");
    cbPos->addItems({tr("Sollposition"), tr("Istposition"), tr("Schleppfehler"), tr("Achs-Vorschub")});
    cbPos->setCurrentIndex(0);
    cbPos->setAccessibleName(tr("Positionsanzeige"));

    lblPos = new TDisplayLabel(Panel2, "lblPos", "lblPos");
    // Eight lines of the display font and the label's inner margins.
    lblPos->setFixedHeight(8 * lblPos->fontMetrics().lineSpacing() + 6);
    Label3 = MakeLabel(Panel2, "Label3", tr("Vorschub"));
    VIstLbl = new TDisplayLabel(Panel2, "VIstLbl", "VIstLbl");
    Label4 = MakeLabel(Panel2, "Label4", tr("Spindeldrehzahl"));
    SIstLbl = new TDisplayLabel(Panel2, "SIstLbl", "SIstLbl");
    Label5 = MakeLabel(Panel2, "Label5", tr("Verweilzeit"));
    lblDelay = new TDisplayLabel(Panel2, "lblDelay", "lblDelay");
    lblPoti = MakeLabel(Panel2, "lblPoti", tr("Poti / Override"));
    // Wide enough for the longest override text, so the track bar beside it
    // keeps its width.
    lblPoti->setFixedWidth(
        lblPoti->fontMetrics().horizontalAdvance(tr("Poti / Override = %1").arg(QStringLiteral("199%"))) + 4);
    tbPoti = new TTrackBar(Panel2, "tbPoti", 0, 200, 0, 20, QSlider::TicksAbove);
    tbPoti->setEnabled(false);
    tbPoti->setFocusPolicy(Qt::NoFocus);
    tbPoti->setAccessibleName(tr("Poti / Override"));

    btnStart = new TBitBtn(Panel2, "btnStart", tr("&Start"));
    SetTextColour(btnStart, QColor(0, 128, 0));
    btnStop = new TBitBtn(Panel2, "btnStop", tr("Sto&p"));
    SetTextColour(btnStop, Qt::red);
    connect(btnStart, &QPushButton::clicked, this, Guard([this] { btnStartClick(); }));
    connect(btnStop, &QPushButton::clicked, this, Guard([this] { btnStopClick(); }));

    GroupBox1 = new QGroupBox(tr("Statusbits"), Panel2);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setEnabled(false);
    auto *boxes = new QVBoxLayout(GroupBox1);
    boxes->setContentsMargins(6, 2, 6, 2);
    boxes->setSpacing(0);
    cbSSB = MakeStatusBox(GroupBox1, "cbSSB", tr("Start Interpolation"));
    cbSFB = MakeStatusBox(GroupBox1, "cbSFB", tr("Start Sonderfunktion"));
    cbErrB = MakeStatusBox(GroupBox1, "cbErrB", tr("allgemeiner Fehler"));
    cbLSB = MakeStatusBox(GroupBox1, "cbLSB", tr("Endschalter aktiv"));
    cbFEB = MakeStatusBox(GroupBox1, "cbFEB", tr("Schleppfehler > apFEMax"));
    cbFEMaxB = MakeStatusBox(GroupBox1, "cbFEMaxB", tr("Schleppfehler > mpFEFatal"));
    cbBNEB = MakeStatusBox(GroupBox1, "cbBNEB", tr("Interpolationssätze vorhanden"));
    for (QCheckBox *c : {cbSSB, cbSFB, cbErrB, cbLSB, cbFEB, cbFEMaxB, cbBNEB})
        boxes->addWidget(c);

    rgRestart = new TRadioGroup(Panel2, "rgRestart", tr("Restart"),
                                {"Restart1", "Restart2", "Restart3", "Restart5", "Restart11", "Restart12",
                                 "Restart13", "Restart14", "Restart15"},
                                2);
    if (auto *items = qobject_cast<QGridLayout *>(rgRestart->layout())) {
        items->setContentsMargins(6, 2, 6, 2);
        items->setVerticalSpacing(0);
    }
    for (int i = 0; i < rgRestart->Count() && i < static_cast<int>(std::size(RestartItems)); ++i)
        rgRestart->Button(i)->setToolTip(RestartToolTip(RestartItems[i]));
    btnRestart = new TBitBtn(Panel2, "btnRestart", tr("Restart ausführen"));
    SetTextColour(btnRestart, Qt::red);
    connect(btnRestart, &QPushButton::clicked, this, Guard([this] { btnRestartClick(); }));

    K418ErrLbl = MakeLabel(Panel2, "K418ErrLbl", "K418ErrLbl");
    K418ErrLbl->setFont(BoldFont(K418ErrLbl->font()));
    {
        QPalette pal = K418ErrLbl->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        // Greyed while the status is not current.
        pal.setColor(QPalette::Disabled, QPalette::WindowText, Qt::gray);
        K418ErrLbl->setPalette(pal);
    }

    // The column has to fit a 1024 x 768 window: 672 pixels between the
    // caption line and the button bar. The headings stand left of their
    // displays and the override text left of its track bar.
    auto *col = new QVBoxLayout(Panel2);
    col->setContentsMargins(4, 2, 4, 2);
    col->setSpacing(2);
    col->addWidget(cbPos);
    col->addWidget(lblPos);
    auto *displays = new QGridLayout;
    displays->setContentsMargins(0, 0, 0, 0);
    displays->setHorizontalSpacing(6);
    displays->setVerticalSpacing(2);
    displays->addWidget(Label3, 0, 0);
    displays->addWidget(VIstLbl, 0, 1);
    displays->addWidget(Label4, 1, 0);
    displays->addWidget(SIstLbl, 1, 1);
    displays->addWidget(Label5, 2, 0);
    displays->addWidget(lblDelay, 2, 1);
    displays->setColumnStretch(1, 1);
    col->addLayout(displays);
    auto *poti = new QHBoxLayout;
    poti->setContentsMargins(0, 0, 0, 0);
    poti->addWidget(lblPoti);
    poti->addWidget(tbPoti, 1);
    col->addLayout(poti);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(btnStart);
    buttons->addWidget(btnStop);
    col->addLayout(buttons);
    col->addWidget(GroupBox1);
    col->addWidget(rgRestart);
    col->addWidget(btnRestart);
    col->addStretch(1);
    col->addWidget(K418ErrLbl);
}

void TfrmK418Demo::BuildBottomBar()
{
    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    Panel3->setFixedHeight(69);
    btnCfgDlg = new QPushButton("Confi&g", Panel3);
    btnCfgDlg->setObjectName("btnCfgDlg");
    btnTstDlg = new QPushButton("&Test", Panel3);
    btnTstDlg->setObjectName("btnTstDlg");
    btnClose = new TBitBtn(Panel3, "btnClose", tr("Abbrechen"));
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(btnCfgDlg, &QPushButton::clicked, this, Guard([this] { btnCfgDlgClick(); }));
    connect(btnTstDlg, &QPushButton::clicked, this, Guard([this] { btnTstDlgClick(); }));
    connect(btnClose, &QPushButton::clicked, this, Guard([this] { btnCloseClick(); }));
    auto *bar = new QHBoxLayout(Panel3);
    bar->addWidget(btnCfgDlg);
    bar->addWidget(btnTstDlg);
    bar->addStretch(1);
    bar->addWidget(btnClose);
}

void TfrmK418Demo::FormCreate()
{
    ControllerHandle = -1;
    const uint32_t version = K418DLLVersion();
    setWindowTitle(tr("K418-Demo-Programm - DLL-Version: %1")
                       .arg(QStringLiteral("%1").arg(version, 8, 16, QLatin1Char('0')).toUpper()));
    Timer1->stop();
    K418ErrLbl->setText(QString());

    // Missing file, section or key, or a value that is not an integer: the
    // current value stays. The interface index is brought into -1..4 and the
    // number into the spinner's range 0..4.
    const TMyINIFile ini(settingsPath_.toStdString());
    int ifc = ini.ReadInteger(SettingsSection, "IFC_ID", rgIFC->ItemIndex());
    ifc = ifc < -1 ? -1 : (ifc > 4 ? 4 : ifc);
    rgIFC->SetItemIndex(ifc);
    udIFC->SetPosition(ini.ReadInteger(SettingsSection, "IFC_NR", udIFC->Position()));

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            FormActivate();
    });
}

void TfrmK418Demo::FormActivate()
{
    repaint();
}

void TfrmK418Demo::closeEvent(QCloseEvent *event)
{
    // A settings file that cannot be written is reported and the close is
    // abandoned: the window stays open, and the next close writes again.
    // (A file in a folder where no new file can be made is written in
    // place, so this happens only when the file cannot be written at all.)
    bool written = false;
    GuardedCall([this, &written] {
        FormClose();
        written = true;
    });
    if (!written) {
        event->ignore();
        return;
    }
    event->accept();
    CloseOtherWindows();
}

void TfrmK418Demo::CloseOtherWindows()
{
    // The program ends with its main window. A window left open would keep
    // it running without one: the error box of a CNC run (whose run waits
    // for the box's answer, so closing the box also lets the run end) or the
    // library's test dialog.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible() && !w->parentWidget())
            w->close();
    }
}

void TfrmK418Demo::FormClose()
{
    ShowInterfaceNumber();
    // Both keys with one write of the file: one flush to disk less while
    // the window closes.
    TMyINIFile ini(settingsPath_.toStdString());
    ini.WriteIntegers(SettingsSection, {{"IFC_ID", rgIFC->ItemIndex()}, {"IFC_NR", udIFC->Position()}});
}

int32_t TfrmK418Demo::GetControllerHandle() const
{
    return ControllerHandle;
}

void TfrmK418Demo::ShowInterfaceNumber()
{
    udIFC->SetPosition(udIFC->Position());
}

void TfrmK418Demo::btnInitClick()
{
    // The field may still hold unfinished typing: it shows the number used.
    ShowInterfaceNumber();
    Timer1->stop();
    Panel1->setText(tr("Initialisierung"));
    repaint();
    const int index = rgIFC->ItemIndex();
    if (index == 1) {
        // The COM text lives until the click has been handled.
        const std::string com = "COM" + std::to_string(udIFC->Position());
        OpenConnection(k418::ifcCOM, reinterpret_cast<intptr_t>(com.c_str()));
    } else if (index == 0) {
        OpenConnection(k418::ifcPCI, udIFC->Position());
    } else if (index >= 2 && index <= 4) {
        OpenConnection(InterfaceKinds[index], 0);
    } else {
        Panel1->setText(tr("ungültige Schnittstelle"));
        ControllerHandle = -1;
    }
    repaint();
    if (ControllerHandle >= 0)
        Timer1->start();
}

void TfrmK418Demo::OpenConnection(int16_t kind, intptr_t parameter)
{
    ControllerHandle = K418IFCInit(kind, parameter);
    if (ControllerHandle < 0) {
        Panel1->setText(tr("TimeOut K418"));
        return;
    }
    ControllerInfo info;
    std::memset(&info, 0, sizeof info);
    K418GetInfo(ControllerHandle, &info);

    constexpr int32_t VersionSize = 513;
    char version[VersionSize + 1] = {};
    const int32_t n = K418GetVerStr(ControllerHandle, version, VersionSize);
    // The first n characters, never more than the buffer holds.
    const size_t shown =
        n <= 0 ? 0 : strnlen(version, static_cast<size_t>(n < VersionSize ? n : VersionSize));
    const QString versionText = QString::fromLatin1(version, static_cast<qsizetype>(shown));
    const QString id = QString::fromLatin1(
        info.ControllerId, static_cast<qsizetype>(strnlen(info.ControllerId, sizeof info.ControllerId)));
    Panel1->setText(versionText + " - K418ID: " + id);

    const std::string path = configFilePath_.toStdString();
    K418XmtCFG(ControllerHandle, path.c_str());
}

void TfrmK418Demo::Timer1Timer()
{
    UpdateStatus();
    if (currentPage_) {
        currentPage_->SetStatusTick(lastTick_);
        currentPage_->PeriodicRefresh();
    }
}

void TfrmK418Demo::UpdateStatus()
{
    const int32_t h = ControllerHandle;
    const QLocale locale;

    // The seven reads, in their order. What they delivered is shown once the
    // interface error is known: while it is negative (a lost or broken
    // link) the displays are greyed as not current, and a display whose read
    // answered an error code shows a dash instead of what the library left
    // in the memory passed to it.
    const int position = cbPos->currentIndex();
    const uint16_t selector = PositionSelector(position);
    AxisArray values;
    std::memset(&values, 0, sizeof values);
    const bool positionsRead = K418GetAxArray(h, selector, &values) == K418_OK;
    const int32_t feed = K418VIst(h);
    int32_t spindle = 0;
    const bool spindleRead = K418Read2(h, K418_REG_SPINDLE_ACTUAL, &spindle) == K418_OK;
    int32_t dwell = 0;
    const bool dwellRead = K418Read2(h, K418_REG_DWELL, &dwell) == K418_OK;
    ControllerStatus status;
    std::memset(&status, 0, sizeof status);
    const bool statusRead = K418GetStatus(h, &status) == K418_OK;
    const int32_t e = K418GetIFCErr(h);
    int32_t override = 0;
    const bool overrideRead = K418Read2(h, K418_REG_OVERRIDE, &override) == K418_OK;

    const bool linkFine = e >= 0;
    // The actual feed is a path speed and never negative: with the link
    // broken, a negative answer is the error code of the failed call.
    const bool feedRead = linkFine || feed >= 0;
    const QString dash = QStringLiteral("—");
    auto show = [&](QWidget *display, bool delivered) { display->setEnabled(linkFine && delivered); };

    // 1. Positions, one per line, each ended by a carriage return.
    QString text;
    for (int axis = 0; axis < k418::AxisCount; ++axis) {
        if (position == 3)
            text +=
                positionsRead ? FormatFloat("#####0 mm/min", values.Axis[axis], locale) : dash + " mm/min";
        else
            text +=
                positionsRead ? FormatFloat("###0.000 mm", values.Axis[axis] / 1000.0, locale) : dash + " mm";
        text += QChar('\r');
    }
    lblPos->setText(text);
    show(lblPos, positionsRead);

    // 2. Actual feed.
    VIstLbl->setText(feedRead ? FormatFloat("####0 mm/min", feed, locale) : dash + " mm/min");
    show(VIstLbl, feedRead);

    // 3. Spindle speed.
    SIstLbl->setText(spindleRead ? FormatFloat("####0 " + spindleUnit_, spindle, locale)
                                 : dash + ' ' + spindleUnit_);
    show(SIstLbl, spindleRead);

    // 4. Dwell time.
    lblDelay->setText(dwellRead ? FormatFloat("###0.000 sec", dwell / 1000.0, locale) : dash + " sec");
    show(lblDelay, dwellRead);

    // 5. Status: the error label shows the highest of bits 4, 1, 0. Status
    // bits not delivered show neither set nor clear, and no error text.
    const uint8_t s0 = status.Byte[0], s1 = status.Byte[1];
    if (s0 & k418::Status0::LimitSwitch)
        K418ErrLbl->setText(tr("Endschalter"));
    if (s0 & k418::Status0::GeneralError)
        K418ErrLbl->setText(tr("K418-Fehler"));
    if (s0 & k418::Status0::FollowingError)
        K418ErrLbl->setText(tr("max. Schleppfehler überschritten"));
    if ((s0 & k418::Status0::ErrorBits) == 0)
        K418ErrLbl->setText(QString());
    show(K418ErrLbl, statusRead);
    const std::pair<QCheckBox *, int> boxes[] = {
        {cbSSB, s1 & k418::Status1::Interpolation},  {cbSFB, s1 & k418::Status1::SpecialFunction},
        {cbErrB, s0 & k418::Status0::GeneralError},  {cbLSB, s0 & k418::Status0::LimitSwitch},
        {cbFEB, s0 & k418::Status0::FollowingError}, {cbFEMaxB, s0 & k418::Status0::FollowingErrorFatal},
        {cbBNEB, s0 & k418::Status0::BlocksPresent},
    };
    for (const auto &[box, bit] : boxes) {
        if (statusRead)
            box->setChecked(bit != 0);
        else
            box->setCheckState(Qt::PartiallyChecked);
    }

    // 6. Interface error: the text stays until the next Init.
    if (e < 0)
        Panel1->setText(tr("Interface-Fehler: %1").arg(e));

    // 7. Override: upper 16 bits, 32768 = 100 %. Not delivered, the track
    // bar keeps its place and the text shows a dash.
    const int percent = static_cast<int>(((static_cast<uint32_t>(override) >> 16) * 100) >> 15);
    if (overrideRead) {
        tbPoti->setValue(percent);
        lblPoti->setText(tr("Poti / Override = %1").arg(QString::number(tbPoti->value()) + '%'));
    } else {
        lblPoti->setText(tr("Poti / Override = %1").arg(dash));
    }
    show(lblPoti, overrideRead);

    // What the page gets: valid only when every read it carries delivered.
    lastTick_.valid = positionsRead && statusRead && overrideRead;
    lastTick_.selector = selector;
    lastTick_.axes = values;
    lastTick_.status = status;
    lastTick_.overridePercent = overrideRead ? percent : 100;
    lastTick_.interfaceError = e;
}

void TfrmK418Demo::btnStartClick()
{
    K418ZyklusStart(ControllerHandle);
}

void TfrmK418Demo::btnStopClick()
{
    K418ZyklusStop(ControllerHandle);
}

void TfrmK418Demo::btnRestartClick()
{
    const int index = rgRestart->ItemIndex();
    if (index >= 0 && index < static_cast<int>(std::size(RestartItems)))
        K418Restart(ControllerHandle, RestartItems[index].code);
}

void TfrmK418Demo::btnCfgDlgClick()
{
    // The library gets a modifiable, zero-terminated copy of the path.
    std::string path = configFilePath_.toStdString();
    K418ExecCfgDlg(ControllerHandle, path.data());
}

void TfrmK418Demo::btnTstDlgClick()
{
    K418ExecTstDlg(ControllerHandle, 1);
}

void TfrmK418Demo::btnCloseClick()
{
    if (currentPage_) {
        DestroyCurrentPage();
        rbOff->setChecked(true);
        return;
    }
    close();
}

void TfrmK418Demo::DestroyCurrentPage()
{
    TfmK418 *page = currentPage_;
    currentPage_ = nullptr;
    if (page) {
        pageArea_->removeWidget(page);
        delete page;
    }
    pageArea_->setCurrentWidget(leftColumn_);
}

void TfrmK418Demo::rbDemoClick(QRadioButton *sender)
{
    DestroyCurrentPage();
    for (const auto &entry : DemoPages()) {
        if (entry.radioName != sender->objectName())
            continue;
        TfmK418 *page = entry.create(
            pageArea_, [this] { return GetControllerHandle(); }, settingsPath_);
        page->OnGetConfigPath = [this] { return configFilePath_; };
        currentPage_ = page;
        pageArea_->addWidget(page);
        pageArea_->setCurrentWidget(page);
        page->show();
        return;
    }
}
