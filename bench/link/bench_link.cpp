// Figures of the link over loopback TCP/IP to a k418simd it starts itself:
//   - one K418Read2 round trip (median, 90th percentile)
//   - the status monitor's seven reads of one tick (median)
//   - CPU used by this client and by the server while connected and idle,
//     the client reading as the monitor does every 100 ms, over ~10 s
//   - interpolation blocks per second carried to the server, one by one and
//     through buffers of 3276 blocks
// each without a key and with one (every frame carrying its MAC), and
//   - the watchdog's stop distance: an axis moving at 3000 mm/min while the
//     server's session is stalled inside a call (the server's test hook)
//
//   bench_link [IDLE-SECONDS]
#include "k418sim.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Us(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// utime + stime of a process, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// Starts k418simd on a free loopback port; `keyFile` (unless empty) is its
// key, `stall` (unless empty) its test hook K418SIMD_TEST_STALL.
pid_t StartServer(const std::string &config, const std::string &keyFile, const std::string &stall,
                  uint16_t &port)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        if (!stall.empty())
            ::setenv("K418SIMD_TEST_STALL", stall.c_str(), 1);
        if (keyFile.empty())
            ::execl(K418SIMD_PATH, K418SIMD_PATH, "--listen", "127.0.0.1:0", "--config", config.c_str(),
                    static_cast<char *>(nullptr));
        else
            ::execl(K418SIMD_PATH, K418SIMD_PATH, "--listen", "127.0.0.1:0", "--config", config.c_str(),
                    "--key-file", keyFile.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    while (out.find("bereit") == std::string::npos) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            return -1;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    const std::string key = "127.0.0.1:";
    port = static_cast<uint16_t>(std::atoi(out.c_str() + out.find(key) + key.size()));
    return pid;
}

void MonitorTick(int32_t h)
{
    AxisArray a;
    ControllerStatus st;
    int32_t v = 0;
    K418GetAxArray(h, K418_SEL_POSITION, &a);
    K418VIst(h);
    K418Read2(h, K418_REG_SPINDLE_ACTUAL, &v);
    K418Read2(h, K418_REG_DWELL, &v);
    K418GetStatus(h, &st);
    K418GetIFCErr(h);
    K418Read2(h, K418_REG_OVERRIDE, &v);
}

void StopServer(pid_t server)
{
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
}

// Points the library at the server on `port`, with the key file unless empty.
int32_t Connect(const std::string &dir, uint16_t port, const std::string &keyFile, int timeoutMs)
{
    const std::string iface = dir + "/interface.ini";
    std::ofstream(iface) << "[Interface]\nTcpPort=" << port << "\nTimeoutMs=" << timeoutMs << "\n"
                         << (keyFile.empty() ? std::string() : "KeyFile=" + keyFile + "\n");
    K418SimSetInterfaceFile(iface.c_str());
    return K418IFCInit(K418_IFC_TCPIP, 0);
}

