// The programs and the library in the folders of an installation: bin/ for
// the programs, lib/ for libk418.so and share/k418/ for k418.ini. Each case
// builds such a tree in a folder of its own from copies of the built files
// and watches what the copies do there.
#include "k418.h"
#include "temp_dir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// [Interface] with a value no reader takes: whoever reads this file says so,
// naming the file.
void WriteUnusableIni(const fs::path &path, const char *key)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Interface]\n" << key << "=kein-Wert\n";
}

std::string ReadText(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command line; its exit status, or -1 when it did not end
// normally.
int RunShell(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Loads the copy of the library at path, lets it open COM1 (which its
// [Interface] cannot give) and reads the reason it gives for the link
// (K418GetIFCErrString of K418_ERR_LINK), which names the file it read.
void LinkProblemOfCopy(const fs::path &library, std::string &problem)
{
    void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const auto init = reinterpret_cast<decltype(&K418IFCInit)>(::dlsym(handle, "K418IFCInit"));
    const auto errText =
        reinterpret_cast<decltype(&K418GetIFCErrString)>(::dlsym(handle, "K418GetIFCErrString"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(errText, nullptr);
    const char com[] = "COM1";
    EXPECT_EQ(init(K418_IFC_COM, reinterpret_cast<intptr_t>(com)), K418_ERR_INTERFACE);
    char text[1024] = {};
    errText(K418_ERR_LINK, text, sizeof text);
    problem = text;
}

// Where a k418.ini lies in a case: beside the program or library, in the
// installation's data folder, in both or nowhere; and which one is read.
struct IniCase {
    const char *name;
    bool beside;
    bool installed;
    bool expectInstalled;  // the installed one is read (else the one beside)
};

void PrintTo(const IniCase &c, std::ostream *os)
{
    *os << c.name;
}

const IniCase kIniCases[] = {
    {"BesideOnly", true, false, false},
    {"InstalledOnly", false, true, true},
    {"BothBesideWins", true, true, false},
};

class InstallTree : public ::testing::TestWithParam<IniCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp_.Path().empty());
        root_ = fs::canonical(temp_.Path()) / "prefix";
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "lib");
    }

    fs::path InstalledIni() const { return root_ / "share" / "k418" / "k418.ini"; }

    k418test::PrivateTempDir temp_;
    fs::path root_;
};

using LibraryInInstallTree = InstallTree;
using ServerInInstallTree = InstallTree;

// libk418.so in lib/ reads [Interface] from the k418.ini beside itself, and
// without one from share/k418/k418.ini. Observed through the reason the
// library gives for a link it could not open (K418GetIFCErrString of
// K418_ERR_LINK), which names the file it read.
TEST_P(LibraryInInstallTree, ReadsTheInterfaceFileBesideItselfOrInTheDataFolder)
{
    const IniCase &c = GetParam();
    const fs::path library = root_ / "lib" / "libk418.so";
    fs::copy_file(K418_LIBRARY_PATH, library);
    if (c.beside)
        WriteUnusableIni(root_ / "lib" / "k418.ini", "TimeoutMs");
    if (c.installed)
        WriteUnusableIni(InstalledIni(), "TimeoutMs");
    const fs::path expected = c.expectInstalled ? InstalledIni() : root_ / "lib" / "k418.ini";

    std::string text;
    ASSERT_NO_FATAL_FAILURE(LinkProblemOfCopy(library, text));
    EXPECT_NE(text.find(expected.string() + ", Zeile 2: ungültiger Wert für TimeoutMs"), std::string::npos)
        << text;
}

// Without any k418.ini the library names the one beside itself, where it
// looked first.
TEST(LibraryInInstallTreeWithoutIni, NamesTheFileBesideItself)
{
    k418test::PrivateTempDir temp;
    const fs::path root = fs::canonical(temp.Path()) / "prefix";
    fs::create_directories(root / "lib");
    fs::create_directories(root / "share" / "k418");
    const fs::path library = root / "lib" / "libk418.so";
    fs::copy_file(K418_LIBRARY_PATH, library);

    std::string text;
    ASSERT_NO_FATAL_FAILURE(LinkProblemOfCopy(library, text));
    EXPECT_NE(text.find("COM1 ist in [Interface] von " + (root / "lib" / "k418.ini").string() +
                        " nicht eingetragen"),
              std::string::npos)
        << text;
}

// k418simd in bin/ takes as its default configuration the k418.ini beside
// itself, and without one share/k418/k418.ini: an unusable [Interface] there
// makes it refuse to start, naming the file. (timeout ends a server that
// read no such file and started.)
TEST_P(ServerInInstallTree, TakesTheConfigurationBesideItselfOrInTheDataFolder)
{
    const IniCase &c = GetParam();
    const fs::path server = root_ / "bin" / "k418simd";
    fs::copy_file(K418SIMD_PATH, server);
    if (c.beside)
        WriteUnusableIni(root_ / "bin" / "k418.ini", "WatchdogMs");
    if (c.installed)
        WriteUnusableIni(InstalledIni(), "WatchdogMs");
    const fs::path expected = c.expectInstalled ? InstalledIni() : root_ / "bin" / "k418.ini";

    const fs::path err = root_ / "stderr.txt";
    const int status = RunShell("timeout 20 '" + server.string() + "' --listen 127.0.0.1:0 >/dev/null 2>'" +
                                err.string() + "'");
    EXPECT_EQ(status, 2);
    EXPECT_NE(ReadText(err).find(expected.string() + ", Zeile 2: ungültiger Wert für WatchdogMs"),
              std::string::npos)
        << ReadText(err);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LibraryInInstallTree, ::testing::ValuesIn(kIniCases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Layouts, ServerInInstallTree, ::testing::ValuesIn(kIniCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --help and --version answer without a display (the manual pages are made
// from them at build time) and without starting anything.
struct AnswerCase {
    const char *name;
    const char *program;
    const char *argument;
    const char *expected;  // the beginning of the output
};

void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

const AnswerCase kAnswerCases[] = {
    {"SimdVersion", K418SIMD_PATH, "--version", "k418simd " K418_VERSION "\n"},
    {"SimdHelp", K418SIMD_PATH, "--help", "Aufruf: k418simd "},
#ifdef K418DEMO_PATH
    {"DemoVersion", K418DEMO_PATH, "--version", "k418demo " K418_VERSION "\n"},
    {"DemoHelp", K418DEMO_PATH, "--help", "Aufruf: k418demo "},
#endif
};

class AnswersWithoutDisplay : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswersWithoutDisplay, PrintsAndEnds)
{
    const AnswerCase &c = GetParam();
    k418test::PrivateTempDir temp;
    const fs::path out = fs::path(temp.Path()) / "out.txt";
    const int status = RunShell(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANGUAGE=de LC_ALL=C.UTF-8 timeout 20 '" +
        std::string(c.program) + "' " + c.argument + " >'" + out.string() + "' 2>/dev/null");
    EXPECT_EQ(status, 0);
    const std::string text = ReadText(out);
    EXPECT_EQ(text.substr(0, std::string(c.expected).size()), c.expected) << text;
}

INSTANTIATE_TEST_SUITE_P(Programs, AnswersWithoutDisplay, ::testing::ValuesIn(kAnswerCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
