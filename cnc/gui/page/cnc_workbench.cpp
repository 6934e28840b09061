/*
 * Builds the workbench page for a CNC program: its text, a check on a simulated controller, the
 * check's findings, axis ranges and tool path, a text search, and the display of a run driven by
 * the page's owner. Loading shares the text in program_ and starts a check. StartJob runs a check
 * or a line's start computation on job_, publishes progress through atomics that a 50 ms timer
 * reads, and passes its JobResult under resultMutex_ to JobDone by a queued call. The owner
 * reports a run through RunStarted, ShowRun, ShowRunControls and ShowAborted, and the page calls
 * back through its std::function members. Each new job or search first cancels and joins its
 * predecessor.
 */
#include "cnc_workbench.h"

#include "line_search.h"
#include "program_loader.h"
#include "program_text.h"
#include "program_view.h"
#include "toolpath_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>

// What a job thread hands to JobDone: for a check its result and the tool path moved out of it;
// for a line start the start state, with check holding what StartOfLine was given to fill (its
// errors, violations and cancelled flag).
struct TCncWorkbench::JobResult {
    JobKind kind = JobKind::Check;
    uint64_t line = 0;  // 1-based: the line a run would start at
    TProgramCheckResult check;
    std::string configNamed;  // the configuration file the check was given
    // Shared, so the picture can keep the path after ApplyCheck has moved it into path_.
    std::shared_ptr<TToolPath> path;
    TLineStart start;
};

namespace {

// Roles of a finding in the list: its line (0-based, -1 for none), its kind
// (Finding), and for a kind of warning its index in warningKinds_.
constexpr int kLineRole = Qt::UserRole + 1;
constexpr int kFindingRole = Qt::UserRole + 2;
constexpr int kKindRole = Qt::UserRole + 3;

// Stored under kFindingRole. ApplyFilter and SelectNextError tell entries apart by it; a kNote
// entry matches none of the three filters and so shows only under All.
enum Finding { kError = 1, kViolation = 2, kWarning = 3, kNote = 4 };

// How many lines a kind of warning names in its entry.
constexpr size_t kFirstLinesShown = 3;

// The kind of a warning: its text up to the first ':' (the part that names
// what was found, before the details of the line).
std::string_view WarningKindOf(std::string_view text)
{
    // A text with no ':' is its own kind, so two such warnings with different texts form two
    // kinds.
    const size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(0, colon);
}

int ViewLine(uint64_t line)
{
    return line > 0 ? static_cast<int>(std::min<uint64_t>(line - 1, INT32_MAX)) : -1;
}

// Which configuration the check's machine ran with: the file it loaded, or
// its defaults (no file named, or the file could not be loaded; the list of
// findings says why).
QString CheckConfigText(const std::string &named, const std::string &used)
{
    // A loaded configuration wins over whatever was named.
    if (!used.empty())
        return QCoreApplication::translate("TCncWorkbench", "Geprüft mit der Konfiguration %1")
            .arg(QDir::toNativeSeparators(QString::fromStdString(used)));
    // Nothing named and nothing loaded: the machine's defaults, with no file asked for.
    if (named.empty())
        return QCoreApplication::translate("TCncWorkbench",
                                           "Geprüft mit der Grundeinstellung der simulierten Steuerung");
    // A file was named but not loaded: the defaults, naming that file.
    return QCoreApplication::translate(
               "TCncWorkbench",
               "Geprüft mit der Grundeinstellung der simulierten Steuerung: %1 nicht geladen")
        .arg(QDir::toNativeSeparators(QString::fromStdString(named)));
}

QString Millimetres(int32_t um)
{
    return TCncWorkbench::FormatMillimetres(um);
}

QString Count(uint64_t n)
{
    return TCncWorkbench::FormatCount(n);
}

// A finding as the list shows it: "Zeile N: text", or the text alone for a
// finding at no line.
QString LineText(const TCheckMessage &m)
{
    const QString text = QString::fromStdString(m.text);
    // The 1-based line is printed as it stands; 0 means the finding belongs to no line.
    return m.line > 0 ? QCoreApplication::translate("TCncWorkbench", "Zeile %1: %2").arg(Count(m.line), text)
                      : text;
}

// A feed in mm/min as the status column shows it: ungrouped.
QString FeedText(int32_t feed)
{
    // Unlike FormatCount, grouping is left out in every locale: 12000 shows as 12000.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(feed);
}

QLabel *MakeLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    return button;
}

}  // namespace

