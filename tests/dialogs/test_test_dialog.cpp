// The library's test dialog: its controls change what the library reports,
// the register tool, the call log and the trace switch it leaves behind.
#include "dialog_util.h"
#include "gui_helpers.h"
#include "k418.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

namespace {

using k418test::ChildText;
using k418test::FindTestDialog;

// Fixture for the test dialog. Each test starts from a freshly reset simulator on its manual clock
// and closes the dialog afterwards. The helpers open the dialog, find its children by object name,
// read registers and the first status byte, and send wheel and mouse events directly to a widget.
class TestDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        // The clock mode is set after the reset, so every test starts from the same simulated
        // state.
        K418SimSetManualClock(1);
    }
    // The dialog is non-modal and stays among the top-level widgets until closed. Closing it here
    // keeps one test's window out of the next, which matters because the first test counts the
    // top-level widgets named K418TestDialog.
    void TearDown() override { k418test::CloseTestDialog(); }

    // K418ExecTstDlg returns at once, so the window is looked up afterwards. EXPECT is used
    // because gtest's ASSERT only works in void functions; callers ASSERT on the returned pointer.
    QDialog *Open(int32_t handle)
    {
        EXPECT_EQ(K418ExecTstDlg(handle, 1), K418_OK);
        QDialog *d = FindTestDialog();
        EXPECT_NE(d, nullptr);
        return d;
    }
    template <class T>
    T *Get(QDialog *d, const QString &name)
    {
        // A missing child records a failure that names the object and returns null.
        T *w = d->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    static uint16_t Read1(int32_t h, uint16_t reg)
    {
        // Starts at 0, so a failed read is recorded and yields 0.
        uint16_t v = 0;
        EXPECT_EQ(K418Read1(h, reg, &v), K418_OK);
        return v;
    }
    static uint8_t Status0(int32_t h)
    {
        // Value-initialised, so Byte[0] starts at 0. The tests mask bits 0x01 (limit), 0x02, 0x10
        // and 0x40 out of it.
        ControllerStatus st{};
        K418GetStatus(h, &st);
        return st.Byte[0];
    }
    static void Wheel(QWidget *w, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The event goes to the widget's centre with a vertical angle delta. One notch is 120
        // units, so 3 * 120 is three notches. sendEvent delivers synchronously, so the register
        // can be read straight after.
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
    static void Mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        // The causing button is always the left one. Only the held-buttons state differs, so a
        // release passes Qt::NoButton.
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(TestDialogTest, ReturnsAtOnceStaysSingleAndFollowsTheConnection)
{
    // Without a connection: said so, inputs locked, the log still usable.
    QDialog *d = Open(-1);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The label starts with "no connection to the controller". Every input control is disabled,
    // but the call log stays enabled.
    EXPECT_TRUE(ChildText(d, "lblConnection").startsWith(QStringLiteral("Keine Verbindung zur Steuerung")));
    EXPECT_FALSE(Get<QSlider>(d, "tbOverride")->isEnabled());
    EXPECT_FALSE(Get<QCheckBox>(d, "cbLimitPlus0")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(d, "btnRegRead")->isEnabled());
    EXPECT_TRUE(Get<QPlainTextEdit>(d, "edtLog")->isEnabled());

    // The caller's timers keep running while it is open.
    int ticks = 0;
    // This timer belongs to the caller, not the dialog. It ticks every 10 ms inside qWaitFor's
    // event loop, which shows that no modal loop of the dialog blocks it.
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);
    // -1 is resolved at every refresh: a connection opened later is found.
    const int32_t h = K418IFCInit(K418_IFC_PCI, 2);
    // The first connection opened after the reset gets handle 0, which the label then reports.
    ASSERT_EQ(h, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Get<QSlider>(d, "tbOverride")->isEnabled(); }, 2000));
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(ChildText(d, "lblConnection").contains(QStringLiteral("Handle 0")));

    // A second call raises the same window.
    EXPECT_EQ(K418ExecTstDlg(h, 1), K418_OK);
    // Counting by object name across all top-level widgets catches a second window even if
    // FindTestDialog returned only one of them.
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("K418TestDialog"))
            ++count;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FindTestDialog(), d);

    // Closing the connection disables the inputs again at a later refresh.
    K418IFCDone(h);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Get<QSlider>(d, "tbOverride")->isEnabled(); }, 2000));
}

