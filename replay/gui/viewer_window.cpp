/*
 * Builds the viewer's window and keeps three views of one ViewerData in step: the path picture,
 * the filtered call log and a time slider counted in milliseconds. Moving the slider selects the
 * last shown call at or before that time and marks the last sample up to it. Selecting a row moves
 * the slider to that call's time. The syncing_ flag stops each of these from feeding back into the
 * other. openRecording detaches the views, reloads data_ and attaches them again, because the
 * model and the picture hold pointers into it. A timer plays the recording by moving the slider
 * forward.
 */
#include "viewer_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace k418replay {

namespace {

// Playing advances the recorded time by this much per step, in step with
// the clock.
constexpr int kPlayStepMs = 40;

// Microseconds as seconds with three decimals in the user's locale. For example, 1234567 becomes
// 1.235 or 1,235, depending on the locale.
QString Seconds(uint64_t us)
{
    return QLocale().toString(static_cast<double>(us) / 1e6, 'f', 3);
}

}  // namespace

ViewerWindow::ViewerWindow(const Options &options, QWidget *parent) : QMainWindow(parent), options_(options)
{
    setObjectName(QStringLiteral("ReplayViewer"));
    buildWindow();
    setWindowTitle(tr("K418-Aufzeichnung"));
    resize(1024, 768);
}

// data_ is a member and is destroyed before the QObject base deletes the child model and picture.
// So those two must not still point into it when that happens.
ViewerWindow::~ViewerWindow()
{
    // The views hold pointers into the data: detach them first.
    model_->setCalls(nullptr);
    picture_->setSamples(nullptr);
}

