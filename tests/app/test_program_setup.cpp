// The program's set-up makes Qt's own texts German (the settings ask for
// German, so that the caller's environment does not matter).
#include "program_setup.h"

#include <gtest/gtest.h>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

TEST(ProgramSetUp, QtsStandardButtonsSpeakGerman)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("k418demo.INI"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Programm]\nSprache=de\n");
    file.close();
    SetUpProgram(*qApp, settings);
    const struct {
        QDialogButtonBox::StandardButton button;
        const char *text;
    } cases[] = {
        {QDialogButtonBox::Cancel, "Abbrechen"}, {QDialogButtonBox::Open, "Öffnen"},
        {QDialogButtonBox::Yes, "Ja"},           {QDialogButtonBox::No, "Nein"},
        {QDialogButtonBox::Close, "Schließen"},  {QDialogButtonBox::Save, "Speichern"},
    };
    for (const auto &c : cases) {
        QDialogButtonBox box(c.button);
        const QPushButton *b = box.button(c.button);
        ASSERT_NE(b, nullptr);
        // Access-key marks aside.
        EXPECT_EQ(b->text().remove(QLatin1Char('&')).toStdString(), c.text);
    }
    // The file dialog the CNC page opens.
    QFileDialog dialog(nullptr, QStringLiteral("CNC-Programm wählen"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QLabel *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text().remove(QLatin1Char('&')).toStdString(), "Suchen in:");

    // The other tests see Qt's texts as before.
    for (QTranslator *t : qApp->findChildren<QTranslator *>())
        QCoreApplication::removeTranslator(t);
}

}  // namespace
