// The simulated library's dialogs in English: every text they show (titles,
// labels, buttons, tooltips, placeholders, tab and combo texts, and the
// messages of a configuration with errors) has no German left. The
// library's error texts (K418GetIFCErrString) stay German and are taken out
// of what is checked, as are the paths the test itself names.
#include "k418.h"
#include "k418sim.h"
#include "shown_texts.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks that none of the dialog's texts has German left once the library's
// error texts (of every result code) and the strings in `own` (paths) are
// taken out. `step` names the moment in the failure messages.
void ExpectEnglish(QWidget *root, const QString &step, const QStringList &own = {})
{
    static const QStringList library = LibraryErrorTexts();
    const QStringList texts = ShownTexts(root);
    EXPECT_EQ(GermanIn(texts, own + library), "") << step.toStdString();
    EXPECT_GT(texts.size(), 10) << step.toStdString();
}

// ---- the configuration dialog ------------------------------------------------

class EnglishConfigDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        dir = std::filesystem::temp_directory_path() / ("k418en" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "k418.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the dialog on `file`; `act` gets it while it is open.
    void Run(int32_t handle, const std::string &file, const std::function<void(QDialog *)> &act)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (seen || dlg == nullptr || dlg->objectName() != QStringLiteral("K418ConfigDialog"))
                return;
            seen = true;
            act(dlg);
            if (dlg->isVisible())
                dlg->reject();
        });
        poll.start();
        std::vector<char> buf(file.begin(), file.end());
        buf.push_back('\0');
        EXPECT_EQ(K418ExecCfgDlg(handle, buf.data()), K418_OK);
        EXPECT_TRUE(seen);
    }
    void Write(const std::string &text)
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    QStringList Own() const { return {QString::fromStdString(path), QString::fromStdString(dir.string())}; }

    std::filesystem::path dir;
    std::string path;
};

// Values typed into the fields, each kind of problem the dialog names.
struct TypedValue {
    const char *field;
    const char *text;
};
struct TypedCase {
    const char *name;
    std::vector<TypedValue> typed;
};

const TypedCase kTypedCases[] = {
    {"one empty field", {{"edtQueueDepth", ""}}},
    {"every kind of wrong value",
     {{"edtSpindleMaxSpeed", "1.5"},
      {"edtSpindleAccel", "abc"},
      {"edtLetter0", "1"},
      {"edtMaxFeed0", "0"},
      {"edtLimitMax1", "-2000000"},
      {"edtFEFatal2", "10"},
      {"edtLetter3", "Y"}}},
};

TEST_F(EnglishConfigDialog, FieldsAndTheirMessagesAreEnglish)
{
    for (const TypedCase &c : kTypedCases) {
        SCOPED_TRACE(c.name);
        Run(-1, path, [&](QDialog *dlg) {
            ExpectEnglish(dlg, QStringLiteral("opened"), Own());
            for (const TypedValue &t : c.typed) {
                auto *e = dlg->findChild<QLineEdit *>(QString::fromLatin1(t.field));
                ASSERT_NE(e, nullptr) << t.field;
                e->setText(QString::fromUtf8(t.text));
                auto *error = dlg->findChild<QLabel *>(QStringLiteral("lblError") + e->objectName().mid(3));
                ASSERT_NE(error, nullptr) << t.field;
                EXPECT_FALSE(error->text().isEmpty()) << t.field;
            }
            EXPECT_FALSE(dlg->findChild<QLabel *>(QStringLiteral("lblSummary"))->text().isEmpty());
            ExpectEnglish(dlg, QStringLiteral("typed"), Own());
        });
    }
}

TEST_F(EnglishConfigDialog, ConnectedControllerIsNamedInEnglish)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(h, 0);
    Run(h, path, [&](QDialog *dlg) { ExpectEnglish(dlg, QStringLiteral("connected"), Own()); });
    K418IFCDone(h);
}

// Files with errors: the dialog names the first and counts the others.
struct FaultyFile {
    const char *name;
    std::string text;
};

const FaultyFile kFaultyFiles[] = {
    {"bad value and one more", "[General]\nQueueDepth=abc\nFoo=1\n"},
    {"section without bracket", "[Axis0\n"},
    {"unknown section", "[Bar]\n"},
    {"key outside a section", "Letter=R\n"},
    {"line without equals sign", "[Axis0]\njunk\n"},
    {"unknown keys", "[Axis1]\nFoo=1\n[General]\nBar=2\n[Axis2]\nBaz=3\n"},
    {"limits the wrong way round", "[Axis0]\nLimitMin=5\nLimitMax=1\n"},
    {"a letter on two axes", "[Axis0]\nLetter=Y\n"},
    {"too long", std::string((size_t{1} << 20) + 1, ';')},
};

