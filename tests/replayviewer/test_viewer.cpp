// The replay viewer's window on recordings built in the test: the path
// picture's samples and plane, the call log and its filter, the time slider
// and the selection following one another, playing, an unreadable file, and
// divergences marked where a recorded answer was altered.
#include "call_log_model.h"
#include "gui_helpers.h"
#include "k418.h"
#include "k418sim.h"
#include "live_recording.h"
#include "path_picture.h"
#include "temp_dir.h"
#include "trace.h"
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <algorithm>
#include <array>
#include <fstream>
#include <set>

namespace {

using k418rec::Function;

// What the test recorded: every call's time, and the set-point positions
// read with the call's index.
struct Recorded {
    // One entry per recorded call, in call order, read from rec.LastTimeUs() right after the call,
    // so index i is the call shown in row i of the log.
    std::vector<uint64_t> callTimesUs;
    // Indices into callTimesUs of the set-point reads. They are appended in call order, so the
    // vector is sorted, which the std::upper_bound further down relies on.
    std::vector<size_t> sampleCalls;
    // Copied after any alteration, so the altered step holds the value written into the file (X +
    // 5000), not the simulator's own answer.
    std::vector<std::array<int32_t, 8>> samples;
};

// With the read at rest, this gives 21 set-point samples. The session has 46 calls: 3 before the
// rest sample, the rest sample, 2 to start the move, and 2 reads in each of the 20 steps.
constexpr int kSteps = 20;

// A session: version, Init, the axis letters, positions at rest, a linear
// move of X and Y, then every 100 ms the set-point and the actual
// positions. With alterStep >= 0 the set-point answer of that step is
// recorded 5 mm off in X.
Recorded MakeRecording(const std::string &path, int alterStep = -1)
{
    // The simulator is reset and put on its manual clock before LiveRecording is built, because
    // the recorder needs the manual clock from its constructor on.
    k418test::ResetSimulator();
    K418SimSetManualClock(1);
    Recorded out;
    k418test::LiveRecording rec(path);
    // Must be called once after every rec.Call, so that callTimesUs stays index-aligned with the
    // recorded calls.
    const auto note = [&] { out.callTimesUs.push_back(rec.LastTimeUs()); };
    rec.Call(Function::K418DLLVersion, K418DLLVersion);
    note();
    const int32_t h = rec.Call(Function::K418IFCInit, K418IFCInit, int16_t(K418_IFC_PCI), intptr_t(0));
    note();
    // EXPECT rather than ASSERT, so a bad handle still leaves a complete recording and the
    // Recorded value is still returned.
    EXPECT_GE(h, 0);
    AxisLabels labels{};
    rec.Call(Function::K418GetAxLabels, K418GetAxLabels, h, &labels);
    note();
    const auto sample = [&](bool alter) {
        AxisArray a{};
        rec.Call(Function::K418GetAxArray, K418GetAxArray, h, uint16_t(K418_SEL_POSITION), &a);
        note();
        // Argument 2 of K418GetAxArray is &a (h is 0, the selector is 1). Only the recorded answer
        // changes, so a replay gets the machine's own X and finds it 5000 µm away.
        if (alter) {
            a.Axis[0] += 5000;
            rec.AlterLast(2, &a, sizeof a);
        }
        // size() - 1 is the index of the call just noted, which is the set-point read made above.
        out.sampleCalls.push_back(out.callTimesUs.size() - 1);
        std::array<int32_t, 8> um{};
        std::copy(std::begin(a.Axis), std::end(a.Axis), um.begin());
        out.samples.push_back(um);
    };
    // The read at rest is sampleCalls[0] (call 3). The sample of loop step k is therefore
    // sampleCalls[k + 1].
    sample(false);
    const int32_t target[8] = {40000,         30000,         K418_NO_VALUE, K418_NO_VALUE,
                               K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    // The explicit casts fix the types that LiveRecording::Call deduces as Args, which are the
    // types it records and forwards. The cast on target makes that argument a pointer, so its
    // memory is recorded.
    rec.Call(Function::K418DoIPLLin, K418DoIPLLin, h, int32_t(8), static_cast<const int32_t *>(target),
             int32_t(6000), int32_t(1));
    note();
    rec.Call(Function::K418ZyklusStart, K418ZyklusStart, h);
    note();
    for (int step = 0; step < kSteps; ++step) {
        // Moves the manual clock on by 100 before each step's reads, which is the 100 ms of the
        // session comment, so each step's two calls share one later time.
        K418SimAdvance(100);
        sample(step == alterStep);
        AxisArray actual{};
        // The actual-position read is recorded and counted in callTimesUs, but it is never added
        // to sampleCalls.
        rec.Call(Function::K418GetAxArray, K418GetAxArray, h, uint16_t(K418_SEL_ACTUAL), &actual);
        note();
    }
    return out;
}

class ViewerTest : public ::testing::Test {
protected:
    // Each test gets a fresh recording in its own temp directory and a shown window with nothing
    // opened yet. The tests call openRecording themselves.
    void SetUp() override
    {
        path = QString::fromStdString(dir.Path() + "/sitzung.k418rec");
        recorded = MakeRecording(path.toStdString());
        window = std::make_unique<k418replay::ViewerWindow>(k418replay::Options{});
        window->show();
    }
    // Destroys the window before the fixture's members, the temp directory among them, are
    // destroyed.
    void TearDown() override { window.reset(); }

    template <class T>
    T *Child(const char *name)
    {
        // Widgets are found by object name. A missing one fails the test with that name in the
        // message.
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    k418replay::PathPicture *Picture() { return Child<k418replay::PathPicture>("PathPicture"); }
    QTableView *Log() { return Child<QTableView>("tvCallLog"); }
    QSlider *Slider() { return Child<QSlider>("slTime"); }
    QLabel *Summary() { return Child<QLabel>("lblSummary"); }

    k418test::PrivateTempDir dir;
    QString path;
    Recorded recorded;
    std::unique_ptr<k418replay::ViewerWindow> window;
};

TEST_F(ViewerTest, ShowsEveryCallAndEverySetPointSample)
{
    ASSERT_TRUE(window->openRecording(path));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("K418-Aufzeichnung – sitzung.k418rec"));
    // One log row per recorded call, which is 46 for this session.
    EXPECT_EQ(Log()->model()->rowCount(), static_cast<int>(recorded.callTimesUs.size()));
    EXPECT_EQ(Log()->model()->columnCount(), 5);
    const QStringList heads = {"Nr.", "Zeit [s]", "Thread", "Aufruf", "Ergebnis"};
    for (int c = 0; c < heads.size(); ++c)
        EXPECT_EQ(Log()->model()->headerData(c, Qt::Horizontal).toString(), heads[c]);
    // Only the set-point answers are samples, the actual positions are not.
    EXPECT_EQ(Picture()->sampleCount(), kSteps + 1);
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (const auto &s : recorded.samples) {
        minX = std::min(minX, s[0]), maxX = std::max(maxX, s[0]);
        minY = std::min(minY, s[1]), maxY = std::max(maxY, s[1]);
    }
    EXPECT_GT(maxX, minX) << "the machine moved";
    // The picture's bounds span exactly the extremes of the recorded X and Y samples, so the test
    // expects no margin to be added.
    EXPECT_EQ(Picture()->bounds(), QRectF(QPointF(minX, minY), QPointF(maxX, maxY)));
    // The whole path lies inside the picture.
    const QRectF inside = QRectF(Picture()->rect());
    EXPECT_TRUE(inside.contains(Picture()->mapToWidget(minX, minY)));
    EXPECT_TRUE(inside.contains(Picture()->mapToWidget(maxX, maxY)));
    // The count is that of the recorded calls, followed by ", ".
    EXPECT_TRUE(
        Summary()->text().startsWith(QStringLiteral("Aufrufe: %1, ").arg(recorded.callTimesUs.size())))
        << Summary()->text().toStdString();
}

TEST_F(ViewerTest, AxisChoosersShowTheRecordedLettersAndChooseThePlane)
{
    ASSERT_TRUE(window->openRecording(path));
    auto *h = Child<QComboBox>("cbHorizontalAxis");
    auto *v = Child<QComboBox>("cbVerticalAxis");
    AxisLabels labels{};
    // Reads the letters straight from the simulator, which MakeRecording reset, so they match the
    // ones the recording stored through K418GetAxLabels.
    const int32_t handle = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_EQ(K418GetAxLabels(handle, &labels), 0);
    ASSERT_EQ(h->count(), 8);
    for (int axis = 0; axis < 8; ++axis)
        EXPECT_EQ(h->itemText(axis), QString(QLatin1Char(labels.Letter[axis])));
    EXPECT_EQ(h->currentIndex(), 0);
    EXPECT_EQ(v->currentIndex(), 1);
    // Captured in the default plane: horizontal axis 0, vertical axis 1.
    const QRectF xy = Picture()->bounds();
    struct Plane {
        int h, v;
    };
    // The planes tried are the swapped plane, X against axis 2, and axis 1 on both sides.
    for (const Plane p : {Plane{1, 0}, Plane{0, 2}, Plane{1, 1}}) {
        h->setCurrentIndex(p.h);
        v->setCurrentIndex(p.v);
        EXPECT_EQ(Picture()->horizontalAxis(), p.h);
        EXPECT_EQ(Picture()->verticalAxis(), p.v);
        // Axis 2 is expected to stay at 0 in every sample, so its range collapses to (0, 0).
        const auto range = [&](int axis) {
            return axis == 0   ? std::pair(xy.left(), xy.right())
                   : axis == 1 ? std::pair(xy.top(), xy.bottom())
                               : std::pair(0.0, 0.0);
        };
        const QRectF b = Picture()->bounds();
        EXPECT_EQ(std::pair(b.left(), b.right()), range(p.h)) << p.h << "/" << p.v;
        EXPECT_EQ(std::pair(b.top(), b.bottom()), range(p.v)) << p.h << "/" << p.v;
    }
}

TEST_F(ViewerTest, AxisChoosersNameTheAxesWithoutRecordedLetters)
{
    // A recording without K418GetAxLabels.
    const QString bare = QString::fromStdString(dir.Path() + "/ohne.k418rec");
    {
        k418test::ResetSimulator();
        K418SimSetManualClock(1);
        k418test::LiveRecording rec(bare.toStdString());
        rec.Call(Function::K418DLLVersion, K418DLLVersion);
    }
    ASSERT_TRUE(window->openRecording(bare));
    auto *h = Child<QComboBox>("cbHorizontalAxis");
    // Without recorded letters, the choosers number the axes from 1 to 8.
    EXPECT_EQ(h->itemText(0), "Achse 1");
    EXPECT_EQ(h->itemText(7), "Achse 8");
    EXPECT_EQ(Picture()->sampleCount(), 0);
}

TEST_F(ViewerTest, SliderSelectsTheLastCallAtOrBeforeItsTimeAndMarksTheSample)
{
    ASSERT_TRUE(window->openRecording(path));
    const uint64_t endUs = recorded.callTimesUs.back();
    // The slider counts milliseconds and rounds the end up. For example, endUs = 1500 gives (1500
    // + 999) / 1000 = 2.
    EXPECT_EQ(Slider()->maximum(), static_cast<int>((endUs + 999) / 1000));
    // The values probe 0, both sides of the first 100 ms advance, and the end of the session.
    for (int ms : {0, 1, 99, 100, 101, 250, 1000, 1999, 2000}) {
        Slider()->setValue(ms);
        const uint64_t t = uint64_t(ms) * 1000;
        // Expected call: the last one whose time is at or before t, or -1 if none is that early.
        int call = -1;
        for (size_t i = 0; i < recorded.callTimesUs.size(); ++i)
            if (recorded.callTimesUs[i] <= t)
                call = static_cast<int>(i);
        // Expected mark: the last set-point sample at or before t, counted among the samples, not
        // among the calls.
        int sample = -1;
        for (size_t i = 0; i < recorded.sampleCalls.size(); ++i)
            if (recorded.callTimesUs[recorded.sampleCalls[i]] <= t)
                sample = static_cast<int>(i);
        EXPECT_EQ(window->selectedCall(), call) << ms << " ms";
        EXPECT_EQ(Picture()->marked(), sample) << ms << " ms";
    }
}

TEST_F(ViewerTest, SelectingACallMovesTheSliderAndTheMark)
{
    ASSERT_TRUE(window->openRecording(path));
    // The cases are a sample, the actual read right after it (not a sample), a later sample, and
    // call 0, which comes before any sample.
    for (size_t i :
         {recorded.sampleCalls[3], recorded.sampleCalls[3] + 1, recorded.sampleCalls[12], size_t(0)}) {
        const QModelIndex index = Log()->model()->index(static_cast<int>(i), 0);
        Log()->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_EQ(window->selectedCall(), static_cast<int>(i)) << "the selection stays where it was put";
        // Here the time is truncated to whole milliseconds, whereas the slider's maximum rounds
        // up.
        EXPECT_EQ(Slider()->value(), static_cast<int>(recorded.callTimesUs[i] / 1000)) << i;
        // The first sample after call i, minus one, is the last sample at or before i. For call 0
        // this gives -1, since sampleCalls[0] is 3.
        const auto it = std::upper_bound(recorded.sampleCalls.begin(), recorded.sampleCalls.end(), i);
        EXPECT_EQ(Picture()->marked(), static_cast<int>(it - recorded.sampleCalls.begin()) - 1) << i;
    }
}

TEST_F(ViewerTest, PlayAdvancesTheRecordedTimeAndPauses)
{
    ASSERT_TRUE(window->openRecording(path));
    auto *play = Child<QPushButton>("btnPlay");
    EXPECT_EQ(play->text(), "Abspielen");
    k418test::Click(play);
    EXPECT_EQ(play->text(), "Anhalten");
    // Only the first movement is awaited, so the test does not depend on the play speed.
    ASSERT_TRUE(k418test::WaitUntil([&] { return Slider()->value() > 0; }));
    k418test::Click(play);
    EXPECT_EQ(play->text(), "Abspielen");
    const int stopped = Slider()->value();
    // With playing paused, handling pending events must not move the slider on.
    QApplication::processEvents();
    EXPECT_EQ(Slider()->value(), stopped);
    // Played to the end, it stops by itself.
    Slider()->setValue(Slider()->maximum() - 1);
    k418test::Click(play);
    ASSERT_TRUE(k418test::WaitUntil([&] { return play->text() == "Abspielen"; }));
    EXPECT_EQ(Slider()->value(), Slider()->maximum());
}

TEST_F(ViewerTest, UnreadableFilesAreNamedWithTheirReason)
{
    struct Case {
        const char *name;
        // Together with create, this separates a missing file from an empty one, because both have
        // no bytes.
        std::string bytes;  // nothing: no file at all
        bool create;
    };
    const Case cases[] = {
        {"fehlt.k418rec", "", false},
        {"leer.k418rec", "", true},
        {"fremd.k418rec", "Das ist keine Aufzeichnung, nur Text.\n", true},
    };
    for (const Case &c : cases) {
        // The good recording is opened first each round, so the failed open has to clear the log,
        // picture and slider that it filled.
        ASSERT_TRUE(window->openRecording(path));
        const std::string file = dir.Path() + "/" + c.name;
        if (c.create)
            std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_FALSE(window->openRecording(QString::fromStdString(file))) << c.name;
        EXPECT_TRUE(Summary()->text().startsWith("Die Aufzeichnung " + QString::fromStdString(file) +
                                                 " lässt sich nicht öffnen: "))
            << Summary()->text().toStdString();
        EXPECT_GT(Summary()->text().size(), QString::fromStdString(file).size() + 40) << "a reason follows";
        EXPECT_EQ(Log()->model()->rowCount(), 0) << c.name;
        EXPECT_EQ(Picture()->sampleCount(), 0) << c.name;
        EXPECT_EQ(Slider()->maximum(), 0) << c.name;
        // The title names the file even when it could not be opened.
        EXPECT_TRUE(window->windowTitle().endsWith(QString::fromLatin1(c.name)));
    }
}

TEST_F(ViewerTest, SummaryNamesGapsAndATornTail)
{
    const QString gappy = QString::fromStdString(dir.Path() + "/luecke.k418rec");
    {
        k418test::ResetSimulator();
        K418SimSetManualClock(1);
        k418test::LiveRecording rec(gappy.toStdString());
        rec.Call(Function::K418DLLVersion, K418DLLVersion);
        // Seven lost calls are recorded between the two version calls, which gives one gap.
        rec.Gap(7);
        rec.Call(Function::K418DLLVersion, K418DLLVersion);
    }
    ASSERT_TRUE(window->openRecording(gappy));
    EXPECT_TRUE(Summary()->text().contains("Lücken: 1, darin nicht aufgezeichnete Aufrufe: 7."))
        << Summary()->text().toStdString();
    EXPECT_FALSE(Summary()->text().contains("abgerissen"));
    // The last record cut short, as when the program ended while writing it.
    std::filesystem::resize_file(gappy.toStdString(), std::filesystem::file_size(gappy.toStdString()) - 3);
    ASSERT_TRUE(window->openRecording(gappy));
    EXPECT_EQ(Log()->model()->rowCount(), 1);
    EXPECT_TRUE(Summary()->text().contains("Das Ende war abgerissen")) << Summary()->text().toStdString();
}

// Every control a person uses is reached by a name: its caption, its label
// or an accessible name.
TEST_F(ViewerTest, EveryControlHasAName)
{
    ASSERT_TRUE(window->openRecording(path));
    const std::set<QAccessible::Role> usable = {QAccessible::PushButton, QAccessible::CheckBox,
                                                QAccessible::ComboBox,   QAccessible::Slider,
                                                QAccessible::ButtonMenu, QAccessible::Table};
    std::string nameless;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *iface) {
        // An invisible node is skipped together with all its children.
        if (iface == nullptr || iface->state().invisible)
            return;
        if (usable.count(iface->role())) {
            auto *w = qobject_cast<QWidget *>(iface->object());
            // A combo box is named by its accessible name or by a label relation. Any other
            // control needs a non-blank accessible Name.
            const bool named =
                iface->role() == QAccessible::ComboBox
                    ? (w && !w->accessibleName().isEmpty()) || !iface->relations(QAccessible::Label).isEmpty()
                    : !iface->text(QAccessible::Name).trimmed().isEmpty();
            if (!named)
                nameless += (iface->object() ? iface->object()->objectName().toStdString() : "?") + "\n";
        }
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window.get()));
    EXPECT_EQ(nameless, "");
    const std::map<const char *, const char *> shown = {{"cbHorizontalAxis", "Waagerecht"},
                                                        {"cbVerticalAxis", "Senkrecht"},
                                                        {"slTime", "Zeit"},
                                                        {"cbOnlyDivergent", "Nur Abweichungen"},
                                                        {"btnPlay", "Abspielen"}};
    for (const auto &[object, name] : shown) {
        auto *w = Child<QWidget>(object);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        // A control passes if its own Name, or the Name of its first label, begins with the text
        // the person sees.
        const bool byLabel =
            !iface->relations(QAccessible::Label).isEmpty() && iface->relations(QAccessible::Label)
                                                                   .first()
                                                                   .first->text(QAccessible::Name)
                                                                   .startsWith(QString::fromUtf8(name));
        EXPECT_TRUE(iface->text(QAccessible::Name).startsWith(QString::fromUtf8(name)) || byLabel) << object;
    }
}