TEST_F(TestDialogTest, InputControlsChangeWhatTheLibraryReports)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    QDialog *d = Open(h);
    ASSERT_NE(d, nullptr);

    // Override potentiometer: 0x9084 upper 16 bits, 32768 = 100 %.
    for (int percent : {0, 57, 150, 199}) {
        // setValue writes the register synchronously. For 150 %, the upper half is 49152, and
        // 49152 * 100 / 32768 = 150. For 57 %, integer division of the stored value must give back
        // exactly 57.
        Get<QSlider>(d, "tbOverride")->setValue(percent);
        int32_t raw = 0;
        ASSERT_EQ(K418Read2(h, K418_REG_OVERRIDE, &raw), K418_OK);
        EXPECT_EQ((static_cast<uint32_t>(raw) >> 16) * 100 / 32768, static_cast<uint32_t>(percent));
        EXPECT_EQ(Get<QSpinBox>(d, "edtOverride")->value(), percent);
    }

    // Joystick: deflected while held, back to the centre when let go.
    auto *js = Get<QSlider>(d, "tbAnalog5");
    // The centre is 32768, so a deflection of 20000 reads 52768. The value survives refreshes
    // while the slider is held down.
    js->setSliderDown(true);
    js->setValue(20000);
    EXPECT_EQ(Read1(h, K418_REG_ANALOG_BASE + 5), 52768);
    QTest::qWait(100);  // refreshes do not pull a held stick back
    EXPECT_EQ(Read1(h, K418_REG_ANALOG_BASE + 5), 52768);
    // Letting go puts both the slider (0) and the register (32768) back. Analog 4 stays centred,
    // so only the moved stick was written.
    js->setSliderDown(false);
    EXPECT_EQ(Read1(h, K418_REG_ANALOG_BASE + 5), 32768);
    EXPECT_EQ(js->value(), 0);
    EXPECT_EQ(Read1(h, K418_REG_ANALOG_BASE + 4), 32768);

    // Handwheel: one count per notch, ten with Ctrl, 16-bit wrap; drag a quarter turn.
    auto *hw = Get<QWidget>(d, "hwEncoder3");
    // +3 notches gives 3. Then -5 notches gives 3 - 5 = -2, which wraps to 65534. Then one Ctrl
    // notch adds 10: 65534 + 10 = 65544, which wraps to 8.
    Wheel(hw, 3 * 120);
    EXPECT_EQ(Read1(h, K418_REG_ENCODER_BASE + 3), 3);
    Wheel(hw, -5 * 120);
    EXPECT_EQ(Read1(h, K418_REG_ENCODER_BASE + 3), 65534);
    Wheel(hw, 120, Qt::ControlModifier);
    EXPECT_EQ(Read1(h, K418_REG_ENCODER_BASE + 3), 8);
    // The label follows the register only at a refresh, hence the wait.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ChildText(d, "lblEncoder3") == QStringLiteral("Enc 3: 8"); }, 2000));
    const QPointF c(hw->width() / 2.0, hw->height() / 2.0);
    // The drag runs on a circle of a third of the widget's shorter side around its centre. It
    // starts at 0° and moves in 10° steps to 90°. Qt's y axis points down, so this is a clockwise
    // quarter turn on screen.
    const double r = std::min(hw->width(), hw->height()) / 3.0;
    Mouse(hw, QEvent::MouseButtonPress, c + QPointF(r, 0), Qt::LeftButton);
    for (int deg = 10; deg <= 90; deg += 10) {
        const double a = deg * M_PI / 180;
        Mouse(hw, QEvent::MouseMove, c + QPointF(r * std::cos(a), r * std::sin(a)), Qt::LeftButton);
    }
    Mouse(hw, QEvent::MouseButtonRelease, c + QPointF(0, r), Qt::NoButton);
    // A quarter turn adds about 25 counts; the tolerance of 1 allows for rounding. Encoder 2 stays
    // at 0, so only the dragged wheel changed.
    EXPECT_NEAR(Read1(h, K418_REG_ENCODER_BASE + 3), 8 + 25, 1);
    EXPECT_EQ(Read1(h, K418_REG_ENCODER_BASE + 2), 0);

    // Switches: a limit switch sets the status limit bit; the boxes follow
    // switches set elsewhere.
    EXPECT_EQ(Status0(h) & 0x01, 0);
    Get<QCheckBox>(d, "cbLimitPlus2")->setChecked(true);
    EXPECT_EQ(Status0(h) & 0x01, 0x01);
    Get<QCheckBox>(d, "cbLimitPlus2")->setChecked(false);
    EXPECT_EQ(Status0(h) & 0x01, 0);
    // A switch set through the simulator rather than the dialog shows up in cbLimitMinus4 at a
    // later refresh.
    K418SimSetSwitch(h, 4, 0, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Get<QCheckBox>(d, "cbLimitMinus4")->isChecked(); }, 2000));
}

