// Figures of the link over loopback TCP/IP to a k418simd it starts itself:
//   - one K418Read2 round trip (median, 90th percentile)
//   - the status monitor's seven reads of one tick (median)
//   - CPU used by this client and by the server while connected and idle,
//     the client reading as the monitor does every 100 ms, over ~10 s
//   - interpolation blocks per second carried to the server, one by one and
//     through buffers of 3276 blocks
//
//   bench_link [IDLE-SECONDS]
#include "k418sim.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

pid_t StartServer(const std::string &config, uint16_t &port)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl(K418SIMD_PATH, K418SIMD_PATH, "--listen", "127.0.0.1:0", "--config", config.c_str(),
                static_cast<char *>(nullptr));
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

}  // namespace

int main(int argc, char **argv)
{
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    char dirTemplate[] = "/tmp/bench_link-XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate);
    const std::string config = dir + "/simd.ini";
    std::ofstream(config) << "[General]\nQueueDepth=100000\n[Interface]\nWatchdogMs=5000\n";
    uint16_t port = 0;
    const pid_t server = StartServer(config, port);
    if (server <= 0) {
        std::fprintf(stderr, "k418simd does not start\n");
        return 1;
    }
    const std::string iface = dir + "/interface.ini";
    std::ofstream(iface) << "[Interface]\nTcpPort=" << port << "\nTimeoutMs=1000\n";
    K418SimSetInterfaceFile(iface.c_str());
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    if (h < 0) {
        std::fprintf(stderr, "no connection: %d\n", h);
        ::kill(server, SIGKILL);
        return 1;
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
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    std::remove(config.c_str());
    std::remove(iface.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