// ---- divergences, found by the replay ------------------------------------------

class ViewerDivergenceTest : public ViewerTest {
protected:
    // Step 7's sample is sampleCalls[8], because index 0 is the rest read. In the call log this is
    // index 6 + 2 × 7 = 20.
    static constexpr int kAltered = 7;  // the step whose set-point answer was altered
    void SetUp() override
    {
        // The base SetUp writes the faithful recording first. MakeRecording then resets the
        // simulator again for the altered copy in the same directory.
        ViewerTest::SetUp();
        altered = QString::fromStdString(dir.Path() + "/geaendert.k418rec");
        alteredRecording = MakeRecording(altered.toStdString(), kAltered);
        alteredCall = static_cast<int>(alteredRecording.sampleCalls[kAltered + 1]);
    }
    QString altered;
    Recorded alteredRecording;
    int alteredCall = -1;
};

TEST_F(ViewerDivergenceTest, AFaithfulRecordingHasNoDivergence)
{
    ASSERT_TRUE(window->openRecording(path));
    for (int row = 0; row < Log()->model()->rowCount(); ++row)
        EXPECT_FALSE(Log()->model()->index(row, 0).data(Qt::BackgroundRole).isValid()) << row;
    EXPECT_TRUE(Summary()->text().contains("davon mit Abweichungen: 0.")) << Summary()->text().toStdString();
    Child<QCheckBox>("cbOnlyDivergent")->setChecked(true);
    // With no divergent call, the filter leaves the log empty.
    EXPECT_EQ(Log()->model()->rowCount(), 0);
}

