// The library's dialogs on a controller behind a TCP/IP link: the test
// dialog shows the server's machine and turns its inputs and faults, the
// configuration dialog hands its configuration to the server's machine.
// Everything is checked through the library's calls over the link.
#include "dialog_util.h"
#include "gui_helpers.h"
#include "k418.h"
#include "k418sim.h"
#include "simd_fixture.h"
#include "trace.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <string>

namespace {

using k418test::ChildText;
using k418test::FindMachinePanel;

class DialogsOverLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        // The server's machine starts from this file; the configuration
        // dialog edits the same file.
        config_ = dir_.File("k418.ini",
                            "[Interface]\nTcpHost=127.0.0.1\nWatchdogMs=1000\n\n"
                            "[General]\nQueueDepth=16\n\n[Axis0]\nLetter=X\nLimitMax=800000\n");
        ASSERT_TRUE(simd_.Start(dir_, k418test::ReadFile(config_), false));
        linktest::UseServer(dir_, simd_, 1000);
        handle_ = K418IFCInit(K418_IFC_TCPIP, 0);
        ASSERT_GE(handle_, 0);
    }
    void TearDown() override
    {
        k418test::CloseMachinePanel();
        K418SimReset();
        K418SimSetInterfaceFile(nullptr);
        K418SimSetLinks(1);
    }

    QDialog *OpenTestDialog()
    {
        EXPECT_EQ(K418ExecTstDlg(handle_, 1), K418_OK);
        return FindMachinePanel();
    }
    template <class T>
    static T *Get(QDialog *d, const char *name)
    {
        T *w = d->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    uint8_t Status0() const
    {
        ControllerStatus st{};
        EXPECT_EQ(K418GetStatus(handle_, &st), K418_OK);
        return st.Byte[0];
    }
    uint16_t Read1(uint16_t reg) const
    {
        uint16_t v = 0;
        EXPECT_EQ(K418Read1(handle_, reg, &v), K418_OK);
        return v;
    }

    linktest::TempFolder dir_;
    linktest::Simd simd_;
    std::string config_;
    int32_t handle_ = -1;
};

TEST_F(DialogsOverLink, TestDialogShowsTheServersMachineAndTurnsItsInputs)
{
    QDialog *d = OpenTestDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(ChildText(d, "lblConnection").startsWith(QStringLiteral("Verbunden mit der Steuerung")))
        << ChildText(d, "lblConnection").toStdString();
    EXPECT_TRUE(Get<QCheckBox>(d, "cbLimitPlus0")->isEnabled());

    // Each input set in the dialog reaches the server's machine.
    Get<QCheckBox>(d, "cbLimitPlus2")->setChecked(true);
    EXPECT_EQ(Status0() & K418_ST0_LIMIT_SWITCH, K418_ST0_LIMIT_SWITCH);
    Get<QCheckBox>(d, "cbLimitPlus2")->setChecked(false);
    EXPECT_EQ(Status0() & K418_ST0_LIMIT_SWITCH, 0);
    Get<QSlider>(d, "tbOverride")->setValue(57);
    int32_t raw = 0;
    ASSERT_EQ(K418Read2(handle_, K418_REG_OVERRIDE, &raw), K418_OK);
    EXPECT_EQ((static_cast<uint32_t>(raw) >> 16) * 100 / 32768, 57u);
    auto *stick = Get<QSlider>(d, "tbAnalog5");
    stick->setSliderDown(true);
    stick->setValue(20000);
    EXPECT_EQ(Read1(K418_REG_ANALOG_BASE + 5), 52768);
    stick->setSliderDown(false);
    EXPECT_EQ(Read1(K418_REG_ANALOG_BASE + 5), 32768);

    // Faults and the interface error, set and reset.
    Get<QCheckBox>(d, "cbFaultGeneral")->setChecked(true);
    EXPECT_EQ(Status0() & K418_ST0_GENERAL_ERROR, K418_ST0_GENERAL_ERROR);
    Get<QSpinBox>(d, "edtIFCErrCode")->setValue(-7);
    k418test::Click(Get<QPushButton>(d, "btnSetIFCErr"));
    EXPECT_EQ(K418GetIFCErr(handle_), -7);
    k418test::Click(Get<QPushButton>(d, "btnResetFaults"));
    EXPECT_EQ(Status0() & K418_ST0_GENERAL_ERROR, 0);
    EXPECT_EQ(K418GetIFCErr(handle_), 0);

    // What the server's machine does shows in the dialog: a switch set
    // through the link, and the machine's axis letters.
    ASSERT_EQ(K418SimSetSwitch(handle_, 4, 0, 1), K418_OK);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Get<QCheckBox>(d, "cbLimitMinus4")->isChecked(); }, 2000));
    EXPECT_EQ(Status0() & K418_ST0_LIMIT_SWITCH, K418_ST0_LIMIT_SWITCH);
    ASSERT_EQ(K418SimSetSwitch(handle_, 4, 0, 0), K418_OK);

    // The register tool reads and writes the server's registers.
    Get<QLineEdit>(d, "edtRegister")->setText(QStringLiteral("0x9000"));
    Get<QLineEdit>(d, "edtRegValue")->setText(QStringLiteral("1234"));
    k418test::Click(Get<QPushButton>(d, "btnRegWrite"));
    int32_t feed = 0;
    ASSERT_EQ(K418Read2(handle_, K418_REG_IPL_FEED, &feed), K418_OK);
    EXPECT_EQ(feed, 1234);
    k418test::Click(Get<QPushButton>(d, "btnRegRead"));
    EXPECT_EQ(ChildText(d, "lblRegResult"), QStringLiteral("K418Read2(0x9000) = 0, Wert: 1234 (0x000004D2)"));

    // The call log lists the calls made on the link.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ChildText(d, "edtLog")
                .contains(QStringLiteral("K418Write2(%1, 36864, 1234) = 0").arg(handle_));
        },
        2000))
        << ChildText(d, "edtLog").toStdString();

    // A moving axis of the server shows in the picture's position line.
    ASSERT_EQ(K418DoAxisHand(handle_, 0, 3000, K418_MODE_MM_MIN), K418_OK);
    ASSERT_EQ(K418ZyklusStart(handle_), K418_OK);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !ChildText(d, "lblPosition").startsWith(QStringLiteral("X: Soll 0,000 mm")); }, 2000))
        << ChildText(d, "lblPosition").toStdString();
    ASSERT_EQ(K418Restart(handle_, 0xFF03), K418_OK);
}

