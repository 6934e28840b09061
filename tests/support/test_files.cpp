/*
 * Tests resolving file names beside the program, fixing and writing short date formats, and the
 * INI file class. The INI class must read values without regard to case and write each change to
 * disk. On failure it must throw EIniFileError with the path, leaving the old file intact and no
 * temporary file behind. The fixture gives each test its own folder in the temporary directory and
 * removes it afterwards. Tests that need a file size limit or another identity run that part in a
 * forked child through InChild, so the test process keeps its own limits and identity, and judge
 * the child by its exit code.
 */
#include "dateformat.h"
#include "errors.h"
#include "filenames.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace {

// One case: the program path, the name to resolve against it, and the expected result.
struct Resolve {
    const char *base, *name, *expected;
};

TEST(ResolveFileName, FollowsTheRulesForWindowsAndPosixNames)
{
    // A name starting with a dot replaces the base's extension and an empty name drops it. A
    // leading backslash keeps only the drive or the UNC share, and a drive or POSIX absolute path
    // stands alone. Any other name goes into the base's folder without normalizing dot segments. A
    // dot in a folder name, as in Prog.d, is not taken as an extension.
    const Resolve cases[] = {
        {R"(C:\Prog\Demo.exe)", ".THD", R"(C:\Prog\Demo.THD)"},
        {R"(C:\Prog\Demo.exe)", "", R"(C:\Prog\Demo)"},
        {R"(C:\Prog\Demo.exe)", R"(\Data\x.ini)", R"(C:\Data\x.ini)"},
        {R"(C:\Prog\Demo.exe)", R"(D:\x.ini)", R"(D:\x.ini)"},
        {R"(C:\Prog\Demo.exe)", "x.ini", R"(C:\Prog\x.ini)"},
        {R"(C:\Prog\Demo.exe)", R"(..\x.ini)", R"(C:\Prog\..\x.ini)"},
        {R"(C:\Prog\Demo.exe)", R"(.\x.ini)", R"(C:\Prog\.\x.ini)"},
        {R"(C:\Prog\Demo.exe)", ".", R"(C:\Prog\Demo.)"},
        {R"(\\srv\share\Prog\Demo.exe)", R"(\x.ini)", R"(\\srv\share\x.ini)"},
        {R"(C:\Prog\Demo)", ".THD", R"(C:\Prog\Demo.THD)"},
        {R"(C:\Prog.d\Demo)", ".THD", R"(C:\Prog.d\Demo.THD)"},
        {"/opt/k418/k418demo", ".INI", "/opt/k418/k418demo.INI"},
        {"/opt/k418/k418demo", "k418.ini", "/opt/k418/k418.ini"},
        {"/opt/k418.d/k418demo", ".THD", "/opt/k418.d/k418demo.THD"},
        {"/opt/k418/k418demo", "/etc/x.ini", "/etc/x.ini"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(ResolveFileName(c.base, c.name), c.expected);
    }
}

TEST(ResolveProgramFileName, NamesAFileBesideTheRunningProgram)
{
    const std::string program = ProgramFileName();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(ResolveProgramFileName(".INI"), program + ".INI");  // test binaries have no extension
    const auto folder = std::filesystem::path(program).parent_path();
    // A name without a leading dot lands in the folder that holds the program.
    EXPECT_EQ(ResolveProgramFileName("k418.ini"), (folder / "k418.ini").string());
}

TEST(FixShortDateFormat, GivesFourDigitYearsInLowerCase)
{
    // Month codes are lowered to mm and a two-digit year widens to four; an existing yyyy stays as
    // it is.
    EXPECT_EQ(FixShortDateFormat("dd.MM.yy"), "dd.mm.yyyy");
    EXPECT_EQ(FixShortDateFormat("dd.MM.yyyy"), "dd.mm.yyyy");
    EXPECT_EQ(FixShortDateFormat("M/d/yy"), "m/d/yyyy");
    // The test expects a format without any year code to come back with yy in front.
    EXPECT_EQ(FixShortDateFormat("dd.MM."), "yydd.mm.");
}

TEST(FormatDate, WritesTheCodesOfTheFormat)
{
    EXPECT_EQ(FormatDate("dd.mm.yyyy", 2026, 3, 7), "07.03.2026");
    EXPECT_EQ(FormatDate("m/d/yyyy", 2026, 3, 7), "3/7/2026");
    EXPECT_EQ(FormatDate("yy-mm-dd", 2026, 12, 15), "26-12-15");
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent runs of the test binary from sharing a folder.
        dir = std::filesystem::temp_directory_path() / ("k418ini_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "Demo.INI").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Reads raw bytes, so line endings and blank lines are compared exactly.
    static std::string Bytes(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists the file names in the folder; tests compare them to prove no temporary file was left.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
    // Runs body in a child process (for limits and identities that must not
    // touch the test process) and answers its exit code.
    static int InChild(const std::function<int()> &body)
    {
        // The child ends with _exit, which skips atexit handlers and static destructors that
        // belong to the parent's test run.
        const pid_t pid = fork();
        if (pid == 0)
            _exit(body());
        int status = 0;
        // A failed fork, a failed wait or a child ended by a signal all give -1, which no test
        // expects.
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    // 0 when a write of a value raises the message with the path, 1 when it
    // succeeds, 2 on another error.
    static int WriteExpectingError(const std::string &file, const std::string &value)
    {
        try {
            TMyINIFile ini(file);
            ini.WriteString("IFC", "Text", value);
            return 1;
        } catch (const EIniFileError &e) {
            // The whole message is compared, path included, so another EIniFileError counts as 2.
            return std::string(e.what()) == "In " + file + " kann nicht geschrieben werden" ? 0 : 2;
        } catch (...) {
            return 2;
        }
    }

    // Lets another user reach the test's folder for as long as it lives: the
    // process's own temporary folder is open to its owner only.
    class OpenToOthers {
    public:
        explicit OpenToOthers(const std::filesystem::path &folder) : folder_(folder)
        {
            namespace fs = std::filesystem;
            // Records whether execute for others had to be added, so the destructor removes only
            // what this object added.
            added_ = (fs::status(folder_).permissions() & fs::perms::others_exec) == fs::perms::none;
            if (added_)
                fs::permissions(folder_, fs::perms::others_exec, fs::perm_options::add);
        }
        ~OpenToOthers()
        {
            if (added_)
                std::filesystem::permissions(folder_, std::filesystem::perms::others_exec,
                                             std::filesystem::perm_options::remove);
        }
        // Not copyable, so the permission is removed exactly once.
        OpenToOthers(const OpenToOthers &) = delete;
        OpenToOthers &operator=(const OpenToOthers &) = delete;

    private:
        std::filesystem::path folder_;
        bool added_ = false;
    };

    std::filesystem::path dir;
    std::string path;
};

TEST_F(IniFileTest, ReadsIntegersWithDefaultsForMissingOrBadValues)
{
    // Mixes CRLF and LF line ends and repeats a key name in a second section to show sections stay
    // apart.
    std::ofstream(path) << "[IFC]\r\nIFC_ID=3\r\nIFC_NR=abc\r\nEMPTY=\r\n[other]\nIFC_ID=9\n";
    const TMyINIFile ini(path);
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", -1), 3);
    EXPECT_EQ(ini.ReadInteger("ifc", "ifc_id", -1), 3);  // names compare without case
    // A non-numeric value and an empty value both fall back to the default, just like a missing
    // key.
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_NR", 4), 4);
    EXPECT_EQ(ini.ReadInteger("IFC", "EMPTY", 2), 2);
    EXPECT_EQ(ini.ReadInteger("IFC", "MISSING", 1), 1);
    EXPECT_EQ(ini.ReadInteger("NONE", "IFC_ID", -1), -1);
    EXPECT_EQ(ini.ReadInteger("other", "IFC_ID", -1), 9);
}

TEST_F(IniFileTest, WritesThroughAndKeepsOtherSections)
{
    std::ofstream(path) << "[keep]\nA=1\n[IFC]\nIFC_ID=0\n";
    {
        TMyINIFile ini(path);
        ini.WriteInteger("IFC", "IFC_ID", -1);
        ini.WriteInteger("IFC", "IFC_NR", 4);
        // A value containing a space must read back unchanged.
        ini.WriteString("new", "Name", "x y");
    }
    const TMyINIFile again(path);
    EXPECT_EQ(again.ReadInteger("IFC", "IFC_ID", 7), -1);
    EXPECT_EQ(again.ReadInteger("IFC", "IFC_NR", 7), 4);
    EXPECT_EQ(again.ReadInteger("keep", "A", 7), 1);
    EXPECT_EQ(again.ReadString("new", "Name", ""), "x y");

    // Several integers of a section with one write.
    TMyINIFile(path).WriteIntegers("IFC", {{"IFC_ID", 2}, {"New", -7}});
    // Keys left out of the batch, and other sections, survive the batched write.
    const TMyINIFile both(path);
    EXPECT_EQ(both.ReadInteger("IFC", "IFC_ID", 7), 2);
    EXPECT_EQ(both.ReadInteger("IFC", "New", 7), -7);
    EXPECT_EQ(both.ReadInteger("IFC", "IFC_NR", 7), 4);
    EXPECT_EQ(both.ReadString("new", "Name", ""), "x y");

    TMyINIFile erase(path);
    erase.EraseSection("keep");
    // A fresh object rereads the file, so this proves the erase reached the disk.
    EXPECT_FALSE(TMyINIFile(path).SectionExists("keep"));
    EXPECT_TRUE(TMyINIFile(path).SectionExists("IFC"));
}

TEST_F(IniFileTest, UnwritableFileRaisesTheMessageWithThePath)
{
    // A directory cannot be written as a file, also by root.
    const std::string blocked = (dir / "blocked.INI").string();
    std::filesystem::create_directory(blocked);
    // Opening a path that is a directory does not throw; only the write does.
    TMyINIFile ini(blocked);
    try {
        ini.WriteInteger("IFC", "IFC_ID", 1);
        FAIL() << "no error";
    } catch (const EIniFileError &e) {
        EXPECT_EQ(std::string(e.what()), "In " + blocked + " kann nicht geschrieben werden");
    }
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", 0), 1);  // kept in memory
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    EXPECT_EQ(Names(), std::set<std::string>{"blocked.INI"}) << "no temporary file left behind";
}

TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileAsItWas)
{
    const std::string old = "[IFC]\nIFC_ID=3\nIFC_NR=0\n";
    std::ofstream(path, std::ios::binary) << old;
    // A file size limit lets the write fail part-way, also for root.
    const int result = InChild([&] {
        // With SIGXFSZ ignored, writing past the limit fails with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // 256 bytes holds the old file but not the 4096-byte value, so the write stops part-way.
        const rlimit limit{256, 256};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        return WriteExpectingError(path, std::string(4096, 'x'));
    });
    EXPECT_EQ(result, 0) << "the write must fail with the usual message";
    // The old content must survive byte for byte after the failed write.
    EXPECT_EQ(Bytes(path), old);
    EXPECT_EQ(Names(), std::set<std::string>{"Demo.INI"}) << "no temporary file left behind";
}

TEST_F(IniFileTest, AReadOnlyFileIsNotReplaced)
{
    // The folder may be written, the file may not: writing the file in
    // place failed, and replacing it must fail too. Root writes any file,
    // so the child takes an unprivileged identity when it can.
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    const std::string old = "[IFC]\nIFC_ID=3\n";
    std::ofstream(path, std::ios::binary) << old;
    // Read-only for everyone, so only a process that ignores permissions could write it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    const OpenToOthers reachable(dir.parent_path());
    const int result = InChild([&] {
        // setgid comes before setuid, because once root is given up the process can no longer
        // change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 3;
        if (TMyINIFile(path).ReadInteger("IFC", "IFC_ID", 0) != 3)
            return 4;  // the file is not even readable: the test proves nothing
        return WriteExpectingError(path, "neu");
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Bytes(path), old);
    EXPECT_EQ(Names(), std::set<std::string>{"Demo.INI"});
}

TEST_F(IniFileTest, AFileInAFolderWithoutRoomForANewFileIsWrittenInPlace)
{
    namespace fs = std::filesystem;
    const std::string old = "[keep]\nA=1\n[IFC]\nIFC_ID=3\n";
    // The rewritten file puts a blank line after each section, as this expected text shows.
    const std::string expected = "[keep]\nA=1\n\n[IFC]\nIFC_ID=4\n\n";
    const struct {
        const char *what;
        std::string file;
        bool readOnlyFolder;
    } cases[] = {
        // Root makes files anywhere, so the child writes as an unprivileged
        // user when it runs as root.
        {"folder without write permission", path, true},
        // The longest name the folder takes: no temporary name beside it
        // fits, also for root.
        {"file name at the folder's limit", (dir / (std::string(251, 'k') + ".INI")).string(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(c.file, std::ios::binary) << old;
        // Writable by everyone, so the unprivileged child can write the file in place even though
        // the folder is closed to it.
        fs::permissions(c.file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::group_write | fs::perms::others_read |
                                    fs::perms::others_write);
        // The owner is recorded to show afterwards that the file was not replaced by one the child
        // made.
        struct stat before {};
        ASSERT_EQ(stat(c.file.c_str(), &before), 0);
        // Snapshot per case, because the second case's long file name differs from the first.
        const auto names = Names();
        if (c.readOnlyFolder)
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const OpenToOthers reachable(dir.parent_path());
        const int result = InChild([&] {
            // Only the read-only folder needs a lesser identity; the long-name case blocks a
            // temporary name even for root.
            if (c.readOnlyFolder && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return 3;
            try {
                TMyINIFile ini(c.file);
                ini.WriteInteger("IFC", "IFC_ID", 4);
                return 0;
            } catch (const EIniFileError &) {
                return 1;
            } catch (...) {
                return 2;
            }
        });
        // Restores the folder before checking, so the later steps and TearDown can work in it.
        fs::permissions(dir, fs::perms::all);
        EXPECT_EQ(result, 0) << "1: the write failed";
        EXPECT_EQ(Bytes(c.file), expected);
        EXPECT_EQ(Names(), names) << "no temporary file left behind";
        struct stat after {};
        ASSERT_EQ(stat(c.file.c_str(), &after), 0);
        // The mode and owner must be unchanged, which an in-place write keeps.
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // Removed so the next case starts from a folder without this file.
        fs::remove(c.file);
    }
}

TEST_F(IniFileTest, AWriteLeavesNoTemporaryFileAndKeepsTheFilesMode)
{
    std::ofstream(path) << "[IFC]\nIFC_ID=3\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    TMyINIFile ini(path);
    ini.WriteInteger("IFC", "IFC_ID", 5);
    ini.WriteInteger("IFC", "IFC_NR", 2);
    EXPECT_EQ(Bytes(path), "[IFC]\nIFC_ID=5\nIFC_NR=2\n\n");
    EXPECT_EQ(Names(), std::set<std::string>{"Demo.INI"});
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The 0640 mode set above must survive the rewrite.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file is made as well.
    const std::string fresh = (dir / "Neu.INI").string();
    // Writing to a path with no file yet creates it.
    TMyINIFile(fresh).WriteString("IFC", "IFC_ID", "1");
    EXPECT_EQ(Bytes(fresh), "[IFC]\nIFC_ID=1\n\n");
    EXPECT_EQ(Names(), (std::set<std::string>{"Demo.INI", "Neu.INI"}));
}

TEST_F(IniFileTest, WritesThroughASymbolicLinkToTheFileItNames)
{
    const std::string real = (dir / "real.INI").string();
    std::ofstream(real) << "[IFC]\nIFC_ID=3\n";
    // The link target is relative, so it resolves inside the test folder.
    std::filesystem::create_symlink("real.INI", path);
    TMyINIFile(path).WriteInteger("IFC", "IFC_ID", 4);
    // The link itself must survive while its target receives the new value.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(TMyINIFile(real).ReadInteger("IFC", "IFC_ID", 0), 4);
    EXPECT_EQ(Names(), (std::set<std::string>{"Demo.INI", "real.INI"}));
}

}  // namespace
