// Figures of the recorder library:
//   - the cost of one call through the recorder against a direct call of
//     the simulated library, for K418GetStatus and K418GetAxArray on the
//     manual clock: median and 99th percentile in ns (each call timed on
//     its own; the clock's own cost is in both)
//   - the size of a recording of the program's status tick (its seven
//     reads), per tick and per hour at 10 ticks a second
//
//   bench_recorder [CALLS]
#include "k418sim.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Functions {
    decltype(&K418IFCInit) IFCInit = nullptr;
    decltype(&K418IFCDone) IFCDone = nullptr;
    decltype(&K418GetStatus) GetStatus = nullptr;
    decltype(&K418GetAxArray) GetAxArray = nullptr;
    decltype(&K418VIst) VIst = nullptr;
    decltype(&K418Read2) Read2 = nullptr;
    decltype(&K418GetIFCErr) GetIFCErr = nullptr;
};

template <class F>
void Get(void *library, F &fn, const char *name)
{
    fn = reinterpret_cast<F>(::dlsym(library, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "%s fehlt\n", name);
        std::exit(2);
    }
}

Functions Load(void *library)
{
    Functions f;
    Get(library, f.IFCInit, "K418IFCInit");
    Get(library, f.IFCDone, "K418IFCDone");
    Get(library, f.GetStatus, "K418GetStatus");
    Get(library, f.GetAxArray, "K418GetAxArray");
    Get(library, f.VIst, "K418VIst");
    Get(library, f.Read2, "K418Read2");
    Get(library, f.GetIFCErr, "K418GetIFCErr");
    return f;
}

void *Open(const char *path)
{
    void *library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        std::exit(2);
    }
    return library;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// Each call timed on its own, ns.
template <class Call>
std::vector<double> Time(size_t calls, Call &&call)
{
    std::vector<double> ns(calls);
    for (size_t i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        call();
        const auto t1 = Clock::now();
        ns[i] = std::chrono::duration<double, std::nano>(t1 - t0).count();
    }
    return ns;
}

off_t FileSize(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    const size_t calls = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    char folder[] = "/tmp/k418rec-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 2;
    const std::string ini = std::string(folder) + "/k418rec.ini";
    const std::string recording = std::string(folder) + "/bench.k418rec";
    std::ofstream(ini) << "[Aufzeichnung]\nBibliothek=" K418SIM_LIBRARY "\nDatei=bench.k418rec\n";
    ::setenv("K418REC_CONFIG", ini.c_str(), 1);

    void *simulator = Open(K418SIM_LIBRARY);
    const Functions direct = Load(simulator);
    const Functions recorded = Load(Open(K418REC_LIBRARY));
    auto reset = reinterpret_cast<decltype(&K418SimReset)>(::dlsym(simulator, "K418SimReset"));
    auto manual =
        reinterpret_cast<decltype(&K418SimSetManualClock)>(::dlsym(simulator, "K418SimSetManualClock"));
    auto advance = reinterpret_cast<decltype(&K418SimAdvance)>(::dlsym(simulator, "K418SimAdvance"));
    reset();
    manual(1);
    const int32_t h = recorded.IFCInit(K418_IFC_PCI, 0);  // loads the recorder's library too

    std::printf("Kosten je Aufruf, %zu Aufrufe, ns (Median / 99. Perzentil):\n", calls);
    ControllerStatus status;
    AxisArray axes;
    for (int round = 0; round < 2; ++round) {
        // The first round warms up (the recorder's buffers, the caches).
        const auto ds = Time(calls, [&] { direct.GetStatus(h, &status); });
        const auto rs = Time(calls, [&] { recorded.GetStatus(h, &status); });
        const auto da = Time(calls, [&] { direct.GetAxArray(h, K418_SEL_POSITION, &axes); });
        const auto ra = Time(calls, [&] { recorded.GetAxArray(h, K418_SEL_POSITION, &axes); });
        if (round == 0)
            continue;
        std::printf("  K418GetStatus   direkt %7.0f / %7.0f   durch den Recorder %7.0f / %7.0f\n",
                    Percentile(ds, 0.5), Percentile(ds, 0.99), Percentile(rs, 0.5), Percentile(rs, 0.99));
        std::printf("  K418GetAxArray  direkt %7.0f / %7.0f   durch den Recorder %7.0f / %7.0f\n",
                    Percentile(da, 0.5), Percentile(da, 0.99), Percentile(ra, 0.5), Percentile(ra, 0.99));
    }

    // The status tick's seven reads, 10 a second of the simulated clock.
    recorded.IFCDone(h);  // writes what is queued
    const off_t before = FileSize(recording);
    const int32_t g = recorded.IFCInit(K418_IFC_PCI, 0);
    constexpr int kTicks = 36000;  // one hour
    for (int i = 0; i < kTicks; ++i) {
        int32_t v = 0;
        recorded.GetAxArray(g, K418_SEL_POSITION, &axes);
        recorded.VIst(g);
        recorded.Read2(g, 0x9091, &v);
        recorded.Read2(g, 0x8481, &v);
        recorded.GetStatus(g, &status);
        recorded.GetIFCErr(g);
        recorded.Read2(g, 0x9084, &v);
        advance(100);
    }
    recorded.IFCDone(g);
    const off_t after = FileSize(recording);
    const double perTick = static_cast<double>(after - before) / kTicks;
    std::printf(
        "Aufzeichnung des Status-Takts (7 Aufrufe): %.1f Byte je Takt, %.1f MB je Stunde bei 10 Takten/s\n",
        perTick, perTick * kTicks / 1e6);
    std::remove(recording.c_str());
    std::remove(ini.c_str());
    ::rmdir(folder);
    return 0;
}
