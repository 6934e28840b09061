// The main window connected over TCP/IP to a k418simd started by the test,
// a CNC program running on the CNC page, and the server killed: the status
// monitor shows the interface error within half a second, the run ends
// through its error box, the window keeps answering, and once the server is
// back Init connects again.
#include "fm_K418CNC.h"
#include "frm_k418Demo.h"
#include "gui_helpers.h"
#include "k418_thread.h"
#include "k418sim.h"
#include "simd_fixture.h"
#include "trace.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

constexpr int kTcpIp = 4;  // the TCP/IP choice of rgIFC

QMessageBox *VisibleBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

class LostLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        // A small queue: the runner waits for room and the run lasts.
        ASSERT_TRUE(simd_.Start(dir_, "[General]\nQueueDepth=4\n", false));
        linktest::UseServer(dir_, simd_);
        window_ = std::make_unique<TfrmK418Demo>(QString::fromStdString(dir_.path() + "/k418demo.INI"),
                                                 QString::fromStdString(dir_.path() + "/k418.ini"));
        window_->show();
    }
    void TearDown() override
    {
        if (QMessageBox *box = VisibleBox())
            box->close();
        window_.reset();
        K418SimReset();
        K418SimSetInterfaceFile(nullptr);
        K418SimSetLinks(1);
    }
    void Init()
    {
        window_->rgIFC->SetItemIndex(kTcpIp);
        window_->udIFC->SetPosition(0);
        window_->btnInit->click();
    }

    linktest::TempFolder dir_;
    linktest::Simd simd_;
    std::unique_ptr<TfrmK418Demo> window_;
};

TEST_F(LostLinkTest, KilledServerShowsTheInterfaceErrorEndsTheRunAndInitConnectsAgain)
{
    Init();
    ASSERT_GE(window_->GetControllerHandle(), 0) << window_->Panel1->text().toStdString();
    EXPECT_TRUE(window_->Panel1->text().contains(QStringLiteral("K418ID:")))
        << window_->Panel1->text().toStdString();
    window_->btnStart->click();

    // A run of minutes on the CNC page.
    window_->findChild<QRadioButton *>(QStringLiteral("rbCNC"))->click();
    auto *page = dynamic_cast<TfmK418CNC *>(window_->CurrentPage());
    ASSERT_NE(page, nullptr);
    std::string program;
    for (int i = 0; i < 100; ++i)
        program += "G1X10F600\r\nG1X0\r\n";
    page->SetProgramFile(dir_.File("lang.NC", program));
    page->BitBtn2Click();
    QTest::qWait(300);
    ASSERT_NE(page->Runner(), nullptr);
    EXPECT_FALSE(page->Runner()->Finished()) << "the run goes on while the server is there";
    EXPECT_EQ(VisibleBox(), nullptr);

    // The window's own pulse: the longest pause between two of its ticks.
    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    QTimer pulse;
    QObject::connect(&pulse, &QTimer::timeout,
                     [&] { longestPause = std::max(longestPause, sinceTick.restart()); });

    ASSERT_EQ(simd_.Stop(SIGKILL), 128 + SIGKILL);
    QElapsedTimer killed;
    killed.start();
    sinceTick.start();
    pulse.start(10);
    const QString shown = QStringLiteral("Interface-Fehler: %1").arg(K418_ERR_LINK);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Panel1->text() == shown; }, 2000))
        << window_->Panel1->text().toStdString();
    EXPECT_LT(killed.elapsed(), 500) << "the monitor shows the interface error";

    // The status column shows no reading the library did not deliver: no
    // positions of 0, no error code as a feed, no override of 0 %; all of
    // it greyed as not current.
    QString dashes;
    for (int axis = 0; axis < 8; ++axis)
        dashes += QStringLiteral("— mm\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->lblPos->text() == dashes; }, 300))
        << window_->lblPos->text().toStdString();
    EXPECT_EQ(window_->VIstLbl->text(), QStringLiteral("— mm/min"));
    EXPECT_EQ(window_->SIstLbl->text(), QStringLiteral("— U/min"));
    EXPECT_EQ(window_->lblDelay->text(), QStringLiteral("— sec"));
    EXPECT_EQ(window_->lblPoti->text(), QStringLiteral("Poti / Override = —"));
    EXPECT_EQ(window_->cbSSB->checkState(), Qt::PartiallyChecked);
    for (QWidget *w : std::initializer_list<QWidget *>{window_->lblPos, window_->VIstLbl, window_->SIstLbl,
                                                       window_->lblDelay, window_->lblPoti})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // The run ends through its error box, which names the interface error.
    EXPECT_TRUE(QTest::qWaitFor([] { return VisibleBox() != nullptr; }, 2000));
    EXPECT_LT(killed.elapsed(), 500) << "the runner reports the lost link";
    QMessageBox *box = VisibleBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Interface-Fehler: -11"))) << box->text().toStdString();
    k418test::Click(box->button(QMessageBox::Ok));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Runner()->Finished(); }, 1000));

    // Meanwhile the window kept answering, its monitor included.
    QTest::qWait(300);
    pulse.stop();
    EXPECT_LT(longestPause, 200) << "the window stood still";
    EXPECT_EQ(window_->Panel1->text(), shown);

    // One box per failed run: closing the page shows none again.
    window_->btnClose->click();
    QTest::qWait(300);
    EXPECT_EQ(VisibleBox(), nullptr) << "a second error box on closing the page";

    // The server back, Init again: connected, and the monitor is content.
    linktest::Simd again;
    ASSERT_TRUE(again.Start(dir_, "", false));
    linktest::UseServer(dir_, again);
    Init();
    ASSERT_GE(window_->GetControllerHandle(), 0) << window_->Panel1->text().toStdString();
    EXPECT_TRUE(window_->Panel1->text().contains(QStringLiteral("K418ID:")))
        << window_->Panel1->text().toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(window_->Panel1->text().startsWith(QStringLiteral("Interface-Fehler")))
        << window_->Panel1->text().toStdString();
    EXPECT_EQ(K418GetIFCErr(window_->GetControllerHandle()), 0);
    EXPECT_TRUE(window_->lblPos->isEnabled());
    EXPECT_FALSE(window_->lblPos->text().contains(QStringLiteral("—")));
    EXPECT_TRUE(window_->VIstLbl->isEnabled());
    EXPECT_NE(window_->cbSSB->checkState(), Qt::PartiallyChecked);
}

}  // namespace
