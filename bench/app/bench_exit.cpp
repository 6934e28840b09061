// How long the program takes to end after its main window is closed, with
// the CNC page showing a checked program of 1,000,000 lines and the
// library's test dialog open: each trial runs the program in a child
// process (offscreen unless QT_QPA_PLATFORM says otherwise), connects over
// PCI to the simulated controller, loads the program, waits for its check,
// opens the test dialog and then closes the main window as the operator
// would. The parent measures from the close to the child's end (the window
// writes its settings, the page is destroyed, the connection closed, the
// process ends).
//
//   bench_exit [LINES [TRIALS]]      default 1000000 lines, 3 trials
#include "fm_K418CNC.h"
#include "frm_k418Demo.h"
#include "program_gen.h"
#include "program_setup.h"

#include "cnc_workbench.h"

#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

double NowSeconds()
{
    // The monotonic clock is the same for parent and child.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Send(int fd, double value)
{
    if (write(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
        std::_Exit(3);
}

// The program in the child: the window as the program runs it, driven by a
// timer until it is closed. Reports when the check had finished and when
// the close was asked for; ends the process through the program's own end.
[[noreturn]] void RunChild(const std::string &programFile, const std::string &settings, int report)
{
    static int argc = 1;
    static char name[] = "bench_exit";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    SetUpProgram(app);
    QTimer::singleShot(0, &app, [&] {
        TfrmK418Demo *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<TfrmK418Demo *>(w))
                window = main;
        if (!window)
            std::_Exit(4);
        window->rgIFC->SetItemIndex(0);
        window->udIFC->SetPosition(0);
        window->btnInit->click();
        window->rbCNC->click();
        auto *page = qobject_cast<TfmK418CNC *>(window->CurrentPage());
        if (!page)
            std::_Exit(5);
        const double start = NowSeconds();
        QObject::connect(page->Workbench(), &TCncWorkbench::checkFinished, window, [=] {
            Send(report, NowSeconds() - start);
            window->btnTstDlg->click();
            QTimer::singleShot(300, window, [=] {
                Send(report, NowSeconds());
                window->close();
            });
        });
        page->SetProgramFile(programFile);
    });
    RunProgram(app, QString::fromStdString(settings));
}

}  // namespace

int main(int argc, char **argv)
{
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int trials = argc > 2 ? std::atoi(argv[2]) : 3;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    char folder[] = "/tmp/bench_exit_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string programFile = std::string(folder) + "/lang.NC";
    std::ofstream(programFile, std::ios::binary) << k418bench::ShortMovesProgram(lines);

    std::printf("%ld lines, CNC page with the program checked, test dialog open\n", lines);
    std::printf("%-6s %12s %16s\n", "trial", "check s", "close to end ms");
    int failures = 0;
    std::vector<double> times;
    for (int trial = 1; trial <= trials; ++trial) {
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            RunChild(programFile, std::string(folder) + "/bench_exit.INI", fds[1]);
        }
        close(fds[1]);
        double check = 0, closed = 0;
        const bool reported = read(fds[0], &check, sizeof check) == sizeof check &&
                              read(fds[0], &closed, sizeof closed) == sizeof closed;
        int status = 0;
        waitpid(child, &status, 0);
        const double ended = NowSeconds();
        close(fds[0]);
        if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-6d the program failed (status %d)\n", trial, status);
            ++failures;
            continue;
        }
        times.push_back((ended - closed) * 1000.0);
        std::printf("%-6d %12.2f %16.1f\n", trial, check, times.back());
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        std::printf("close to end: median %.1f ms, longest %.1f ms\n", times[times.size() / 2], times.back());
    }
    std::remove(programFile.c_str());
    std::remove((std::string(folder) + "/bench_exit.INI").c_str());
    rmdir(folder);
    return failures == 0 ? 0 : 1;
}
