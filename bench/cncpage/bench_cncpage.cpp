// Costs of the CNC page's workbench for a generated program of 10,000 to
// 1,000,000 lines, offscreen:
//   LoadAndCheck   the file through the loader, then its check on the worker
//                  thread, until the results are shown; the longest time the
//                  main thread's event loop was held up ("max_stall_ms") and
//                  the resident memory afterwards ("rss_MB", growth
//                  "rss_growth_MB")
//   RunTick        what the page does on a status tick of a run: the
//                  follower's update from the block count (one more block
//                  ended each tick) and the workbench's display of the line,
//                  the done part and the times; without the repaint
//   RunTickPainted the same with the repaints it causes
//   ReadCount      the one library call a tick adds during a run
//   FindLine       a search over 1,000,000 lines (F3 in the find field): from
//                  the key to the line found selected, shown and painted;
//                  arg 0 the match on the last line, 1 no match (the whole
//                  text twice round), 2 backward from the first line to the
//                  last; "search_ms" the worker thread's part alone
//   GoToLine       Enter in the line field to line 500,000 and back to 1,
//                  until the line is selected, shown and painted
//
//   bench_cncpage --benchmark_filter=LoadAndCheck/1000000   (memory: alone)
#include "cnc_workbench.h"
#include "k418.h"
#include "k418sim.h"
#include "line_search.h"
#include "program_gen.h"
#include "program_loader.h"
#include "program_view.h"
#include "run_progress.h"
#include "toolpath_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

long ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * 4096;
}

QString ProgramFile(long lines)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog%1.NC").arg(lines));
    if (!QFile::exists(path)) {
        const std::string text = k418bench::ShortMovesProgram(lines);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.data(), static_cast<qint64>(text.size()));
    }
    return path;
}

// Loads and checks the file in the workbench; answers the longest gap
// between the event loop's 5 ms ticks, ms.
double LoadAndWait(TCncWorkbench &wb, const QString &path)
{
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    bool done = false;
    const auto c = QObject::connect(&wb, &TCncWorkbench::checkFinished, [&] { done = true; });
    clock.start();
    tick.start();
    wb.LoadProgram(path);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // What showing the results holds up comes after the signal.
    QCoreApplication::processEvents();
    const qint64 now = clock.elapsed();
    worst = std::max(worst, now - last);
    QObject::disconnect(c);
    return static_cast<double>(worst);
}

void LoadAndCheck(benchmark::State &state)
{
    const long lines = state.range(0);
    const QString path = ProgramFile(lines);
    for (auto _ : state) {
        const long before = ResidentBytes();
        TCncWorkbench wb;
        wb.resize(720, 480);
        wb.show();
        const double stall = LoadAndWait(wb, path);
        const long after = ResidentBytes();
        state.counters["max_stall_ms"] = stall;
        state.counters["rss_MB"] = after / 1e6;
        state.counters["rss_growth_MB"] = (after - before) / 1e6;
        state.counters["blocks"] = static_cast<double>(wb.LastCheck().blocks);
    }
}

// A workbench with the program checked and a run whose blocks have all been
// handed over, as the runner records them.
struct RunFixture {
    explicit RunFixture(long lines)
    {
        wb.resize(720, 480);
        wb.show();
        LoadAndWait(wb, ProgramFile(lines));
        log.BeginRun();
        const uint64_t n = static_cast<uint64_t>(wb.LineCount());
        for (uint64_t line = 0; line < n; ++line)
            log.Sent(static_cast<uint32_t>(line), line >= 2);
        wb.RunStarted();
    }
    TCncWorkbench wb;
    TRunBlockLog log;
    TRunFollower follower;
    uint32_t count = 1000;
};

void RunTick(benchmark::State &state)
{
    RunFixture f(state.range(0));
    for (auto _ : state) {
        const TRunPlace place = f.follower.Update(f.log, f.count++, true);
        f.wb.ShowRun(place, 100, false);
    }
    state.counters["line"] = static_cast<double>(f.wb.ProgramView->currentLine());
}

void RunTickPainted(benchmark::State &state)
{
    RunFixture f(state.range(0));
    f.wb.tabResults->setCurrentWidget(f.wb.PathView);
    for (auto _ : state) {
        const TRunPlace place = f.follower.Update(f.log, f.count++, true);
        f.wb.ShowRun(place, 100, false);
        QCoreApplication::processEvents();
    }
}

void ReadCount(benchmark::State &state)
{
    K418SimReset();
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    int32_t v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(K418Read2(h, K418_REG_BLOCKS_DONE, &v));
    K418IFCDone(h);
}

// A workbench showing 1,000,000 lines, the last one "G0 Z10 (Ende Marke)";
// loaded once, its check cancelled.
TCncWorkbench &MillionLines()
{
    static TCncWorkbench *wb = [] {
        static QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("million.NC"));
        std::string text = k418bench::ShortMovesProgram(999999);
        text += "G0 Z10 (Ende Marke)\n";
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();
        auto *w = new TCncWorkbench;
        w->resize(720, 480);
        w->show();
        w->LoadProgram(path);
        while (w->Loader->isLoading() || w->LineCount() != 1000000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        w->CancelJob();
        return w;
    }();
    return *wb;
}

void FindLine(benchmark::State &state)
{
    TCncWorkbench &wb = MillionLines();
    const int kind = static_cast<int>(state.range(0));
    wb.edtFind->setText(kind == 1 ? QStringLiteral("nirgends") : QStringLiteral("marke"));
    const int target = kind == 1 ? 0 : wb.LineCount() - 1;
    double searchMs = 0;
    for (auto _ : state) {
        wb.ProgramView->setSelectedLine(0);
        QCoreApplication::processEvents();
        bool done = false;
        const auto c = QObject::connect(&wb, &TCncWorkbench::searchFinished, [&] { done = true; });
        QElapsedTimer t;
        t.start();
        QTest::keyClick(wb.edtFind, Qt::Key_F3, kind == 2 ? Qt::ShiftModifier : Qt::NoModifier);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        QCoreApplication::processEvents();  // the repaint
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        QObject::disconnect(c);
        if (wb.ProgramView->selectedLine() != target)
            state.SkipWithError("wrong line");
        QElapsedTimer s;
        s.start();
        benchmark::DoNotOptimize(
            ::FindLine(wb.ProgramView->programText(), wb.edtFind->text(), 0,
                       kind == 2 ? TSearchDirection::Backward : TSearchDirection::Forward));
        searchMs = std::max(searchMs, static_cast<double>(s.nsecsElapsed()) / 1e6);
    }
    state.counters["search_ms"] = searchMs;
}

void GoToLine(benchmark::State &state)
{
    TCncWorkbench &wb = MillionLines();
    bool far = false;
    for (auto _ : state) {
        far = !far;
        const int line = far ? 500000 : 1;
        wb.edtGoToLine->setText(QString::number(line));
        QElapsedTimer t;
        t.start();
        QTest::keyClick(wb.edtGoToLine, Qt::Key_Return);
        QCoreApplication::processEvents();  // the repaint
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (wb.ProgramView->selectedLine() != line - 1)
            state.SkipWithError("wrong line");
    }
}

}  // namespace

BENCHMARK(FindLine)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GoToLine)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAndCheck)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RunTick)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RunTickPainted)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadCount)->Unit(benchmark::kMicrosecond);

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
