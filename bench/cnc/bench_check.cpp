// The check engine TProgramCheck on programs of 100,000 and 1,000,000 lines:
//   Generated   the k418cnc benchmark's program (long moves, arcs, rapids)
//   ShortMoves  a finishing program of 0.1 mm moves
// each with the tool path recorded, as the CNC page checks, and without, as
// k418cnc checks. Counters: blocks per second, path segments, bytes of the
// path, and the peak resident memory of the process so far (run one case
// alone with --benchmark_filter for the peak of that case).
//
//   bench_check
//   bench_check --benchmark_filter='Generated/1000000/path'
#include "program_check.h"
#include "program_gen.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Peak resident memory of the process, bytes (VmHWM).
double PeakResidentBytes()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atof(line + 6);
    fclose(f);
    return kb * 1024;
}

template <std::string (*Make)(long)>
const std::string &Program(long lines)
{
    static std::map<long, std::string> cache;
    auto it = cache.find(lines);
    if (it == cache.end())
        it = cache.emplace(lines, Make(lines)).first;
    return it->second;
}

template <std::string (*Make)(long)>
void Check(benchmark::State &state)
{
    const std::string &text = Program<Make>(state.range(0));
    TProgramCheckOptions o;
    o.recordPath = state.range(1) != 0;
    const TProgramCheck check(o);
    TProgramCheckResult r;
    for (auto _ : state) {
        r = check.Run(text);
        benchmark::DoNotOptimize(r.blocks);
    }
    if (r.Failed())
        state.SkipWithError("the program does not check cleanly");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * r.blocks));
    state.counters["blocks"] = static_cast<double>(r.blocks);
    state.counters["segments"] = static_cast<double>(r.path.size());
    state.counters["path_bytes"] = static_cast<double>(r.path.MemoryBytes());
    state.counters["peak_rss"] = PeakResidentBytes();
    state.counters["sim_s"] = static_cast<double>(r.runTimeMs) / 1000;
}

void Args(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"", "path"});
    for (const long lines : {100000L, 1000000L})
        for (const int path : {1, 0})
            b->Args({lines, path});
    b->Unit(benchmark::kMillisecond);
}

void Generated(benchmark::State &state)
{
    Check<k418bench::GeneratedProgram>(state);
}
void ShortMoves(benchmark::State &state)
{
    Check<k418bench::ShortMovesProgram>(state);
}

BENCHMARK(Generated)->Apply(Args);
BENCHMARK(ShortMoves)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