TEST_F(TestDialogTest, FaultsAreSetAndReset)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    // The dialog is opened with -1 while connection h is already open. It resolves -1 to that
    // connection, so its fault boxes act on h.
    QDialog *d = Open(-1);
    ASSERT_NE(d, nullptr);
    struct Case {
        const char *box;
        uint8_t bits;
    } cases[] = {{"cbFaultFollowing", 0x10}, {"cbFaultGeneral", 0x02}, {"cbFaultFatal", 0x42}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        Get<QCheckBox>(d, c.box)->setChecked(true);
        EXPECT_EQ(Status0(h) & c.bits, c.bits);
        k418test::Click(Get<QPushButton>(d, "btnResetFaults"));
        EXPECT_EQ(Status0(h) & 0x52, 0);
        EXPECT_FALSE(Get<QCheckBox>(d, c.box)->isChecked());
    }
    // -2 is shown with its name "TimeOut". The same reset button also sets the interface error
    // back to 0.
    Get<QSpinBox>(d, "edtIFCErrCode")->setValue(-2);
    k418test::Click(Get<QPushButton>(d, "btnSetIFCErr"));
    EXPECT_EQ(K418GetIFCErr(h), -2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ChildText(d, "lblIFCErr").contains(QStringLiteral("-2 (TimeOut")); }, 2000));
    k418test::Click(Get<QPushButton>(d, "btnResetFaults"));
    EXPECT_EQ(K418GetIFCErr(h), 0);
}