TCncWorkbench::TCncWorkbench(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Workbench"));

    lblProgramFile = MakeLabel(this, "lblProgramFile");
    // A long path must not widen the page; the tooltip holds all of it.
    lblProgramFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblProgramFile->setTextInteractionFlags(Qt::TextSelectableByMouse);

    btnCheck = MakeButton(this, "btnCheck", tr("Prüfen"),
                          tr("Lässt das Programm auf einer simulierten Steuerung laufen und meldet "
                             "Fehler, Warnungen, Verfahrbereiche und Laufzeit"));
    btnCancelCheck =
        MakeButton(this, "btnCancelCheck", tr("Abbrechen"), tr("Bricht die laufende Prüfung ab"));
    pbCheck = new QProgressBar(this);
    pbCheck->setObjectName(QStringLiteral("pbCheck"));
    pbCheck->setAccessibleName(tr("Fortschritt der Prüfung"));
    // The range is per mille, so ShowProgress can map done/total onto 0..1000 in steps finer than
    // a whole percent.
    pbCheck->setRange(0, 1000);
    pbCheck->setValue(0);
    pbCheck->setFormat(QStringLiteral("%p %"));
    pbCheck->setMaximumWidth(140);
    // Shown only while a check runs; its place stays, so that the buttons
    // beside it do not move.
    QSizePolicy keep = pbCheck->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    pbCheck->setSizePolicy(keep);
    pbCheck->hide();
    btnRunFromLine = MakeButton(this, "btnRunFromLine", tr("Ab Zeile starten"),
                                tr("Fährt an den Anfang der gewählten Zeile und setzt das Programm dort "
                                   "fort (mit Rückfrage)"));
    // The run controls. Their keys are free in the main window, which binds
    // only Escape (its Abbrechen) and the access keys of its captions.
    btnHold = MakeButton(this, "btnHold", tr("Anhalten"),
                         tr("Hält den laufenden Programmlauf an (Vorschub-Halt, wie Stop) oder "
                            "setzt ihn fort (wie Start) (F9)"));
    btnHold->setShortcut(QKeySequence(Qt::Key_F9));
    btnAbortRun = MakeButton(this, "btnAbortRun", tr("Programm abbrechen"),
                             tr("Beendet den Programmlauf nach einer Rückfrage: keine weiteren "
                                "Sätze, die Bewegung hält mit Rampe an, die Warteschlange der "
                                "Steuerung wird geleert (Strg+F9)"));
    btnAbortRun->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    cbSingleBlock = new QCheckBox(tr("Einzelsatz"), this);
    cbSingleBlock->setObjectName(QStringLiteral("cbSingleBlock"));
    cbSingleBlock->setToolTip(
        tr("Sendet je einen Bewegungssatz und wartet dann auf „Nächster Satz“; Sätze ohne "
           "Bewegung laufen ohne Halt durch (F11)"));
    cbSingleBlock->setShortcut(QKeySequence(Qt::Key_F11));
    btnNextBlock = MakeButton(this, "btnNextBlock", tr("Nächster Satz"),
                              tr("Sendet im Einzelsatz den nächsten Bewegungssatz (F10)"));
    btnNextBlock->setShortcut(QKeySequence(Qt::Key_F10));
    lblRunNote = MakeLabel(this, "lblRunNote");
    lblRunNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Only ShowRunControls enables these, once a run is reported.
    for (QPushButton *b : {btnHold, btnAbortRun, btnNextBlock})
        b->setEnabled(false);
    // Wide enough for either caption, so that the buttons beside it stay.
    btnHold->setMinimumWidth(std::max(btnHold->sizeHint().width(),
                                      btnHold->fontMetrics().horizontalAdvance(tr("Fortsetzen")) + 24));

    // Finding a text and going to a line.
    auto *findLabel = new QLabel(tr("Suchen:"), this);
    findLabel->setObjectName(QStringLiteral("lblFind"));
    edtFind = new QLineEdit(this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setAccessibleDescription(tr("Suchtext"));
    edtFind->setPlaceholderText(tr("Text im Programm"));
    edtFind->setToolTip(
        tr("Text, der im Programm gesucht wird, ohne Unterschied von Groß- und "
           "Kleinschreibung (Strg+F; Eingabetaste sucht weiter)"));
    edtFind->setClearButtonEnabled(true);
    findLabel->setBuddy(edtFind);
    btnFindPrevious = MakeButton(this, "btnFindPrevious", tr("Zurück"),
                                 tr("Sucht die vorige Zeile mit dem Text (Umschalt+F3)"));
    btnFindPrevious->setAccessibleDescription(tr("Vorige Fundstelle"));
    btnFindNext =
        MakeButton(this, "btnFindNext", tr("Weiter"), tr("Sucht die nächste Zeile mit dem Text (F3)"));
    btnFindNext->setAccessibleDescription(tr("Nächste Fundstelle"));
    lblFindResult = MakeLabel(this, "lblFindResult");
    lblFindResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *goToLabel = new QLabel(tr("Gehe zu Zeile:"), this);
    goToLabel->setObjectName(QStringLiteral("lblGoToLine"));
    edtGoToLine = new QLineEdit(this);
    edtGoToLine->setObjectName(QStringLiteral("edtGoToLine"));
    edtGoToLine->setToolTip(tr("Zeilennummer; die Eingabetaste springt hin (Strg+G)"));
    // At most ten digits, so the number read on Enter fits a qlonglong; an empty field fails to
    // parse and is answered as a line that does not exist.
    edtGoToLine->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edtGoToLine));
    // Width of ten digits plus a small margin, matching the validator's limit.
    edtGoToLine->setMaximumWidth(edtGoToLine->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) +
                                 12);
    goToLabel->setBuddy(edtGoToLine);
    scFind = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    scFind->setObjectName(QStringLiteral("scFind"));
    scFindNext = new QShortcut(QKeySequence(Qt::Key_F3), this);
    scFindNext->setObjectName(QStringLiteral("scFindNext"));
    scFindPrevious = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    scFindPrevious->setObjectName(QStringLiteral("scFindPrevious"));
    scGoToLine = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    scGoToLine->setObjectName(QStringLiteral("scGoToLine"));

    lblCheckSummary = MakeLabel(this, "lblCheckSummary");
    lblCheckSummary->setWordWrap(true);
    lblCheckSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The configuration of the check's own machine (the program's model of
    // the controller, not the connected library's), after each check.
    lblCheckConfig = MakeLabel(this, "lblCheckConfig");
    lblCheckConfig->setWordWrap(true);  // a long path wraps instead of being cut off
    lblCheckConfig->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblRunLine = MakeLabel(this, "lblRunLine");
    lblRunTime = MakeLabel(this, "lblRunTime");
    lblRunTime->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = lblRunLine->font();
    bold.setBold(true);
    lblRunLine->setFont(bold);

    ProgramView = new TProgramView(this);
    ProgramView->setObjectName(QStringLiteral("ProgramView"));
    ProgramView->setAccessibleName(tr("Programmtext"));
    ProgramView->setMinimumWidth(200);
    Loader = new TProgramLoader(ProgramView, this);

    tabResults = new QTabWidget(this);
    tabResults->setObjectName(QStringLiteral("tabResults"));
    tabResults->setAccessibleName(tr("Prüfung und Werkzeugweg"));

    auto *checkPage = new QWidget(tabResults);
    lstResults = new QTreeWidget(checkPage);
    lstResults->setObjectName(QStringLiteral("lstResults"));
    lstResults->setAccessibleName(tr("Meldungen der Prüfung"));
    lstResults->setHeaderHidden(true);
    lstResults->setColumnCount(1);
    lstResults->setUniformRowHeights(true);
    lstResults->setRootIsDecorated(true);
    lstResults->setSelectionMode(QAbstractItemView::SingleSelection);
    cbResultFilter = new QComboBox(checkPage);
    cbResultFilter->setObjectName(QStringLiteral("cbResultFilter"));
    cbResultFilter->setAccessibleName(tr("Meldungen zeigen"));
    cbResultFilter->setToolTip(tr("Welche Meldungen der Prüfung die Liste zeigt"));
    cbResultFilter->addItems({tr("Alle", "findings shown"), tr("Fehler", "findings shown"),
                              tr("Grenzverletzungen", "findings shown"), tr("Warnungen", "findings shown")});
    auto *filterLabel = new QLabel(tr("&Zeigen:"), checkPage);
    filterLabel->setObjectName(QStringLiteral("lblResultFilter"));
    filterLabel->setBuddy(cbResultFilter);
    btnNextError = MakeButton(checkPage, "btnNextError", tr("Nächster Fehler"),
                              tr("Wählt den nächsten Fehler oder die nächste Grenzverletzung "
                                 "und zeigt ihre Zeile (F8)"));
    btnNextError->setAccessibleName(tr("Nächster Fehler"));
    btnNextError->setEnabled(false);
    scNextError = new QShortcut(QKeySequence(Qt::Key_F8), this);
    scNextError->setObjectName(QStringLiteral("scNextError"));
    // Five columns: the axis letter, the range the check travelled, and the two limits.
    tblRanges = new QTableWidget(0, 5, checkPage);
    tblRanges->setObjectName(QStringLiteral("tblRanges"));
    tblRanges->setAccessibleName(tr("Verfahrbereiche"));
    tblRanges->setHorizontalHeaderLabels(
        {tr("Achse"), tr("von mm"), tr("bis mm"), tr("Grenze −"), tr("Grenze +")});
    tblRanges->verticalHeader()->hide();
    tblRanges->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    tblRanges->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblRanges->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblRanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRanges->setSelectionMode(QAbstractItemView::NoSelection);
    // Room for the header and four axes; more scroll.
    tblRanges->setMaximumHeight(tblRanges->horizontalHeader()->sizeHint().height() +
                                5 * tblRanges->verticalHeader()->defaultSectionSize() + 4);
    auto *checkLayout = new QVBoxLayout(checkPage);
    checkLayout->setContentsMargins(2, 2, 2, 2);
    checkLayout->setSpacing(2);
    auto *filterBar = new QHBoxLayout;
    filterBar->setSpacing(4);
    filterBar->addWidget(filterLabel);
    filterBar->addWidget(cbResultFilter);
    filterBar->addWidget(btnNextError);
    filterBar->addStretch(1);
    checkLayout->addWidget(lblCheckSummary);
    checkLayout->addWidget(lblCheckConfig);
    checkLayout->addLayout(filterBar);
    checkLayout->addWidget(lstResults, 1);
    checkLayout->addWidget(tblRanges);
    tabResults->addTab(checkPage, tr("Prüfung"));

    PathView = new TToolPathView(tabResults);
    PathView->setObjectName(QStringLiteral("PathView"));
    PathView->setAccessibleName(tr("Werkzeugweg"));
    PathView->setFitToPath(true);
    tabResults->addTab(PathView, tr("Werkzeugweg"));

    auto *split = splWorkbench = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splWorkbench"));
    split->setAccessibleName(tr("Teilung zwischen Programmtext und Prüfung"));
    // Neither side may be dragged down to nothing.
    split->setChildrenCollapsible(false);
    split->addWidget(ProgramView);
    split->addWidget(tabResults);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    // Half each at first: room for program lines of about 40 characters
    // beside the findings at the page's design width.
    split->setSizes({360, 360});

    auto *bar = new QHBoxLayout;
    bar->setSpacing(4);
    bar->addWidget(btnCheck);
    bar->addWidget(btnCancelCheck);
    bar->addWidget(pbCheck);
    bar->addSpacing(8);
    bar->addWidget(btnRunFromLine);
    bar->addStretch(1);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(4);
    controls->addWidget(btnHold);
    controls->addWidget(btnAbortRun);
    controls->addSpacing(8);
    controls->addWidget(cbSingleBlock);
    controls->addWidget(btnNextBlock);
    controls->addSpacing(8);
    controls->addWidget(lblRunNote, 1);

    auto *run = new QHBoxLayout;
    run->setSpacing(12);
    run->addWidget(lblRunLine);
    run->addWidget(lblRunTime, 1);

    auto *find = new QHBoxLayout;
    find->setSpacing(4);
    find->addWidget(findLabel);
    find->addWidget(edtFind, 2);
    find->addWidget(btnFindPrevious);
    find->addWidget(btnFindNext);
    find->addWidget(lblFindResult, 1);
    find->addSpacing(8);
    find->addWidget(goToLabel);
    find->addWidget(edtGoToLine);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(lblProgramFile);
    layout->addLayout(bar);
    layout->addLayout(controls);
    layout->addLayout(run);
    layout->addLayout(find);
    layout->addWidget(split, 1);
    // Keeps the text and the findings usable when the window is short.
    split->setMinimumHeight(260);

    // Both boxes are members so they can be replaced; Confirm's default button is No, so Enter
    // alone does not agree.
    Confirm = [this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    Refuse = [this](const QString &text) { QMessageBox::warning(this, tr("Ab Zeile starten"), text); };

    // While a job runs, ShowProgress reads every 50 ms the atomics that the job's progress
    // callback writes.
    progressTimer_.setInterval(50);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
    connect(Loader, &TProgramLoader::loaded, this, &TCncWorkbench::Loaded);
    connect(Loader, &TProgramLoader::failed, this, &TCncWorkbench::LoadFailed);
    connect(btnCheck, &QPushButton::clicked, this, [this] { StartCheck(); });
    // Only raises the flag; the check sees it through the cancel pointer in its options, and its
    // result then arrives through JobDone as a cancelled check.
    connect(btnCancelCheck, &QPushButton::clicked, this,
            [this] { cancel_.store(true, std::memory_order_relaxed); });
    connect(btnRunFromLine, &QPushButton::clicked, this, [this] { RunFromSelectedLine(); });
    // Activating or clicking an entry selects its line; entries with no line hold -1, which
    // SelectLine ignores.
    connect(lstResults, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item, int) { SelectLine(item->data(0, kLineRole).toInt()); });
    connect(lstResults, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item, int) { SelectLine(item->data(0, kLineRole).toInt()); });
    // A kind of warning gets its child lines on its first expansion, not when the list is filled.
    connect(lstResults, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem *item) { ExpandKind(item); });
    connect(cbResultFilter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(btnNextError, &QPushButton::clicked, this, [this] { SelectNextError(); });
    connect(scNextError, &QShortcut::activated, this, [this] { SelectNextError(); });
    // The text and the picture follow each other's selected line.
    connect(ProgramView, &TProgramView::lineSelected, this, [this](int n) { PathView->setSelectedLine(n); });
    // The run actions are callbacks set by the owner; while one is unset its control does nothing.
    connect(btnHold, &QPushButton::clicked, this, [this] {
        if (HoldOrResume)
            HoldOrResume();
    });
    connect(btnAbortRun, &QPushButton::clicked, this, [this] { AbortAsked(); });
    connect(cbSingleBlock, &QCheckBox::toggled, this, [this](bool on) {
        if (SingleBlockChanged)
            SingleBlockChanged(on);
    });
    connect(btnNextBlock, &QPushButton::clicked, this, [this] {
        if (NextBlock)
            NextBlock();
    });
    connect(edtFind, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    // Editing the text cancels a search in progress, so no result for the old text can arrive
    // afterwards.
    connect(edtFind, &QLineEdit::textChanged, this, [this] {
        CancelSearch();
        lblFindResult->clear();
    });
    connect(btnFindNext, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(btnFindPrevious, &QPushButton::clicked, this, [this] { FindPrevious(); });
    connect(scFindNext, &QShortcut::activated, this, [this] { FindNext(); });
    connect(scFindPrevious, &QShortcut::activated, this, [this] { FindPrevious(); });
    connect(scFind, &QShortcut::activated, this, [this] {
        edtFind->setFocus(Qt::ShortcutFocusReason);
        edtFind->selectAll();
    });
    connect(scGoToLine, &QShortcut::activated, this, [this] {
        edtGoToLine->setFocus(Qt::ShortcutFocusReason);
        edtGoToLine->selectAll();
    });
    connect(edtGoToLine, &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        // Digits only (the validator): read without the locale.
        const qlonglong n = edtGoToLine->text().toLongLong(&ok, 10);
        // A parse failure and a number outside 1..LineCount get the same message.
        if (!ok || !GoToLine(n))
            lblFindResult->setText(tr("Zeile %1 gibt es nicht (1 bis %2)")
                                       .arg(edtGoToLine->text(), Count(static_cast<uint64_t>(LineCount()))));
        else
            lblFindResult->clear();
    });
    connect(PathView, &TToolPathView::lineSelected, this, [this](int n) { ProgramView->setSelectedLine(n); });

    // Milliseconds of a steady clock, which wall-clock changes do not move; a member, so it can be
    // replaced.
    Clock = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };

    lblRunLine->setText(tr("Kein Programmlauf"));
    // No program yet, so ShowIdleState leaves btnCheck disabled.
    ShowIdleState();
}

