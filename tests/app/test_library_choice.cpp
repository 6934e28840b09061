// The controller library named in the program's settings ([Programm]
// Bibliothek): which file a setting means, the program run anew with it
// loaded in front of libk418.so, its environment given back, and a named
// library that does not exist.
#include "frm_k418Demo.h"
#include "library_choice.h"
#include "program_setup.h"
#include "reader.h"
#include "temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Action = k418lib::Choice::Action;

// A fresh folder with a program file and two libraries in it.
class LibraryFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(dir.Path()) / "prog";
        fs::create_directories(root / "lib");
        for (const char *f : {"k418demo", "libk418.so", "libk418rec.so", "lib/libandere.so"})
            std::ofstream(root / f) << "x";
        fs::create_symlink(root / "libk418.so", root / "verweis.so");
        fs::create_directories(root / "ordner.so");
    }
    k418test::PrivateTempDir dir;
    fs::path root;
};

TEST_F(LibraryFolder, TheSettingNamesAFileBesideOrBelowTheProgramOrByItsPath)
{
    const std::string program = (root / "k418demo").string();
    const std::string linked = (root / "libk418.so").string();
    const struct {
        std::string setting;
        Action action;
        std::string path;  // empty: none
    } cases[] = {
        {"", Action::KeepLinked, ""},
        {"libk418.so", Action::KeepLinked, ""},
        {"verweis.so", Action::KeepLinked, ""},  // the linked library by another name
        {"libk418rec.so", Action::Preload, (root / "libk418rec.so").string()},
        {"lib/libandere.so", Action::Preload, (root / "lib/libandere.so").string()},
        {"./lib/../libk418rec.so", Action::Preload, (root / "libk418rec.so").string()},
        {(root / "lib/libandere.so").string(), Action::Preload, (root / "lib/libandere.so").string()},
        {"fehlt.so", Action::Missing, (root / "fehlt.so").string()},
        {"ordner.so", Action::Missing, (root / "ordner.so").string()},
        {"/gibt/es/nicht.so", Action::Missing, "/gibt/es/nicht.so"},
    };
    for (const auto &c : cases) {
        const k418lib::Choice choice = k418lib::ChooseLibrary(c.setting, program, linked);
        EXPECT_EQ(choice.action, c.action) << c.setting;
        EXPECT_EQ(choice.path, c.path) << c.setting;
    }
}

// The program run anew takes the preload and the marker out of its
// environment at once and puts back the preload it was first started with.
TEST(LibraryChoice, TheProgramRunAnewGivesBackItsEnvironment)
{
    const struct {
        const char *marker;
        const char *preload;  // null: unset afterwards
    } cases[] = {
        {"-", nullptr},
        {"+", ""},
        {"+/opt/andere.so", "/opt/andere.so"},
    };
    for (const auto &c : cases) {
        setenv("LD_PRELOAD", "/chosen/libk418rec.so", 1);
        setenv(k418lib::PreloadMarker, c.marker, 1);
        char *argv[] = {nullptr};
        const k418lib::Choice choice = k418lib::PrepareControllerLibrary(argv);
        EXPECT_EQ(choice.action, Action::KeepLinked) << c.marker;
        EXPECT_EQ(std::getenv(k418lib::PreloadMarker), nullptr) << c.marker;
        const char *preload = std::getenv("LD_PRELOAD");
        if (c.preload == nullptr)
            EXPECT_EQ(preload, nullptr) << c.marker;
        else
            EXPECT_STREQ(preload, c.preload) << c.marker;
    }
    unsetenv("LD_PRELOAD");
}

// A problem met at start stands in the window's caption line once the
// window is up (the program itself runs in a child process: it ends the
// process when its window closes).
TEST(LibraryChoice, TheWindowShowsAProblemMetAtStart)
{
    k418test::PrivateTempDir dir;
    const QString settings = QString::fromStdString(dir.Path() + "/k418demo.INI");
    const QString problem =
        QStringLiteral("Die Steuerungsbibliothek /x/fehlt.so aus den Einstellungen gibt es nicht.");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        static int out = fds[1];
        QTimer::singleShot(0, [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *window = qobject_cast<TfrmK418Demo *>(w)) {
                    const QByteArray shown = window->Panel1->text().toUtf8();
                    [[maybe_unused]] const ssize_t n = write(out, shown.constData(), size_t(shown.size()));
                    window->close();
                }
            }
        });
        RunProgram(*qApp, settings, {}, problem);
    }
    close(fds[1]);
    std::string shown;
    char buffer[1024];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(QString::fromStdString(shown), problem);
}

