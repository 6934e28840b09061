/*
 * Tests of the main window built by the WindowTest fixture: Open creates a window, Connect picks
 * an interface choice and number and starts it, and TraceLines returns the simulated library's
 * call log as "call = result" strings. Each case ends with window.reset(), so the next Open reads
 * the simulator state and settings file afresh. Destroying a window calls K418IFCDone with its
 * current handle, and a close writes the IFC_ID and IFC_NR keys of the settings file. The tests
 * cover the caption, restoring and writing the interface choice, the calls an init makes, the
 * panel text and the clamping of the number field.
 */
#include "window_fixture.h"

#include "gui_helpers.h"
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QTest>

using k418test::TraceLines;
using k418test::TraceLinesOf;

namespace {

// Cuts a trace line at its first " = ", leaving the call without its result; a line without " = "
// comes back whole, because find gives npos.
std::string Before(const std::string &line)
{
    return line.substr(0, line.find(" = "));
}

// The version is shown zero-padded to eight upper-case digits, for example 0xAB as "000000AB" and
// 0 as "00000000".
TEST_F(WindowTest, CaptionShowsTheVersionAsEightUpperCaseHexDigits)
{
    const struct {
        uint32_t version;
        const char *digits;
    } cases[] = {
        {0x01020304, "01020304"}, {0xABCDEF12, "ABCDEF12"}, {0x000000AB, "000000AB"}, {0, "00000000"}};
    for (const auto &c : cases) {
        // Set before Open, because the caption is built when the window opens.
        K418SimSetDLLVersion(c.version);
        Open();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("K418-Demo-Programm - DLL-Version: ") + c.digits);
        window.reset();
    }
}

// A fresh window has no handle (-1), a stopped 100 ms timer, empty texts, and has called the
// library only for its version, which the trace prints in decimal (16909060 is 0x01020304).
TEST_F(WindowTest, StartsWithoutConnectionTimerOrErrorText)
{
    Open();
    EXPECT_EQ(window->GetControllerHandle(), -1);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(window->Timer1->interval(), 100);
    EXPECT_TRUE(window->K418ErrLbl->text().isEmpty());
    EXPECT_TRUE(window->Panel1->text().isEmpty());
    EXPECT_EQ(window->ConfigFilePath(), config);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"K418DLLVersion() = 16909060"});
}

// Worked cases: IFC_ID 7 clamps to the top choice 4, -5 to -1, and IFC_NR 9 clamps to 4; a
// non-integer ID keeps -1, and NR -3 clamps to 0.
TEST_F(WindowTest, RestoresTheInterfaceChoiceFromTheSettingsFile)
{
    const struct {
        const char *content;
        int ifc, number;
    } cases[] = {
        {nullptr, -1, 0},                         // no file
        {"[IFC]\nIFC_ID=7\nIFC_NR=3\n", 4, 3},    // above the range: TCP/IP
        {"[IFC]\nIFC_ID=-5\nIFC_NR=2\n", -1, 2},  // below: no choice
        {"[IFC]\nIFC_ID=1\nIFC_NR=9\n", 1, 4},    // number into 0..4
        {"[IFC]\nIFC_ID=x\nIFC_NR=-3\n", -1, 0},  // not an integer: current value
        {"[Other]\nIFC_ID=2\n", -1, 0},           // section missing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        // Removing the file first keeps each case from seeing what the previous window left
        // behind.
        QFile::remove(settings);
        if (c.content) {
            QFile f(settings);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        Open();
        EXPECT_EQ(window->rgIFC->ItemIndex(), c.ifc);
        EXPECT_EQ(window->udIFC->Position(), c.number);
        // The edit field always mirrors the up-down position, so both are checked against the same
        // number.
        EXPECT_EQ(window->edtIFC->text(), QString::number(c.number));
        window.reset();
    }
}

// Closing with no choice made still writes IFC_ID -1, and the default 99 would show a missing key;
// Done is called with -1 even though nothing was connected.
TEST_F(WindowTest, CloseWritesTheChoiceAndDoneIsCalledWithMinusOne)
{
    Open();
    window->udIFC->SetPosition(2);
    window->close();
    window.reset();
    const TMyINIFile ini(settings.toStdString());
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", 99), -1);
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_NR", 99), 2);
    EXPECT_EQ(TraceLinesOf("K418IFCDone"), std::vector<std::string>{"K418IFCDone(-1) = -"});
}

// A folder at the settings path makes the write fail, so the close is refused with a message box
// and Done is not called yet.
TEST_F(WindowTest, UnwritableSettingsAreReportedAndTheWindowStaysOpen)
{
    QDir().mkpath(settings);  // a folder in place of the file
    Open();
    window->show();
    window->rgIFC->SetItemIndex(2);
    const auto box = k418test::CatchMessageBox([&] { window->close(); });
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text, QStringLiteral("In ") + settings + " kann nicht geschrieben werden.");
    EXPECT_TRUE(window->isVisible()) << "the close is abandoned";
    EXPECT_TRUE(TraceLinesOf("K418IFCDone").empty());

    // The next close writes again.
    ASSERT_TRUE(QDir(settings).removeRecursively());
    // Once the folder is gone, the same window's next close writes the file and closes without a
    // box.
    const auto again = k418test::CatchMessageBox([&] { window->close(); });
    EXPECT_FALSE(again.seen);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(TMyINIFile(settings.toStdString()).ReadInteger("IFC", "IFC_ID", 99), 2);
}

