// Where the recorder writes: the file Datei= names (from the configuration's
// folder), or without it k418-<date>-<time>.k418rec beside the program; an
// existing file is never overwritten, the new one gets -2, -3, ... before
// its extension. Each case runs in a process of its own (the recorder loads
// once per process); this test binary has a folder of its own, so "beside
// the program" is a folder only it writes.
#include "recorder_fixture.h"

#include "k418.h"
#include "reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <regex>
#include <set>

namespace {

using namespace k418rectest;

std::string ProgramFolder()
{
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.rfind('/') + 1);
}

// The program's calls in the child: open and close a connection.
void OneSession()
{
    Api k;
    ASSERT_NE(OpenRecorder(k), nullptr);
    ASSERT_EQ(::chdir("/"), 0);
    const int32_t h = k.K418IFCInit(K418_IFC_PCI, 0);
    EXPECT_GE(h, 0);
    k.K418IFCDone(h);
}

// The files that a session added to a folder.
std::set<std::string> NewFiles(const std::string &folder, const std::set<std::string> &before)
{
    std::set<std::string> added;
    for (const std::string &name : FilesIn(folder))
        if (!before.count(name))
            added.insert(name);
    return added;
}

std::string LocalStamp(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The wall clock as the recorder reads it (time() may lag it by a tick).
std::time_t Now()
{
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// A file's bytes; empty when it cannot be read.
std::string Contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

off_t SizeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(RecorderFileNames, DateiFromTheConfigurationsFolderAndNeverOverwritten)
{
    const std::string folder = ::testing::TempDir() + "namen/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteFile(folder + "k418rec.ini",
              "[Aufzeichnung]\nBibliothek=" + SimulatorPath() + "\nDatei=sitzung.k418rec\n");
    UseConfig(folder + "k418rec.ini");
    // Each session finds the names before taken (the first by nobody).
    const char *const expected[] = {"sitzung.k418rec", "sitzung-2.k418rec", "sitzung-3.k418rec"};
    std::vector<std::string> written;
    for (const char *name : expected) {
        SCOPED_TRACE(name);
        const auto before = FilesIn(folder);
        const ChildOutput child = InChild(OneSession);
        ASSERT_EQ(child.status, 0) << child.out << child.err;
        EXPECT_EQ(NewFiles(folder, before), std::set<std::string>{name});
        EXPECT_EQ(ReadCalls(folder + name).size(), 2u);
        written.push_back(Contents(folder + name));
        EXPECT_FALSE(written.back().empty());
    }
    // The earlier recordings are as they were written.
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(Contents(folder + expected[i]), written[i]) << expected[i];
}

// A recording that cannot be created: the calls go on unrecorded, and the
// recorder says so once.
TEST(RecorderFileNames, UncreatableFileForwardsWithoutRecording)
{
    const std::string folder = ::testing::TempDir();
    const std::string wanted = folder + "fehlt/sitzung.k418rec";
    WriteFile(folder + "k418rec.ini",
              "[Aufzeichnung]\nBibliothek=" + SimulatorPath() + "\nDatei=" + wanted + "\n");
    UseConfig(folder + "k418rec.ini");
    const ChildOutput child = InChild([] {
        Api k;
        ASSERT_NE(OpenRecorder(k), nullptr);
        const int32_t h = k.K418IFCInit(K418_IFC_PCI, 0);
        EXPECT_GE(h, 0);
        ControllerStatus status;
        EXPECT_EQ(k.K418GetStatus(h, &status), K418_OK);
        char version[64] = {};
        EXPECT_GT(k.K418GetVerStr(h, version, sizeof version), 0);
        k.K418IFCDone(h);
    });
    ASSERT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_EQ(child.err.rfind("Aufzeichnung: ", 0), 0u) << child.err;
    EXPECT_NE(child.err.find(wanted), std::string::npos) << child.err;
    EXPECT_NE(child.err.find("ohne Aufzeichnung"), std::string::npos) << child.err;
    EXPECT_EQ(child.err.find('\n'), child.err.size() - 1) << child.err;
}

TEST(RecorderFileNames, DefaultNameBesideTheProgramWithItsDateAndTime)
{
    const std::string folder = ::testing::TempDir();
    WriteFile(folder + "k418rec.ini", "[Aufzeichnung]\nBibliothek=" + SimulatorPath() + "\n");
    UseConfig(folder + "k418rec.ini");
    const std::string program = ProgramFolder();
    const std::regex pattern(R"(k418-(\d{8}-\d{6})(-\d+)?\.k418rec)");
    std::set<std::string> made;

    // A file of the name the clock gives is already there for each of the
    // next seconds: the recording takes the name with -2 and leaves the file
    // alone.
    const std::time_t start = Now();
    std::set<std::string> taken;
    for (std::time_t t = start; t <= start + 5; ++t) {
        const std::string name = "k418-" + LocalStamp(t) + ".k418rec";
        if (SizeOf(program + name) < 0) {
            WriteFile(program + name, "fremd");
            taken.insert(name);
        }
    }
    const auto before = FilesIn(program);
    const ChildOutput child = InChild(OneSession);
    const std::time_t end = Now();
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    const auto added = NewFiles(program, before);
    ASSERT_EQ(added.size(), 1u);
    const std::string name = *added.begin();
    made.insert(name);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, pattern)) << name;
    EXPECT_EQ(m[2].str(), "-2") << name;
    bool inTime = false;
    for (std::time_t t = start; t <= end; ++t)
        inTime = inTime || m[1].str() == LocalStamp(t);
    EXPECT_TRUE(inTime) << name;
    for (const std::string &t : taken)
        EXPECT_EQ(SizeOf(program + t), 5) << t;

    std::string error;
    const auto reader = k418rec::Reader::Open(program + name, &error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(reader->header().library, SimulatorPath());
    EXPECT_EQ(reader->header().program.substr(0, program.size()), program);

    for (const std::string &t : taken)
        std::remove((program + t).c_str());
    for (const std::string &n : made)
        std::remove((program + n).c_str());
}

}  // namespace
