#include "dateformat.h"
#include "errors.h"
#include "filenames.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct Resolve {
    const char *base, *name, *expected;
};

TEST(ResolveFileName, FollowsTheRulesForWindowsAndPosixNames)
{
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
    EXPECT_EQ(ResolveProgramFileName("k418.ini"), (folder / "k418.ini").string());
}

TEST(FixShortDateFormat, GivesFourDigitYearsInLowerCase)
{
    EXPECT_EQ(FixShortDateFormat("dd.MM.yy"), "dd.mm.yyyy");
    EXPECT_EQ(FixShortDateFormat("dd.MM.yyyy"), "dd.mm.yyyy");
    EXPECT_EQ(FixShortDateFormat("M/d/yy"), "m/d/yyyy");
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
        dir = std::filesystem::temp_directory_path() / ("k418ini_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "Demo.INI").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(IniFileTest, ReadsIntegersWithDefaultsForMissingOrBadValues)
{
    std::ofstream(path) << "[IFC]\r\nIFC_ID=3\r\nIFC_NR=abc\r\nEMPTY=\r\n[other]\nIFC_ID=9\n";
    const TMyINIFile ini(path);
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", -1), 3);
    EXPECT_EQ(ini.ReadInteger("ifc", "ifc_id", -1), 3);  // names compare without case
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
        ini.WriteString("new", "Name", "x y");
    }
    const TMyINIFile again(path);
    EXPECT_EQ(again.ReadInteger("IFC", "IFC_ID", 7), -1);
    EXPECT_EQ(again.ReadInteger("IFC", "IFC_NR", 7), 4);
    EXPECT_EQ(again.ReadInteger("keep", "A", 7), 1);
    EXPECT_EQ(again.ReadString("new", "Name", ""), "x y");

    TMyINIFile erase(path);
    erase.EraseSection("keep");
    EXPECT_FALSE(TMyINIFile(path).SectionExists("keep"));
    EXPECT_TRUE(TMyINIFile(path).SectionExists("IFC"));
}

TEST_F(IniFileTest, UnwritableFileRaisesTheMessageWithThePath)
{
    // A directory cannot be written as a file, also by root.
    const std::string blocked = (dir / "blocked.INI").string();
    std::filesystem::create_directory(blocked);
    TMyINIFile ini(blocked);
    try {
        ini.WriteInteger("IFC", "IFC_ID", 1);
        FAIL() << "no error";
    } catch (const EIniFileError &e) {
        EXPECT_EQ(std::string(e.what()), "In " + blocked + " kann nicht geschrieben werden");
    }
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", 0), 1);  // kept in memory
}

}  // namespace
