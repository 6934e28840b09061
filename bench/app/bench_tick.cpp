// Cost of one status tick of the main window on a connected simulated
// controller, with each demo page shown in turn, and the CPU the program
// uses while it sits connected and idle.
//
//   bench_tick                      all benchmarks
//   valgrind --tool=callgrind bench_tick --benchmark_filter=Tick/rbAS
//                                    instructions of one page's ticks
#include "frm_k418Demo.h"
#include "k418sim.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::unique_ptr<TfrmK418Demo> ConnectedWindow(const char *page)
{
    K418SimReset();
    auto w = std::make_unique<TfrmK418Demo>("/tmp/bench_tick.INI", "/tmp/bench_tick_k418.ini");
    w->rgIFC->SetItemIndex(0);
    w->btnInit->click();
    w->show();
    if (page && *page)
        w->findChild<QRadioButton *>(page)->click();
    QApplication::processEvents();
    return w;
}

void Tick(benchmark::State &state, const char *page)
{
    auto w = ConnectedWindow(page);
    w->Timer1->stop();  // ticks are driven by the benchmark
    for (auto _ : state) {
        w->Timer1Timer();
        QApplication::processEvents();
    }
    state.SetLabel(page && *page ? page : "no page");
}

void IdleCpu(benchmark::State &state)
{
    // The program connected and idle with the heaviest refresh page: its own
    // timer ticks every 100 ms; report CPU seconds per wall second.
    auto w = ConnectedWindow("rbAS");
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["cpu_percent_of_one_core"] = 100.0 * (CpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
    }
}

}  // namespace

BENCHMARK_CAPTURE(Tick, none, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, rbRef, "rbRef")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, rbAS, "rbAS")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, rbJS, "rbJS")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, rbHR, "rbHR")->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
