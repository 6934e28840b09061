// The library's configuration dialog: loading, checking, saving, and the
// connected controller taking the saved configuration.
#include "dialog_util.h"
#include "gui_helpers.h"
#include "k418.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using k418test::ChildText;
using k418test::RunConfigDialog;

// Fixture giving each test a reset simulator with a fresh trace and an empty folder holding a
// configuration path that does not exist yet, so each test starts from the dialog's defaults
// unless it writes the file itself.
class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes first so the trace checked at the end of a test holds only that test's
        // calls.
        k418test::ResetSimulator();
        dir = k418test::MakeTempDir();
        // A fatal failure in SetUp skips the test body, so no dialog opens without a folder.
        ASSERT_FALSE(dir.empty());
        path = dir + "/k418.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Sets a line edit's text by object name; the tests read the error labels right after it, so
    // they rely on the dialog checking each change at once. The ASSERT only leaves this helper,
    // not the calling test.
    static void Type(QDialog *dlg, const char *name, const QString &text)
    {
        auto *e = dlg->findChild<QLineEdit *>(QString::fromLatin1(name));
        ASSERT_NE(e, nullptr) << name;
        e->setText(text);
    }

    // dir is the fixture's folder; path is the k418.ini inside it that a test writes or expects
    // the dialog to save.
    std::string dir, path;
};

// With no file and no handle (-1) the dialog must show its built-in defaults, and Cancel must
// leave the disk untouched while K418ExecCfgDlg still answers K418_OK.
TEST_F(ConfigDialogTest, MissingFileOpensWithTheDefaultsAndCancelWritesNothing)
{
    // Without this flag a dialog that never appeared would pass every check in the lambda, since
    // none of them would run.
    bool opened = false;
    const int32_t r = RunConfigDialog(
        -1, path,
        [](QDialog *dlg) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("K418 Konfiguration"));
            EXPECT_TRUE(ChildText(dlg, "lblFileState").contains(QStringLiteral("nicht vorhanden")));
            EXPECT_TRUE(ChildText(dlg, "lblConnection").contains(QStringLiteral("Keine Verbindung")));
            EXPECT_EQ(ChildText(dlg, "edtLetter0"), QStringLiteral("X"));
            EXPECT_EQ(ChildText(dlg, "edtLetter7"), QStringLiteral("V"));
            EXPECT_EQ(ChildText(dlg, "edtLimitMin3"), QStringLiteral("-1000000"));
            EXPECT_EQ(ChildText(dlg, "edtFETime2"), QStringLiteral("5"));
            EXPECT_EQ(ChildText(dlg, "edtQueueDepth"), QStringLiteral("64"));
            EXPECT_TRUE(dlg->findChild<QPushButton *>(QStringLiteral("btnSave"))->isEnabled());
            // A real click on Cancel, not reject(), so the button's own handling is what ends the
            // dialog.
            k418test::Click(dlg->findChild<QPushButton *>(QStringLiteral("btnCancel")));
        },
        &opened);
    EXPECT_TRUE(opened);
    EXPECT_EQ(r, K418_OK);
    // Cancel writes nothing, not even an empty file.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The call appears exactly once in the trace, with the handle, the quoted path and result 0.
    EXPECT_EQ(k418test::TraceLinesOf("K418ExecCfgDlg"),
              std::vector<std::string>{"K418ExecCfgDlg(-1, \"" + path + "\") = 0"});
}

// One invalid entry: the field that gets the text, the label that must name the problem beside it
// and the exact German message.
struct BadValue {
    const char *field;
    const char *text;
    const char *errorLabel;
    const char *message;
};