TEST_F(ViewerDivergenceTest, TheAlteredAnswerIsMarkedInTheLogAndThePicture)
{
    ASSERT_TRUE(window->openRecording(altered));
    QAbstractItemModel *log = Log()->model();
    for (int row = 0; row < log->rowCount(); ++row) {
        const bool marked = log->index(row, 3).data(Qt::BackgroundRole).isValid();
        // Only column 3 of the altered call is expected to carry a background.
        EXPECT_EQ(marked, row == alteredCall) << row;
    }
    const QString tip = log->index(alteredCall, 3).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("Position: aufgezeichnet ")) << tip.toStdString();
    EXPECT_TRUE(tip.contains(", nachgespielt ")) << tip.toStdString();
    // Both answers: the altered one recorded, the machine's own replayed.
    const int32_t recordedX = alteredRecording.samples[kAltered + 1][0];
    EXPECT_LT(tip.indexOf(QString::number(recordedX)), tip.indexOf(QString::number(recordedX - 5000)))
        << tip.toStdString();
    EXPECT_GE(tip.indexOf(QString::number(recordedX)), 0) << tip.toStdString();
    EXPECT_TRUE(Summary()->text().contains("davon mit Abweichungen: 1.")) << Summary()->text().toStdString();
    EXPECT_TRUE(Summary()->text().contains("Position: 1")) << Summary()->text().toStdString();
    const auto &samples = window->data().samples;
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].divergent, i == kAltered + 1) << i;
}

