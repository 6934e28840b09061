// Cost of the simulation: blocks carried out per CPU second on the manual
// clock, an advance over one long move (1 ms against 1 hour), and one
// library read call.
#include "k418sim.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

int32_t Fresh()
{
    K418SimReset();
    K418SimSetManualClock(1);
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    K418ZyklusStart(h);
    return h;
}

// Short linear blocks (0.1 mm) or quarter circles (radius 0.1 mm): queue up
// to the depth, then run them all.
void BM_Blocks(benchmark::State &state)
{
    const bool arcs = state.range(0) != 0;
    const int32_t h = Fresh();
    int64_t blocks = 0;
    int sign = 1;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            int32_t pos[8] = {100 * sign,    100 * sign,    K418_NO_VALUE, K418_NO_VALUE,
                              K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
            const int32_t r = arcs ? K418DoIPLCW(h, 8, pos, 6000, 0, 0, 1, 100 * sign, 0)
                                   : K418DoIPLLin(h, 8, pos, 6000, 0);
            if (r != 0)
                state.SkipWithError("block refused");
            sign = -sign;
        }
        K418SimAdvance(60000);
        blocks += 64;
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Blocks)->Arg(0)->Arg(1);

// A contour the path runs through without stopping: lines of 0.1 mm turning
// by 1 degree (a polygon of 36 mm circumference) at 3000 mm/min, queued
// whenever the queue has room, as the program checker does.
void BM_Contour(benchmark::State &state)
{
    const int32_t h = Fresh();
    int64_t blocks = 0;
    int k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i, ++k) {
            const double a = (k % 360) * 3.14159265358979323846 / 180;
            int32_t pos[8] = {static_cast<int32_t>(5730 * std::sin(a)),
                              static_cast<int32_t>(5730 - 5730 * std::cos(a)),
                              K418_NO_VALUE,
                              K418_NO_VALUE,
                              K418_NO_VALUE,
                              K418_NO_VALUE,
                              K418_NO_VALUE,
                              K418_NO_VALUE};
            int32_t r;
            while ((r = K418DoIPLLin(h, 8, pos, 3000, 1)) == K418_ERR_QUEUE_FULL) {
                const int64_t next = K418SimNextEventMs(h);
                K418SimAdvance(static_cast<uint32_t>(next > 0 ? next : 1));
            }
            if (r != 0)
                state.SkipWithError("block refused");
        }
        blocks += 64;
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Contour);

// One long move (1000 km would leave the limits; 2000 mm at 1 mm/min lasts
// 33 hours), advanced by the argument in ms and read.
void BM_AdvanceLongMove(benchmark::State &state)
{
    const uint32_t step = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t h = Fresh();
        int32_t pos[8] = {-1000000,      1000000,       K418_NO_VALUE, K418_NO_VALUE,
                          K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
        K418DoIPLLin(h, 8, pos, 1, 1);
        state.ResumeTiming();
        K418SimAdvance(step);
        int32_t v;
        K418Read2(h, 0x0081, &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_AdvanceLongMove)->Arg(1)->Arg(3600 * 1000);

void BM_ReadCall(benchmark::State &state)
{
    const int32_t h = Fresh();
    int32_t pos[8] = {100000,        K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE,
                      K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    K418DoIPLLin(h, 8, pos, 600, 0);
    K418SimAdvance(500);  // the move is running
    int32_t v = 0;
    for (auto _ : state) {
        K418Read2(h, 0x0081, &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ReadCall);

// The seven reads of one status-monitor tick.
void BM_StatusTick(benchmark::State &state)
{
    const int32_t h = Fresh();
    int32_t pos[8] = {100000,        5000,          K418_NO_VALUE, K418_NO_VALUE,
                      K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    K418DoIPLLin(h, 8, pos, 600, 0);
    K418SimSetManualClock(0);  // the program runs on the real clock
    for (auto _ : state) {
        AxisArray arr;
        ControllerStatus st;
        int32_t v;
        K418GetAxArray(h, 0x81, &arr);
        K418VIst(h);
        K418Read2(h, 0x9091, &v);
        K418Read2(h, 0x8481, &v);
        K418GetStatus(h, &st);
        K418GetIFCErr(h);
        K418Read2(h, 0x9084, &v);
        benchmark::DoNotOptimize(arr);
    }
}
BENCHMARK(BM_StatusTick);

}  // namespace

BENCHMARK_MAIN();
