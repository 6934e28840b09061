/*
 * Shows a loaded program's text beside a tab with the check's findings and travel ranges and a tab
 * with its tool path, and runs either a program check or a start-of-line computation on one worker
 * thread at a time. Loading ends in Loaded, which snapshots the text and starts a check. StartJob
 * cancels and joins any earlier job, launches a thread that stores a JobResult under resultMutex_
 * and queues JobDone, and JobDone hands the result to ApplyCheck or ApplyLineStart on the GUI
 * thread. Progress and cancellation cross threads only through atomics, polled by a 50 ms timer.
 * The embedding code supplies optional callbacks and reports a running program through RunStarted
 * and ShowRun, which estimate the remaining time from the last check's timeline.
 */
#include "cnc_workbench.h"

#include "program_loader.h"
#include "program_text.h"
#include "program_view.h"
#include "toolpath_view.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

// What one worker thread hands back to the GUI thread; for a line start, check carries the
// findings that StartOfLine filled in, and ApplyLineStart reads its cancellation, errors and axis
// labels.
struct TCncWorkbench::JobResult {
    JobKind kind = JobKind::Check;
    uint64_t line = 0;  // 1-based: the line a run would start at
    TProgramCheckResult check;
    std::string configNamed;  // the configuration file the check was given
    // Built on the worker thread from the check's path, so the GUI thread only moves a pointer
    // that path_ and the path view then share.
    std::shared_ptr<TToolPath> path;
    // Filled only for a LineStart job; a Check job leaves it default.
    TLineStart start;
};