// Both worker threads capture this; each is cancelled and joined before any member is destroyed.
TCncWorkbench::~TCncWorkbench()
{
    CancelSearch();
    CancelJob();
}

int TCncWorkbench::LineCount() const
{
    return ProgramView->lineCount();
}

void TCncWorkbench::LoadProgram(const QString &path)
{
    lblProgramFile->setText(tr("Programm: %1").arg(QDir::toNativeSeparators(path)));
    lblProgramFile->setToolTip(QDir::toNativeSeparators(path));
    Loader->load(path);
}

void TCncWorkbench::Loaded(const QString &, int)
{
    // The check keeps its own copy of the line index; the text is shared.
    program_ = std::make_shared<const TProgramText>(ProgramView->programText());
    // The new text counts as unchecked until a check of it completes without being cancelled.
    checked_ = false;
    StartCheck();
}

void TCncWorkbench::LoadFailed(const QString &, const QString &message)
{
    // The program shown before, if any, stays in program_ and can still be checked.
    lblCheckSummary->setText(message);
}

// ConfigPath and StartState are optional; while unset, the options keep their defaults. Recording
// of times is asked for on every job.
TProgramCheckOptions TCncWorkbench::Options() const
{
    TProgramCheckOptions o;
    if (ConfigPath)
        o.configPath = ConfigPath();
    if (StartState)
        o.start = StartState();
    o.recordTimes = true;
    return o;
}

