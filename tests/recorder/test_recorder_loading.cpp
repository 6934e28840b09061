// The recorder when it cannot forward: a library that lacks a function of
// the interface, a library file that is missing, a configuration without
// Bibliothek= or none at all, the recorder named as its own library. Each
// case is one clear German message, printed once and answered by Init and
// K418GetIFCErrString; every other call answers harmlessly. Each case runs
// in a process of its own, as the recorder loads once per process.
#include "recorder_fixture.h"

#include "k418.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace k418rectest;

// The recording files in a folder.
std::vector<std::string> Recordings(const std::string &folder)
{
    std::vector<std::string> names;
    for (const std::string &name : FilesIn(folder))
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".k418rec") == 0)
            names.push_back(name);
    return names;
}

size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// What the recorder answered in the child: Init's result and the message.
struct Answer {
    int32_t init = 0;
    std::string message;
};

// In the child: Init, the message for several codes and sizes, and every
// other function with memory to leave alone. Prints Init's answer and the
// message on two lines.
void InitAndTryEverything()
{
    Api k;
    ASSERT_NE(OpenRecorder(k), nullptr);
    const int32_t init = k.K418IFCInit(K418_IFC_PCI, 0);
    EXPECT_EQ(init, K418_ERR_INTERFACE);
    const int32_t length = k.K418GetIFCErrString(init, nullptr, 0);
    ASSERT_GT(length, 0);
    std::vector<char> message(static_cast<size_t>(length) + 1, '\0');
    EXPECT_EQ(k.K418GetIFCErrString(init, message.data(), length + 1), length);
    const std::string text(message.data());
    EXPECT_EQ(text.size(), static_cast<size_t>(length));

    // The same text for every code, never more than the size given.
    for (const int32_t code : {0, K418_ERR_HANDLE, K418_ERR_RADIUS, 4711}) {
        for (const int32_t size : {0, 1, 7, length, length + 1, length + 100}) {
            std::vector<char> buf(static_cast<size_t>(length) + 200, '#');
            EXPECT_EQ(k.K418GetIFCErrString(code, buf.data(), size), length);
            const size_t filled = static_cast<size_t>(std::min(size, length));
            EXPECT_EQ(std::string(buf.data(), filled), text.substr(0, filled)) << code << " " << size;
            const size_t untouchedFrom = size > length ? filled + 1 : filled;
            if (size > length) {
                EXPECT_EQ(buf[filled], '\0');
            }
            EXPECT_EQ(buf[untouchedFrom], '#') << code << " " << size;
        }
    }

    // The other functions answer without touching the caller's memory.
    EXPECT_EQ(k.K418DLLVersion(), 0u);
    k.K418IFCDone(0);
    k.K418IFCDone(-1);
    ControllerStatus status;
    std::memset(&status, 0x5A, sizeof status);
    EXPECT_EQ(k.K418GetStatus(0, &status), K418_ERR_HANDLE);
    EXPECT_EQ(status.Byte[0], 0x5A);
    char version[16];
    std::memset(version, '#', sizeof version);
    EXPECT_EQ(k.K418GetVerStr(0, version, sizeof version), K418_ERR_HANDLE);
    EXPECT_EQ(version[0], '#');
    AxisArray axes;
    std::memset(&axes, 0x5A, sizeof axes);
    EXPECT_EQ(k.K418GetAxArray(0, K418_SEL_POSITION, &axes), K418_ERR_HANDLE);
    EXPECT_EQ(axes.Axis[0], 0x5A5A5A5A);
    EXPECT_EQ(k.K418VIst(0), K418_ERR_HANDLE);
    EXPECT_EQ(k.K418XmtCFG(0, "/nonexistent"), K418_ERR_HANDLE);
    uint16_t memory[4] = {1, 2, 3, 4};
    EXPECT_EQ(k.K418InitBuffer(0, memory, 4, 0), K418_ERR_HANDLE);
    EXPECT_EQ(k.K418Read2(0x1000, K418_REG_BLOCKS_DONE, nullptr), K418_ERR_HANDLE);
    EXPECT_EQ(k.K418XmtBuffer(0, memory, 4), K418_ERR_HANDLE);
    EXPECT_EQ(memory[0], 1);
    EXPECT_EQ(k.K418FreeBuffer(0x1000), K418_ERR_HANDLE);
    std::printf("%d\n%s\n", init, text.c_str());
}

