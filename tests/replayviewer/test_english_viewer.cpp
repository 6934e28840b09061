// The replay viewer in English: what its window shows of a recording with a
// divergence (title, summary, log headings and the divergent call's tool
// tip, plane, filter, slider and play controls, playing and paused) has no
// German left.
#include "k418.h"
#include "k418sim.h"
#include "live_recording.h"
#include "shown_texts.h"
#include "temp_dir.h"
#include "trace.h"
#include "viewer_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTableView>

namespace {

using k418rec::Function;

// Init, the axis letters, a move, its set-point positions, one of them
// recorded 2 mm off in Y, and a gap.
void MakeRecording(const std::string &path)
{
    k418test::ResetSimulator();
    K418SimSetManualClock(1);
    k418test::LiveRecording rec(path);
    rec.Call(Function::K418DLLVersion, K418DLLVersion);
    const int32_t h = rec.Call(Function::K418IFCInit, K418IFCInit, int16_t(K418_IFC_PCI), intptr_t(0));
    AxisLabels labels{};
    rec.Call(Function::K418GetAxLabels, K418GetAxLabels, h, &labels);
    const int32_t target[8] = {20000,         10000,         K418_NO_VALUE, K418_NO_VALUE,
                               K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    rec.Call(Function::K418DoIPLLin, K418DoIPLLin, h, int32_t(8), static_cast<const int32_t *>(target),
             int32_t(6000), int32_t(1));
    rec.Call(Function::K418ZyklusStart, K418ZyklusStart, h);
    for (int step = 0; step < 6; ++step) {
        K418SimAdvance(100);
        AxisArray a{};
        rec.Call(Function::K418GetAxArray, K418GetAxArray, h, uint16_t(K418_SEL_POSITION), &a);
        if (step == 3) {
            a.Axis[1] += 2000;
            rec.AlterLast(2, &a, sizeof a);
        }
    }
    rec.Gap(3);
}

TEST(EnglishViewer, ShowsNoGermanLeft)
{
    k418test::PrivateTempDir dir;
    const std::string path = dir.Path() + "/session.k418rec";
    MakeRecording(path);
    k418replay::ViewerWindow window{k418replay::Options{}};
    window.show();
    ASSERT_TRUE(window.openRecording(QString::fromStdString(path)));
    QApplication::processEvents();
    // Call texts and paths are no German; the tool tip of the divergent call
    // and the summary are checked with the rest.
    QStringList texts = ShownTexts(&window);
    const QAbstractItemModel *log = window.findChild<QTableView *>("tvCallLog")->model();
    int divergent = 0;
    for (int row = 0; row < log->rowCount(); ++row) {
        if (log->index(row, 3).data(Qt::BackgroundRole).isValid()) {
            texts << "tool tip: " + log->index(row, 3).data(Qt::ToolTipRole).toString();
            ++divergent;
        }
    }
    EXPECT_EQ(divergent, 1);
    const QStringList own = {QString::fromStdString(path), QString::fromStdString(dir.Path())};
    EXPECT_EQ(GermanIn(texts, own), "");
    EXPECT_TRUE(window.windowTitle().startsWith("K418 recording")) << window.windowTitle().toStdString();
    // Playing, the button says so in English too.
    auto *play = window.findChild<QPushButton *>("btnPlay");
    play->click();
    EXPECT_EQ(play->text(), "Pause");
    EXPECT_EQ(GermanIn(ShownTexts(&window), own), "");
    play->click();
    EXPECT_EQ(play->text(), "Play");
    // The English window's picture beside the German one.
    const QString shots = qEnvironmentVariableIsSet("K418_SHOTS_DIR")
                              ? qEnvironmentVariable("K418_SHOTS_DIR") + "/en"
                              : QStringLiteral(K418_SHOTS_DEFAULT);
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(shots + "/replay-viewer.png"));
}

}  // namespace