void TCncWorkbench::StartCheck()
{
    StartJob(JobKind::Check, 0);
}

// Blocks until the job's thread has finished. A JobDone call it queued may still arrive
// afterwards; it then finds result_ empty and returns at once.
void TCncWorkbench::CancelJob()
{
    cancel_.store(true, std::memory_order_relaxed);
    if (job_.joinable())
        job_.join();
    // A result that has not been taken yet belongs to the job just ended.
    const std::lock_guard<std::mutex> lock(resultMutex_);
    result_.reset();
}

void TCncWorkbench::StartJob(JobKind kind, uint64_t line)
{
    // A check cut short by the start of a run from a line is done again
    // afterwards; a start computation cut short is simply dropped.
    if (JobRunning()) {
        if (jobKind_ == JobKind::Check && kind == JobKind::LineStart)
            checkAfterJob_ = true;
        if (jobKind_ == JobKind::LineStart)
            lblRunLine->setText(tr("Kein Programmlauf"));
    }
    // A new check makes any pending repeat of the check unnecessary.
    if (kind == JobKind::Check)
        checkAfterJob_ = false;
    CancelJob();
    // Without a program the job just cancelled is the last thing done.
    if (!program_)
        return;
    cancel_.store(false, std::memory_order_relaxed);
    progressDone_.store(0, std::memory_order_relaxed);
    // The total starts as the line count, so the bar has a scale before the first progress
    // callback.
    progressTotal_.store(program_->LineCount(), std::memory_order_relaxed);
    jobKind_ = kind;
    TProgramCheckOptions o = Options();
    o.cancel = &cancel_;
    // Runs on the job thread. The two stores are separate, so ShowProgress may pair a new done
    // with an old total; it clamps done to total for that.
    o.progress = [this](uint64_t done, uint64_t total) {
        progressTotal_.store(total, std::memory_order_relaxed);
        progressDone_.store(done, std::memory_order_relaxed);
    };
    // The thread takes its own options and a share of the text, so a program loaded meanwhile
    // cannot free what it reads.
    job_ = std::thread([this, kind, line, o = std::move(o), text = program_] {
        auto r = std::make_unique<JobResult>();
        r->kind = kind;
        r->line = line;
        r->configNamed = o.configPath;
        const std::string_view program(text->Data(), text->Size());
        const TProgramCheck check(o);
        if (kind == JobKind::Check) {
            r->check = check.Run(program);
            // The path moves out of the check result into a shared pointer, so ApplyCheck can hand
            // it to the picture on its own.
            r->path = std::make_shared<TToolPath>(std::move(r->check.path));
        } else {
            // Line start: StartOfLine gets the 1-based line and r->check to fill; ApplyLineStart
            // reads its errors, violations and cancelled flag.
            r->start = check.StartOfLine(program, line, r->check);
        }
        {
            // Handed over under the mutex, because JobDone and CancelJob take or clear it on the
            // main thread.
            const std::lock_guard<std::mutex> lock(resultMutex_);
            result_ = std::move(r);
        }
        // The destructor joins this thread, so the call is delivered or
        // dropped with the object's pending events.
        QMetaObject::invokeMethod(this, "JobDone", Qt::QueuedConnection);
    });
    // The bar shows for both kinds of job; only a check replaces the summary text.
    btnCheck->setEnabled(false);
    btnCancelCheck->setEnabled(true);
    pbCheck->setValue(0);
    pbCheck->show();
    if (kind == JobKind::Check)
        lblCheckSummary->setText(tr("Prüfung läuft …"));
    progressTimer_.start();
}

// Done 250 of 1000 lines shows 250 per mille, 25 %; a total of 0 shows 0, and done above total
// shows full.
void TCncWorkbench::ShowProgress()
{
    const uint64_t total = progressTotal_.load(std::memory_order_relaxed);
    const uint64_t done = progressDone_.load(std::memory_order_relaxed);
    pbCheck->setValue(total == 0 ? 0 : static_cast<int>(std::min<uint64_t>(done, total) * 1000 / total));
}

// btnCheck is enabled once any program has been loaded.
void TCncWorkbench::ShowIdleState()
{
    progressTimer_.stop();
    pbCheck->hide();
    btnCheck->setEnabled(program_ != nullptr);
    btnCancelCheck->setEnabled(false);
}

void TCncWorkbench::JobDone()
{
    std::unique_ptr<JobResult> r;
    {
        const std::lock_guard<std::mutex> lock(resultMutex_);
        r = std::move(result_);
    }
    if (!r)
        return;  // a job that was cancelled and waited for
    // The thread has stored its result and only returns.
    if (job_.joinable())
        job_.join();
    ShowIdleState();
    // A check fills the views first, so that handlers of checkFinished find them up to date.
    if (r->kind == JobKind::Check) {
        ApplyCheck(*r);
        emit checkFinished();
    } else {
        ApplyLineStart(*r);
        emit lineStartFinished();
        // A check that a line start interrupted runs again only now, after the start's
        // confirmation box has closed.
        if (checkAfterJob_)
            StartCheck();
    }
}

