// Main of the viewer's tests in English: the English catalogue installed for
// the whole process, as the viewer installs it when English is asked for.
#include "catalogue.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const k418test::PrivateTempDir tempDir;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (!InstallCatalogue(ShownLanguage::English)) {
        std::fputs("the English catalogue is missing\n", stderr);
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
