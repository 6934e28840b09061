// The program with the recorder in place of its controller library: this
// binary lies in bin/recorded/ beside a copy of libk418rec.so named
// libk418.so, which it loads as the program would. When the recorder cannot
// load the library its configuration names, Init fails as any failed Init
// does ("TimeOut K418", nothing more called), the recorder's message goes to
// standard error, and the library's text of the code it answered is that
// message. Nothing here calls beyond controller/k418.h.
#include "frm_k418Demo.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

TEST(RecordedWindow, FailedInitOfTheRecorderSaysWhyOnStandardErrorAndInItsErrorText)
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

    // What the recorder says on standard error: it loads the library at the
    // program's first call, as the window opens.
    const std::string errPath = dir.filePath("stderr.txt").toStdString();
    fflush(stderr);
    const int savedErr = dup(2);
    const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errFile, 0);
    dup2(errFile, 2);
    auto window = std::make_unique<TfrmK418Demo>(dir.filePath("k418demo.INI"), config);
    window->show();
    window->rgIFC->SetItemIndex(0);
    window->udIFC->SetPosition(0);
    window->btnInit->click();
    fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    close(errFile);
    std::ifstream errIn(errPath);
    const std::string said((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());

    const std::string message =
        "Aufzeichnung: In " K418LACKING_LIBRARY " fehlt die Funktion K418VIst der Steuerungsschnittstelle.";
    EXPECT_EQ(window->Panel1->text().toStdString(), "TimeOut K418");
    EXPECT_EQ(window->GetControllerHandle(), K418_ERR_INTERFACE);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_NE(said.find(message), std::string::npos) << said;
    // The library's text of the code Init answered.
    char text[512] = {};
    const int32_t n = K418GetIFCErrString(window->GetControllerHandle(), text, sizeof text);
    EXPECT_EQ(std::string(text), message);
    EXPECT_EQ(n, static_cast<int32_t>(message.size()));
}

}  // namespace
