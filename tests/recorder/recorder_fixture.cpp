/*
 * Helpers for the recorder tests: they load the interface functions or the simulated library's
 * control functions from a dlopen handle, give the build's library and folder paths, write
 * configuration files, list folders, and read a recording back into its call records. The open
 * helpers fail the current test through gtest expectations but still return whatever handle dlopen
 * gave. InChild runs test code in a forked child and captures what it writes, which is what lets
 * each case load the recorder afresh.
 */
#include "recorder_fixture.h"

#include "reader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace k418rectest {

bool LoadApi(void *library, Api &api, std::string *missing)
{
// Each K418_FUNCTION entry in k418_functions.inc expands to one dlsym lookup into the matching Api
// field. The first name the library lacks stops the loading, is stored in *missing when that
// pointer is given, and makes the result false, leaving later fields as they were.
#define K418_FUNCTION(name)                                                   \
    api.name = reinterpret_cast<decltype(api.name)>(::dlsym(library, #name)); \
    if (api.name == nullptr) {                                                \
        if (missing != nullptr)                                               \
            *missing = #name;                                                 \
        return false;                                                         \
    }
#include "k418_functions.inc"
#undef K418_FUNCTION
    return true;
}

bool LoadSimControl(void *library, SimControl &sim)
{
    bool ok = true;
    // Unlike LoadApi, this looks up every name even after a failure, and the result only tells
    // whether all seven were found, without naming the missing one.
    auto get = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(library, name));
        ok = ok && fn != nullptr;
    };
    get(sim.Reset, "K418SimReset");
    get(sim.SetLinks, "K418SimSetLinks");
    get(sim.SetManualClock, "K418SimSetManualClock");
    get(sim.AdvanceUs, "K418SimAdvanceUs");
    get(sim.ClockUs, "K418SimClockUs");
    get(sim.SetVersionText, "K418SimSetVersionText");
    get(sim.SetControllerId, "K418SimSetControllerId");
    return ok;
}

std::string RecorderPath()
{
    return K418REC_LIBRARY;
}

std::string SimulatorPath()
{
    return K418SIM_LIBRARY;
}

std::string LackingPath()
{
    return K418LACKING_LIBRARY;
}

std::string ReenteringPath()
{
    return K418REENTERING_LIBRARY;
}

std::string ExamplesFolder()
{
    return K418_EXAMPLES_DIR;
}

void *OpenSimulator(SimControl &sim)
{
    // RTLD_NOW resolves all symbols at load time, so a library with an unresolved symbol fails
    // here rather than at its first call.
    void *library = ::dlopen(SimulatorPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << ::dlerror();
    if (library != nullptr) {
        EXPECT_TRUE(LoadSimControl(library, sim));
    }
    return library;
}

void *OpenRecorder(Api &api)
{
    void *library = ::dlopen(RecorderPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << ::dlerror();
    std::string missing;
    if (library != nullptr) {
        EXPECT_TRUE(LoadApi(library, api, &missing)) << missing;
    }
    return library;
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

void UseConfig(const std::string &iniPath)
{
    ::setenv("K418REC_CONFIG", iniPath.c_str(), 1);
}

std::set<std::string> FilesIn(const std::string &folder)
{
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set rather than a failure.
    if (DIR *d = ::opendir(folder.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

std::vector<k418rec::Call> ReadCalls(const std::string &path, size_t *gaps)
{
    std::vector<k418rec::Call> calls;
    std::string error;
    auto reader = k418rec::Reader::Open(path, &error);
    EXPECT_NE(reader, nullptr) << error;
    if (!reader)
        return calls;
    size_t gapCount = 0;
    k418rec::Record record;
    for (;;) {
        // A read that is neither a record nor the end is reported with the reader's error and ends
        // the loop, so the calls read so far are still returned.
        const auto next = reader->ReadNext(record);
        if (next == k418rec::Reader::Next::End)
            break;
        EXPECT_EQ(next, k418rec::Reader::Next::Record) << reader->error();
        if (next != k418rec::Reader::Next::Record)
            break;
        // Every record that is not a call is counted as a gap.
        if (record.kind == k418rec::RecordKind::Call)
            calls.push_back(record.call);
        else
            ++gapCount;
    }
    // The reader must not report the file as torn once the loop has stopped.
    EXPECT_FALSE(reader->torn());
    if (gaps != nullptr)
        *gaps = gapCount;
    return calls;
}

namespace {

// Reads from the descriptor's current position until end of file or a read error, and answers
// everything read.
std::string ReadAllFrom(int fd)
{
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace

ChildOutput InChild(const std::function<void()> &body)
{
    ChildOutput result;
    // The child writes into files: pipes could fill while the parent waits.
    std::string outName = ::testing::TempDir() + "k418rec-out-XXXXXX";
    std::string errName = ::testing::TempDir() + "k418rec-err-XXXXXX";
    // mkstemp replaces the XXXXXX in place, which is why the names are writable strings that later
    // serve for unlinking.
    const int outFd = ::mkstemp(outName.data());
    const int errFd = ::mkstemp(errName.data());
    EXPECT_GE(outFd, 0);
    EXPECT_GE(errFd, 0);
    // Flushing before fork keeps buffered output from being copied into the child and written
    // twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // A gtest failure inside body becomes exit status 3, so the parent sees it in the returned
        // status.
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // Ends as a program does, with the static destructors (the
        // recorder's writer closes its file there).
        std::exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    // A child that hangs (a recorder forwarding to itself for ever) is
    // ended, so that the test fails instead of waiting without end.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The parent polls every 5 ms instead of blocking, so it can kill the child after 60 seconds
    // and then reap it.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal reports 128 plus the signal number, so one killed at the deadline
    // gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::lseek(outFd, 0, SEEK_SET);
    ::lseek(errFd, 0, SEEK_SET);
    // The child wrote through the same open files and moved their shared offsets, so the rewinds
    // above let both reads start at the first byte.
    result.out = ReadAllFrom(outFd);
    result.err = ReadAllFrom(errFd);
    ::close(outFd);
    ::close(errFd);
    ::unlink(outName.c_str());
    ::unlink(errName.c_str());
    return result;
}

}  // namespace k418rectest