TEST_F(ConfigDialogTest, EveryBadValueIsNamedBesideItsFieldAndBlocksSaving)
{
    // Rows are checked one at a time and each field is restored before the next row, so exactly
    // one field is ever wrong, which the summary's '1 Feld' wording expects. The 'x' row shows
    // letters are compared without case against axis 0's default X; '12.000' is read with the dot
    // as decimal point, not as a thousands separator, so the integer field rejects it.
    const BadValue table[] = {
        {"edtLetter0", "1", "lblErrorLetter0", "Ein Buchstabe von A bis Z"},
        {"edtLetter0", "XY", "lblErrorLetter0", "Ein Buchstabe von A bis Z"},
        {"edtLetter1", "x", "lblErrorLetter1", "Buchstabe schon bei Achse 0 vergeben"},
        {"edtLimitMin3", "", "lblErrorLimitMin3", "Bitte einen Wert eingeben"},
        {"edtLimitMin3", "abc", "lblErrorLimitMin3", "Keine ganze Zahl"},
        {"edtLimitMin3", "1,5", "lblErrorLimitMin3", "Keine ganze Zahl"},
        {"edtLimitMax3", "-2000000", "lblErrorLimitMax3", "Muss größer als die untere Verfahrgrenze sein"},
        {"edtLimitMax2", "3000000000", "lblErrorLimitMax2", "Erlaubt: -2000000000 bis 2000000000"},
        {"edtMaxFeed0", "0", "lblErrorMaxFeed0", "Erlaubt: 0,001 bis 10000000"},
        {"edtMaxFeed0", "schnell", "lblErrorMaxFeed0", "Keine Zahl"},
        {"edtAccel6", "-5", "lblErrorAccel6", "Erlaubt: 0,001 bis 10000000"},
        {"edtFEFatal5", "500", "lblErrorFEFatal5", "Muss mindestens so groß wie die Warngrenze sein"},
        {"edtFETime4", "10001", "lblErrorFETime4", "Erlaubt: 0 bis 10000"},
        {"edtModulo7", "-1", "lblErrorModulo7", "Erlaubt: 0 bis 2000000000"},
        {"edtQueueDepth", "0", "lblErrorQueueDepth", "Erlaubt: 1 bis 100000"},
        {"edtSpindleMaxSpeed", "12.000", "lblErrorSpindleMaxSpeed", "Keine ganze Zahl"},
    };
    RunConfigDialog(-1, path, [&](QDialog *dlg) {
        auto *save = dlg->findChild<QPushButton *>(QStringLiteral("btnSave"));
        for (const BadValue &b : table) {
            SCOPED_TRACE(std::string(b.field) + " = '" + b.text + "'");
            auto *edit = dlg->findChild<QLineEdit *>(QString::fromLatin1(b.field));
            ASSERT_NE(edit, nullptr);
            // The valid text to put back once the row has been checked.
            const QString good = edit->text();
            edit->setText(QString::fromUtf8(b.text));
            EXPECT_EQ(ChildText(dlg, QString::fromLatin1(b.errorLabel)), QString::fromUtf8(b.message));
            EXPECT_FALSE(save->isEnabled());
            EXPECT_EQ(ChildText(dlg, "lblSummary"),
                      QStringLiteral("1 Feld ist fehlerhaft: Speichern erst nach der Korrektur."));
            // click() on a disabled button emits nothing, so the dialog must still be visible
            // afterwards.
            save->click();  // disabled: nothing happens
            EXPECT_TRUE(dlg->isVisible());
            edit->setText(good);
            // An empty text rather than '<missing>' shows the label exists and was cleared.
            EXPECT_EQ(ChildText(dlg, QString::fromLatin1(b.errorLabel)), QString());
            EXPECT_TRUE(save->isEnabled());
        }
        // Numbers in the user's notation and with a decimal point are both taken.
        for (const char *ok : {"1234,5", "1234.5", " 600 "}) {
            // Spaces around a number are accepted as well.
            Type(dlg, "edtMaxFeed0", QString::fromLatin1(ok));
            EXPECT_EQ(ChildText(dlg, "lblErrorMaxFeed0"), QString()) << ok;
        }
    });
    // Nothing was saved: the dialog ended through the helper's reject after the callback returned.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// btnSave stays the default button wherever the focus is, yet Return on a focused push button
// presses that button rather than the default.
TEST_F(ConfigDialogTest, EnterSavesFromAFieldAndOnAnotherButtonPressesThatButton)
{
    RunConfigDialog(-1, path, [&](QDialog *dlg) {
        // Lists every push button marked as default, joined by commas, so a second default would
        // also fail the comparison.
        auto defaultButtons = [&] {
            QStringList names;
            for (const QPushButton *b : dlg->findChildren<QPushButton *>())
                if (b->isDefault())
                    names << b->objectName();
            return names.join(QLatin1Char(',')).toStdString();
        };
        EXPECT_EQ(defaultButtons(), "btnSave");
        // Focus changes as the operator makes them: in the active window.
        dlg->activateWindow();
        // Keyboard focus and key events only reach widgets of the active window, so wait until the
        // dialog is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("edtLimitMax0"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("5000"));
        // "Standardwerte" with the focus: Enter fills in the defaults, saves nothing.
        auto *defaults = dlg->findChild<QPushButton *>(QStringLiteral("btnDefaults"));
        defaults->setFocus();
        EXPECT_EQ(defaultButtons(), "btnSave");
        // Return presses the focused defaults button: LimitMax0 goes back from 5000 to 1000000,
        // the dialog stays open and no file is written.
        QTest::keyClick(defaults, Qt::Key_Return);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(edit->text(), QStringLiteral("1000000"));
        EXPECT_FALSE(std::filesystem::exists(path));
        // Enter in a field: the dialog's OK.
        edit->setFocus();
        edit->selectAll();
        // After selectAll the typed characters replace 1000000 with 7000.
        QTest::keyClicks(edit, QStringLiteral("7000"));
        EXPECT_EQ(defaultButtons(), "btnSave");
        // Return in a line edit triggers the default button, so the dialog saves and closes.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(dlg->isVisible());
    });
    // The saved 7000 shows that Return went to Save and not to Cancel.
    EXPECT_NE(k418test::ReadFile(path).find("LimitMax=7000\n"), std::string::npos);
}

// With a connected controller, saving also hands the configuration to it: new axis letters, and a
// travel limit of 5000 that stops a move aimed at 10000.
TEST_F(ConfigDialogTest, SavedFileReloadsAndTheConnectedControllerStopsAtTheNewLimit)
{
    // With the manual clock the axis moves only inside K418SimAdvance below, so the end position
    // does not depend on how fast the test runs.
    K418SimSetManualClock(1);
    // After ResetSimulator the PCI kind reaches the simulated machine inside the process, and the
    // test expects it to get handle 0.
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_EQ(h, 0);
    RunConfigDialog(-1, path, [&](QDialog *dlg) {
        EXPECT_TRUE(ChildText(dlg, "lblConnection").contains(QStringLiteral("verbundene Steuerung")));
        Type(dlg, "edtLimitMax0", QStringLiteral("5000"));
        // A lowercase w is stored as W, as both the file and the controller show below.
        Type(dlg, "edtLetter2", QStringLiteral("w"));
        Type(dlg, "edtMaxFeed0", QStringLiteral("1234,5"));
        Type(dlg, "edtQueueDepth", QStringLiteral("10"));
        dlg->findChild<QComboBox *>(QStringLiteral("cbRefDir1"))->setCurrentIndex(1);
        k418test::Click(dlg->findChild<QPushButton *>(QStringLiteral("btnSave")));
        EXPECT_FALSE(dlg->isVisible());
    });
    // The file: written locale-free, read back by the dialog in German notation.
    const std::string text = k418test::ReadFile(path);
    EXPECT_NE(text.find("LimitMax=5000\n"), std::string::npos);
    // 1234,5 typed in German notation is written with a decimal point.
    EXPECT_NE(text.find("MaxFeed=1234.5\n"), std::string::npos);
    EXPECT_NE(text.find("Letter=W\n"), std::string::npos);
    EXPECT_NE(text.find("QueueDepth=10\n"), std::string::npos);
    // Reopened with the handle; an empty file-state label means the saved file loaded without
    // complaint.
    RunConfigDialog(h, path, [&](QDialog *dlg) {
        EXPECT_EQ(ChildText(dlg, "lblFileState"), QString());
        EXPECT_EQ(ChildText(dlg, "edtLimitMax0"), QStringLiteral("5000"));
        EXPECT_EQ(ChildText(dlg, "edtLetter2"), QStringLiteral("W"));
        EXPECT_EQ(ChildText(dlg, "edtMaxFeed0"), QStringLiteral("1234,5"));
        EXPECT_EQ(dlg->findChild<QComboBox *>(QStringLiteral("cbRefDir1"))->currentIndex(), 1);
        // An axis the test did not touch keeps the default 1000000, so only the edited fields
        // changed.
        EXPECT_EQ(ChildText(dlg, "edtLimitMax1"), QStringLiteral("1000000"));
    });
    // The controller took the configuration: letters and the new travel limit.
    AxisLabels labels{};
    K418GetAxLabels(h, &labels);
    EXPECT_EQ(labels.Letter[2], 'W');
    // Axis 0 is sent towards 10000 and the other seven axes are left out with K418_NO_VALUE.
    K418ZyklusStart(h);
    const int32_t target[8] = {10000,         K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE,
                               K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    ASSERT_EQ(K418DoIPLLin(h, 8, target, 600, 1), K418_OK);
    // Moves the simulated clock on; the axis must end at the saved limit 5000, not at the target
    // 10000.
    K418SimAdvance(5000);
    AxisArray pos{};
    K418GetAxArray(h, K418_SEL_POSITION, &pos);
    EXPECT_EQ(pos.Axis[0], 5000);
    ControllerStatus st{};
    K418GetStatus(h, &st);
    EXPECT_EQ(st.Byte[0] & 0x01, 0x01) << "limit bit";
}

// Every field gets a distinct non-default value; after a save and a fresh load each must come back
// exactly as typed, and K418XmtCFG must take the same file.
TEST_F(ConfigDialogTest, EveryFieldSurvivesSavingAndReadingBack)
{
    // A value for every field, none of them the default, in German notation.
    std::vector<std::pair<QString, QString>> typed = {
        {"edtQueueDepth", "17"}, {"edtSpindleMaxSpeed", "12345"}, {"edtSpindleAccel", "1500,25"}};
    // Values derived from i, e.g. axis 2: letter M, LimitMin -300001, LimitMax 300003, MaxFeed
    // 1002,125, RefPos 11, RefSwitchDist 2000, Modulo 0, FEMax 102, FEFatal 202. FEFatal is always
    // 100 above FEMax, letters K to R are all different and Modulo alternates between 0 and
    // 360000, so every row passes the dialog's checks.
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i);
        typed.insert(typed.end(), {
                                      {"edtLetter" + n, QString(QChar(u'K' + i))},
                                      {"edtLimitMin" + n, QString::number(-100000 * (i + 1) - 1)},
                                      {"edtLimitMax" + n, QString::number(100000 * (i + 1) + 3)},
                                      {"edtMaxFeed" + n, QString::number(1000 + i) + ",125"},
                                      {"edtAccel" + n, "250,75"},
                                      {"edtRefPos" + n, QString::number(7 * i - 3)},
                                      {"edtRefFeed" + n, "33,3"},
                                      {"edtRefSwitchDist" + n, QString::number(1000 * i)},
                                      {"edtModulo" + n, QString::number(360000 * (i % 2))},
                                      {"edtFEMax" + n, QString::number(100 + i)},
                                      {"edtFEFatal" + n, QString::number(200 + i)},
                                      {"edtFETime" + n, "2,5"},
                                  });
    }
    RunConfigDialog(-1, path, [&](QDialog *dlg) {
        for (const auto &[field, text] : typed)
            Type(dlg, field.toLatin1().constData(), text);
        for (int i = 0; i < 8; ++i)
            dlg->findChild<QComboBox *>(QStringLiteral("cbRefDir%1").arg(i))->setCurrentIndex(1 - i % 2);
        k418test::Click(dlg->findChild<QPushButton *>(QStringLiteral("btnSave")));
        // On failure the summary label says which field blocked the save.
        EXPECT_FALSE(dlg->isVisible()) << ChildText(dlg, "lblSummary").toStdString();
    });
    // A second run on the same file without a handle; every text, German decimal commas included,
    // must come back exactly as typed.
    RunConfigDialog(-1, path, [&](QDialog *dlg) {
        EXPECT_EQ(ChildText(dlg, "lblFileState"), QString());
        for (const auto &[field, text] : typed)
            EXPECT_EQ(ChildText(dlg, field), text) << field.toStdString();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(dlg->findChild<QComboBox *>(QStringLiteral("cbRefDir%1").arg(i))->currentIndex(),
                      1 - i % 2);
    });
    // The controller takes the file as it is.
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    EXPECT_EQ(K418XmtCFG(h, path.c_str()), K418_OK);
    AxisLabels labels{};
    K418GetAxLabels(h, &labels);
    // All eight letters arrived, K through R.
    EXPECT_EQ(std::string(labels.Letter, 8), "KLMNOPQR");
}