TEST_F(TestDialogTest, RegisterToolWritesReadsAndNamesErrors)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    QDialog *d = Open(h);
    ASSERT_NE(d, nullptr);
    auto *reg = Get<QLineEdit>(d, "edtRegister");
    auto *width = Get<QComboBox>(d, "cbRegWidth");
    auto *value = Get<QLineEdit>(d, "edtRegValue");
    auto *read = Get<QPushButton>(d, "btnRegRead");
    auto *write = Get<QPushButton>(d, "btnRegWrite");

    // 32 bit: the feed register, written and read back.
    reg->setText(QStringLiteral("0x9000"));
    // Width index 1 is 32 bit, so the tool calls K418Read2 and K418Write2. The value field is
    // cleared before the read, so the result text can only come from the library. 1234 is printed
    // as 0x000004D2, with eight hex digits for 32 bit.
    width->setCurrentIndex(1);
    value->setText(QStringLiteral("1234"));
    k418test::Click(write);
    EXPECT_EQ(ChildText(d, "lblRegError"), QStringLiteral("Kein Fehler"));
    int32_t v = 0;
    K418Read2(h, K418_REG_IPL_FEED, &v);
    EXPECT_EQ(v, 1234);
    value->clear();
    k418test::Click(read);
    EXPECT_EQ(ChildText(d, "lblRegResult"), QStringLiteral("K418Read2(0x9000) = 0, Wert: 1234 (0x000004D2)"));

    // 16 bit with a hexadecimal value in "$" notation.
    reg->setText(QStringLiteral("$D81E"));
    width->setCurrentIndex(0);
    value->setText(QStringLiteral("0x3FF"));
    k418test::Click(write);
    k418test::Click(read);
    EXPECT_EQ(ChildText(d, "lblRegResult"), QStringLiteral("K418Read1(0xD81E) = 0, Wert: 1023 (0x03FF)"));

    // A register the controller does not have: the library's code and text.
    reg->setText(QStringLiteral("0x7777"));
    width->setCurrentIndex(1);
    // An unknown register shows the library's return code, here 6, and the library's own error
    // text in lblRegError.
    k418test::Click(read);
    EXPECT_EQ(ChildText(d, "lblRegResult"), QStringLiteral("K418Read2(0x7777) = 6"));
    EXPECT_EQ(ChildText(d, "lblRegError"),
              QStringLiteral("Unbekanntes Register oder falsche Zugriffsbreite"));

    // Typed numbers outside their range never reach the library.
    k418test::StartTrace();
    reg->setText(QStringLiteral("0x10000"));
    k418test::Click(read);
    EXPECT_TRUE(ChildText(d, "lblRegError").startsWith(QStringLiteral("Ungültige Registernummer")));
    reg->setText(QStringLiteral("0xD81E"));
    width->setCurrentIndex(0);
    value->setText(QStringLiteral("70000"));
    k418test::Click(write);
    EXPECT_TRUE(ChildText(d, "lblRegError").startsWith(QStringLiteral("Ungültiger Wert")));
    EXPECT_TRUE(k418test::TraceLinesOf("K418Read").empty());
    EXPECT_TRUE(k418test::TraceLinesOf("K418Write").empty());
    // The command width cannot be read.
    width->setCurrentIndex(2);
    EXPECT_FALSE(read->isEnabled());
}

TEST_F(TestDialogTest, EnterAppliesTheFieldItIsTypedInAndPressesNoOtherButton)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    QDialog *d = Open(h);
    ASSERT_NE(d, nullptr);
    // Uses the same upper-16-bit to percent conversion as the loop in the inputs test.
    auto overridePercent = [&] {
        int32_t raw = 0;
        EXPECT_EQ(K418Read2(h, K418_REG_OVERRIDE, &raw), K418_OK);
        return static_cast<int>((static_cast<uint32_t>(raw) >> 16) * 100 / 32768);
    };
    // QDialog presses its default button on Enter. This helper checks that no push button holds
    // that role, both before and after a button has had focus.
    auto noDefaultButton = [&] {
        for (const QPushButton *b : d->findChildren<QPushButton *>())
            EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    };
    auto typeAndEnter = [](QWidget *w, const QString &text) {
        w->setFocus();
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Return);
    };
    noDefaultButton();

    // The override box: 50 and Enter is 50 %.
    auto *spin = Get<QSpinBox>(d, "edtOverride");
    // The existing value is selected first, so the typed digits replace it instead of being
    // appended.
    spin->selectAll();
    typeAndEnter(spin, QStringLiteral("50"));
    EXPECT_EQ(spin->value(), 50);
    EXPECT_EQ(overridePercent(), 50);

    // The register tab: Enter in the number reads, Enter in the value writes;
    // the override stays as it is.
    Get<QTabWidget>(d, "tabTest")->setCurrentIndex(4);
    auto *reg = Get<QLineEdit>(d, "edtRegister");
    typeAndEnter(reg, QStringLiteral("0x9000"));
    EXPECT_EQ(ChildText(d, "lblRegResult"), QStringLiteral("K418Read2(0x9000) = 0, Wert: 0 (0x00000000)"));
    // The override is checked after each Enter to show that no override button was pressed along
    // with the field's own action.
    EXPECT_EQ(overridePercent(), 50);
    typeAndEnter(Get<QLineEdit>(d, "edtRegValue"), QStringLiteral("777"));
    int32_t feed = 0;
    K418Read2(h, K418_REG_IPL_FEED, &feed);
    EXPECT_EQ(feed, 777);
    EXPECT_EQ(overridePercent(), 50);

    // The interface-error code: Enter sets it, like its button.
    Get<QTabWidget>(d, "tabTest")->setCurrentIndex(3);
    auto *code = Get<QSpinBox>(d, "edtIFCErrCode");
    code->selectAll();
    typeAndEnter(code, QStringLiteral("-7"));
    EXPECT_EQ(K418GetIFCErr(h), -7);
    EXPECT_EQ(overridePercent(), 50);
    // Cleared directly in the simulator rather than through the dialog's reset button.
    K418SimSetIFCErr(h, 0);

    // Enter on a button presses that button.
    auto *hundred = Get<QPushButton>(d, "btnOverride100");
    // The button is pressed by Enter only because it has the focus. Afterwards it still does not
    // hold the default role.
    hundred->setFocus();
    QTest::keyClick(hundred, Qt::Key_Return);
    EXPECT_EQ(overridePercent(), 100);
    noDefaultButton();
}

