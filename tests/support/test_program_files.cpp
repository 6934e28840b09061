// Where the program finds its shipped files and writes its own.
#include "program_files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(::testing::TempDir()) /
               ("files-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    static void Touch(const fs::path &p)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }

    fs::path root;
};

// An installed layout: prefix/bin with the program, prefix/share/k418 with
// the shipped files; a file beside the program wins.
TEST_F(ProgramFiles, ShippedFilesBesideTheProgramThenInTheDataFolder)
{
    const std::string bin = (root / "bin").string();
    fs::create_directories(root / "bin");
    Touch(root / "share/k418/k418.ini");
    Touch(root / "share/k418/9042-NEU.NC");
    Touch(root / "bin/9042-NEU.NC");
    fs::create_directories(root / "bin/folder.ini");  // a folder is no file

    EXPECT_EQ(FindShippedFileIn(bin, "k418.ini"), fs::canonical(root / "share/k418/k418.ini").string());
    EXPECT_EQ(FindShippedFileIn(bin + "/", "9042-NEU.NC"), bin + "/9042-NEU.NC");
    EXPECT_EQ(FindShippedFileIn(bin, "missing.ini"), bin + "/missing.ini");
    EXPECT_EQ(FindShippedFileIn(bin, "folder.ini"), bin + "/folder.ini");
    EXPECT_EQ(ShippedFileFolders(bin), (std::vector<std::string>{bin + "/", bin + "/../share/k418/"}));
}

TEST_F(ProgramFiles, OwnFilesBesideTheProgramWhenItsFolderMayBeWritten)
{
    const std::string config = (root / "home/.config/k418").string();
    Touch(root / "bin/k418demo.THD");
    Touch(root / "notafolder");
    const struct {
        std::string beside;
        std::string expected;
    } cases[] = {
        // A writable folder, with or without the file.
        {(root / "bin/k418demo.INI").string(), (root / "bin/k418demo.INI").string()},
        {(root / "bin/k418demo.THD").string(), (root / "bin/k418demo.THD").string()},
        // A folder that cannot be written: missing, or a file.
        {(root / "missing/k418demo.INI").string(), config + "/k418demo.INI"},
        {(root / "notafolder/k418demo.INI").string(), config + "/k418demo.INI"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WritableFileName(c.beside, config), c.expected) << c.beside;
    // The configuration folder was made, only for the user.
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // With no configuration folder to be had the path stays beside the
    // program, where the write then fails and says so.
    const std::string beside = (root / "missing/k418demo.INI").string();
    EXPECT_EQ(WritableFileName(beside, ""), beside);
    EXPECT_EQ(WritableFileName(beside, (root / "notafolder/k418").string()), beside);
}

TEST_F(ProgramFiles, UserConfigFolderFromXdgConfigHomeOrHome)
{
    const char *oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char *oldHome = std::getenv("HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    const struct {
        const char *xdg, *home, *expected;
    } cases[] = {
        {"/x/config", "/home/u", "/x/config/k418/"},
        {"relative", "/home/u", "/home/u/.config/k418/"},
        {nullptr, "/home/u", "/home/u/.config/k418/"},
        {nullptr, nullptr, ""},
        {"", "relative", ""},
    };
    for (const auto &c : cases) {
        c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(UserConfigFolder(), c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
    oldXdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
