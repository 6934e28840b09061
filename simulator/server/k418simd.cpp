// k418simd: one simulated K418 in a process of its own, served over TCP/IP
// and, with --serial, over a pseudo-terminal that stands in for a COM port.
//
//   k418simd [--listen HOST:PORT] [--serial [PATH]] [--config FILE] [--trace FILE]
//            [--key-file FILE] [--allow ADDRESS/BITS]...
//
// The machine runs on the real clock in the controller library (k418core),
// reached through its C interface like any program reaches it; the server
// keeps one handle of it open for its whole life. Each client talks the link
// protocol (docs/link-protocol.md); one client controls the machine at a
// time, up to eight more may watch it (session.h). A watchdog of its own
// stops every motion with its ramp when the controlling client stays silent
// for WatchdogMs (section [Interface] of the configuration); a client that
// asks to connect after such silence takes over.
//
// Without a key the server listens on loopback addresses only; with
// --key-file every TCP/IP client proves it has the key (the pseudo-terminal
// never needs one). --allow limits the peers that may connect at all.
// SIGINT and SIGTERM stop every motion and end the server.
#include "access.h"
#include "k418sim.h"
#include "link.h"
#include "session.h"
#include "sim_config.h"
#include "sim_internal.h"
#include "sim_remote.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace k418link;
using namespace k418simd;

constexpr char kDefaultSerial[] = "/tmp/k418-COM1";
constexpr int kStopWaitMs = 3000;  // how long the end waits for the machine to stand
constexpr int kBacklog = 64;       // connections the system queues before the server takes them

std::vector<AddressRange> g_allow;  // empty: every peer may try

// ---- the ways in ------------------------------------------------------------

bool Allowed(const PeerAddress &peer)
{
    if (g_allow.empty())
        return true;
    for (const AddressRange &r : g_allow)
        if (InRange(r, peer))
            return true;
    return false;
}

// What a connection's thread gets: its session, and the flag it sets when
// the session is over.
struct SessionStart {
    std::unique_ptr<Session> session;
    std::shared_ptr<std::atomic<bool>> done;
};

void *RunSession(void *arg)
{
    std::unique_ptr<SessionStart> start(static_cast<SessionStart *>(arg));
    start->session->Run();
    start->session.reset();
    *start->done = true;
    return nullptr;
}

