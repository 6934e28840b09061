// Main of the tests that see the program in English: the settings file
// chooses English ([Programm] Sprache=en), and the program's set-up installs
// the English catalogue for the whole process.
#include "program_setup.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char **argv)
{
    const k418test::PrivateTempDir tempDir;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("k418demo.INI"));
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly) || file.write("[Programm]\nSprache=en\n") < 0)
        return 2;
    file.close();
    SetUpProgram(app, settings);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
