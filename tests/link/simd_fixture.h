// A k418simd started by a test on a free loopback port (and, when asked, on
// a pseudo-terminal), and the library pointed at it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace linktest {

// A folder of its own for one test, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }
    std::string File(const std::string &name, const std::string &text) const;

private:
    std::string path_;
};

// How a test starts k418simd besides its configuration.
struct SimdOptions {
    bool serial = false;                 // a pseudo-terminal too
    std::string listen = "127.0.0.1:0";  // --listen
    std::vector<std::string> args;       // further arguments
    std::vector<std::string> env;        // NAME=VALUE added to its environment
    // Limits of the child before it becomes k418simd (0: as inherited).
    // With a process limit a child of root runs as the user nobody, as root
    // is not bound by that limit.
    long maxProcesses = 0;
};

class Simd {
public:
    Simd() = default;
    ~Simd();
    Simd(const Simd &) = delete;
    Simd &operator=(const Simd &) = delete;

    // Starts k418simd with the configuration text (written beside it) and
    // waits until it is ready; with `serial` it serves a pseudo-terminal too.
    // False (with a failure of the test) when it does not come up.
    bool Start(const TempFolder &dir, const std::string &config, bool serial);
    bool Start(const TempFolder &dir, const std::string &config, const SimdOptions &options);
    // Starts k418simd expecting it to refuse to start: answers its exit
    // status, or -1 when it came up or did not end within 5 s (then it is
    // killed).
    int StartRefused(const TempFolder &dir, const std::string &config, const SimdOptions &options);
    // Sends the signal and, unless SIGSTOP/SIGCONT, waits for the end:
    // answers the exit status (or 128 + the signal).
    int Stop(int sig);

    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }
    const std::string &serialPath() const { return serial_; }
    // Everything it printed so far (read up to "bereit", then at Stop).
    const std::string &output() const { return output_; }
    // Everything it wrote on stderr so far.
    std::string errors() const;

private:
    bool Launch(const TempFolder &dir, const std::string &config, const SimdOptions &options);

    pid_t pid_ = -1;
    int out_ = -1;
    uint16_t port_ = 0;
    std::string serial_;
    std::string output_;
    std::string errFile_;
};

// A test of the library over links: the simulated library fresh before it,
// and afterwards back on its own interface file with links on.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Writes an interface file naming the server's port and pseudo-terminal
// (as COM1) with the time-out, and makes the library use it with links on.
void UseServer(const TempFolder &dir, const Simd &simd, int timeoutMs = 250);
void UseInterface(const TempFolder &dir, uint16_t port, const std::string &com1, int timeoutMs);

}  // namespace linktest