// 251 characters plus ".INI" make a 255-character name, so no longer temporary name can be created
// beside it.
TEST_F(WindowTest, SettingsWhoseFolderTakesNoTemporaryFileAreWrittenInPlace)
{
    // The longest name the folder takes: no temporary file fits beside it.
    settings = dir.filePath(QString(251, QLatin1Char('k')) + ".INI");
    {
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[IFC]\nIFC_ID=1\nIFC_NR=0\n");
    }
    Open();
    window->show();
    window->rgIFC->SetItemIndex(4);
    window->udIFC->SetPosition(3);
    const auto box = k418test::CatchMessageBox([&] { window->close(); });
    EXPECT_FALSE(box.seen) << box.text.toStdString();
    EXPECT_FALSE(window->isVisible());
    const TMyINIFile ini(settings.toStdString());
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", 99), 4);
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_NR", 99), 3);
    // The folder holds only the settings file afterwards, so the write left no temporary file
    // behind; section('/', -1) is the file name without its folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{settings.section('/', -1)});
}

// Each choice maps to its own init call: choice 1 passes the number as a "COM<n>" string, choice 0
// passes the number, and the others pass 0.
TEST_F(WindowTest, InitCallsTheInterfaceOfTheChoice)
{
    const struct {
        int ifc, number;
        const char *call;
    } cases[] = {
        {0, 3, "K418IFCInit(12, 3)"},        {1, 0, "K418IFCInit(15, \"COM0\")"},
        {1, 2, "K418IFCInit(15, \"COM2\")"}, {2, 4, "K418IFCInit(8, 0)"},
        {3, 1, "K418IFCInit(13, 0)"},        {4, 2, "K418IFCInit(14, 0)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        Open();
        // Restarting the trace after Open makes the init call the first line.
        k418test::StartTrace();
        Connect(c.ifc, c.number);
        const auto lines = TraceLines();
        // The init is followed by GetInfo, GetVerStr with a 513-byte buffer, and XmtCFG with the
        // window's configuration path, all on the new handle; then the timer runs.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(Before(lines[0]), c.call);
        const int32_t h = window->GetControllerHandle();
        ASSERT_GE(h, 0);
        const std::string hs = std::to_string(h);
        EXPECT_EQ(lines[0], std::string(c.call) + " = " + hs);
        EXPECT_EQ(Before(lines[1]), "K418GetInfo(" + hs + ", out)");
        EXPECT_EQ(Before(lines[2]), "K418GetVerStr(" + hs + ", out, 513)");
        EXPECT_EQ(Before(lines[3]), "K418XmtCFG(" + hs + ", \"" + config.toStdString() + "\")");
        EXPECT_TRUE(window->Timer1->isActive());
        window.reset();
    }
}

// All 16 identification characters are shown even though no zero byte ends them.
TEST_F(WindowTest, CaptionShowsVersionTextAndIdentification)
{
    K418SimSetVersionText("K418 Sim 1.2");
    K418SimSetControllerId("ABCDEFGHIJKLMNOP");  // 16 characters, no zero byte
    Open();
    Connect(0, 0);
    EXPECT_EQ(window->Panel1->text(), QStringLiteral("K418 Sim 1.2 - K418ID: ABCDEFGHIJKLMNOP"));
}

// The answer caps the version text: 0 or a negative answer gives an empty text, 4 gives "K418",
// and a huge answer still gives only the whole text. The identification stops at its padding
// zeros.
TEST_F(WindowTest, VersionTextNeverLongerThanTheBuffer)
{
    const struct {
        int32_t answer;
        const char *shown;
    } cases[] = {{0, " - K418ID: K418-SIM-0001"},
                 {-4, " - K418ID: K418-SIM-0001"},
                 {4, "K418 - K418ID: K418-SIM-0001"},
                 {100000, "K418 Sim 1.2 - K418ID: K418-SIM-0001"}};
    K418SimSetVersionText("K418 Sim 1.2");
    K418SimSetControllerId("K418-SIM-0001\0\0\0");
    for (const auto &c : cases) {
        K418SimSetVerStrAnswer(1, c.answer);
        Open();
        Connect(0, 0);
        EXPECT_EQ(window->Panel1->text().toStdString(), c.shown);
        window.reset();
    }
}

// Choice -1 makes no init call at all and only shows the message.
TEST_F(WindowTest, FailedOrMissingChoiceLeavesTheMonitorOff)
{
    Open();
    Connect(-1, 0);
    EXPECT_EQ(window->Panel1->text(), QStringLiteral("ungültige Schnittstelle"));
    EXPECT_EQ(window->GetControllerHandle(), -1);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(TraceLinesOf("K418IFCInit").empty());

    Connect(0, 1);
    ASSERT_TRUE(window->Timer1->isActive());
    // Only inits of K418_IFC_USB fail, and choice 3 uses that interface (code 13 in the table
    // above).
    K418SimFailInit(K418_IFC_USB, -7);
    k418test::StartTrace();
    Connect(3, 0);
    EXPECT_EQ(window->Panel1->text(), QStringLiteral("TimeOut K418"));
    EXPECT_EQ(window->GetControllerHandle(), -7);
    EXPECT_FALSE(window->Timer1->isActive());
    // No further call after the failed init, and the old connection stays open.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"K418IFCInit(13, 0) = -7"});
    window.reset();
    // The single Done goes to the failed handle -7, not to the earlier working connection.
    EXPECT_EQ(TraceLinesOf("K418IFCDone"), std::vector<std::string>{"K418IFCDone(-7) = -"});
}

// Without a connection, both dialogs get handle -1; CatchMessageBox keeps any box they open from
// blocking the test.
TEST_F(WindowTest, DialogButtonsPassTheHandleAndTheConfigurationPath)
{
    Open();
    k418test::StartTrace();
    k418test::CatchMessageBox([&] { window->btnCfgDlg->click(); });
    k418test::CatchMessageBox([&] { window->btnTstDlg->click(); });
    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Before(lines[0]), "K418ExecCfgDlg(-1, \"" + config.toStdString() + "\")");
    EXPECT_EQ(Before(lines[1]), "K418ExecTstDlg(-1, 1)");
}