// One thread per connection. Peers outside --allow and connections beyond
// kMaxPending still in their handshake are closed at once; a connection
// whose thread cannot be started is closed and the server goes on.
void ServeTcp(Listener &listener)
{
    struct Running {
        pthread_t thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Running> running;
    bool threadsFailed = false;  // reported once per shortage
    while (!Stopping().load()) {
        PeerAddress peer;
        Stream s = listener.Accept(100, nullptr, &peer);
        for (auto it = running.begin(); it != running.end();) {
            if (it->done->load()) {
                ::pthread_join(it->thread, nullptr);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        if (!s.Valid())
            continue;
        if (!Allowed(peer)) {
            std::fprintf(stderr,
                         "k418simd: Verbindung von %s abgewiesen: Adresse nicht zugelassen (--allow)\n",
                         peer.text.c_str());
            continue;
        }
        if (Pending().load() >= kMaxPending)
            continue;  // closed at once
        Pending().fetch_add(1);
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread is started with pthread_create, whose failure is a
        // plain error code: the session and its connection are simply
        // dropped, and nothing unwinds through a half-started thread.
        auto *start = new SessionStart{std::make_unique<Session>(std::move(s), std::move(peer), true), done};
        pthread_t thread;
        if (const int err = ::pthread_create(&thread, nullptr, RunSession, start); err != 0) {
            delete start;
            if (!threadsFailed)
                std::fprintf(stderr, "k418simd: Verbindung abgewiesen: kein Thread frei (%s)\n",
                             std::strerror(err));
            threadsFailed = true;
            continue;
        }
        running.push_back({thread, done});
        threadsFailed = false;
    }
    for (Running &r : running)
        ::pthread_join(r.thread, nullptr);
}

// Points `link` at the terminal's device, replacing what was there at once.
bool Relink(const std::string &link, const std::string &target, std::string &why)
{
    const std::string tmp = link + ".neu";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
        why = link + " kann nicht angelegt werden: " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// One pseudo-terminal per client: after each client the terminal is made
// anew, so nothing of one client's bytes reaches the next.
void ServeSerial(const std::string &path, Pty first)
{
    Pty pty = std::move(first);
    while (!Stopping().load()) {
        pollfd p{pty.master.fd(), POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n <= 0)
            continue;
        {
            Session session(std::move(pty.master), PeerAddress(), false);
            session.Run();
        }
        pty = Pty();
        std::string why;
        if (!OpenPty(pty, true, &why) || !Relink(path, pty.slavePath, why)) {
            std::fprintf(stderr, "k418simd: %s\n", why.c_str());
            return;
        }
    }
}

// The folder of this program ('/' at its end), empty when it cannot be told.
std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string() + "/";
}

int Usage(FILE *to = stderr)
{
    std::fprintf(to,
                 "Aufruf: k418simd [--listen HOST:PORT] [--serial [PFAD]] [--config DATEI] [--trace DATEI]\n"
                 "                 [--key-file DATEI] [--allow ADRESSE/BITS]...\n"
                 "  --listen     TCP/IP-Adresse (Vorgabe 127.0.0.1:4180); ohne Schlüssel nur\n"
                 "               Loopback-Adressen (127.0.0.0/8, ::1, localhost)\n"
                 "  --serial     Pseudo-Terminal als COM-Schnittstelle, verlinkt unter PFAD (Vorgabe %s);\n"
                 "               es braucht keinen Schlüssel\n"
                 "  --config     Konfiguration (Vorgabe: k418.ini neben k418simd, sonst\n"
                 "               ../share/k418/k418.ini)\n"
                 "  --trace      Aufrufprotokoll in DATEI\n"
                 "  --key-file   Schlüsseldatei: jeder TCP/IP-Client muss den Schlüssel nachweisen\n"
                 "               (nur für den Eigentümer lesbar, 16 bis 1024 Zeichen)\n"
                 "  --allow      nur Verbindungen aus diesem Adressbereich annehmen (IPv4 oder IPv6,\n"
                 "               ohne /BITS genau diese Adresse); mehrfach möglich, Loopback nicht\n"
                 "               eingeschlossen\n"
                 "  --help       diese Hilfe\n"
                 "  --version    die Version\n",
                 kDefaultSerial);
    return to == stderr ? 2 : 0;
}

// The test hook K418SIMD_TEST_STALL="OP:MS" (see Shared::stallOp).
bool ReadStallHook(const char *text, Shared &s)
{
    const std::string_view v(text);
    const size_t colon = v.find(':');
    if (colon == std::string_view::npos)
        return false;
    unsigned op = 0;
    int ms = 0;
    const auto a = std::from_chars(v.data(), v.data() + colon, op);
    const auto b = std::from_chars(v.data() + colon + 1, v.data() + v.size(), ms);
    if (a.ec != std::errc() || a.ptr != v.data() + colon || b.ec != std::errc() ||
        b.ptr != v.data() + v.size() || op == 0 || op > kOpCount || ms < 0)
        return false;
    s.stallOp = static_cast<uint16_t>(op);
    s.stallMs = ms;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string listenAt = "127.0.0.1:4180";
    std::string serial;
    const std::string folder = ProgramFolder();
    std::string config = folder.empty() ? std::string("k418.ini") : k418sim::ShippedIniFile(folder);
    std::string trace;
    std::string keyFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '-';
        if (arg == "--listen" && hasValue) {
            listenAt = argv[++i];
        } else if (arg == "--serial") {
            serial = hasValue ? argv[++i] : kDefaultSerial;
        } else if (arg == "--config" && hasValue) {
            config = argv[++i];
        } else if (arg == "--trace" && hasValue) {
            trace = argv[++i];
        } else if (arg == "--key-file" && hasValue) {
            keyFile = argv[++i];
        } else if (arg == "--allow" && i + 1 < argc) {
            AddressRange range;
            if (!ParseRange(argv[++i], range)) {
                std::fprintf(stderr, "k418simd: ungültiger Adressbereich %s (ADRESSE oder ADRESSE/BITS)\n",
                             argv[i]);
                return 2;
            }
            g_allow.push_back(range);
        } else if (arg == "--help" || arg == "-h") {
            return Usage(stdout);
        } else if (arg == "--version") {
            std::puts("k418simd " K418_VERSION);
            return 0;
        } else {
            return Usage();
        }
    }
    Endpoint at;
    if (!ParseEndpoint(listenAt, at)) {
        std::fprintf(stderr, "k418simd: ungültige Adresse %s\n", listenAt.c_str());
        return 2;
    }
    Shared &shared = Server();
    LinkKey key;
    if (!keyFile.empty()) {
        std::string why;
        if (!ReadKeyFile(keyFile, key, why)) {
            std::fprintf(stderr, "k418simd: Schlüssel nicht lesbar, Server startet nicht: %s\n", why.c_str());
            return 2;
        }
        shared.key = &key;
    } else if (!IsLoopbackHost(at.host)) {
        std::fprintf(stderr,
                     "k418simd: %s ist keine Loopback-Adresse: ohne Schlüssel (--key-file DATEI) "
                     "nimmt der Server nur Verbindungen über 127.0.0.1, ::1 oder localhost an\n",
                     listenAt.c_str());
        return 2;
    }
    if (const char *stall = std::getenv("K418SIMD_TEST_STALL"); stall != nullptr && *stall != '\0') {
        if (!ReadStallHook(stall, shared)) {
            std::fprintf(stderr, "k418simd: K418SIMD_TEST_STALL ungültig (OP:MS)\n");
            return 2;
        }
    }
    // The library opens its trace file when it is first used; one that
    // cannot be written is said here, once.
    if (!trace.empty()) {
        if (FILE *f = std::fopen(trace.c_str(), "a"); f != nullptr) {
            std::fclose(f);
        } else {
            std::fprintf(stderr, "k418simd: Aufrufprotokoll %s kann nicht geschrieben werden: %s\n",
                         trace.c_str(), std::strerror(errno));
        }
        ::setenv("K418SIM_TRACE", trace.c_str(), 1);
    }

    k418sim::LinkSettings settings;
    std::string problem;
    if (!k418sim::ReadLinkSettings(config, -1, settings, problem)) {
        std::fprintf(stderr, "k418simd: %s\n", problem.c_str());
        return 2;
    }
    shared.watchdogMs = settings.watchdogMs;

    // SIGINT and SIGTERM are taken by the main thread alone; the other
    // threads start with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The machine, with the configuration when there is one: its handle
    // stays open for the server's whole life.
    shared.handle = K418IFCInit(K418_IFC_PCI, 0);
    std::error_code ec;
    if (std::filesystem::exists(config, ec)) {
        const int32_t r = K418XmtCFG(shared.handle, config.c_str());
        if (r != K418_OK) {
            char text[1024] = {};
            K418SimErrorText(r, text, sizeof text - 1);
            std::fprintf(stderr, "k418simd: %s\n", text);
        }
    }

    std::string why;
    Listener listener = Listener::Open(at, &why, kBacklog);
    if (!listener.Valid()) {
        std::fprintf(stderr, "k418simd: %s\n", why.c_str());
        return 1;
    }
    const std::string host = at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host;
    std::printf("k418simd: TCP/IP auf %s:%u%s\n", host.c_str(), static_cast<unsigned>(listener.Port()),
                shared.key != nullptr ? " (mit Schlüssel)" : "");

    Pty pty;
    if (!serial.empty()) {
        if (!OpenPty(pty, true, &why) || !Relink(serial, pty.slavePath, why)) {
            std::fprintf(stderr, "k418simd: %s\n", why.c_str());
            return 1;
        }
        std::printf("k418simd: COM auf %s (%s)\n", serial.c_str(), pty.slavePath.c_str());
    }

    std::thread watchdog, tcp, com;
    try {
        watchdog = std::thread(RunWatchdog);
        tcp = std::thread([&] { ServeTcp(listener); });
        if (!serial.empty())
            com = std::thread([&] { ServeSerial(serial, std::move(pty)); });
    } catch (const std::system_error &e) {
        std::fprintf(stderr, "k418simd: kann nicht starten: %s\n", e.what());
        std::_Exit(1);
    }
    std::printf("k418simd: bereit, Watchdog %d ms\n", shared.watchdogMs);
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    Stopping() = true;
    tcp.join();
    if (com.joinable())
        com.join();
    watchdog.join();

    // Every motion ends with its ramp before the machine goes.
    StopMotion(shared.handle);
    for (int waited = 0; waited < kStopWaitMs && K418SimNextEventMs(shared.handle) >= 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    K418IFCDone(shared.handle);
    if (!serial.empty())
        ::unlink(serial.c_str());
    std::printf("k418simd: beendet (%s)\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}
