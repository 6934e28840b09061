// In English the program leaves Qt's own texts English (its German
// translations are not installed), and k418demo --help speaks English.
#include "german_words.h"

#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>

namespace {

TEST(EnglishSetUp, QtsStandardButtonsSpeakEnglish)
{
    const struct {
        QDialogButtonBox::StandardButton button;
        const char *text;
    } cases[] = {
        {QDialogButtonBox::Cancel, "Cancel"},
        {QDialogButtonBox::Open, "Open"},
        {QDialogButtonBox::Yes, "Yes"},
        {QDialogButtonBox::Close, "Close"},
    };
    for (const auto &c : cases) {
        QDialogButtonBox box(c.button);
        const QPushButton *b = box.button(c.button);
        ASSERT_NE(b, nullptr);
        // Mnemonic ampersands are removed before comparing, so "&Yes" counts as "Yes".
        EXPECT_EQ(b->text().remove(QLatin1Char('&')).toStdString(), c.text);
    }
}

}  // namespace

namespace {

// k418demo --help, which answers before a display or an application object
// exists, in the language the environment asks for.
QString DemoHelp(const QStringList &language)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every locale variable is removed so that only the given settings choose the language, and
    // the display variables so that --help must answer without a display.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    for (const QString &setting : language)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(K418DEMO_EXE), {QStringLiteral("--help")});
    // A run that takes longer than 60 s, crashes or exits with a nonzero code gives an empty
    // string, which fails the startsWith checks.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(EnglishSetUp, DemoHelpFollowsTheEnvironment)
{
    const QString english = DemoHelp({QStringLiteral("LANGUAGE=en")});
    EXPECT_TRUE(english.startsWith(QStringLiteral("Usage: k418demo"))) << english.toStdString();
    EXPECT_EQ(GermanWordsIn(english), QStringList()) << english.toStdString();
    // German is expected both when only LANG=C.UTF-8 is set and when LANGUAGE=de is set next to an
    // English LANG.
    for (const QStringList &german :
         {QStringList{QStringLiteral("LANG=C.UTF-8")},
          QStringList{QStringLiteral("LANGUAGE=de"), QStringLiteral("LANG=en_US.UTF-8")}}) {
        const QString help = DemoHelp(german);
        EXPECT_TRUE(help.startsWith(QStringLiteral("Aufruf: k418demo"))) << german.join(' ').toStdString();
    }
}

}  // namespace