TEST_F(ViewerDivergenceTest, TheFilterShowsOnlyDivergentCallsAndKeepsTheSelection)
{
    ASSERT_TRUE(window->openRecording(altered));
    auto *only = Child<QCheckBox>("cbOnlyDivergent");
    const QModelIndex index = Log()->model()->index(alteredCall, 0);
    // The divergent call is selected before filtering, so the test checks that the selection
    // survives the model change.
    Log()->selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    only->setChecked(true);
    ASSERT_EQ(Log()->model()->rowCount(), 1);
    // The "Nr." column counts from 1, so call 20 shows as 21.
    EXPECT_EQ(Log()->model()->index(0, 0).data().toString(), QString::number(alteredCall + 1));
    EXPECT_EQ(window->selectedCall(), alteredCall);
    // The slider selects the last divergent call at or before its time.
    Slider()->setValue(0);
    // With the filter on, no divergent call lies at or before time 0, so nothing is selected.
    EXPECT_EQ(window->selectedCall(), -1);
    Slider()->setValue(Slider()->maximum());
    EXPECT_EQ(window->selectedCall(), alteredCall);
    only->setChecked(false);
    // Unchecking restores all 46 rows.
    EXPECT_EQ(Log()->model()->rowCount(), static_cast<int>(alteredRecording.callTimesUs.size()));
}