// Saving into a folder that does not exist must fail visibly, keep the dialog open with the typed
// values and send nothing to the controller.
TEST_F(ConfigDialogTest, UnwritableFileSaysSoAndKeepsEveryValue)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_EQ(h, 0);
    const std::string bad = dir + "/missing-folder/k418.ini";
    bool stillOpen = false;
    RunConfigDialog(h, bad, [&](QDialog *dlg) {
        Type(dlg, "edtLimitMax0", QStringLiteral("7777"));
        Type(dlg, "edtLetter0", QStringLiteral("Q"));
        k418test::Click(dlg->findChild<QPushButton *>(QStringLiteral("btnSave")));
        // Read right after the click, before the helper cancels the dialog that is still open.
        stillOpen = dlg->isVisible();
        EXPECT_TRUE(ChildText(dlg, "lblSaveError").contains(QStringLiteral("kann nicht geschrieben werden")));
        EXPECT_TRUE(ChildText(dlg, "lblSaveError").contains(QString::fromStdString(bad)));
        EXPECT_EQ(ChildText(dlg, "edtLimitMax0"), QStringLiteral("7777"));
        EXPECT_EQ(ChildText(dlg, "edtLetter0"), QStringLiteral("Q"));
    });
    EXPECT_TRUE(stillOpen);
    // No file appears at that path.
    EXPECT_FALSE(std::filesystem::exists(bad));
    // Nothing reached the controller either.
    AxisLabels labels{};
    K418GetAxLabels(h, &labels);
    // Axis 0 still has the default letter X, not the typed Q.
    EXPECT_EQ(labels.Letter[0], 'X');
}

