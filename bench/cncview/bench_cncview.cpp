// Costs of the CNC program view and the tool path picture for programs of
// 10,000 to 1,000,000 lines, offscreen:
//   SetText        setText and painting the first page
//   CurrentLine    setCurrentLine stepping as a run does, with the repaint
//   LoadFile       a file through TProgramLoader; the longest time the main
//                  thread's event loop was held up ("max_stall_ms")
//   BuildPath      the tool path of the program text, from its check
//   PathRedraw     a paint after the view changed: the whole path drawn
//                  afresh for a small path; for a large one the main
//                  thread's part (the last picture scaled, the drawing
//                  handed to the picture's thread)
//   PathRaster     drawing the whole path picture, the drawing code alone
//   PathRepaint    a repaint with the cached picture (position, selection)
//   PathStall      the picture shown, zoomed, panned, turned to another view,
//                  fitted and resized as a user does, through the event
//                  loop; the longest time the loop was held up
//                  ("max_stall_ms", wall clock, which includes time the
//                  main thread waited for a core) and the most processor
//                  time the main thread spent between two turns of the loop
//                  ("max_busy_ms", what the program itself holds it up)
//   Memory         bytes of the path model and of the text with its index
//
//   bench_cncview                              all
//   bench_cncview --benchmark_filter=PathRedraw
#include "program_check.h"
#include "program_loader.h"
#include "program_view.h"
#include "toolpath_raster.h"
#include "toolpath_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A 3D finishing program: rows of short feed moves over a wavy surface of
// 200 x 150 mm, joined by half circles, so that every line is a move.
std::string SurfaceProgram(int lines)
{
    const int rows = std::max(2, static_cast<int>(std::sqrt(lines / 1.3)));
    const int perRow = std::max(2, (lines - 4) / rows - 1);
    const double width = 200, height = 150, step = height / rows;
    std::string p;
    p.reserve(static_cast<size_t>(lines) * 30);
    p += "G90\nF1200\nG0 X0 Y0 Z5\nG1 Z0\n";
    char buf[96];
    int written = 4;
    for (int r = 0; r < rows && written < lines; ++r) {
        const double y = r * step;
        for (int k = 1; k <= perRow && written < lines; ++k) {
            const double t = static_cast<double>(k) / perRow;
            const double x = (r % 2 == 0) ? width * t : width * (1 - t);
            const double z = -2 + 1.5 * std::sin(x / 17) * std::cos(y / 23);
            std::snprintf(buf, sizeof buf, "G1 X%.3f Y%.3f Z%.3f\n", x, y, z);
            p += buf;
            ++written;
        }
        if (written < lines) {
            // Half circle to the next row, on the side where the row ended.
            std::snprintf(buf, sizeof buf, "%s Y%.3f I0 J%.3f\n", (r % 2 == 0) ? "G3" : "G2", y + step,
                          step / 2);
            p += buf;
            ++written;
        }
    }
    while (written++ < lines)
        p += "G0 Z5\n";
    return p;
}

const std::string &Program(int lines)
{
    static std::map<int, std::string> cache;
    auto it = cache.find(lines);
    if (it == cache.end())
        it = cache.emplace(lines, SurfaceProgram(lines)).first;
    return it->second;
}

std::shared_ptr<TToolPath> Path(int lines)
{
    static std::map<int, std::shared_ptr<TToolPath>> cache;
    auto it = cache.find(lines);
    if (it == cache.end())
        it = cache.emplace(lines, std::make_shared<TToolPath>(TProgramCheck({}).Run(Program(lines)).path))
                 .first;
    return it->second;
}

void SetText(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    TProgramView view;
    view.resize(600, 800);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = Program(lines);
        state.ResumeTiming();
        view.setText(std::move(copy));
        view.viewport()->repaint();
    }
    state.counters["lines"] = view.lineCount();
}

void CurrentLine(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    TProgramView view;
    view.resize(600, 800);
    view.setText(Program(lines));
    view.show();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        // A run goes line by line; every 100 ms it is a few lines further.
        n = (n + 7) % lines;
        view.setCurrentLine(n);
        view.viewport()->repaint();
    }
}

void CurrentLineNoPaint(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    TProgramView view;
    view.resize(600, 800);
    view.setText(Program(lines));
    view.show();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        n = (n + 7) % lines;
        view.setCurrentLine(n);
    }
}

