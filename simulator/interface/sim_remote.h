// The library's side of a connection to a controller in another process
// (k418simd) for the TCP/IP and COM interfaces.
//
// Where to connect comes from the section [Interface] of a configuration
// file (by default the library's k418.ini, see LibraryIniFile):
//
//   TcpHost    address of the server for TCP/IP (default 127.0.0.1)
//   TcpPort    its port (default 4180)
//   COMn       the device that COM interface n opens (no default)
//   TimeoutMs  how long a call waits for its answer (default 250)
//   WatchdogMs (the server's) how long its controlling client may stay
//              silent before every motion stops (default 1000)
//   KeyFile    TCP/IP: the key file shared with the server (no default: no
//              key); a relative path is taken from the folder of this file.
//              A key file that cannot be used (missing, readable by others,
//              too short or too long) makes K418IFCInit answer K418_ERR_LINK
//              with the reason as its text. With a key the library insists
//              that the server proves it has the same key. COM needs no key
//              and ignores the setting.
//   Beobachter 1: connect as an observer, which reads the controller while
//              another program controls it; the server refuses each of its
//              commands with K418_ERR_OBSERVER. 0 (the default): control.
//
// A connection that fails once stays down: every later call answers at once
// with the code it went down with (K418_ERR_TIMEOUT after a time-out,
// K418_ERR_LINK otherwise); a new K418IFCInit connects again.
#pragma once

#include "keys.h"
#include "sim_internal.h"
#include "wire_calls.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace k418link {
class ClientLink;
}

namespace k418sim {

struct LinkSettings {
    std::string host = "127.0.0.1";
    uint16_t port = 4180;
    std::string device;  // the COM interface's device; empty when not named
    int timeoutMs = 250;
    int watchdogMs = 1000;
    std::string keyFile;   // the key file's path as the file names it; empty: no key
    bool observe = false;  // connect as an observer
};

// [Interface] of the file; a missing file or key keeps the defaults. For
// comPort >= 0 the key COM<comPort> names the device. A relative KeyFile is
// made relative to the file's folder. False with `problem` (German) for a
// value that cannot be used.
bool ReadLinkSettings(const std::string &file, int comPort, LinkSettings &out, std::string &problem);

// The k418.ini that belongs to a program or library in folder: the one in
// folder itself when it is there, otherwise the one in the data folder of an
// installation, <folder>/../share/k418/ (a program in <prefix>/bin and the
// library in <prefix>/lib share it); when neither exists, the path in folder
// (so that what cannot be read names the place looked at first).
std::string ShippedIniFile(const std::string &folder);

// ShippedIniFile of the folder of the library (or of the program it is built
// into).
std::string LibraryIniFile();

// K418IFCInit on a link has this long at most, connecting included.
inline constexpr int kOpenBudgetMs = 1900;

// The output of ViewMachine over a link (see wire_calls.h): the view's
// fields, its configuration as file text and at most kMaxTrail samples of
// its trail (the newest). Decoding is false for anything but exactly those
// fields within their bounds and a configuration that reads without a
// problem.
bool EncodeMachineView(const MachineView &v, std::vector<uint8_t> &out);
bool DecodeMachineView(std::span<const uint8_t> data, MachineView &v);

class RemoteConn {
public:
    // Connects to the server of the interface (kind K418_IFC_TCPIP or
    // K418_IFC_COM with port number `param`) and opens its controller. On
    // failure null, `result` the negative code and `problem` the German
    // reason.
    static std::shared_ptr<RemoteConn> Open(int16_t kind, int32_t param, const std::string &iniFile,
                                            int32_t &result, std::string &problem);
    ~RemoteConn();

    // The server's handle of the controller, sent with every call.
    int32_t Handle() const { return handle_; }
    // 0 while the link is up, else the negative code the calls answer.
    int32_t DownCode() const { return down_.load(); }
    // Why the link went down (German), empty while it is up.
    std::string DownText() const;

    // One operation. `args` are the operation's fields; at most `outMax`
    // bytes of its output land in `out`, and `got` tells how many came.
    // Answers the operation's result, or DownCode() once the link fails.
    int32_t Call(k418link::Op op, const k418link::Encoder &args, void *out = nullptr, size_t outMax = 0,
                 size_t *got = nullptr);
    // Closes the controller on the server and the link.
    void Close();

private:
    RemoteConn() = default;
    void GoDown();

    std::unique_ptr<k418link::ClientLink> link_;
    k418link::LinkKey key_;  // the shared key (empty: none), kept for the link's life
    int32_t handle_ = -1;
    int timeoutMs_ = 250;
    std::atomic<int32_t> down_{0};
    mutable std::mutex textMu_;
    std::string downText_;
};

}  // namespace k418sim
