// A one-hour recording of the program's status tick (36000 ticks of 100 ms
// on the simulated library's manual clock, through the recorder, a move now
// and then) and its replay: the recording's size in bytes and the time the
// replay takes.
//
//   bench_replay                 size and replay time (targets: under 50 MB,
//                                under 10 s)
//   bench_replay --keep FILE     the same, and keep the recording as FILE
#include "k418sim.h"
#include "reader.h"
#include "replay.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Every function of the interface, as the recorder offers it.
struct Api {
#define K418_FUNCTION(name) decltype(&::name) name = nullptr;
#include "k418_functions.inc"
#undef K418_FUNCTION
};

template <class F>
bool Load(void *library, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(::dlsym(library, name));
    if (fn == nullptr)
        std::fprintf(stderr, "%s fehlt: %s\n", name, ::dlerror());
    return fn != nullptr;
}

constexpr int kTicks = 36000;    // one hour at 10 ticks per second
constexpr int kMoveEvery = 600;  // a move once a minute
constexpr uint32_t kTickUs = 100000;

// The session, in a child process (the recorder loads once per process and
// this process holds the static simulated library of the replay). Exits 0
// when it ran.
[[noreturn]] void RecordHour(const std::string &folder, const std::string &recording)
{
    const std::string ini = folder + "/k418rec.ini";
    std::ofstream(ini) << "[Aufzeichnung]\nBibliothek=" << K418SIM_LIBRARY << "\nDatei=" << recording << "\n";
    ::setenv("K418REC_CONFIG", ini.c_str(), 1);
    void *sim = ::dlopen(K418SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void *rec = ::dlopen(K418REC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (sim == nullptr || rec == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        std::_Exit(1);
    }
    decltype(&::K418SimReset) reset;
    decltype(&::K418SimSetManualClock) manual;
    decltype(&::K418SimAdvanceUs) advance;
    Api k;
    bool ok = Load(sim, "K418SimReset", reset) && Load(sim, "K418SimSetManualClock", manual) &&
              Load(sim, "K418SimAdvanceUs", advance);
#define K418_FUNCTION(name) ok = ok && Load(rec, #name, k.name);
#include "k418_functions.inc"
#undef K418_FUNCTION
    if (!ok)
        std::_Exit(1);
    reset();
    manual(1);

    const int32_t h = k.K418IFCInit(K418_IFC_PCI, 0);
    k.K418XmtCFG(h, K418_EXAMPLE_CONFIG);
    k.K418ZyklusStart(h);
    int32_t target[8] = {};
    for (int tick = 0; tick < kTicks; ++tick) {
        if (tick % kMoveEvery == 0) {
            target[0] = target[0] == 0 ? 50000 : 0;
            target[1] = target[1] == 0 ? -20000 : 0;
            k.K418DoIPLLin(h, 8, target, 3000, 1);
        }
        advance(kTickUs);
        // The main window's status tick.
        AxisArray positions;
        ControllerStatus status;
        int32_t value = 0;
        k.K418GetAxArray(h, K418_SEL_POSITION, &positions);
        k.K418VIst(h);
        k.K418Read2(h, K418_REG_SPINDLE_ACTUAL, &value);
        k.K418Read2(h, K418_REG_DWELL, &value);
        k.K418GetStatus(h, &status);
        k.K418GetIFCErr(h);
        k.K418Read2(h, K418_REG_OVERRIDE, &value);
    }
    k.K418ZyklusStop(h);
    k.K418IFCDone(h);
    // Ends with the static destructors: the recorder's writer closes its file.
    std::exit(0);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string keep;
    if (argc == 3 && std::strcmp(argv[1], "--keep") == 0)
        keep = argv[2];
    char pattern[] = "/tmp/bench_replay-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string folder = pattern;
    const std::string recording = keep.empty() ? folder + "/hour.k418rec" : keep;
    ::unlink(recording.c_str());

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
        RecordHour(folder, recording);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double recordS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::remove((folder + "/k418rec.ini").c_str());
    struct stat st {};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ::stat(recording.c_str(), &st) != 0) {
        std::fprintf(stderr, "recording failed\n");
        return 1;
    }

    const auto t1 = std::chrono::steady_clock::now();
    std::string error;
    auto reader = k418rec::Reader::Open(recording, &error);
    if (!reader) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const k418replay::Report report = k418replay::Replay(*reader, {});
    const double replayS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();

    std::printf("ticks: %d (%d calls each), calls recorded: %zu, lost: %llu\n", kTicks, 7, report.calls,
                static_cast<unsigned long long>(report.lostCalls));
    std::printf("recording: %lld bytes (%.1f MB; target < 50 MB), made in %.2f s\n",
                static_cast<long long>(st.st_size), st.st_size / 1e6, recordS);
    std::printf("replay: %.2f s (target < 10 s), %.2f us per call, divergent calls: %zu\n", replayS,
                report.calls != 0 ? replayS * 1e6 / static_cast<double>(report.calls) : 0.0,
                report.divergentCalls);
    if (keep.empty())
        std::remove(recording.c_str());
    ::rmdir(folder.c_str());
    return report.divergentCalls == 0 && report.error.empty() ? 0 : 1;
}