// The window with a divergent sample, as a reviewer sees it.
TEST_F(ViewerDivergenceTest, ScreenshotOfTheWindow)
{
    ASSERT_TRUE(window->openRecording(altered));
    window->resize(1024, 768);
    Slider()->setValue(Slider()->maximum() / 2);
    // Lets the resize and the slider's change be laid out and painted before grab() takes the
    // picture.
    QApplication::processEvents();
    // Here the picture goes straight into K418_SHOTS_DIR. The English test adds "/en" to it, so
    // the two pictures do not overwrite each other.
    const QString dirName = qEnvironmentVariableIsSet("K418_SHOTS_DIR")
                                ? qEnvironmentVariable("K418_SHOTS_DIR")
                                : QStringLiteral(K418_SHOTS_DEFAULT);
    QDir().mkpath(dirName);
    const QPixmap shot = window->grab();
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    EXPECT_TRUE(shot.save(dirName + "/replay-viewer.png"));
    // Nothing of the controls is cut off at the window's design size.
    for (const char *name : {"btnPlay", "cbOnlyDivergent", "cbHorizontalAxis", "cbVerticalAxis", "lblTime"}) {
        auto *w = Child<QWidget>(name);
        // Each control must be at least as wide as its size hint, and its rectangle, mapped into
        // window coordinates, must lie inside the 1024 × 768 window.
        EXPECT_GE(w->width(), w->sizeHint().width()) << name;
        EXPECT_TRUE(window->rect().contains(QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()))) << name;
    }
}

}  // namespace