TEST_F(DialogsOverLink, TestDialogSaysSoWhenTheLinkIsLost)
{
    QDialog *d = OpenTestDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(Get<QSlider>(d, "tbOverride")->isEnabled());
    simd_.Stop(SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Get<QSlider>(d, "tbOverride")->isEnabled(); }, 2000));
    EXPECT_TRUE(ChildText(d, "lblConnection").startsWith(QStringLiteral("Keine Verbindung zur Steuerung")));
}

TEST_F(DialogsOverLink, ConfigurationDialogLoadsEditsAndAppliesToTheServersMachine)
{
    k418test::RunConfigDialog(handle_, config_, [&](QDialog *dlg) {
        EXPECT_TRUE(ChildText(dlg, "lblConnection").contains(QStringLiteral("verbundene Steuerung")))
            << ChildText(dlg, "lblConnection").toStdString();
        EXPECT_EQ(ChildText(dlg, "edtQueueDepth"), QStringLiteral("16"));
        EXPECT_EQ(ChildText(dlg, "edtLimitMax0"), QStringLiteral("800000"));
        dlg->findChild<QLineEdit *>(QStringLiteral("edtLetter2"))->setText(QStringLiteral("W"));
        dlg->findChild<QLineEdit *>(QStringLiteral("edtLimitMax0"))->setText(QStringLiteral("5000"));
        k418test::Click(dlg->findChild<QPushButton *>(QStringLiteral("btnSave")));
        EXPECT_FALSE(dlg->isVisible()) << ChildText(dlg, "lblSaveError").toStdString();
    });
    // The server's machine took it: its letters, and its axis stops at the
    // new limit.
    AxisLabels labels{};
    ASSERT_EQ(K418GetAxLabels(handle_, &labels), K418_OK);
    EXPECT_EQ(labels.Letter[2], 'W');
    ASSERT_EQ(K418ZyklusStart(handle_), K418_OK);
    const int32_t target[8] = {10000,         K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE,
                               K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    ASSERT_EQ(K418DoIPLLin(handle_, 8, target, 6000, 1), K418_OK);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (Status0() & K418_ST0_LIMIT_SWITCH) != 0; }, 3000));
    AxisArray pos{};
    ASSERT_EQ(K418GetAxArray(handle_, K418_SEL_POSITION, &pos), K418_OK);
    EXPECT_EQ(pos.Axis[0], 5000);
    // The file keeps the link's settings.
    EXPECT_NE(k418test::ReadFile(config_).find("[Interface]\nTcpHost=127.0.0.1\nWatchdogMs=1000\n"),
              std::string::npos);
}

TEST_F(DialogsOverLink, ConfigurationDialogWithoutAFileShowsTheServersMachine)
{
    // The server's machine has QueueDepth 16 from its file; a file that is
    // not there opens with the configuration of the connected machine.
    const std::string missing = dir_.path() + "/neu.ini";
    k418test::RunConfigDialog(handle_, missing, [&](QDialog *dlg) {
        EXPECT_TRUE(ChildText(dlg, "lblFileState").contains(QStringLiteral("verbundenen Steuerung")))
            << ChildText(dlg, "lblFileState").toStdString();
        EXPECT_EQ(ChildText(dlg, "edtQueueDepth"), QStringLiteral("16"));
        EXPECT_EQ(ChildText(dlg, "edtLimitMax0"), QStringLiteral("800000"));
    });
}

}  // namespace