// Round trips, the monitor's reads, the idle load and blocks per second.
bool Figures(const std::string &dir, const std::string &keyFile, int idleSeconds)
{
    std::printf("---- %s ----\n", keyFile.empty() ? "without a key" : "with a key (a MAC on every frame)");
    const std::string config = dir + "/simd.ini";
    std::ofstream(config) << "[General]\nQueueDepth=100000\n[Interface]\nWatchdogMs=5000\n";
    uint16_t port = 0;
    const pid_t server = StartServer(config, keyFile, "", port);
    if (server <= 0) {
        std::fprintf(stderr, "k418simd does not start\n");
        return false;
    }
    const int32_t h = Connect(dir, port, keyFile, 1000);
    if (h < 0) {
        std::fprintf(stderr, "no connection: %d\n", h);
        ::kill(server, SIGKILL);
        return false;
    }
    // Round trips.
    std::vector<double> rt;
    int32_t v = 0;
    for (int i = 0; i < 1000; ++i)
        K418Read2(h, K418_REG_OVERRIDE, &v);
    for (int i = 0; i < 20000; ++i) {
        const auto t = Clock::now();
        K418Read2(h, K418_REG_OVERRIDE, &v);
        rt.push_back(Us(Clock::now() - t));
    }
    std::printf("K418Read2 round trip: median %.1f us, 90%% %.1f us, 99%% %.1f us\n", Percentile(rt, 0.5),
                Percentile(rt, 0.9), Percentile(rt, 0.99));

    std::vector<double> ticks;
    for (int i = 0; i < 3000; ++i) {
        const auto t = Clock::now();
        MonitorTick(h);
        ticks.push_back(Us(Clock::now() - t));
    }
    std::printf("monitor's seven reads: median %.1f us, 90%% %.1f us\n", Percentile(ticks, 0.5),
                Percentile(ticks, 0.9));

    // Idle: the monitor's tick every 100 ms.
    const long hz = ::sysconf(_SC_CLK_TCK);
    const long c0 = CpuTicks(::getpid()), s0 = CpuTicks(server);
    const auto t0 = Clock::now();
    for (int i = 0; i < idleSeconds * 10; ++i) {
        MonitorTick(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const double clientPct =
        100.0 * static_cast<double>(CpuTicks(::getpid()) - c0) / static_cast<double>(hz) / secs;
    const double serverPct =
        100.0 * static_cast<double>(CpuTicks(server) - s0) / static_cast<double>(hz) / secs;
    std::printf("idle over %.1f s (monitor every 100 ms): client %.2f %% of a core, server %.2f %%\n", secs,
                clientPct, serverPct);

    // Blocks, cycle stopped so that they all stay in the queue.
    int32_t pos[8];
    std::fill(std::begin(pos), std::end(pos), K418_NO_VALUE);
    const int single = 20000;
    auto t = Clock::now();
    for (int i = 0; i < single; ++i) {
        pos[0] = (i & 1) ? 100 : -100;
        if (K418DoIPLLin(h, 8, pos, 6000, 0) != 0) {
            std::fprintf(stderr, "block refused\n");
            break;
        }
    }
    std::printf("K418DoIPLLin one by one: %.0f blocks/s\n",
                single / std::chrono::duration<double>(Clock::now() - t).count());
    K418Restart(h, K418_RESTART_PAGE);
    constexpr int kPerBuffer = 3276;  // 20 words each in 65520 words
    const int32_t buffer = K418InitBuffer(h, nullptr, kPerBuffer * 20, 0);
    int sent = 0;
    t = Clock::now();
    for (int round = 0; round < 28; ++round) {
        for (int i = 0; i < kPerBuffer; ++i) {
            pos[0] = (i & 1) ? 100 : -100;
            K418DoIPLLin(buffer, 8, pos, 6000, 0);
        }
        if (K418FlushBuffer(buffer) != 0) {
            std::fprintf(stderr, "flush refused\n");
            break;
        }
        sent += kPerBuffer;
    }
    const double bufferRate = sent / std::chrono::duration<double>(Clock::now() - t).count();
    int32_t done = 0;
    ControllerStatus st;
    K418GetStatus(h, &st);
    std::printf("K418DoIPLLin through buffers of %d: %.0f blocks/s (%d blocks, queue flag 0x%02x)\n",
                kPerBuffer, bufferRate, sent, st.Byte[0]);
    K418Read2(h, K418_REG_BLOCKS_DONE, &done);
    K418FreeBuffer(buffer);
    K418IFCDone(h);
    StopServer(server);
    return true;
}

// An axis at 3000 mm/min, then the server's session stalls for 3 s inside a
// call: how far the axis goes from the call's arrival until it stands.
bool WatchdogStop(const std::string &dir)
{
    std::printf("---- watchdog with a stalled session ----\n");
    constexpr int kWatchdogMs = 1000;
    const std::string config = dir + "/simd.ini";
    std::ofstream(config) << "[Interface]\nWatchdogMs=" << kWatchdogMs << "\n";
    uint16_t port = 0;
    // Call 12 (K418VIst) sleeps 3 s in the server before it is carried out.
    const pid_t server = StartServer(config, "", "12:3000", port);
    if (server <= 0) {
        std::fprintf(stderr, "k418simd does not start\n");
        return false;
    }
    const int32_t h = Connect(dir, port, "", 5000);
    if (h < 0) {
        std::fprintf(stderr, "no connection: %d\n", h);
        ::kill(server, SIGKILL);
        return false;
    }
    int32_t pos[8];
    std::fill(std::begin(pos), std::end(pos), K418_NO_VALUE);
    pos[0] = 900000;  // 900 mm: 18 s of travel
    K418DoIPLLin(h, 8, pos, 3000, 1);
    K418ZyklusStart(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int32_t before = 0, stopped = 0, later = 0;
    K418Read2(h, 0x0081, &before);
    const auto t = Clock::now();
    const int32_t stalled = K418VIst(h);
    const double waited = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    K418Read2(h, 0x0081, &stopped);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    K418Read2(h, 0x0081, &later);
    std::printf(
        "stalled call answered %d after %.0f ms; axis went %.2f mm after the call (%s), "
        "watchdog %d ms at 50 mm/s would be %.1f mm plus ramp\n",
        stalled, waited, (stopped - before) / 1000.0, later == stopped ? "stands" : "still moving",
        kWatchdogMs, kWatchdogMs * 0.05);
    K418IFCDone(h);
    StopServer(server);
    return later == stopped;
}

}  // namespace

int main(int argc, char **argv)
{
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    char dirTemplate[] = "/tmp/bench_link-XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate);
    const std::string keyFile = dir + "/link.key";
    std::ofstream(keyFile) << "bench-key-0123456789abcdef0123456789\n";
    ::chmod(keyFile.c_str(), 0600);
    const bool ok = Figures(dir, "", idleSeconds) && Figures(dir, keyFile, idleSeconds) && WatchdogStop(dir);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