void LoadFile(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.nc");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(Program(lines).data(), static_cast<qint64>(Program(lines).size()));
    }
    TProgramView view;
    view.resize(600, 800);
    view.show();
    QApplication::processEvents();
    double maxStall = 0;
    for (auto _ : state) {
        TProgramLoader loader(&view);
        QEventLoop loop;
        QObject::connect(&loader, &TProgramLoader::loaded, &loop, &QEventLoop::quit);
        // A 1 ms timer measures how long the event loop is held up.
        QElapsedTimer since;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            maxStall = std::max(maxStall, since.nsecsElapsed() / 1e6);
            since.restart();
        });
        since.start();
        tick.start();
        QElapsedTimer call;
        call.start();
        loader.load(file);
        maxStall = std::max(maxStall, call.nsecsElapsed() / 1e6);
        since.restart();
        loop.exec();
        // The first page painted after the load.
        call.restart();
        view.viewport()->repaint();
        maxStall = std::max(maxStall, call.nsecsElapsed() / 1e6);
        tick.stop();
    }
    state.counters["max_stall_ms"] = maxStall;
    state.counters["lines"] = view.lineCount();
}

void BuildPath(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string &text = Program(lines);
    size_t n = 0;
    for (auto _ : state) {
        const TToolPath path = TProgramCheck({}).Run(text).path;
        n = path.size();
    }
    state.counters["segments"] = static_cast<double>(n);
}

// The picture at fit-all (zoom 1) or zoomed in around the middle.
std::unique_ptr<TToolPathView> Picture(int lines, TPathPlane plane, double zoom)
{
    auto view = std::make_unique<TToolPathView>();
    view->resize(1000, 750);
    view->setPath(Path(lines));
    view->setLimits(0, -10000, 210000);
    view->setLimits(1, -10000, 160000);
    view->setLimits(2, -50000, 20000);
    view->setPlane(plane);
    view->fitAll();
    if (zoom != 1)
        view->zoomAt(zoom, QPointF(500, 400));
    view->setLivePosition(100000, 75000, 0);
    view->setSelectedLine(lines / 2);
    view->setDoneUpToLine(lines / 3);
    return view;
}

void PathRedraw(benchmark::State &state, TPathPlane plane, double zoom)
{
    const int lines = static_cast<int>(state.range(0));
    auto view = Picture(lines, plane, zoom);
    QImage image(view->size(), QImage::Format_RGB32);
    int flip = 0;
    for (auto _ : state) {
        // A tiny zoom step each time: the cached picture no longer fits.
        view->zoomAt((flip++ & 1) ? 1.0 / 1.001 : 1.001, QPointF(500, 400));
        QPainter p(&image);
        view->render(&p);
    }
    state.counters["segments"] = static_cast<double>(view->path()->size());
    state.counters["px_per_mm"] = view->projection().scale() * 1000;
}

// The drawing code alone, into a plain buffer of the picture's size.
void PathRaster(benchmark::State &state, TPathPlane plane, double zoom)
{
    const int lines = static_cast<int>(state.range(0));
    const auto path = Path(lines);
    TPathBox box = path->Bounds();
    TPathProjection view = TPathProjection::Fit(plane, box, 12, 40, 976, 698);
    view = view.ZoomedAt(zoom, 500, 400);
    std::vector<uint32_t> bits(1000 * 750);
    const TRasterTarget target{bits.data(), 1000, 750, 1000};
    for (auto _ : state) {
        std::fill(bits.begin(), bits.end(), 0xFFFFFFFFu);
        RasterToolPath(*path, view, target, 0, path->size(), {0xFF808080u, 0xFF0000FFu});
        benchmark::DoNotOptimize(bits.data());
    }
}

void PathRepaint(benchmark::State &state, double zoom)
{
    const int lines = static_cast<int>(state.range(0));
    auto view = Picture(lines, TPathPlane::XY, zoom);
    QImage image(view->size(), QImage::Format_RGB32);
    {
        QPainter p(&image);
        view->render(&p);
    }
    int step = 0;
    for (auto _ : state) {
        // What a status tick changes: the position and the done part.
        ++step;
        view->setLivePosition(100000 + step % 100 * 10, 75000, 0);
        view->setDoneUpToLine(lines / 3 + step % 1000);
        QPainter p(&image);
        view->render(&p);
    }
}