void ViewerWindow::buildWindow()
{
    auto *tools = addToolBar(tr("Datei"));
    tools->setObjectName(QStringLiteral("FileToolBar"));
    tools->setMovable(false);
    openAction_ = tools->addAction(tr("Öffnen…"));
    openAction_->setObjectName(QStringLiteral("actOpen"));
    openAction_->setShortcut(QKeySequence::Open);
    openAction_->setToolTip(tr("Eine andere Aufzeichnung öffnen"));
    connect(openAction_, &QAction::triggered, this, &ViewerWindow::chooseRecording);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("ViewerArea"));
    auto *outer = new QVBoxLayout(central);

    summary_ = new QLabel(central);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(summary_);

    auto *split = new QSplitter(Qt::Horizontal, central);
    split->setObjectName(QStringLiteral("ViewerSplit"));
    split->setChildrenCollapsible(false);

    // The path picture with its plane below it.
    auto *pictureSide = new QWidget(split);
    pictureSide->setObjectName(QStringLiteral("PictureSide"));
    auto *pictureLayout = new QVBoxLayout(pictureSide);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    picture_ = new PathPicture(pictureSide);
    picture_->setObjectName(QStringLiteral("PathPicture"));
    picture_->setAccessibleName(tr("Bahn der Sollpositionen"));
    pictureLayout->addWidget(picture_, 1);
    auto *plane = new QHBoxLayout;
    auto *hLabel = new QLabel(tr("Waagerecht:"), pictureSide);
    hLabel->setObjectName(QStringLiteral("lblHorizontalAxis"));
    horizontalAxis_ = new QComboBox(pictureSide);
    horizontalAxis_->setObjectName(QStringLiteral("cbHorizontalAxis"));
    hLabel->setBuddy(horizontalAxis_);
    auto *vLabel = new QLabel(tr("Senkrecht:"), pictureSide);
    vLabel->setObjectName(QStringLiteral("lblVerticalAxis"));
    verticalAxis_ = new QComboBox(pictureSide);
    verticalAxis_->setObjectName(QStringLiteral("cbVerticalAxis"));
    vLabel->setBuddy(verticalAxis_);
    plane->addWidget(hLabel);
    plane->addWidget(horizontalAxis_);
    plane->addSpacing(12);
    plane->addWidget(vLabel);
    plane->addWidget(verticalAxis_);
    plane->addStretch(1);
    pictureLayout->addLayout(plane);

    // The call log with its filter.
    auto *logSide = new QWidget(split);
    logSide->setObjectName(QStringLiteral("LogSide"));
    auto *logLayout = new QVBoxLayout(logSide);
    logLayout->setContentsMargins(0, 0, 0, 0);
    auto *logHead = new QHBoxLayout;
    auto *logLabel = new QLabel(tr("Aufrufe:"), logSide);
    logLabel->setObjectName(QStringLiteral("lblCallLog"));
    onlyDivergent_ = new QCheckBox(tr("Nur Abweichungen"), logSide);
    onlyDivergent_->setObjectName(QStringLiteral("cbOnlyDivergent"));
    logHead->addWidget(logLabel);
    logHead->addStretch(1);
    logHead->addWidget(onlyDivergent_);
    logLayout->addLayout(logHead);
    // The model and the filter are children of the window, not of the table. The table only shows
    // the filter, which in turn wraps the model.
    model_ = new CallLogModel(this);
    model_->setObjectName(QStringLiteral("CallLogModel"));
    filter_ = new DivergenceFilter(this);
    filter_->setObjectName(QStringLiteral("CallLogFilter"));
    filter_->setSourceModel(model_);
    log_ = new QTableView(logSide);
    log_->setObjectName(QStringLiteral("tvCallLog"));
    log_->setAccessibleName(tr("Aufrufe"));
    logLabel->setBuddy(log_);
    // The table creates its selection model only once it has a model. The currentRowChanged
    // connection below must therefore come after this line.
    log_->setModel(filter_);
    log_->setSelectionBehavior(QAbstractItemView::SelectRows);
    log_->setSelectionMode(QAbstractItemView::SingleSelection);
    log_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    log_->verticalHeader()->hide();
    log_->verticalHeader()->setDefaultSectionSize(log_->fontMetrics().height() + 4);
    log_->setWordWrap(false);
    QHeaderView *head = log_->horizontalHeader();
    head->setSectionResizeMode(QHeaderView::Interactive);
    head->setStretchLastSection(false);
    // Each column as wide as its heading or its widest usual entry.
    const auto fit = [this, head](int column, const QString &widest) {
        const int text =
            std::max(log_->fontMetrics().horizontalAdvance(widest),
                     head->fontMetrics().horizontalAdvance(
                         model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
        head->resizeSection(column, text + 18);
    };
    // The sample texts cover six-digit call numbers, an hour of time written with six decimals in
    // the user's locale, two-digit threads and a signed eight-digit result.
    fit(CallLogModel::Number, QStringLiteral("000000"));
    fit(CallLogModel::Time, QLocale().toString(3600.0, 'f', 6));
    fit(CallLogModel::Thread, QStringLiteral("00"));
    fit(CallLogModel::Result, QStringLiteral("-00000000"));
    // Only the call text stretches. The other columns keep the widths fitted above, and the user
    // can still drag them.
    head->setSectionResizeMode(CallLogModel::CallColumn, QHeaderView::Stretch);
    logLayout->addWidget(log_, 1);

    split->addWidget(pictureSide);
    split->addWidget(logSide);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({400, 600});
    outer->addWidget(split, 1);

    // The time slider with play and pause.
    auto *timeRow = new QHBoxLayout;
    play_ = new QPushButton(tr("Abspielen"), central);
    play_->setObjectName(QStringLiteral("btnPlay"));
    auto *timeCaption = new QLabel(tr("Zeit:"), central);
    timeCaption->setObjectName(QStringLiteral("lblTimeSlider"));
    slider_ = new QSlider(Qt::Horizontal, central);
    slider_->setObjectName(QStringLiteral("slTime"));
    timeCaption->setBuddy(slider_);
    slider_->setAccessibleName(tr("Zeit"));
    // Stays empty until openRecording sets a range in milliseconds.
    slider_->setRange(0, 0);
    timeLabel_ = new QLabel(central);
    timeLabel_->setObjectName(QStringLiteral("lblTime"));
    // Wide enough for two five-digit second counts, so the label keeps its width as the time runs.
    timeLabel_->setMinimumWidth(
        timeLabel_->fontMetrics().horizontalAdvance(
            tr("%1 s von %2 s").arg(QStringLiteral("00000,000"), QStringLiteral("00000,000"))) +
        8);
    timeRow->addWidget(play_);
    timeRow->addWidget(timeCaption);
    timeRow->addWidget(slider_, 1);
    timeRow->addWidget(timeLabel_);
    outer->addLayout(timeRow);
    setCentralWidget(central);

    playTimer_ = new QTimer(this);
    playTimer_->setObjectName(QStringLiteral("PlayTimer"));
    // Each tick moves the slider kPlayStepMs milliseconds forward (see playStep), so playback runs
    // at the recorded speed.
    playTimer_->setInterval(kPlayStepMs);

    connect(onlyDivergent_, &QCheckBox::toggled, this, &ViewerWindow::onlyDivergentToggled);
    // Both choosers lead to the same slot, which reads both current indices.
    connect(horizontalAxis_, &QComboBox::currentIndexChanged, this, &ViewerWindow::planeChosen);
    connect(verticalAxis_, &QComboBox::currentIndexChanged, this, &ViewerWindow::planeChosen);
    connect(slider_, &QSlider::valueChanged, this, &ViewerWindow::sliderMoved);
    connect(log_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ViewerWindow::rowSelected);
    connect(play_, &QPushButton::clicked, this, &ViewerWindow::playOrPause);
    connect(playTimer_, &QTimer::timeout, this, &ViewerWindow::playStep);

    // On this first fill both choosers are empty, so the plane becomes axes 0 and 1.
    // sliderMoved(0) then sets the time label and an empty selection for the empty data.
    fillAxisChoosers();
    sliderMoved(0);
}

bool ViewerWindow::openRecording(const QString &path)
{
    // Playback stops, and the views let go of data_ before LoadRecording overwrites it.
    setPlaying(false);
    model_->setCalls(nullptr);
    picture_->setSamples(nullptr);
    fileName_ = QFileInfo(path).fileName();
    setWindowTitle(tr("K418-Aufzeichnung – %1").arg(fileName_));
    std::string error;
    const bool read = LoadRecording(path.toStdString(), options_, data_, &error);
    // A damaged file may have filled data_ partly. It is emptied, so the window shows nothing of
    // that file.
    if (!read)
        data_ = ViewerData{};
    model_->setCalls(&data_.calls);
    picture_->setSamples(&data_.samples);
    // Keeps the chosen plane but renames the axes after the new recording's letters.
    fillAxisChoosers();
    {
        // Signals are blocked so that setting the range and value does not call sliderMoved; it is
        // called once, explicitly, below. The range rounds up: endUs 12345 gives 0..13, so the
        // last call stays within reach.
        const QSignalBlocker block(slider_);
        slider_->setRange(0, static_cast<int>((data_.endUs + 999) / 1000));
        slider_->setValue(0);
    }
    sliderMoved(0);
    if (read) {
        showSummary();
    } else {
        summary_->setStyleSheet(QStringLiteral("color: #b00000;"));
        summary_->setText(tr("Die Aufzeichnung %1 lässt sich nicht öffnen: %2")
                              .arg(QDir::toNativeSeparators(path), QString::fromStdString(error)));
    }
    return read;
}

void ViewerWindow::chooseRecording()
{
    setPlaying(false);
    const QString path = QFileDialog::getOpenFileName(this, tr("Aufzeichnung öffnen"), QString(),
                                                      tr("Aufzeichnungen (*.k418rec);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    // On failure the summary line already holds the reason, and the same text is shown again in a
    // message box.
    if (!openRecording(path))
        QMessageBox::warning(this, tr("K418-Aufzeichnung"), summary_->text());
}

void ViewerWindow::showSummary()
{
    QStringList parts;
    // A call counts once here, however many divergences it has.
    parts << tr("Aufrufe: %1, davon mit Abweichungen: %2.")
                 .arg(data_.calls.size())
                 .arg(std::count_if(data_.calls.begin(), data_.calls.end(),
                                    [](const ViewedCall &c) { return !c.divergences.empty(); }));
    if (!data_.report.perKind.empty()) {
        QStringList kinds;
        for (const auto &[kind, count] : data_.report.perKind)
            kinds << tr("%1: %2").arg(KindText(kind)).arg(count);
        parts << tr("Abweichungen je Art: %1.").arg(kinds.join(QStringLiteral(", ")));
    }
    if (data_.gaps == 0)
        parts << tr("Keine Lücken.");
    else
        parts
            << tr("Lücken: %1, darin nicht aufgezeichnete Aufrufe: %2.").arg(data_.gaps).arg(data_.lostCalls);
    if (data_.torn)
        parts << tr("Das Ende war abgerissen, ausgelassene Bytes: %1.").arg(data_.tornBytes);
    if (data_.report.notReplayed > 0)
        parts << tr("Nicht nachgespielte Aufrufe: %1.").arg(data_.report.notReplayed);
    if (!data_.report.error.empty())
        parts << tr("Die Wiedergabe brach ab: %1").arg(QString::fromStdString(data_.report.error));
    // Red when any call diverged or the replay stopped with an error. Gaps, a torn end or
    // unreplayed calls alone keep the normal colour.
    const bool divergent = data_.report.divergentCalls > 0 || !data_.report.error.empty();
    summary_->setStyleSheet(divergent ? QStringLiteral("color: #b00000;") : QString());
    summary_->setText(parts.join(QLatin1Char(' ')));
}

void ViewerWindow::fillAxisChoosers()
{
    const QSignalBlocker blockH(horizontalAxis_);
    const QSignalBlocker blockV(verticalAxis_);
    // Keeps the current choice across refills. On the first fill both indices are -1 and fall back
    // to 0 and 1.
    const int h = std::max(horizontalAxis_->currentIndex(), 0);
    const int v = verticalAxis_->currentIndex() < 0 ? 1 : verticalAxis_->currentIndex();
    horizontalAxis_->clear();
    verticalAxis_->clear();
    for (int axis = 0; axis < 8; ++axis) {
        const char letter = data_.letters[static_cast<size_t>(axis)];
        // Only printable ASCII from 33 to 126 names an axis. A 0 from a recording without labels,
        // a space or any other byte gives "Achse n", counted from 1.
        const QString name =
            letter > ' ' && letter < 127 ? QString(QLatin1Char(letter)) : tr("Achse %1").arg(axis + 1);
        horizontalAxis_->addItem(name);
        verticalAxis_->addItem(name);
    }
    // Signals are blocked here, so the picture gets the plane and names directly rather than
    // through planeChosen.
    horizontalAxis_->setCurrentIndex(h);
    verticalAxis_->setCurrentIndex(v);
    picture_->setPlane(h, v);
    picture_->setAxisNames(horizontalAxis_->currentText(), verticalAxis_->currentText());
}

void ViewerWindow::planeChosen()
{
    // Both choosers may name the same axis; the picture gets the indices as they stand.
    picture_->setPlane(horizontalAxis_->currentIndex(), verticalAxis_->currentIndex());
    picture_->setAxisNames(horizontalAxis_->currentText(), verticalAxis_->currentText());
}

uint64_t ViewerWindow::sliderTimeUs() const
{
    // The slider counts milliseconds. For example, value 13 gives 13000 us.
    return static_cast<uint64_t>(slider_->value()) * 1000;
}

int ViewerWindow::selectedCall() const
{
    const QModelIndex current = log_->selectionModel()->currentIndex();
    // The view's row is in the filter's numbering. Mapped back to the source, it indexes
    // data_.calls.
    return current.isValid() ? filter_->mapToSource(current).row() : -1;
}

void ViewerWindow::markSampleUpTo(int call)
{
    // The last positions read at or before that call.
    const auto &samples = data_.samples;
    // The samples are pushed in call order, so they are sorted by call and a binary search works.
    // With samples at calls 3, 7 and 12: call 8 marks sample 1 (call 7), and call 2 or -1 marks
    // -1, which means none.
    const auto after =
        std::upper_bound(samples.begin(), samples.end(), call,
                         [](int c, const PositionSample &s) { return c < static_cast<int>(s.call); });
    picture_->setMarked(static_cast<int>(after - samples.begin()) - 1);
}

void ViewerWindow::sliderMoved(int value)
{
    // The slider value is in milliseconds. The time label always follows it, even while syncing.
    const uint64_t timeUs = static_cast<uint64_t>(value) * 1000;
    timeLabel_->setText(tr("%1 s von %2 s").arg(Seconds(timeUs), Seconds(data_.endUs)));
    // When rowSelected moved the slider, only the label changes here; the selection the user made
    // stays.
    if (syncing_)
        return;
    int row = model_->lastRowAtOrBefore(timeUs);
    markSampleUpTo(row);
    // The last call at or before that time that the log shows.
    QModelIndex shown;
    // Walks back from that row to the nearest earlier one the filter still shows. A negative row
    // leaves nothing shown.
    for (; row >= 0 && !shown.isValid(); --row)
        shown = filter_->mapFromSource(model_->index(row, CallLogModel::Number));
    // Keeps this selection change from reaching rowSelected, which would move the slider back to
    // the call's own time.
    syncing_ = true;
    if (shown.isValid()) {
        log_->selectionModel()->setCurrentIndex(
            shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        log_->scrollTo(shown);
    } else {
        // No shown call at or before this time: the selection and the current index are both
        // cleared.
        log_->selectionModel()->clearSelection();
        log_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    }
    syncing_ = false;
}

void ViewerWindow::rowSelected()
{
    if (syncing_)
        return;
    const ViewedCall *call = model_->call(selectedCall());
    // Nothing happens when the model gives no call for the row, for example when nothing is
    // selected.
    if (call == nullptr)
        return;
    syncing_ = true;
    // Truncates to whole milliseconds, so the slider never stands after the call. A call at 12345
    // us sets the slider to 12, and sliderMoved only updates the label.
    slider_->setValue(static_cast<int>(call->timeUs / 1000));
    syncing_ = false;
    // Marked by the call itself, not by the slider time, because several calls can share one
    // millisecond.
    markSampleUpTo(selectedCall());
}

void ViewerWindow::onlyDivergentToggled(bool on)
{
    // The source index is read before the filter changes, because the filter's row numbers change
    // with it.
    const int call = selectedCall();
    filter_->setOnlyDivergent(on);
    // The call selected stays selected when the log still shows it.
    if (call >= 0) {
        const QModelIndex shown = filter_->mapFromSource(model_->index(call, CallLogModel::Number));
        // When the filter now hides the call, nothing is done here.
        if (shown.isValid()) {
            syncing_ = true;
            log_->selectionModel()->setCurrentIndex(
                shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            log_->scrollTo(shown);
            syncing_ = false;
        }
    }
}

void ViewerWindow::playOrPause()
{
    setPlaying(!playTimer_->isActive());
}

void ViewerWindow::setPlaying(bool on)
{
    // A recording already played to the end starts again from 0. That setValue goes through
    // sliderMoved like any other move.
    if (on && slider_->value() >= slider_->maximum())
        slider_->setValue(0);  // played to the end: from the start again
    // When the maximum is 0 (no recording, or all calls within the first millisecond), the timer
    // never starts and the button keeps its play text.
    if (on && slider_->maximum() > 0)
        playTimer_->start();
    else
        playTimer_->stop();
    play_->setText(playTimer_->isActive() ? tr("Anhalten") : tr("Abspielen"));
}

void ViewerWindow::playStep()
{
    // Clamped to the end. For example, the slider at 12980 of 13000 steps to 13000, and playback
    // then stops.
    const int next = std::min(slider_->value() + kPlayStepMs, slider_->maximum());
    slider_->setValue(next);
    if (next >= slider_->maximum())
        setPlaying(false);
}

}  // namespace k418replay