Answer Parse(const std::string &out)
{
    Answer a;
    const size_t eol = out.find('\n');
    if (eol == std::string::npos)
        return a;
    a.init = std::atoi(out.substr(0, eol).c_str());
    a.message = out.substr(eol + 1);
    if (!a.message.empty() && a.message.back() == '\n')
        a.message.pop_back();
    return a;
}

TEST(RecorderLoading, EveryFailureIsOneClearMessageAndNoCrash)
{
    const std::string folder = ::testing::TempDir();
    const std::string ini = folder + "k418rec.ini";
    const std::string missingLibrary = folder + "nirgends/libk418.so";
    // The recorder under another name is still the recorder.
    const std::string otherName = folder + "libk418.so";
    ASSERT_EQ(::symlink(RecorderPath().c_str(), otherName.c_str()), 0);
    const struct {
        const char *what;
        std::string config;              // the configuration's text; empty: no file
        std::vector<std::string> named;  // what the message names
    } cases[] = {
        {"a library that lacks K418VIst",
         "[Aufzeichnung]\nBibliothek=" + LackingPath() + "\n",
         {"Aufzeichnung: In " + LackingPath() + " fehlt die Funktion K418VIst der Steuerungsschnittstelle."}},
        {"a library file that is missing",
         "[Aufzeichnung]\nBibliothek=nirgends/libk418.so\n",
         {"Die Steuerungsbibliothek " + missingLibrary, ini, "lässt sich nicht laden"}},
        {"a configuration without Bibliothek=",
         "[Aufzeichnung]\nDatei=x.k418rec\n[Andere]\nBibliothek=" + SimulatorPath() + "\n",
         {ini, "Bibliothek="}},
        {"no configuration", "", {ini, "lässt sich nicht lesen"}},
        {"the recorder as its own library",
         "[Aufzeichnung]\nBibliothek=" + RecorderPath() + "\n",
         {RecorderPath() + " ist die Aufzeichnungsbibliothek selbst", ini}},
        {"the recorder under another name",
         "[Aufzeichnung]\nBibliothek=libk418.so\n",
         {otherName + " ist die Aufzeichnungsbibliothek selbst", ini}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(ini.c_str());
        if (!c.config.empty())
            WriteFile(ini, c.config);
        UseConfig(ini);
        const ChildOutput child = InChild(InitAndTryEverything);
        ASSERT_EQ(child.status, 0) << child.out << child.err;
        const Answer a = Parse(child.out);
        EXPECT_EQ(a.init, K418_ERR_INTERFACE);
        EXPECT_EQ(a.message.rfind("Aufzeichnung: ", 0), 0u) << a.message;
        for (const std::string &part : c.named)
            EXPECT_NE(a.message.find(part), std::string::npos) << a.message << "\nlacks: " << part;
        // Said once on stderr, whatever the number of calls.
        EXPECT_EQ(Count(child.err, a.message), 1u) << child.err;
        EXPECT_EQ(Count(child.err, "Aufzeichnung:"), 1u) << child.err;
        EXPECT_TRUE(Recordings(folder).empty());
    }
}

// A relative Bibliothek= counts from the configuration's folder, not from
// the folder the program runs in.
TEST(RecorderLoading, RelativeLibraryFromTheConfigurationsFolder)
{
    const std::string folder = ::testing::TempDir() + "konfig/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(SimulatorPath().c_str(), (folder + "libecht.so").c_str()), 0);
    WriteFile(folder + "k418rec.ini", "[Aufzeichnung]\nBibliothek=libecht.so\nDatei=r.k418rec\n");
    UseConfig(folder + "k418rec.ini");
    const ChildOutput child = InChild([] {
        ASSERT_EQ(::chdir("/"), 0);
        Api k;
        ASSERT_NE(OpenRecorder(k), nullptr);
        const int32_t h = k.K418IFCInit(K418_IFC_PCI, 0);
        EXPECT_GE(h, 0);
        k.K418IFCDone(h);
    });
    ASSERT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_EQ(child.err, "");
    const auto calls = ReadCalls(folder + "r.k418rec");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, k418rec::Function::K418IFCInit);
    EXPECT_GE(calls[0].result, 0);
}

}  // namespace
