// The window connected to a k418simd as an observer ([Interface]
// Beobachter=1) while another program controls the machine and moves an
// axis: the status column follows the motion, and the pages' commands show
// the refusal instead of changing anything.
#include "fm_K418CNC.h"
#include "fm_K418IPL.h"
#include "frm_k418Demo.h"
#include "gui_helpers.h"
#include "k418_thread.h"
#include "k418sim.h"
#include "link.h"
#include "simd_fixture.h"
#include "trace.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace k418link;

constexpr int kTcpIp = 4;  // the TCP/IP choice of rgIFC
const QString kRefusal =
    QStringLiteral("Nur beobachtend verbunden: die Steuerung nimmt von diesem Programm keine Befehle an.");

QMessageBox *VisibleBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

int32_t Call(ClientLink &link, Op op, const Encoder &args)
{
    const CallResult r = link.Call(op, args.data(), FindOp(op)->maxOut, 2000);
    return r.ok() ? r.result : INT32_MIN;
}

class ObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        // The controlling program below stays silent while the test looks.
        ASSERT_TRUE(simd_.Start(dir_, "[Interface]\nWatchdogMs=60000\n", false));
        // The controlling program: axis 1 to 900 mm at 3000 mm/min.
        Stream s = ConnectTcp({"127.0.0.1", simd_.port()}, 1000);
        ASSERT_TRUE(s.Valid());
        control_ = std::make_unique<ClientLink>(std::move(s));
        ASSERT_TRUE(control_->Open("steuerndes Programm", 2000));
        const int32_t h = Call(*control_, Op::IFCInit, Encoder().I16(K418_IFC_TCPIP).I32(0));
        ASSERT_GE(h, 0);
        std::vector<int32_t> pos(8, K418_NO_VALUE);
        pos[0] = 900000;
        ASSERT_EQ(Call(*control_, Op::DoIPLLin, Encoder().I32(h).I32(8).Ints(pos, kMaxAxes).I32(3000).I32(1)),
                  K418_OK);
        ASSERT_EQ(Call(*control_, Op::ZyklusStart, Encoder().I32(h)), K418_OK);

        const std::string iface = dir_.File(
            "interface.ini", "[Interface]\nTcpHost=127.0.0.1\nTcpPort=" + std::to_string(simd_.port()) +
                                 "\nTimeoutMs=1000\nBeobachter=1\n");
        K418SimSetInterfaceFile(iface.c_str());
        K418SimSetLinks(1);
        window_ = std::make_unique<TfrmK418Demo>(QString::fromStdString(dir_.path() + "/k418demo.INI"),
                                                 QString::fromStdString(dir_.path() + "/k418.ini"));
        window_->show();
        window_->rgIFC->SetItemIndex(kTcpIp);
        window_->udIFC->SetPosition(0);
        window_->btnInit->click();
    }
    void TearDown() override
    {
        if (QMessageBox *box = VisibleBox())
            box->close();
        window_.reset();
        control_.reset();
        K418SimReset();
        K418SimSetInterfaceFile(nullptr);
        K418SimSetLinks(1);
    }

    linktest::TempFolder dir_;
    linktest::Simd simd_;
    std::unique_ptr<ClientLink> control_;
    std::unique_ptr<TfrmK418Demo> window_;
};

TEST_F(ObserverTest, TheStatusColumnFollowsTheMotionAndCommandsShowTheRefusal)
{
    ASSERT_GE(window_->GetControllerHandle(), 0) << window_->Panel1->text().toStdString();
    EXPECT_TRUE(window_->Panel1->text().contains(QStringLiteral("K418ID:")))
        << window_->Panel1->text().toStdString();

    // The monitor reads the moving axis as usual.
    QTest::qWait(300);
    const QString first = window_->lblPos->text();
    QTest::qWait(300);
    EXPECT_NE(window_->lblPos->text(), first) << "the position moves on in the status column";
    EXPECT_TRUE(window_->lblPos->isEnabled());
    EXPECT_FALSE(window_->Panel1->text().startsWith(QStringLiteral("Interface-Fehler")))
        << window_->Panel1->text().toStdString();

    // A move of the interpolation page is refused, and the page says why.
    window_->findChild<QRadioButton *>(QStringLiteral("rbIPL"))->click();
    auto *ipl = dynamic_cast<TfmK418IPL *>(window_->CurrentPage());
    ASSERT_NE(ipl, nullptr);
    ipl->rgIPLMode->SetItemIndex(0);
    ipl->edtFeed->setText(QStringLiteral("600"));
    ipl->btnIPL->click();
    auto *refusal = ipl->findChild<QLabel *>(QStringLiteral("lblIFCErr"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), kRefusal);

    // The CNC page runs nothing: its run ends at once with the refusal.
    window_->findChild<QRadioButton *>(QStringLiteral("rbCNC"))->click();
    auto *cnc = dynamic_cast<TfmK418CNC *>(window_->CurrentPage());
    ASSERT_NE(cnc, nullptr);
    cnc->SetProgramFile(dir_.File("kurz.NC", "G1X10F600\r\nG1X0\r\n"));
    cnc->BitBtn2Click();
    EXPECT_TRUE(QTest::qWaitFor([] { return VisibleBox() != nullptr; }, 2000));
    QMessageBox *box = VisibleBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Interface-Fehler: -12"))) << box->text().toStdString();
    k418test::Click(box->button(QMessageBox::Ok));

    // The controlling program's move went on untouched.
    const int32_t h = Call(*control_, Op::IFCInit, Encoder().I16(K418_IFC_TCPIP).I32(0));
    const CallResult status = control_->Call(Op::GetStatus, Encoder().I32(h).data(), 4, 2000);
    ASSERT_TRUE(status.ok());
    ASSERT_EQ(status.out.size(), 4u);
    EXPECT_NE(status.out[0] & K418_ST0_BLOCKS_PRESENT, 0) << "the controller's block still runs";
}

}  // namespace