void TCncWorkbench::ApplyCheck(JobResult &job)
{
    TProgramCheckResult &r = job.check;
    // A cancelled check leaves the bar where it stopped; a finished one fills it.
    pbCheck->setValue(r.cancelled ? pbCheck->value() : 1000);
    path_ = std::move(job.path);
    PathView->clearLimits();
    // Only the first three axes get limits in the picture; an axis without limits stays cleared.
    for (int axis = 0; axis < 3; ++axis) {
        const TCheckAxis &a = r.axes[static_cast<size_t>(axis)];
        if (a.hasLimits)
            PathView->setLimits(axis, a.limitMin, a.limitMax);
    }
    PathView->setPath(path_);
    // A cancelled check has no complete run time, so the timeline gets 0 as its total.
    timeline_ = TRunTimeline(std::move(r.blockLines), std::move(r.blockEndMs), r.cancelled ? 0 : r.runTimeMs);

    // Marks in the text, up to kMaxMarks: errors and limit violations
    // before warnings.
    ProgramView->clearMarks();
    int marked = 0;
    // Errors and violations come before warnings, so when kMaxMarks is reached the worse findings
    // are already marked.
    const std::pair<const std::vector<TCheckMessage> *, TProgramView::MarkKind> markSources[] = {
        {&r.errors, TProgramView::MarkKind::Error},
        {&r.violations, TProgramView::MarkKind::Error},
        {&r.warnings, TProgramView::MarkKind::Warning},
    };
    for (const auto &[list, kind] : markSources)
        for (const TCheckMessage &m : *list) {
            if (marked >= kMaxMarks)
                break;
            const int line = ViewLine(m.line);
            // A line is marked only when the new kind ranks above its present mark; a repeat on a
            // marked line does not count toward kMaxMarks.
            if (line >= 0 && ProgramView->mark(line) < kind) {
                ProgramView->markLine(line, kind);
                ++marked;
            }
        }
    FillFindings(r);
    FillRanges(r);

    const QString summary = SummaryText(r);
    lblCheckSummary->setText(summary);
    lblCheckSummary->setToolTip(summary);
    lblCheckConfig->setText(CheckConfigText(job.configNamed, r.configuration));
    lblCheckConfig->setToolTip(lblCheckConfig->text());

    // The summary keeps the findings for the run from a line, not the bulk.
    r.path = TToolPath();
    summary_ = std::move(r);
    // Set only by a check that ran to its end.
    checked_ = !summary_.cancelled;
}

// A check cancelled after 40 of 120 lines begins with "Prüfung abgebrochen nach Zeile 40 von 120.
// ", then counts lines, blocks, run time and the three kinds of findings.
QString TCncWorkbench::SummaryText(const TProgramCheckResult &r)
{
    QString summary;
    if (r.cancelled)
        summary = tr("Prüfung abgebrochen nach Zeile %1 von %2. ").arg(Count(r.linesRun), Count(r.lines));
    summary +=
        tr("%1, %2, Laufzeit ca. %3 bei 100 %")
            .arg(CountOf(r.lines, tr("Zeile"), tr("Zeilen")), CountOf(r.blocks, tr("Satz"), tr("Sätze")),
                 QString::fromStdString(FormatDuration(r.runTimeMs)));
    summary += QStringLiteral(" – %1, %2, %3")
                   .arg(CountOf(r.errorCount, tr("Fehler", "one"), tr("Fehler", "several")),
                        CountOf(r.violationCount, tr("Grenzverletzung"), tr("Grenzverletzungen")),
                        CountOf(r.warningCount, tr("Warnung"), tr("Warnungen")));
    // Where the real machine would stop; the check went on to the end.
    if (r.haltLine != 0)
        summary += tr(". Die Maschine hielte in Zeile %1 an").arg(Count(r.haltLine));
    return summary;
}

// In an English locale the group sign is ',', so 12345 shows as 12345; in a German one it is '.'
// beside a decimal ',', so 12345 shows as 12.345.
QString TCncWorkbench::FormatCount(uint64_t n)
{
    QLocale locale;
    // A comma reads as the decimal separator in a German text, and a group
    // separator like the decimal point reads as one anywhere: then the digits
    // stand ungrouped.
    const QString group = locale.groupSeparator();
    if (group == QStringLiteral(",") || group == locale.decimalPoint())
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qulonglong>(n));
}

// Micrometres to millimetres with three decimals and no grouping: -1500 gives -1.500, or -1,500
// where the decimal sign is a comma.
QString TCncWorkbench::FormatMillimetres(int32_t um)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(um / 1000.0, 'f', 3);
}

// Only 1 takes the singular; 0 takes the plural.
QString TCncWorkbench::CountOf(uint64_t n, const QString &one, const QString &many)
{
    return FormatCount(n) + QChar(' ') + (n == 1 ? one : many);
}

void TCncWorkbench::FillFindings(const TProgramCheckResult &r)
{
    lstResults->clear();
    warningKinds_.clear();
    // Updates stay off until the items are added and filtered, so the list is drawn once.
    lstResults->setUpdatesEnabled(false);
    const auto add = [this](const QString &text, int line, Finding kind, const QColor &colour) {
        auto *item = new QTreeWidgetItem(QStringList{text});
        item->setData(0, kLineRole, line);
        item->setData(0, kFindingRole, kind);
        item->setForeground(0, colour);
        return item;
    };

    // Errors and limit violations, all of them, merged in line order (on one
    // line the error first).
    QList<QTreeWidgetItem *> items;
    // Room for every fault, the named kinds and the entry of the others, the entry of unrecorded
    // warnings and the note.
    items.reserve(static_cast<qsizetype>(r.errors.size() + r.violations.size()) + kMaxWarningKinds + 3);
    const QColor errorColour(190, 0, 0), violationColour(170, 70, 0);
    size_t e = 0, v = 0;
    while (e < r.errors.size() || v < r.violations.size()) {
        // The error is taken when the violations are used up or its line is not after the
        // violation's.
        const bool error =
            v == r.violations.size() || (e < r.errors.size() && r.errors[e].line <= r.violations[v].line);
        const TCheckMessage &m = error ? r.errors[e++] : r.violations[v++];
        items.append(add(LineText(m), ViewLine(m.line), error ? kError : kViolation,
                         error ? errorColour : violationColour));
    }

    // Warnings by kind, in the order each kind first appears; the kinds
    // beyond kMaxWarningKinds together in one entry.
    std::unordered_map<std::string_view, size_t> kindIndex;
    for (size_t i = 0; i < r.warnings.size(); ++i) {
        const std::string_view name = WarningKindOf(r.warnings[i].text);
        auto it = kindIndex.find(name);
        if (it == kindIndex.end()) {
            size_t index = warningKinds_.size();
            // A kind not seen before, once kMaxWarningKinds kinds are named, goes to the shared
            // entry at index kMaxWarningKinds, made on the first such kind.
            if (index == static_cast<size_t>(kMaxWarningKinds)) {
                index = kMaxWarningKinds;  // the entry of the others
                if (warningKinds_.size() == static_cast<size_t>(kMaxWarningKinds))
                    warningKinds_.push_back({tr("Weitere Warnungen"), {}});
            } else {
                warningKinds_.push_back(
                    {QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), {}});
            }
            // The map's keys view texts in r.warnings, which outlive the map; a named kind's text
            // is copied into warningKinds_.
            it = kindIndex.emplace(name, index).first;
        }
        // Warnings are kept as indexes into r.warnings; ExpandKind reads them from
        // summary_.warnings, the same list once ApplyCheck has moved r there.
        warningKinds_[it->second].messages.push_back(static_cast<uint32_t>(i));
    }
    const QColor warningColour = palette().color(QPalette::WindowText);
    for (size_t k = 0; k < warningKinds_.size(); ++k) {
        const WarningKind &kind = warningKinds_[k];
        const size_t n = kind.messages.size();
        QStringList first;
        for (size_t i = 0; i < std::min(n, kFirstLinesShown); ++i)
            first << Count(r.warnings[kind.messages[i]].line);
        const QString text =
            (n > kFirstLinesShown ? tr("%1: %2, zuerst %3 …") : QStringLiteral("%1: %2 (%3)"))
                .arg(kind.name, CountOf(n, tr("Zeile"), tr("Zeilen")), first.join(QStringLiteral(", ")));
        QTreeWidgetItem *item =
            add(text, ViewLine(r.warnings[kind.messages.front()].line), kWarning, warningColour);
        item->setData(0, kKindRole, static_cast<int>(k));
        item->setToolTip(0, tr("Warnungen dieser Art; aufklappen zeigt ihre Zeilen"));
        // Its lines are made when it is first expanded.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        items.append(item);
    }
    // warningCount can exceed the recorded list; the difference gets one entry with no line and no
    // kind index.
    if (r.warningCount > r.warnings.size())
        items.append(add(tr("%1 nicht einzeln erfasst")
                             .arg(CountOf(r.warningCount - r.warnings.size(), tr("weitere Warnung"),
                                          tr("weitere Warnungen"))),
                         -1, kWarning, warningColour));
    // A note with no line, so an empty check still shows an answer.
    if (items.isEmpty())
        items.append(add(tr("Keine Fehler, Grenzverletzungen oder Warnungen."), -1, kNote, warningColour));
    lstResults->addTopLevelItems(items);
    ApplyFilter();
    lstResults->setUpdatesEnabled(true);
    // The next-fault button works only when a fault exists.
    btnNextError->setEnabled(!r.errors.empty() || !r.violations.empty());
}

