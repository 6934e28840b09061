/*
 * Runs k418simd as a child process for the link tests and points the simulated library at it.
 * TempFolder gives each test a scratch folder that holds the server's configuration, the interface
 * file and one stderr file per launch. Launch forks and execs the server with its stdout on a
 * pipe. Start then reads that pipe until the ready word appears and takes the port from the
 * printed TCP/IP line, while StartRefused only waits for the child to exit. Stop and the
 * destructor reap the child and drain what is left on the pipe into output_.
 */
#include "simd_fixture.h"

#include "k418sim.h"
#include "trace.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace linktest {

TempFolder::TempFolder()
{
    // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so on success tmpl
    // becomes the created folder's path.
    std::string tmpl = ::testing::TempDir() + "k418link-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        ADD_FAILURE() << "no temporary folder";
    path_ = tmpl;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps remove_all from throwing in a destructor; a folder that cannot
    // be removed is left behind without a report.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::File(const std::string &name, const std::string &text) const
{
    const std::string p = path_ + "/" + name;
    // The temporary ofstream is closed at the end of this statement, so the file is complete
    // before its path is returned; an existing file of that name is truncated.
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

Simd::~Simd()
{
    // A child still running is killed and reaped so that it does not outlive the object.
    if (pid_ > 0)
        Stop(SIGKILL);
    if (out_ >= 0)
        ::close(out_);
}

bool Simd::Start(const TempFolder &dir, const std::string &config, bool serial)
{
    SimdOptions options;
    options.serial = serial;
    return Start(dir, config, options);
}

bool Simd::Launch(const TempFolder &dir, const std::string &config, const SimdOptions &options)
{
    // Shared by every Simd in the binary, so each launch gets its own stderr file (simd-1.err,
    // simd-2.err, ...) even in one folder, while simd.ini is rewritten on each launch.
    static int count = 0;
    const std::string ini = dir.File("simd.ini", config);
    errFile_ = dir.File("simd-" + std::to_string(++count) + ".err", "");
    serial_ = options.serial ? dir.path() + "/com1" : std::string();
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return false;
    }
    // Opened before fork so the child only has to dup2 it; if open fails the child keeps the
    // test's own stderr.
    const int err = ::open(errFile_.c_str(), O_WRONLY | O_CLOEXEC);
    std::vector<std::string> args = {K418SIMD_PATH, "--listen", options.listen, "--config", ini};
    if (options.serial) {
        args.push_back("--serial");
        args.push_back(serial_);
    }
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child's environment is the options' entries followed by this process's own, all built
    // before fork.
    std::vector<std::string> env = options.env;
    for (char **e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        if (err >= 0)
            ::dup2(err, 2);
        ::close(fds[0]);
        ::close(fds[1]);
        // Exit code 126 marks a failed privilege drop or limit, 127 a failed execve, so a caller
        // of StartRefused can tell them apart from the server's own status.
        if (options.maxProcesses > 0) {
            // Root is not bound by the process limit: the child gives up
            // root for the user nobody, which runs nothing else here.
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(126);
            const rlimit lim{static_cast<rlim_t>(options.maxProcesses),
                             static_cast<rlim_t>(options.maxProcesses)};
            if (::setrlimit(RLIMIT_NPROC, &lim) != 0)
                ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Closing the parent's copy of the write end is what lets a read on out_ see end of file once
    // the child exits.
    if (err >= 0)
        ::close(err);
    ::close(fds[1]);
    out_ = fds[0];
    return pid_ > 0;
}

int Simd::StartRefused(const TempFolder &dir, const std::string &config, const SimdOptions &options)
{
    if (!Launch(dir, config, options))
        return -1;
    // Checks for exit every 10 ms for at most 5 s; a child still running then has come up instead
    // of refusing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            char buf[256];
            for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;)
                output_.append(buf, static_cast<size_t>(n));
            // A death by signal answers 128 plus its number, e.g. SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > until) {
            Stop(SIGKILL);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Simd::errors() const
{
    std::ifstream in(errFile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Simd::Start(const TempFolder &dir, const std::string &config, const SimdOptions &options)
{
    if (!Launch(dir, config, options))
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The whole accumulated output is searched on each pass, so a ready word split across two
    // 256-byte reads is still found.
    while (output_.find("bereit") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        pollfd p{out_, POLLIN, 0};
        // The time left is recomputed each pass, so the 10 s bound holds across many reads; poll
        // answering 0 or -1 ends the wait.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ADD_FAILURE() << "k418simd not ready: " << output_ << errors();
            return false;
        }
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) {
            ADD_FAILURE() << "k418simd ended: " << output_ << errors();
            return false;
        }
        output_.append(buf, static_cast<size_t>(n));
    }
    const std::string key = "TCP/IP auf 127.0.0.1:";
    const size_t at = output_.find(key);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no port in: " << output_;
        return false;
    }
    port_ = static_cast<uint16_t>(std::atoi(output_.c_str() + at + key.size()));
    return port_ != 0;
}

int Simd::Stop(int sig)
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, sig);
    int status = 0;
    // SIGSTOP and SIGCONT leave the process alive, so pid_ and the pipe are kept.
    if (sig == SIGSTOP || sig == SIGCONT) {
        // Back once the process really stands (or runs again).
        ::waitpid(pid_, &status, sig == SIGSTOP ? WUNTRACED : WCONTINUED);
        return 0;
    }
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    char buf[256];
    // The child is reaped, so the pipe's write end is gone and reading ends at end of file.
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;)
        output_.append(buf, static_cast<size_t>(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void LinkTest::SetUp()
{
    k418test::ResetSimulator();
}

void LinkTest::TearDown()
{
    // Undoes UseInterface: no interface file and links back at 1.
    K418SimReset();
    K418SimSetInterfaceFile(nullptr);
    K418SimSetLinks(1);
}

void UseInterface(const TempFolder &dir, uint16_t port, const std::string &com1, int timeoutMs)
{
    const std::string file =
        dir.File("interface.ini", "[Interface]\nTcpHost=127.0.0.1\nTcpPort=" + std::to_string(port) +
                                      "\nCOM1=" + com1 + "\nTimeoutMs=" + std::to_string(timeoutMs) + "\n");
    K418SimSetInterfaceFile(file.c_str());
    K418SimSetLinks(1);
}

void UseServer(const TempFolder &dir, const Simd &simd, int timeoutMs)
{
    // serialPath is empty unless the server was started with serial, so COM1 is then written
    // empty.
    UseInterface(dir, simd.port(), simd.serialPath(), timeoutMs);
}

}  // namespace linktest