// What the number field shows after typing is the number the connection
// uses and the settings keep.
TEST_F(WindowTest, NumberFieldShowsTheNumberThatIsUsed)
{
    const struct {
        const char *what;
        bool replace;      // select the old text first
        const char *keys;  // typed into the field
        bool clear;        // then delete everything
        const char *shown;
    } cases[] = {
        {"a digit above the range", true, "9", false, "4"},
        {"a digit in the range", true, "3", false, "3"},
        {"a second digit", false, "7", false, "2"},
        {"a minus sign", true, "-1", false, "1"},
        {"an empty field", true, "", true, "2"},
    };
    // Every case runs for choice 0 and for choice 1, which formats the number as "COM<n>".
    for (const int ifc : {0, 1}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ifc == 0 ? " (PCI)" : " (COM)"));
            Open();
            window->show();
            window->rgIFC->SetItemIndex(ifc);
            window->udIFC->SetPosition(2);
            QLineEdit *edit = window->edtIFC;
            edit->setFocus();
            // The cursor goes to the end, so cases that do not select first type after the
            // existing "2".
            edit->end(false);
            if (c.replace)
                edit->selectAll();
            // The cases show the field's rules: "9" clamps to 4, an appended "7" leaves 2, "-1"
            // drops the minus and gives 1, and an emptied field returns to 2.
            QTest::keyClicks(edit, c.keys);
            if (c.clear)
                QTest::keyClick(edit, Qt::Key_Backspace);
            k418test::StartTrace();
            // Clicking Init commits the field, so the text is checked after it.
            window->btnInit->click();
            EXPECT_EQ(edit->text().toStdString(), c.shown);
            const auto init = TraceLinesOf("K418IFCInit");
            ASSERT_EQ(init.size(), 1u);
            const std::string expected = ifc == 0 ? std::string("K418IFCInit(12, ") + c.shown + ")"
                                                  : std::string("K418IFCInit(15, \"COM") + c.shown + "\")";
            EXPECT_EQ(Before(init[0]), expected);
            window->close();
            window.reset();
            const TMyINIFile ini(settings.toStdString());
            // The number written on close matches the one shown and the one passed to the init.
            EXPECT_EQ(std::to_string(ini.ReadInteger("IFC", "IFC_NR", 99)), c.shown);
        }
    }
}

}  // namespace