TEST_F(TestDialogTest, CallLogShowsTheProgramsCallsAndLeavesTheTraceAsItWas)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    // The trace is switched off and emptied before the dialog opens. Opening turns it on, and
    // closing must turn it off again.
    K418SimTraceEnable(0);
    K418SimTraceClear();
    QDialog *d = Open(h);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(K418SimTraceIsOn(), 1);
    auto *log = Get<QPlainTextEdit>(d, "edtLog");
    auto *filter = Get<QLineEdit>(d, "edtLogFilter");
    auto *pause = Get<QPushButton>(d, "btnLogPause");

    K418ZyklusStart(h);
    AxisArray pos{};
    // K418_SEL_POSITION appears as 129 in the log line.
    K418GetAxArray(h, K418_SEL_POSITION, &pos);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log->toPlainText().contains(QStringLiteral("K418ZyklusStart(0) = 0")); }, 2000));
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("K418GetAxArray(0, 129, out) = 0")));
    // Several refresh cycles pass in this wait. The trace must still hold only the program's own
    // three calls.
    QTest::qWait(250);
    // The dialog's own polling does not appear in the trace.
    EXPECT_EQ(k418test::TraceLines(),
              (std::vector<std::string>{"K418ExecTstDlg(0, 1) = 0", "K418ZyklusStart(0) = 0",
                                        "K418GetAxArray(0, 129, out) = 0"}));

    // Filter by operation name; a leading minus hides.
    filter->setText(QStringLiteral("zyklus"));
    EXPECT_EQ(log->toPlainText(), QStringLiteral("K418ZyklusStart(0) = 0"));
    filter->setText(QStringLiteral("-Zyklus -ExecTst"));
    EXPECT_EQ(log->toPlainText(), QStringLiteral("K418GetAxArray(0, 129, out) = 0"));
    filter->clear();

    // Paused: new calls wait; resumed: they appear.
    k418test::Click(pause);
    K418ZyklusStop(h);
    QTest::qWait(300);
    EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("K418ZyklusStop")));
    k418test::Click(pause);
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("K418ZyklusStop(0) = 0")));

    k418test::Click(Get<QPushButton>(d, "btnLogClear"));
    EXPECT_EQ(log->toPlainText(), QString());

    // The trace was off before opening, so closing switches it off again.
    k418test::CloseTestDialog();
    EXPECT_EQ(K418SimTraceIsOn(), 0);

    // A trace that was on stays on.
    K418SimTraceEnable(1);
    ASSERT_NE(Open(h), nullptr);
    k418test::CloseTestDialog();
    EXPECT_EQ(K418SimTraceIsOn(), 1);
}

}  // namespace