// ---- the program itself --------------------------------------------------------

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy of the program in a folder of its own, with its settings there.
class ProgramCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = fs::path(dir.Path()) / "programm";
        fs::create_directories(work);
        fs::copy_file(K418DEMO_EXE, work / "k418demo");
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(10000);
        }
    }
    void Settings(const std::string &library)
    {
        std::ofstream(work / "k418demo.INI") << "[Programm]\nBibliothek=" << library << "\n";
    }
    void Start(const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("LD_PRELOAD");
        // A sanitizer build's runtime would refuse a library preloaded in
        // front of it.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(work.string()));
        process.start(QString::fromStdString((work / "k418demo").string()), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Handles the process's output until cond holds; false after 60 s.
    bool WaitFor(const std::function<bool()> &cond)
    {
        for (int i = 0; i < 600; ++i) {
            if (cond())
                return true;
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
            if (process.state() == QProcess::NotRunning)
                return cond();
        }
        return false;
    }
    // Ends the program as a desktop session would, and waits for it.
    void Stop()
    {
        process.terminate();
        process.waitForFinished(10000);
        errors += process.readAllStandardError();
    }

    k418test::PrivateTempDir dir;
    fs::path work;
    QProcess process;
    QByteArray errors;
};

TEST_F(ProgramCopy, RunsAnewWithTheLibraryTheSettingsName)
{
    // The stand-in library records every call in its log; named by a path
    // relative to the program's folder.
    fs::create_directories(work / "andere");
    fs::copy_file(K418STANDIN_LIB, work / "andere" / "libk418.so");
    Settings("andere/libk418.so");
    const fs::path log = work / "calls.log";
    QProcessEnvironment extra;
    extra.insert("K418STANDIN_LOG", QString::fromStdString(log.string()));
    Start(extra);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("K418DLLVersion() = ") != std::string::npos; }))
        << ReadFile(log) << errors.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << errors.toStdString();
    Stop();
    EXPECT_FALSE(errors.contains("Steuerungsbibliothek")) << "nothing to report: " << errors.toStdString();
}

// The functions of the calls in a recording, in order; empty while the file
// cannot be read.
std::vector<std::string> RecordedFunctions(const fs::path &path)
{
    std::vector<std::string> names;
    std::string error;
    std::unique_ptr<k418rec::Reader> reader = k418rec::Reader::Open(path.string(), &error);
    if (!reader)
        return names;
    k418rec::Record record;
    while (reader->ReadNext(record) == k418rec::Reader::Next::Record) {
        if (record.kind == k418rec::RecordKind::Call && record.call.function)
            names.push_back(k418rec::FunctionName(*record.call.function));
    }
    return names;
}

TEST_F(ProgramCopy, RecordsThroughTheRecordingLibraryTheSettingsName)
{
    // The recording library beside the program, named by its file name; it
    // forwards to our library in the build's folder and records into the
    // file its configuration names.
    fs::copy_file(K418REC_LIB, work / "libk418rec.so");
    Settings("libk418rec.so");
    const fs::path recording = fs::path(dir.Path()) / "sitzung.k418rec";
    const fs::path config = fs::path(dir.Path()) / "k418rec.ini";
    std::ofstream(config) << "[Aufzeichnung]\nBibliothek=" << K418_LIB << "\nDatei=" << recording.string()
                          << "\n";
    QProcessEnvironment extra;
    extra.insert("K418REC_CONFIG", QString::fromStdString(config.string()));
    Start(extra);
    // The window asks the library for its version as it opens.
    const auto recorded = [&] {
        const std::vector<std::string> names = RecordedFunctions(recording);
        return std::find(names.begin(), names.end(), "K418DLLVersion") != names.end();
    };
    EXPECT_TRUE(WaitFor(recorded)) << errors.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << errors.toStdString();
    Stop();
    std::string error;
    std::unique_ptr<k418rec::Reader> reader = k418rec::Reader::Open(recording.string(), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(fs::canonical(reader->header().library), fs::canonical(K418_LIB));
    EXPECT_EQ(fs::path(reader->header().program).filename(), "k418demo");
    EXPECT_EQ(RecordedFunctions(recording).front(), "K418DLLVersion");
}

TEST_F(ProgramCopy, StartsWithItsOwnLibraryWhenTheNamedOneIsMissing)
{
    Settings("fehlt/libk418rec.so");
    Start();
    const QByteArray expected = "k418demo: Die Steuerungsbibliothek " +
                                QByteArray::fromStdString((work / "fehlt/libk418rec.so").string()) +
                                " aus den Einstellungen gibt es nicht; das Programm verwendet libk418.so.\n";
    EXPECT_TRUE(WaitFor([&] { return errors.contains(expected); })) << errors.toStdString();
    // It goes on with its window.
    QTest::qWait(300);
    EXPECT_EQ(process.state(), QProcess::Running) << errors.toStdString();
    Stop();
}

}  // namespace