TEST_F(EnglishConfigDialog, ErrorsOfTheFileAreEnglish)
{
    for (const FaultyFile &f : kFaultyFiles) {
        SCOPED_TRACE(f.name);
        Write(f.text);
        Run(-1, path, [&](QDialog *dlg) {
            EXPECT_FALSE(dlg->findChild<QLabel *>(QStringLiteral("lblFileState"))->text().isEmpty());
            ExpectEnglish(dlg, QString::fromLatin1(f.name), Own());
        });
    }
}

TEST_F(EnglishConfigDialog, DefaultsAndAFailedSaveAreEnglish)
{
    // A folder in place of the file: it opens with the defaults, and saving fails.
    Run(-1, dir.string(), [&](QDialog *dlg) {
        dlg->findChild<QPushButton *>(QStringLiteral("btnDefaults"))->click();
        dlg->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
        EXPECT_FALSE(dlg->findChild<QLabel *>(QStringLiteral("lblSaveError"))->text().isEmpty());
        ExpectEnglish(dlg, QStringLiteral("save failed"), Own());
    });
}

// ---- the test dialog -----------------------------------------------------------

class EnglishMachinePanel : public ::testing::Test {
protected:
    void SetUp() override { k418test::ResetSimulator(); }
    void TearDown() override
    {
        if (QDialog *d = Panel())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    static QDialog *Panel()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("K418TestDialog") && w->isVisible())
                return qobject_cast<QDialog *>(w);
        return nullptr;
    }
    static QDialog *Open(int32_t handle)
    {
        EXPECT_EQ(K418ExecTstDlg(handle, 1), K418_OK);
        return Panel();
    }
    template <class T>
    static T *Get(QDialog *d, const char *name)
    {
        T *w = d->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(EnglishMachinePanel, WithoutAConnection)
{
    QDialog *d = Open(-1);
    ASSERT_NE(d, nullptr);
    ExpectEnglish(d, QStringLiteral("not connected"));
}

// What the register page is given, and the button pressed.
struct RegisterStep {
    const char *name;
    const char *number;
    int width;  // 0: 16 bit, 1: 32 bit, 2: command
    const char *value;
    const char *button;
};

const RegisterStep kRegisterSteps[] = {
    {"read", "0x9084", 1, "", "btnRegRead"},
    {"bad register number", "zz", 1, "", "btnRegRead"},
    {"bad 16-bit value", "0x9084", 0, "zz", "btnRegWrite"},
    {"bad 32-bit value", "0x9084", 1, "zz", "btnRegWrite"},
    {"write", "0x9084", 0, "100", "btnRegWrite"},
};

TEST_F(EnglishMachinePanel, ConnectedWithRegistersFaultsAndTheCallLog)
{
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(h, 0);
    QDialog *d = Open(h);
    ASSERT_NE(d, nullptr);
    ExpectEnglish(d, QStringLiteral("connected"));

    for (const RegisterStep &s : kRegisterSteps) {
        Get<QLineEdit>(d, "edtRegister")->setText(QString::fromLatin1(s.number));
        Get<QComboBox>(d, "cbRegWidth")->setCurrentIndex(s.width);
        Get<QLineEdit>(d, "edtRegValue")->setText(QString::fromLatin1(s.value));
        Get<QPushButton>(d, s.button)->click();
        EXPECT_FALSE(Get<QLabel>(d, "lblRegError")->text().isEmpty()) << s.name;
        ExpectEnglish(d, QString::fromLatin1(s.name));
    }

    // An interface error set by hand, and faults with their status bits.
    Get<QSpinBox>(d, "edtIFCErrCode")->setValue(K418_ERR_TIMEOUT);
    Get<QPushButton>(d, "btnSetIFCErr")->click();
    Get<QAbstractButton>(d, "cbFaultFollowing")->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Get<QLabel>(d, "lblIFCErr")->text().contains(QString::number(K418_ERR_TIMEOUT)); },
        5000));
    ExpectEnglish(d, QStringLiteral("faults"));

    // The call log: counted, paused, cleared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Get<QLabel>(d, "lblLogCount")->text().isEmpty(); }, 5000));
    ExpectEnglish(d, QStringLiteral("calls counted"));
    Get<QPushButton>(d, "btnLogPause")->click();
    Get<QPushButton>(d, "btnLogClear")->click();
    ExpectEnglish(d, QStringLiteral("log paused and cleared"));
    K418IFCDone(h);
}

}  // namespace