namespace {

// Role of a finding's line (0-based, -1 for none) in the list.
constexpr int kLineRole = Qt::UserRole + 1;

// Which configuration the check's machine ran with: the file it loaded, or
// its defaults (no file named, or the file could not be loaded; the list of
// findings says why).
QString CheckConfigText(const std::string &named, const std::string &used)
{
    // A loaded file wins even when it differs from the file that was named.
    if (!used.empty())
        return QStringLiteral("Geprüft mit der Konfiguration %1")
            .arg(QDir::toNativeSeparators(QString::fromStdString(used)));
    // No file named at all: the defaults were used by choice, so no reason is added.
    if (named.empty())
        return QStringLiteral("Geprüft mit der Grundeinstellung der simulierten Steuerung");
    // A file was named but none was used, so it failed to load.
    return QStringLiteral("Geprüft mit der Grundeinstellung der simulierten Steuerung: %1 nicht geladen")
        .arg(QDir::toNativeSeparators(QString::fromStdString(named)));
}

// Micrometres to millimetres with three decimals in the user's locale, e.g. 12345 gives 12.345, or
// 12,345 under a German locale.
QString Millimetres(int32_t um)
{
    return QLocale().toString(um / 1000.0, 'f', 3);
}

// Locale digit grouping, e.g. 12345 gives 12,345 or 12.345 depending on the locale.
QString Count(uint64_t n)
{
    return QLocale().toString(static_cast<qulonglong>(n));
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

    btnCheck =
        MakeButton(this, "btnCheck", QStringLiteral("Prüfen"),
                   QStringLiteral("Lässt das Programm auf einer simulierten Steuerung laufen und meldet "
                                  "Fehler, Warnungen, Verfahrbereiche und Laufzeit"));
    btnCancelCheck = MakeButton(this, "btnCancelCheck", QStringLiteral("Abbrechen"),
                                QStringLiteral("Bricht die laufende Prüfung ab"));
    // The range 0 to 1000 gives tenths of a percent; ShowProgress scales done and total into it.
    pbCheck = new QProgressBar(this);
    pbCheck->setObjectName(QStringLiteral("pbCheck"));
    pbCheck->setAccessibleName(QStringLiteral("Fortschritt der Prüfung"));
    pbCheck->setRange(0, 1000);
    pbCheck->setValue(0);
    pbCheck->setFormat(QStringLiteral("%p %"));
    pbCheck->setMaximumWidth(140);
    btnRunFromLine =
        MakeButton(this, "btnRunFromLine", QStringLiteral("Ab Zeile starten"),
                   QStringLiteral("Fährt an den Anfang der gewählten Zeile und setzt das Programm dort "
                                  "fort (mit Rückfrage)"));
    lblCheckSummary = MakeLabel(this, "lblCheckSummary");
    lblCheckSummary->setWordWrap(true);
    lblCheckSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The configuration of the check's own machine (the program's model of
    // the controller, not the connected library's), after each check.
    lblCheckConfig = MakeLabel(this, "lblCheckConfig");
    lblCheckConfig->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblRunLine = MakeLabel(this, "lblRunLine");
    lblRunTime = MakeLabel(this, "lblRunTime");
    lblRunTime->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = lblRunLine->font();
    bold.setBold(true);
    lblRunLine->setFont(bold);

    ProgramView = new TProgramView(this);
    ProgramView->setObjectName(QStringLiteral("ProgramView"));
    ProgramView->setAccessibleName(QStringLiteral("Programmtext"));
    ProgramView->setMinimumWidth(200);
    // The loader fills ProgramView and reports through its loaded and failed signals, which are
    // connected below.
    Loader = new TProgramLoader(ProgramView, this);

    tabResults = new QTabWidget(this);
    tabResults->setObjectName(QStringLiteral("tabResults"));
    tabResults->setAccessibleName(QStringLiteral("Prüfung und Werkzeugweg"));

    auto *checkPage = new QWidget(tabResults);
    lstResults = new QListWidget(checkPage);
    lstResults->setObjectName(QStringLiteral("lstResults"));
    lstResults->setAccessibleName(QStringLiteral("Meldungen der Prüfung"));
    lstResults->setUniformItemSizes(true);
    // Five columns, matching the header labels; FillRanges adds one row per shown axis.
    tblRanges = new QTableWidget(0, 5, checkPage);
    tblRanges->setObjectName(QStringLiteral("tblRanges"));
    tblRanges->setAccessibleName(QStringLiteral("Verfahrbereiche"));
    tblRanges->setHorizontalHeaderLabels({QStringLiteral("Achse"), QStringLiteral("von mm"),
                                          QStringLiteral("bis mm"), QStringLiteral("Grenze −"),
                                          QStringLiteral("Grenze +")});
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
    checkLayout->addWidget(lblCheckSummary);
    checkLayout->addWidget(lblCheckConfig);
    checkLayout->addWidget(lstResults, 1);
    checkLayout->addWidget(tblRanges);
    tabResults->addTab(checkPage, QStringLiteral("Prüfung"));

    PathView = new TToolPathView(tabResults);
    PathView->setObjectName(QStringLiteral("PathView"));
    PathView->setAccessibleName(QStringLiteral("Werkzeugweg"));
    // The path view is told to fit its view to the path.
    PathView->setFitToPath(true);
    tabResults->addTab(PathView, QStringLiteral("Werkzeugweg"));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splWorkbench"));
    split->setChildrenCollapsible(false);
    split->addWidget(ProgramView);
    split->addWidget(tabResults);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    // Starting widths only; the stretch factors share any extra width 2 to 3.
    split->setSizes({290, 430});

    auto *bar = new QHBoxLayout;
    bar->setSpacing(4);
    bar->addWidget(btnCheck);
    bar->addWidget(btnCancelCheck);
    bar->addWidget(pbCheck);
    bar->addSpacing(8);
    bar->addWidget(btnRunFromLine);
    bar->addStretch(1);

    auto *run = new QHBoxLayout;
    run->setSpacing(12);
    run->addWidget(lblRunLine);
    run->addWidget(lblRunTime, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(lblProgramFile);
    layout->addLayout(bar);
    layout->addLayout(run);
    layout->addWidget(split, 1);
    split->setMinimumHeight(260);

    // Default confirmation: a modal Yes/No box with No preselected. Being a replaceable member,
    // other code can swap it for a different prompt.
    Confirm = [this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    // Default refusal: a modal warning titled like the run-from-line button.
    Refuse = [this](const QString &text) {
        QMessageBox::warning(this, QStringLiteral("Ab Zeile starten"), text);
    };

    // Progress is polled, not pushed: the worker only writes the two atomics, and this timer reads
    // them on the GUI thread.
    progressTimer_.setInterval(50);
    connect(&progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
    connect(Loader, &TProgramLoader::loaded, this, &TCncWorkbench::Loaded);
    connect(Loader, &TProgramLoader::failed, this, &TCncWorkbench::LoadFailed);
    connect(btnCheck, &QPushButton::clicked, this, [this] { StartCheck(); });
    // Only raises the flag the check polls through its options; the job still ends through
    // JobDone, with a cancelled result for a check.
    connect(btnCancelCheck, &QPushButton::clicked, this,
            [this] { cancel_.store(true, std::memory_order_relaxed); });
    connect(btnRunFromLine, &QPushButton::clicked, this, [this] { RunFromSelectedLine(); });
    // Activating and clicking a finding both select its line; summary items carry -1, which
    // SelectLine ignores.
    connect(lstResults, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { SelectLine(item->data(kLineRole).toInt()); });
    connect(lstResults, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { SelectLine(item->data(kLineRole).toInt()); });
    // Each view mirrors the selection made in the other.
    connect(ProgramView, &TProgramView::lineSelected, this, [this](int n) { PathView->setSelectedLine(n); });
    connect(PathView, &TToolPathView::lineSelected, this, [this](int n) { ProgramView->setSelectedLine(n); });

    lblRunLine->setText(QStringLiteral("Kein Programmlauf"));
    // No program is loaded yet, so this leaves the check button disabled.
    ShowIdleState();
}

TCncWorkbench::~TCncWorkbench()
{
    // Joins the worker before any member goes away, since the thread uses this object's members
    // and result slot.
    CancelJob();
}

int TCncWorkbench::LineCount() const
{
    return ProgramView->lineCount();
}

void TCncWorkbench::LoadProgram(const QString &path)
{
    // The full native path goes into the tooltip as well, because the label's size policy lets
    // long text be clipped.
    lblProgramFile->setText(QStringLiteral("Programm: %1").arg(QDir::toNativeSeparators(path)));
    lblProgramFile->setToolTip(QDir::toNativeSeparators(path));
    // The result arrives later in Loaded or LoadFailed.
    Loader->load(path);
}

void TCncWorkbench::Loaded(const QString &, int)
{
    // The check keeps its own copy of the line index; the text is shared.
    program_ = std::make_shared<const TProgramText>(ProgramView->programText());
    // Stays false until a check on this text completes without being cancelled.
    checked_ = false;
    StartCheck();
}

void TCncWorkbench::LoadFailed(const QString &, const QString &message)
{
    // program_ and the last check results are left as they were; only the summary shows the
    // message.
    lblCheckSummary->setText(message);
}

TProgramCheckOptions TCncWorkbench::Options() const
{
    TProgramCheckOptions o;
    // Without the callbacks the options keep their defaults, e.g. an empty config path, which
    // CheckConfigText reports as the built-in defaults.
    if (ConfigPath)
        o.configPath = ConfigPath();
    if (StartState)
        o.start = StartState();
    // Always set; ApplyCheck builds the run timeline from the result's block lines and end times.
    o.recordTimes = true;
    return o;
}

void TCncWorkbench::StartCheck()
{
    StartJob(JobKind::Check, 0);
}

void TCncWorkbench::CancelJob()
{
    // Set before joining so a running check can see it and return early; the join blocks the GUI
    // thread until it does.
    cancel_.store(true, std::memory_order_relaxed);
    if (job_.joinable())
        job_.join();
    // A result that has not been taken yet belongs to the job just ended.
    const std::lock_guard<std::mutex> lock(resultMutex_);
    // The job's queued JobDone will then find no result and return without touching the display.
    result_.reset();
}

void TCncWorkbench::StartJob(JobKind kind, uint64_t line)
{
    // A check cut short by the start of a run from a line is done again
    // afterwards; a start computation cut short is simply dropped.
    if (JobRunning()) {
        // A line start interrupting a check schedules that check to run again once the line start
        // is done.
        if (jobKind_ == JobKind::Check && kind == JobKind::LineStart)
            checkAfterJob_ = true;
        // The line start being dropped showed its computing message in this label, so it is reset.
        if (jobKind_ == JobKind::LineStart)
            lblRunLine->setText(QStringLiteral("Kein Programmlauf"));
    }
    // A new check makes any scheduled recheck redundant.
    if (kind == JobKind::Check)
        checkAfterJob_ = false;
    CancelJob();
    // With no program loaded, the cancellation above still happens but no job starts.
    if (!program_)
        return;
    cancel_.store(false, std::memory_order_relaxed);
    progressDone_.store(0, std::memory_order_relaxed);
    // Line count as a first total until the check reports its own through the progress callback.
    progressTotal_.store(program_->LineCount(), std::memory_order_relaxed);
    jobKind_ = kind;
    TProgramCheckOptions o = Options();
    o.cancel = &cancel_;
    // Runs on the worker thread; total is stored before done, and ShowProgress clamps done to
    // total in case it sees a mismatched pair.
    o.progress = [this](uint64_t done, uint64_t total) {
        progressTotal_.store(total, std::memory_order_relaxed);
        progressDone_.store(done, std::memory_order_relaxed);
    };
    // The thread owns a copy of the options and its own reference to the text, so Loaded replacing
    // program_ cannot free the text under it.
    job_ = std::thread([this, kind, line, o = std::move(o), text = program_] {
        auto r = std::make_unique<JobResult>();
        r->kind = kind;
        r->line = line;
        r->configNamed = o.configPath;
        const std::string_view program(text->Data(), text->Size());
        const TProgramCheck check(o);
        if (kind == JobKind::Check) {
            r->check = check.Run(program);
            // The path is moved out of the check result here; ApplyCheck later clears the emptied
            // member.
            r->path = std::make_shared<TToolPath>(std::move(r->check.path));
        } else {
            // line is 1-based, as RunFromSelectedLine passes the selected index plus one.
            r->start = check.StartOfLine(program, line, r->check);
        }
        {
            const std::lock_guard<std::mutex> lock(resultMutex_);
            result_ = std::move(r);
        }
        // The destructor joins this thread, so the call is delivered or
        // dropped with the object's pending events.
        QMetaObject::invokeMethod(this, "JobDone", Qt::QueuedConnection);
    });
    // The check button stays disabled until ShowIdleState; cancelling is possible meanwhile.
    btnCheck->setEnabled(false);
    btnCancelCheck->setEnabled(true);
    pbCheck->setValue(0);
    if (kind == JobKind::Check)
        lblCheckSummary->setText(QStringLiteral("Prüfung läuft …"));
    progressTimer_.start();
}

void TCncWorkbench::ShowProgress()
{
    const uint64_t total = progressTotal_.load(std::memory_order_relaxed);
    const uint64_t done = progressDone_.load(std::memory_order_relaxed);
    // Scales into 0..1000: 250 lines done of 1000 gives 250, done above total is clamped to 1000,
    // and a total of 0 shows 0.
    pbCheck->setValue(total == 0 ? 0 : static_cast<int>(std::min<uint64_t>(done, total) * 1000 / total));
}

void TCncWorkbench::ShowIdleState()
{
    progressTimer_.stop();
    // Check can be started only once a program has been loaded.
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
    if (r->kind == JobKind::Check) {
        ApplyCheck(*r);
        emit checkFinished();
    } else {
        ApplyLineStart(*r);
        emit lineStartFinished();
        // Reruns the check that this line start interrupted in StartJob.
        if (checkAfterJob_)
            StartCheck();
    }
}

void TCncWorkbench::ApplyCheck(JobResult &job)
{
    TProgramCheckResult &r = job.check;
    // A cancelled check leaves the bar where it stopped; a finished one shows full.
    pbCheck->setValue(r.cancelled ? pbCheck->value() : 1000);
    path_ = std::move(job.path);
    PathView->clearLimits();
    // Only the three axes of the picture get limit lines in the path view; FillRanges shows all
    // eight.
    for (int axis = 0; axis < 3; ++axis) {
        const TCheckAxis &a = r.axes[static_cast<size_t>(axis)];
        if (a.hasLimits)
            PathView->setLimits(axis, a.limitMin, a.limitMax);
    }
    PathView->setPath(path_);
    // A cancelled check gives a total time of 0, as its run time covers only part of the program.
    timeline_ = TRunTimeline(std::move(r.blockLines), std::move(r.blockEndMs), r.cancelled ? 0 : r.runTimeMs);

    // Findings in line order (on one line errors, then limit violations, then
    // warnings); in the list up to kMaxListed, as marks in the text up to
    // kMaxMarks. Each list comes in line order already.
    ProgramView->clearMarks();
    lstResults->clear();
    struct Source {
        const std::vector<TCheckMessage> *list;
        TProgramView::MarkKind kind;
        QColor colour;
        QString prefix;
        size_t next = 0;
    };
    Source sources[] = {
        {&r.errors, TProgramView::MarkKind::Error, QColor(190, 0, 0), QString()},
        {&r.violations, TProgramView::MarkKind::Error, QColor(170, 70, 0), QString()},
        {&r.warnings, TProgramView::MarkKind::Warning, palette().color(QPalette::WindowText),
         QStringLiteral("Warnung: ")},
    };
    // Each source marks in turn, errors first; a line's mark is only ever raised, so a later
    // warning cannot overwrite an error on the same line. marked counts marked lines, and once it
    // reaches kMaxMarks each remaining source stops at its first message.
    int marked = 0;
    for (const Source &src : sources)
        for (const TCheckMessage &m : *src.list) {
            if (marked >= kMaxMarks)
                break;
            // Message lines are 1-based with 0 for none; this gives 0-based view lines or -1,
            // clamped to INT32_MAX.
            const int line = m.line > 0 ? static_cast<int>(std::min<uint64_t>(m.line - 1, INT32_MAX)) : -1;
            if (line >= 0 && ProgramView->mark(line) < src.kind) {
                ProgramView->markLine(line, src.kind);
                ++marked;
            }
        }
    int listed = 0;
    // A merge of the three sorted lists: take the smallest line among their heads. The strict
    // comparison hands ties to the earlier source, so errors at 5 and warnings at 3 and 5 list as
    // warning 3, error 5, warning 5.
    while (listed < kMaxListed) {
        Source *first = nullptr;
        for (Source &src : sources)
            if (src.next < src.list->size() &&
                (!first || (*src.list)[src.next].line < (*first->list)[first->next].line))
                first = &src;
        if (!first)
            break;
        const TCheckMessage &m = (*first->list)[first->next++];
        const int line = m.line > 0 ? static_cast<int>(std::min<uint64_t>(m.line - 1, INT32_MAX)) : -1;
        const QString text = first->prefix + QString::fromStdString(m.text);
        auto *item = new QListWidgetItem(
            line >= 0 ? QStringLiteral("Zeile %1: %2").arg(Count(m.line), text) : text, lstResults);
        item->setData(kLineRole, line);
        item->setForeground(first->colour);
        ++listed;
    }
    // The totals come from the counters, not the list sizes, so they include findings the check
    // did not keep as messages.
    const uint64_t findings = r.errorCount + r.violationCount + r.warningCount;
    QString more;
    // E.g. 250 findings of which 200 are listed gives 50 more; without any finding an explicit
    // all-clear item is shown instead.
    if (findings > static_cast<uint64_t>(listed))
        more = QStringLiteral("… und %1 weitere Meldungen").arg(Count(findings - listed));
    else if (findings == 0)
        more = QStringLiteral("Keine Fehler, Grenzverletzungen oder Warnungen.");
    if (!more.isEmpty())
        (new QListWidgetItem(more, lstResults))->setData(kLineRole, -1);

    FillRanges(r);

    QString summary;
    if (r.cancelled)
        summary = QStringLiteral("Prüfung abgebrochen nach Zeile %1 von %2. ")
                      .arg(Count(r.linesRun), Count(r.lines));
    summary += QStringLiteral("%1 Zeilen, %2 Sätze, Laufzeit ca. %3 bei 100 %")
                   .arg(Count(r.lines), Count(r.blocks), QString::fromStdString(FormatDuration(r.runTimeMs)));
    summary += QStringLiteral(" – %1 Fehler, %2 Grenzverletzungen, %3 Warnungen")
                   .arg(Count(r.errorCount), Count(r.violationCount), Count(r.warningCount));
    lblCheckSummary->setText(summary);
    lblCheckSummary->setToolTip(summary);
    lblCheckConfig->setText(CheckConfigText(job.configNamed, r.configuration));
    lblCheckConfig->setToolTip(lblCheckConfig->text());

    // The summary keeps the findings for the run from a line, not the bulk.
    r.path = TToolPath();
    // Kept for ApplyLineStart and other readers of the last check; the list and marks above show
    // only capped excerpts.
    summary_ = std::move(r);
    // A cancelled check leaves the program counted as unchecked.
    checked_ = !summary_.cancelled;
}

void TCncWorkbench::FillRanges(const TProgramCheckResult &r)
{
    // Rebuilt from scratch on each check; eight axes are scanned.
    tblRanges->setRowCount(0);
    const QColor bad(255, 200, 200);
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
        // Red background when the travelled range leaves the axis's limits; without limits neither
        // end is flagged.
        cell(1, Millimetres(a.min), a.hasLimits && a.min < a.limitMin);
        cell(2, Millimetres(a.max), a.hasLimits && a.max > a.limitMax);
        // A dash stands for an axis without limits.
        cell(3, a.hasLimits ? Millimetres(a.limitMin) : QStringLiteral("–"), false);
        cell(4, a.hasLimits ? Millimetres(a.limitMax) : QStringLiteral("–"), false);
    }
}

void TCncWorkbench::SelectLine(int line)
{
    // -1 comes from summary items and messages without a line.
    if (line < 0)
        return;
    ProgramView->setSelectedLine(line);
    PathView->setSelectedLine(line);
}

void TCncWorkbench::RunFromSelectedLine()
{
    // 0-based view line, or -1 when nothing is selected.
    const int line = ProgramView->selectedLine();
    if (!program_) {
        Refuse(QStringLiteral("Es ist kein Programm geladen."));
        return;
    }
    if (line < 0) {
        Refuse(QStringLiteral(
            "Bitte zuerst im Programmtext die Zeile wählen, ab der das Programm laufen soll."));
        return;
    }
    // Checked before starting the job, and again in ApplyLineStart because a run can begin
    // meanwhile.
    if (RefusedDuringRun())
        return;
    StartJob(JobKind::LineStart, static_cast<uint64_t>(line) + 1);
    // Set after StartJob, which resets this label when it drops an earlier line start.
    lblRunLine->setText(QStringLiteral("Anfang von Zeile %1 wird berechnet …").arg(Count(line + 1)));
}

bool TCncWorkbench::RefusedDuringRun()
{
    // Without the callback no run is ever reported as in progress.
    if (!RunInProgress || !RunInProgress())
        return false;
    Refuse(
        QStringLiteral("Während eines Programmlaufs kann nicht ab einer Zeile gestartet werden. "
                       "Bitte warten, bis der Lauf beendet ist."));
    return true;
}

void TCncWorkbench::ApplyLineStart(JobResult &job)
{
    const TLineStart &s = job.start;
    const QString n = Count(job.line);
    // Reset first so every early return below leaves the label in its idle text.
    lblRunLine->setText(QStringLiteral("Kein Programmlauf"));
    // A cancelled computation is dropped without a message.
    if (job.check.cancelled)
        return;
    if (RefusedDuringRun())
        return;
    // The program check found an error before the chosen line; starting there is refused.
    if (s.errorBefore) {
        QString where = s.firstErrorLine > 0 ? QStringLiteral("in Zeile %1").arg(Count(s.firstErrorLine))
                                             : QStringLiteral("vor der ersten Zeile");
        QString what;
        // The error text is shown only when the first error or violation sits on firstErrorLine;
        // otherwise the message names just the line.
        for (const auto *list : {&job.check.errors, &job.check.violations})
            if (!list->empty() && list->front().line == s.firstErrorLine && what.isEmpty())
                what = QString::fromStdString(list->front().text);
        Refuse(
            QStringLiteral("Vor Zeile %1 meldet die Prüfung einen Fehler %2%3. Ein Start ab dieser Zeile ist "
                           "nicht möglich.")
                .arg(n, where, what.isEmpty() ? QString() : QStringLiteral(": ") + what));
        return;
    }
    if (!s.reached) {
        Refuse(QStringLiteral("Zeile %1 wird nicht erreicht: das Programm endet vorher.").arg(n));
        return;
    }
    // Axis labels from the check's eight axes, so the approach names axes as the range table does.
    std::array<char, 8> labels{};
    for (size_t i = 0; i < 8; ++i)
        labels[i] = job.check.axes[i].label;
    // Gives the rapid-move target per axis for the text below and the blocks handed to StartRunAt.
    const TApproach approach = ComputeApproach(s.state.position, labels, s.state.absolute, s.state.feed);
    QString text = QStringLiteral(
                       "Vor dem Start fährt die Maschine im Eilgang (G0, absolut) an den Anfang von "
                       "Zeile %1:\n\n")
                       .arg(n);
    for (const TApproachAxis &a : approach.axes)
        text += QStringLiteral("    %1:  %2 mm\n").arg(QChar::fromLatin1(a.label), Millimetres(a.target));
    text += QStringLiteral(
                "\nDanach gilt %1, Vorschub %2 mm/min, und das Programm läuft ab Zeile %3 weiter.\n\n"
                "Anfahren und starten?")
                .arg(s.state.absolute ? QStringLiteral("absolute Bemaßung (G90)")
                                      : QStringLiteral("relative Bemaßung (G91)"),
                     QLocale().toString(s.state.feed), n);
    if (!Confirm(QStringLiteral("Ab Zeile %1 starten").arg(n), text))
        return;
    // The operator may have started a run while the box was open.
    if (RefusedDuringRun())
        return;
    // job.line is at least 1 here, being the selected index plus one, so line - 1 is the 0-based
    // start index.
    if (StartRunAt)
        StartRunAt(static_cast<std::size_t>(job.line - 1), approach.blocks);
}

void TCncWorkbench::ShowLivePosition(double x, double y, double z)
{
    PathView->setLivePosition(x, y, z);
}

void TCncWorkbench::RunStarted()
{
    // Elapsed time for ShowRun counts from here.
    runClock_.start();
    // -1 differs from any line ShowRun can report except a missing one, so the first report with a
    // line rewrites the label.
    runLine_ = -1;
    PathView->setDoneUpToLine(0);
    lblRunLine->setText(QStringLiteral("Programmlauf beginnt"));
    lblRunTime->clear();
}

void TCncWorkbench::ShowRun(const TRunPlace &place, int overridePercent, bool ended)
{
    const int lines = LineCount();
    // A place outside the loaded text leaves the current-line mark and the done part of the path
    // untouched.
    if (place.line >= 0 && place.line < lines) {
        const int line = static_cast<int>(place.line);
        ProgramView->setCurrentLine(line);
        // A finished run marks the whole program as done, not just up to the last line reported.
        PathView->setDoneUpToLine(ended ? lines : line);
    }
    // The label is rewritten only on a new line or at the end; the time label below is updated on
    // every call.
    if (place.line != runLine_ || ended) {
        runLine_ = place.line;
        const QString where =
            place.line < 0 ? QStringLiteral("–") : Count(static_cast<uint64_t>(place.line) + 1);
        QString text = place.counted ? QStringLiteral("Zeile %1 von %2")
                                     : QStringLiteral("Zuletzt gesendet: Zeile %1 von %2");
        text = text.arg(where, Count(static_cast<uint64_t>(lines)));
        if (ended)
            text = QStringLiteral("Lauf beendet – ") + text;
        lblRunLine->setText(text);
    }
    const int64_t elapsed = runClock_.isValid() ? runClock_.elapsed() : 0;
    // The remaining time comes from the last check's timeline at the current line (negative lines
    // count as 0), using the current override.
    const int64_t remaining =
        ended ? 0 : timeline_.RemainingMs(std::max<int64_t>(place.line, 0), overridePercent);
    lblRunTime->setText(QStringLiteral("Laufzeit %1 · Rest ca. %2 (Override %3 %)")
                            .arg(QString::fromStdString(FormatDuration(elapsed)),
                                 QString::fromStdString(FormatDuration(remaining)),
                                 QString::number(overridePercent)));
    // Later calls then show an elapsed time of 0 until RunStarted restarts the clock.
    if (ended)
        runClock_.invalidate();
}
