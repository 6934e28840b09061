// The program with the recorder in place of its controller library: this
// binary lies in bin/recorded/ beside a copy of libk418rec.so named
// libk418.so, which it loads as the program would. When the recorder cannot
// load the library its configuration names, Init shows the recorder's
// message in the window. Nothing here calls beyond controller/k418.h.
#include "frm_k418Demo.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

TEST(RecordedWindow, InitShowsWhyTheRecorderCouldNotLoadTheLibrary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The recorder reads its configuration at the program's first call,
    // when the window opens.
    const std::string ini = dir.filePath("k418rec.ini").toStdString();
    std::ofstream(ini) << "[Aufzeichnung]\nBibliothek=" K418LACKING_LIBRARY "\n";
    setenv("K418REC_CONFIG", ini.c_str(), 1);
    const QString config = dir.filePath("k418.ini");
    std::ifstream src(K418_EXAMPLES_DIR "/k418.ini");
    std::ofstream(config.toStdString()) << src.rdbuf();

    auto window = std::make_unique<TfrmK418Demo>(dir.filePath("k418demo.INI"), config);
    window->show();
    const int width = window->width();
    window->rgIFC->SetItemIndex(0);
    window->udIFC->SetPosition(0);
    window->btnInit->click();

    const QString message = QStringLiteral("Aufzeichnung: In " K418LACKING_LIBRARY
                                           " fehlt die Funktion K418VIst der Steuerungsschnittstelle.");
    EXPECT_EQ(window->Panel1->text().toStdString(), ("TimeOut K418: " + message).toStdString());
    EXPECT_EQ(window->Panel1->toolTip().toStdString(), message.toStdString());
    EXPECT_EQ(window->GetControllerHandle(), K418_ERR_INTERFACE);
    EXPECT_FALSE(window->Timer1->isActive());
    // A long message does not widen the window.
    EXPECT_EQ(window->width(), width);
}

}  // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