// Processor time the calling thread has used, ms.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// What a user does to the picture, one step every 40 ms: wheel steps in and
// out, drags, another view, "Alles zeigen", a larger window.
void PathStall(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    double maxStall = 0, maxBusy = 0;
    Path(lines);  // built before, not measured
    for (auto _ : state) {
        auto view = Picture(lines, TPathPlane::XY, 1.0);
        view->show();
        QApplication::processEvents();
        QElapsedTimer since;
        double cpuSince = ThreadCpuMs();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            maxStall = std::max(maxStall, since.nsecsElapsed() / 1e6);
            since.restart();
            const double cpu = ThreadCpuMs();
            maxBusy = std::max(maxBusy, cpu - cpuSince);
            cpuSince = cpu;
        });
        const std::vector<std::function<void()>> steps = {
            [&] { view->zoomAt(1.25, QPointF(500, 400)); },
            [&] { view->zoomAt(1.25, QPointF(500, 400)); },
            [&] { view->zoomAt(1.25, QPointF(300, 300)); },
            [&] { view->zoomAt(0.8, QPointF(300, 300)); },
            [&] { view->zoomAt(8, QPointF(500, 400)); },
            [&] { view->zoomAt(1.0 / 8, QPointF(500, 400)); },
            [&] { view->setPlane(TPathPlane::Iso); },
            [&] { view->setPlane(TPathPlane::XZ); },
            [&] { view->setPlane(TPathPlane::XY); },
            [&] { view->fitAll(); },
            [&] { view->resize(1200, 850); },
            [&] { view->resize(1000, 750); },
            [&] { view->setDoneUpToLine(lines / 2); },
            [&] { view->setDoneUpToLine(0); },
            [&] { view->update(); },
        };
        QTimer step;
        step.setInterval(40);
        size_t next = 0;
        QEventLoop loop;
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (next < steps.size())
                steps[next++]();
            else if (next++ > steps.size() + 10)
                loop.quit();  // and 400 ms to finish drawing
        });
        // Drags: a mouse move every 5 ms for a while after the steps.
        since.start();
        cpuSince = ThreadCpuMs();
        tick.start();
        step.start();
        loop.exec();
        QPointF at(500, 400);
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.get(), &press);
        QTimer drag;
        drag.setInterval(5);
        int moves = 0;
        QObject::connect(&drag, &QTimer::timeout, [&] {
            at += QPointF(3, 2);
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view.get(), &move);
            if (++moves == 60) {
                QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(view.get(), &release);
            }
            if (moves == 120)
                loop.quit();
        });
        drag.start();
        loop.exec();
        tick.stop();
    }
    state.counters["max_stall_ms"] = maxStall;
    state.counters["max_busy_ms"] = maxBusy;
    state.counters["segments"] = static_cast<double>(Path(lines)->size());
}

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

void Memory(benchmark::State &state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string &program = Program(lines);
    for (auto _ : state) {
        const long before = ResidentBytes();
        auto path = std::make_shared<TToolPath>(TProgramCheck({}).Run(program).path);
        TProgramView view;
        view.setText(std::string(program));
        TToolPathView picture;
        picture.resize(1000, 750);
        picture.setPath(path);
        QImage image(picture.size(), QImage::Format_RGB32);
        QPainter p(&image);
        picture.render(&p);
        const long after = ResidentBytes();
        state.counters["model_MB"] = path->MemoryBytes() / 1e6;
        state.counters["text_and_index_MB"] = view.programText().MemoryBytes() / 1e6;
        state.counters["rss_growth_MB"] = (after - before) / 1e6;
        state.counters["segments"] = static_cast<double>(path->size());
    }
}

}  // namespace

BENCHMARK(SetText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(CurrentLine)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(CurrentLineNoPaint)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadFile)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildPath)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRedraw, xy_fit, TPathPlane::XY, 1.0)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRedraw, iso_fit, TPathPlane::Iso, 1.0)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRedraw, xy_mid, TPathPlane::XY, 8.0)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRedraw, xy_deep, TPathPlane::XY, 200.0)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRedraw, xz_deep, TPathPlane::XZ, 200.0)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRaster, xy_fit, TPathPlane::XY, 1.0)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRepaint, fit, 1.0)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PathRepaint, deep, 200.0)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(PathStall)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Memory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