void TCncWorkbench::ExpandKind(QTreeWidgetItem *item)
{
    // Fills a kind once: a second expansion finds children already there.
    if (!item || item->childCount() > 0 || item->data(0, kFindingRole).toInt() != kWarning)
        return;
    bool ok = false;
    const int k = item->data(0, kKindRole).toInt(&ok);
    // The entry of unrecorded warnings and the children have no kind index; their toInt fails and
    // they are skipped.
    if (!ok || k < 0 || static_cast<size_t>(k) >= warningKinds_.size())
        return;
    const WarningKind &kind = warningKinds_[static_cast<size_t>(k)];
    QList<QTreeWidgetItem *> lines;
    // A kind of n warnings shows at most kMaxKindLines of them; the rest become one note with no
    // line, "… und" followed by their count.
    const size_t shown = std::min(kind.messages.size(), static_cast<size_t>(kMaxKindLines));
    lines.reserve(static_cast<qsizetype>(shown) + 1);
    for (size_t i = 0; i < shown; ++i) {
        const TCheckMessage &m = summary_.warnings[kind.messages[i]];
        auto *line = new QTreeWidgetItem(QStringList{LineText(m)});
        line->setData(0, kLineRole, ViewLine(m.line));
        line->setData(0, kFindingRole, kWarning);
        lines.append(line);
    }
    if (kind.messages.size() > shown) {
        auto *more = new QTreeWidgetItem(QStringList{
            tr("… und %1")
                .arg(CountOf(kind.messages.size() - shown, tr("weitere Zeile"), tr("weitere Zeilen")))});
        more->setData(0, kLineRole, -1);
        more->setData(0, kFindingRole, kNote);
        lines.append(more);
    }
    item->addChildren(lines);
}

void TCncWorkbench::SetResultFilter(ResultFilter filter)
{
    // The index follows the combo's item order; a changed index fires currentIndexChanged and so
    // ApplyFilter.
    cbResultFilter->setCurrentIndex(static_cast<int>(filter));
}

void TCncWorkbench::ApplyFilter()
{
    const auto filter = static_cast<ResultFilter>(cbResultFilter->currentIndex());
    // Only top-level entries are filtered; the lines of a kind follow their parent.
    for (int i = 0; i < lstResults->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lstResults->topLevelItem(i);
        const int kind = item->data(0, kFindingRole).toInt();
        bool shown = true;
        if (filter == ResultFilter::Errors)
            shown = kind == kError;
        else if (filter == ResultFilter::Violations)
            shown = kind == kViolation;
        else if (filter == ResultFilter::Warnings)
            shown = kind == kWarning;
        item->setHidden(!shown);
    }
}

bool TCncWorkbench::SelectNextError()
{
    const auto isFault = [](const QTreeWidgetItem *item) {
        const int kind = item->data(0, kFindingRole).toInt();
        // Only faults with a line count; the entry of unrecorded warnings and kinds are passed
        // over.
        return (kind == kError || kind == kViolation) && item->data(0, kLineRole).toInt() >= 0;
    };
    // From the entry after the selected one; the faults come first, in line
    // order, so the list's order is the program's.
    const int count = lstResults->topLevelItemCount();
    QTreeWidgetItem *current = lstResults->currentItem();
    // A child entry or no selection starts the search at the top.
    const int from = current && !current->parent() ? lstResults->indexOfTopLevelItem(current) + 1 : 0;
    // The next one shown; when the filter hides them all, the next one of
    // them, and the filter shows them all.
    QTreeWidgetItem *next = nullptr, *nextHidden = nullptr;
    for (int n = 0; n < count && !next; ++n) {
        // With 5 entries and the current one at index 2, the order is 3, 4, 0, 1, 2: it wraps and
        // ends at the current entry itself.
        QTreeWidgetItem *item = lstResults->topLevelItem((from + n) % count);
        if (!isFault(item))
            continue;
        if (!item->isHidden())
            next = item;
        else if (!nextHidden)
            nextHidden = item;
    }
    if (!next)
        next = nextHidden;
    if (!next)
        return false;
    // Only a fault the filter hides switches the filter back to All, which unhides it before it is
    // selected.
    if (next->isHidden())
        SetResultFilter(ResultFilter::All);
    lstResults->setCurrentItem(next);
    lstResults->scrollToItem(next);
    SelectLine(next->data(0, kLineRole).toInt());
    return true;
}