TEST_F(ConfigDialogTest, MalformedFileShowsTheProblemAndTheGoodValues)
{
    {
        // The inner scope closes the stream, so the file is complete on disk before the dialog
        // reads it.
        std::ofstream f(path);
        f << "[Axis0]\nLimitMax=abc\nLimitMin=-5000\n";
    }
    RunConfigDialog(-1, path, [&](QDialog *dlg) {
        EXPECT_TRUE(ChildText(dlg, "lblFileState").contains(QStringLiteral("Zeile 2")));
        EXPECT_EQ(ChildText(dlg, "edtLimitMin0"), QStringLiteral("-5000"));
        EXPECT_EQ(ChildText(dlg, "edtLimitMax0"), QStringLiteral("1000000"));
    });
}

// Each case writes a file, changes two fields and saves; text the dialog does not manage must
// survive verbatim, and keys it does manage must carry only the new values.
TEST_F(ConfigDialogTest, SavingKeepsEverySectionAndKeyTheDialogDoesNotManage)
{
    // What each file holds beside the machine's keys; after saving with one
    // field changed, every `kept` text stands in the file as it was.
    struct Case {
        // The label SCOPED_TRACE puts on every failure of this case.
        const char *what;
        std::string file;
        // Texts that must still stand in the saved file exactly as written.
        std::vector<std::string> kept;
        // Old values of keys the dialog rewrites; they must be gone after saving.
        std::vector<std::string> gone;
    };
    const std::vector<Case> cases = {
        {"the link's settings first",
         "[Interface]\nTcpHost=192.168.1.20\nTcpPort=4181\nCOM1=/dev/ttyUSB0\nTimeoutMs=400\n\n"
         "[General]\nQueueDepth=12\n",
         {"[Interface]\nTcpHost=192.168.1.20\nTcpPort=4181\nCOM1=/dev/ttyUSB0\nTimeoutMs=400\n"},
         {"QueueDepth=12"}},
        {"the link's settings last",
         "[General]\nQueueDepth=12\n[Axis1]\nLetter=W\n[Interface]\nWatchdogMs=1000\nCOM2=/tmp/k418-COM2\n",
         {"[Interface]\nWatchdogMs=1000\nCOM2=/tmp/k418-COM2\n", "[Axis1]\nLetter=W\n"},
         {"QueueDepth=12"}},
        {"a section of its own and comments",
         "; Maschine in Halle 2\n[Axis0]\nLetter=X\n\n[Werkzeuge]\nT1=Fräser 6 mm\n; zweite "
         "Schneide\nT2=Bohrer\n",
         {"; Maschine in Halle 2\n", "[Werkzeuge]\nT1=Fräser 6 mm\n; zweite Schneide\nT2=Bohrer\n"},
         {}},
        {"comments and foreign keys in a machine section",
         "[General]\n; Tiefe des Puffers\nQueueDepth=12\nHerkunft=Werkstatt\n",
         {"; Tiefe des Puffers\n", "Herkunft=Werkstatt\n"},
         {"QueueDepth=12"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Truncated so each case starts from its own file, not from what the previous case
            // saved.
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << c.file;
        }
        RunConfigDialog(-1, path, [&](QDialog *dlg) {
            Type(dlg, "edtQueueDepth", QStringLiteral("20"));
            // Axis3 is changed as well, so an axis section is written next to whatever the file
            // kept.
            Type(dlg, "edtLimitMax3", QStringLiteral("4321"));
            k418test::Click(dlg->findChild<QPushButton *>(QStringLiteral("btnSave")));
            // On failure the save error label tells why the dialog stayed open.
            EXPECT_FALSE(dlg->isVisible()) << ChildText(dlg, "lblSaveError").toStdString();
        });
        const std::string text = k418test::ReadFile(path);
        for (const std::string &k : c.kept)
            EXPECT_NE(text.find(k), std::string::npos) << k << "\nin:\n" << text;
        for (const std::string &g : c.gone)
            EXPECT_EQ(text.find(g), std::string::npos) << g << "\nin:\n" << text;
        // The dialog's own values, once each, read back as saved.
        EXPECT_EQ(text.find("QueueDepth=20\n"), text.rfind("QueueDepth=20\n")) << text;
        // Loading again through the dialog shows that the kept text does not disturb reading the
        // rewritten keys.
        RunConfigDialog(-1, path, [&](QDialog *dlg) {
            EXPECT_EQ(ChildText(dlg, "edtQueueDepth"), QStringLiteral("20"));
            EXPECT_EQ(ChildText(dlg, "edtLimitMax3"), QStringLiteral("4321"));
        });
    }
}

// Kv=400 shows as FETime 1000 / 400 = 2,5; after saving 4 no Kv line may remain, and reopening
// must show 4.
TEST_F(ConfigDialogTest, SavingReplacesTheGainByTheTimeConstantOnce)
{
    // Kv is read as FETime = 1000 / Kv; the dialog writes FETime only, so
    // that no older gain overrides the saved value when the file is read.
    {
        std::ofstream f(path, std::ios::binary);
        f << "[Axis3]\nKv=400\nLetter=D\n";
    }
    RunConfigDialog(-1, path, [&](QDialog *dlg) {
        EXPECT_EQ(ChildText(dlg, "edtFETime3"), QStringLiteral("2,5"));
        Type(dlg, "edtFETime3", QStringLiteral("4"));
        k418test::Click(dlg->findChild<QPushButton *>(QStringLiteral("btnSave")));
    });
    const std::string text = k418test::ReadFile(path);
    // A Kv line left in the file would be read again on the next load.
    EXPECT_EQ(text.find("Kv="), std::string::npos) << text;
    RunConfigDialog(-1, path,
                    [&](QDialog *dlg) { EXPECT_EQ(ChildText(dlg, "edtFETime3"), QStringLiteral("4")); });
}

// The main window's tests close the library's dialogs with this helper.
TEST(DialogHelpers, CatchMessageBoxCancelsTheConfigurationDialog)
{
    // No fixture here, so the simulator is reset by hand.
    k418test::ResetSimulator();
    int32_t r = -99;
    // CatchMessageBox is used on message boxes; this checks it also catches the modal
    // configuration dialog, reports its title and closes it, after which the call answers K418_OK.
    const k418test::ModalText seen = k418test::CatchMessageBox([&] {
        // As in RunConfigDialog, the path is passed as a modifiable char array.
        char path[] = "/nonexistent/k418.ini";
        r = K418ExecCfgDlg(-1, path);
    });
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("K418 Konfiguration"));
    EXPECT_EQ(r, K418_OK);
}

// Called from a second thread, both dialog calls must refuse with K418_ERR_NO_GUI and show
// nothing, since Qt widgets may only be used on the thread of the QApplication.
TEST(DialogThreads, DialogsCalledOffTheUserInterfaceThreadAnswerNoGui)
{
    int32_t cfg = 0, tst = 0;
    std::thread t([&] {
        char path[] = "/nonexistent/k418.ini";
        cfg = K418ExecCfgDlg(-1, path);
        tst = K418ExecTstDlg(-1, 1);
    });
    // Joined before the checks, so cfg and tst are written before they are read.
    t.join();
    EXPECT_EQ(cfg, K418_ERR_NO_GUI);
    EXPECT_EQ(tst, K418_ERR_NO_GUI);
    // No test dialog became visible.
    EXPECT_EQ(k418test::FindMachinePanel(), nullptr);
}

}  // namespace