void TCncWorkbench::FillRanges(const TProgramCheckResult &r)
{
    tblRanges->setRowCount(0);
    const QColor bad(255, 200, 200);
    // Eight axes in the check's result; an axis with limits gets a red cell for each side on which
    // its travel goes past them.
    for (int i = 0; i < 8; ++i) {
        const TCheckAxis &a = r.axes[static_cast<size_t>(i)];
        // The three axes of the picture always, the others when they move.
        if (i >= 3 && a.min == a.max)
            continue;
        const int row = tblRanges->rowCount();
        tblRanges->insertRow(row);
        const auto cell = [&](int column, const QString &text, bool outside) {
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(column == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
            if (outside)
                item->setBackground(bad);
            tblRanges->setItem(row, column, item);
        };
        cell(0, QString(QChar::fromLatin1(a.label)), false);
        cell(1, Millimetres(a.min), a.hasLimits && a.min < a.limitMin);
        cell(2, Millimetres(a.max), a.hasLimits && a.max > a.limitMax);
        cell(3, a.hasLimits ? Millimetres(a.limitMin) : QStringLiteral("–"), false);
        cell(4, a.hasLimits ? Millimetres(a.limitMax) : QStringLiteral("–"), false);
    }
}

void TCncWorkbench::SelectLine(int line)
{
    // -1 stands for an entry with no line.
    if (line < 0)
        return;
    ProgramView->setSelectedLine(line);
    PathView->setSelectedLine(line);
}

void TCncWorkbench::RunFromSelectedLine()
{
    const int line = ProgramView->selectedLine();
    if (!program_) {
        Refuse(tr("Es ist kein Programm geladen."));
        return;
    }
    if (line < 0) {
        Refuse(tr("Bitte zuerst im Programmtext die Zeile wählen, ab der das Programm laufen soll."));
        return;
    }
    // Checked after the cheap refusals, so those are answered first.
    if (RefusedDuringRun())
        return;
    StartJob(JobKind::LineStart, static_cast<uint64_t>(line) + 1);
    lblRunLine->setText(tr("Anfang von Zeile %1 wird berechnet …").arg(Count(line + 1)));
}

bool TCncWorkbench::RefusedDuringRun()
{
    if (!RunInProgress || !RunInProgress())
        return false;
    Refuse(
        tr("Während eines Programmlaufs kann nicht ab einer Zeile gestartet werden. "
           "Bitte warten, bis der Lauf beendet ist."));
    return true;
}

void TCncWorkbench::ApplyLineStart(JobResult &job)
{
    const TLineStart &s = job.start;
    const QString n = Count(job.line);
    // The "being computed" text goes, whatever the outcome.
    lblRunLine->setText(tr("Kein Programmlauf"));
    // A cancelled computation answers nothing.
    if (job.check.cancelled)
        return;
    // A run may have started while the start was being computed.
    if (RefusedDuringRun())
        return;
    if (s.errorBefore) {
        QString where = s.firstErrorLine > 0 ? tr("in Zeile %1").arg(Count(s.firstErrorLine))
                                             : tr("vor der ersten Zeile");
        QString what;
        // The reason shown is the first error, else the first violation, only when it stands at
        // s.firstErrorLine.
        for (const auto *list : {&job.check.errors, &job.check.violations})
            if (!list->empty() && list->front().line == s.firstErrorLine && what.isEmpty())
                what = QString::fromStdString(list->front().text);
        Refuse(tr("Vor Zeile %1 meldet die Prüfung einen Fehler %2%3. Ein Start ab dieser Zeile ist "
                  "nicht möglich.")
                   .arg(n, where, what.isEmpty() ? QString() : QStringLiteral(": ") + what));
        return;
    }
    if (!s.reached) {
        Refuse(tr("Zeile %1 wird nicht erreicht: das Programm endet vorher.").arg(n));
        return;
    }
    // The approach names its axes with the check's labels.
    std::array<char, 8> labels{};
    for (size_t i = 0; i < 8; ++i)
        labels[i] = job.check.axes[i].label;
    const TApproach approach = ComputeApproach(s.state.position, labels, s.state.absolute, s.state.feed);
    QString text = tr("Vor dem Start fährt die Maschine im Eilgang (G0, absolut) an den Anfang von "
                      "Zeile %1:\n\n")
                       .arg(n);
    for (const TApproachAxis &a : approach.axes)
        text += QStringLiteral("    %1:  %2 mm\n").arg(QChar::fromLatin1(a.label), Millimetres(a.target));
    text += tr("\nDanach gilt %1, Vorschub %2 mm/min, und das Programm läuft ab Zeile %3 weiter.\n\n"
               "Anfahren und starten?")
                .arg(s.state.absolute ? tr("absolute Bemaßung (G90)") : tr("relative Bemaßung (G91)"),
                     FeedText(s.state.feed), n);
    if (!Confirm(tr("Ab Zeile %1 starten").arg(n), text))
        return;
    // The operator may have started a run while the box was open.
    if (RefusedDuringRun())
        return;
    // StartRunAt takes the 0-based line and the approach's blocks; while unset, a confirmed start
    // does nothing.
    if (StartRunAt)
        StartRunAt(static_cast<std::size_t>(job.line - 1), approach.blocks);
}

void TCncWorkbench::ShowLivePosition(double x, double y, double z)
{
    PathView->setLivePosition(x, y, z);
}

// Resets the run clock and the picture's done part; ShowRun then adds up the time between its
// calls.
void TCncWorkbench::RunStarted()
{
    runMs_ = 0;
    lastTickMs_ = Clock ? Clock() : 0;
    running_ = true;
    lastHold_ = RunHold::None;
    runLine_ = -1;
    PathView->setDoneUpToLine(0);
    lblRunLine->setText(tr("Programmlauf beginnt"));
    lblRunTime->clear();
}

void TCncWorkbench::ShowRun(const TRunPlace &place, int overridePercent, bool ended, RunHold hold)
{
    // The time since the last tick counts as running unless the run stood
    // then: blocks waiting for the cycle, or no link to the controller.
    const int64_t now = Clock ? Clock() : 0;
    // Ticks at 1000 and 1250 ms add 250 ms only if the tick at 1000 reported no hold: the hold of
    // the previous tick decides. The max keeps a clock that went back from subtracting time.
    if (running_ && lastTickMs_ >= 0 && lastHold_ == RunHold::None)
        runMs_ += std::max<int64_t>(now - lastTickMs_, 0);
    lastTickMs_ = now;
    lastHold_ = hold;

    const int lines = LineCount();
    // A line outside the text, such as -1 before any line, leaves both views as they were.
    if (place.line >= 0 && place.line < lines) {
        const int line = static_cast<int>(place.line);
        ProgramView->setCurrentLine(line);
        // An ended run marks the whole path done, unless the link was lost; then only up to the
        // last known line.
        PathView->setDoneUpToLine(ended && hold != RunHold::LinkLost ? lines : line);
    }
    const QString where = place.line < 0 ? QStringLiteral("–") : Count(static_cast<uint64_t>(place.line) + 1);
    const QString of = Count(static_cast<uint64_t>(lines));
    QString text;
    if (hold == RunHold::LinkLost) {
        // Nothing read over a lost link is current: the last place the
        // controller confirmed, or without its count the last line sent.
        if (place.line < 0)
            text = tr("Verbindung verloren: keine Zeile bestätigt");
        else if (place.counted)
            text = tr("Verbindung verloren: zuletzt bestätigt Zeile %1 von %2").arg(where, of);
        else
            text = tr("Verbindung verloren: zuletzt gesendet Zeile %1 von %2").arg(where, of);
        if (ended)
            text = tr("Lauf abgebrochen – %1").arg(text);
    } else {
        text = place.counted ? tr("Zeile %1 von %2") : tr("Zuletzt gesendet: Zeile %1 von %2");
        text = text.arg(where, of);
        if (ended)
            text = tr("Lauf beendet – %1").arg(text);
    }
    // A run started again while the last one's blocks were queued: those
    // run first, counted down here. And the line single block holds back.
    QStringList notes;
    if (!ended && hold != RunHold::LinkLost && place.earlier > 0)
        notes << tr("Vorheriger Lauf: noch %1").arg(CountOf(place.earlier, tr("Satz"), tr("Sätze")));
    if (!ended && stepLine_ >= 0)
        notes << tr("Zeile %1 wartet auf „Nächster Satz“").arg(Count(static_cast<uint64_t>(stepLine_) + 1));
    lblRunNote->setText(notes.join(QStringLiteral(" · ")));
    // The label is set only when its text or line changes, or at the end.
    if (text != lblRunLine->text() || place.line != runLine_ || ended) {
        runLine_ = place.line;
        lblRunLine->setText(text);
    }
    const int64_t remaining =
        ended ? 0 : timeline_.RemainingMs(std::max<int64_t>(place.line, 0), overridePercent);
    // Over a lost link the override read is no reading either.
    QString time =
        hold == RunHold::LinkLost
            ? tr("Laufzeit %1").arg(QString::fromStdString(FormatDuration(runMs_)))
            : tr("Laufzeit %1 · Rest ca. %2 (Override %3 %)")
                  .arg(QString::fromStdString(FormatDuration(runMs_)),
                       QString::fromStdString(FormatDuration(remaining)), QString::number(overridePercent));
    if (hold == RunHold::CycleOff && !ended)
        time = tr("Zyklus steht: Start drücken · %1").arg(time);
    lblRunTime->setText(time);
    // After the end, further ticks add no run time.
    if (ended)
        running_ = false;
}

void TCncWorkbench::ShowRunControls(bool running, bool cycleOn, int64_t stepLine)
{
    btnHold->setEnabled(running);
    btnAbortRun->setEnabled(running);
    // The caption says what a press does now.
    const QString hold = cycleOn ? tr("Anhalten") : tr("Fortsetzen");
    if (btnHold->text() != hold) {
        btnHold->setText(hold);
        // setText also replaces a button's shortcut with the caption's mnemonic, so F9 is set
        // again after each new caption.
        btnHold->setShortcut(QKeySequence(Qt::Key_F9));
    }
    // Next block only while a run is in single-block mode.
    btnNextBlock->setEnabled(running && cbSingleBlock->isChecked());
    // ShowRun shows this line's note; -1 while no run.
    stepLine_ = running ? stepLine : -1;
}

void TCncWorkbench::AbortAsked()
{
    // Without a run, or without a way to ask, no box opens.
    if (!RunInProgress || !RunInProgress())
        return;
    const QString text =
        tr("Der Programmlauf wird abgebrochen:\n\n"
           "    - es werden keine weiteren Sätze an die Steuerung gesendet,\n"
           "    - die Achsen halten mit Rampe an und die Steuerung verwirft alle Sätze, die noch in "
           "ihrer Warteschlange stehen,\n"
           "    - der Zyklus ist danach aus.\n\n"
           "Die Zeile, in der das Programm stand, bleibt gewählt; mit „Ab Zeile starten“ geht es dort "
           "weiter.\n\nProgramm abbrechen?");
    if (!Confirm(tr("Programm abbrechen"), text))
        return;
    // The run may have ended while the box was open.
    if (!RunInProgress() || !AbortRun)
        return;
    // AbortRun answers the line the program stood at; ShowAborted names it only when it lies
    // inside the text.
    ShowAborted(AbortRun());
}

void TCncWorkbench::ShowAborted(int64_t line)
{
    running_ = false;
    stepLine_ = -1;
    runLine_ = line;
    const int lines = LineCount();
    if (line >= 0 && line < lines) {
        lblRunLine->setText(tr("Abgebrochen in Zeile %1").arg(Count(static_cast<uint64_t>(line) + 1)));
        ProgramView->setCurrentLine(static_cast<int>(line));
        // Selected, so that "Ab Zeile starten" continues at that line.
        SelectLine(static_cast<int>(line));
        PathView->setDoneUpToLine(static_cast<int>(line));
    } else {
        lblRunLine->setText(tr("Abgebrochen"));
    }
    lblRunTime->setText(tr("Laufzeit %1").arg(QString::fromStdString(FormatDuration(runMs_))));
    lblRunNote->clear();
    // The controls go off, and with them the single-block note.
    ShowRunControls(false, false, -1);
}

void TCncWorkbench::FindNext()
{
    StartSearch(true);
}

void TCncWorkbench::FindPrevious()
{
    StartSearch(false);
}

// Joins the search thread; a SearchDone already queued then finds done false and returns.
void TCncWorkbench::CancelSearch()
{
    searchCancel_.store(true, std::memory_order_relaxed);
    if (search_.joinable())
        search_.join();
    const std::lock_guard<std::mutex> lock(searchMutex_);
    searchResult_.done = false;
}

void TCncWorkbench::StartSearch(bool forward)
{
    CancelSearch();
    const QString needle = edtFind->text();
    if (!program_ || needle.isEmpty()) {
        lblFindResult->setText(needle.isEmpty() ? tr("Bitte einen Suchtext eingeben")
                                                : tr("Kein Programm geladen"));
        // An empty text or no program still answers, with -1, so whoever waits on searchFinished
        // gets a reply.
        emit searchFinished(-1);
        return;
    }
    // The selected line, -1 for none, is where FindLine goes on from.
    const int64_t from = ProgramView->selectedLine();
    searchCancel_.store(false, std::memory_order_relaxed);
    lblFindResult->setText(tr("Suche …"));
    // The program's text is shared with the search, which therefore may
    // outlive a new program being shown; the destructor waits for it.
    search_ = std::thread([this, text = program_, needle, from, forward] {
        const int64_t line =
            FindLine(*text, needle, from, forward ? TSearchDirection::Forward : TSearchDirection::Backward,
                     &searchCancel_);
        // A cancelled search posts nothing; CancelSearch has already joined or is joining it.
        if (searchCancel_.load(std::memory_order_relaxed))
            return;
        {
            const std::lock_guard<std::mutex> lock(searchMutex_);
            // The line found, where the search went on from, the direction, and done.
            searchResult_ = {line, from, forward, true};
        }
        QMetaObject::invokeMethod(this, "SearchDone", Qt::QueuedConnection);
    });
}

void TCncWorkbench::SearchDone()
{
    SearchResult r;
    {
        const std::lock_guard<std::mutex> lock(searchMutex_);
        if (!searchResult_.done)
            return;  // cancelled and waited for
        r = searchResult_;
        searchResult_.done = false;
    }
    if (search_.joinable())
        search_.join();
    if (r.line < 0) {
        lblFindResult->setText(tr("„%1“ nicht gefunden").arg(edtFind->text()));
    } else {
        SelectLine(static_cast<int>(r.line));
        const bool round = r.from >= 0 && (r.forward ? r.line <= r.from : r.line >= r.from);
        const QString text = !round      ? tr("Zeile %1")
                             : r.forward ? tr("Zeile %1 (weiter vom Anfang)")
                                         : tr("Zeile %1 (weiter vom Ende)");
        lblFindResult->setText(text.arg(Count(static_cast<uint64_t>(r.line) + 1)));
    }
    emit searchFinished(r.line);
}

bool TCncWorkbench::GoToLine(int64_t line)
{
    if (line < 1 || line > LineCount())
        return false;
    SelectLine(static_cast<int>(line - 1));
    return true;
}
