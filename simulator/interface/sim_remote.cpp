/*
 * Connects the simulated library to a controller in another process over TCP/IP or a serial line,
 * and carries a machine's view across that link. ReadLinkSettings fills LinkSettings from the
 * [Interface] section of the interface file, and LibraryIniFile with ShippedIniFile finds the
 * default file beside the library. RemoteConn::Open opens the stream, runs the handshake and sends
 * IFCInit within one time budget, keeping the server's handle. Call forwards each operation until
 * the first link failure; from then on down_ holds a fixed code that every later call answers.
 * EncodeMachineView and DecodeMachineView write and read a MachineView in one field order, which
 * both must keep identical.
 */
#include "sim_remote.h"

#include "initext.h"
#include "k418.h"
#include "link.h"
#include "program_files.h"
#include "transport.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <thread>

namespace k418sim {

using namespace k418link;

namespace {

// Pause before a handshake on a serial line is tried again.
constexpr int kRetryPauseMs = 10;

// The whole text must be a decimal number within lo..hi inclusive, so "8080 " with a trailing
// space fails because ptr stops short of the end. On any failure out is left untouched.
bool ToInt(std::string_view text, long lo, long hi, long &out)
{
    long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// LinkError::None gives K418_OK and a refusal gives K418_ERR_BUSY. Key and every other error share
// K418_ERR_LINK.
int32_t CodeOf(LinkError e)
{
    switch (e) {
        case LinkError::None:
            return K418_OK;
        case LinkError::Timeout:
            return K418_ERR_TIMEOUT;
        case LinkError::Refused:
            return K418_ERR_BUSY;
        case LinkError::Key:
            return K418_ERR_LINK;
        default:
            return K418_ERR_LINK;
    }
}

}  // namespace

// Only fields that an entry names are overwritten, so the caller's defaults survive a missing file
// or absent keys, and a repeated key keeps its last value. The first bad value stops the read with
// false and a problem naming file and line. Any section header, including an unclosed one, ends or
// starts the [Interface] span. comPort 3 makes "COM3" the key for device, while -1 ignores every
// COM entry.
bool ReadLinkSettings(const std::string &file, int comPort, LinkSettings &out, std::string &problem)
{
    std::string text;
    if (!k418ini::ReadFileText(file, text))
        return true;  // no file: the defaults
    const std::string comKey = comPort >= 0 ? "COM" + std::to_string(comPort) : std::string();
    bool inSection = false;
    k418ini::Lexer lexer(text, k418ini::kLinkDialect);
    for (k418ini::Line line; lexer.Next(line);) {
        if (line.kind == k418ini::LineKind::Section) {
            inSection = line.closed && k418ini::SameName(line.name, "Interface");
            continue;
        }
        if (!inSection || line.kind != k418ini::LineKind::Entry)
            continue;
        const std::string_view key = line.name;
        const std::string_view value = line.value;
        auto bad = [&] {
            problem =
                file + ", Zeile " + std::to_string(line.number) + ": ungültiger Wert für " + std::string(key);
            return false;
        };
        long v = 0;
        if (k418ini::SameName(key, "TcpHost")) {
            if (value.empty())
                return bad();
            out.host = std::string(value);
        } else if (k418ini::SameName(key, "TcpPort")) {
            if (!ToInt(value, 1, 65535, v))
                return bad();
            out.port = static_cast<uint16_t>(v);
        } else if (k418ini::SameName(key, "TimeoutMs")) {
            if (!ToInt(value, 1, 60000, v))
                return bad();
            out.timeoutMs = static_cast<int>(v);
        } else if (k418ini::SameName(key, "WatchdogMs")) {
            if (!ToInt(value, 1, 60000, v))
                return bad();
            out.watchdogMs = static_cast<int>(v);
        } else if (k418ini::SameName(key, "KeyFile")) {
            // An empty value clears a key file named by an earlier entry. With the file
            // /etc/k418/k418.ini, the value key.bin becomes /etc/k418/key.bin.
            out.keyFile.clear();
            if (!value.empty()) {
                // A relative path starts in the folder of this file.
                const size_t slash = file.rfind('/');
                out.keyFile = value.front() == '/' || slash == std::string::npos
                                  ? std::string(value)
                                  : file.substr(0, slash + 1) + std::string(value);
            }
        } else if (k418ini::SameName(key, "Beobachter")) {
            if (!ToInt(value, 0, 1, v))
                return bad();
            out.observe = v == 1;
        } else if (!comKey.empty() && k418ini::SameName(key, comKey)) {
            out.device = std::string(value);
        }
    }
    return true;
}

// The candidates are tried in order, and the first regular file wins. When neither exists, the
// path beside the folder is answered, so messages name where the file was expected. An empty
// folder means "./".
std::string ShippedIniFile(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::string base = folder.empty() ? std::string("./") : folder;
    if (base.back() != '/')
        base += '/';
    // "<folder>/../" is the folder's parent as the system finds it, also when
    // the folder is reached through a link; the file found is named by its
    // plain path (without "bin/..") in what the library says about it.
    for (const std::string &candidate : {base + "k418.ini", base + InstalledDataFolder + "k418.ini"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            const fs::path plain = fs::canonical(candidate, ec);
            // The file beside the library keeps its given path. The one in the data folder is
            // named canonically, unless resolving it fails.
            return ec || candidate == base + "k418.ini" ? candidate : plain.string();
        }
    }
    return base + "k418.ini";
}

// dladdr on this function's own address yields the path of the shared object that holds it. When
// that fails, or the path has no slash, a bare "k418.ini" is answered.
std::string LibraryIniFile()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&LibraryIniFile), &info) == 0 || info.dli_fname == nullptr)
        return "k418.ini";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("k418.ini") : ShippedIniFile(path.substr(0, slash + 1));
}

// Every wait below draws on one budget of kOpenBudgetMs. left() never answers less than 1 ms, so a
// spent budget still passes a positive timeout. result ends as a negative code or as the server's
// handle.
std::shared_ptr<RemoteConn> RemoteConn::Open(int16_t kind, int32_t param, const std::string &iniFile,
                                             int32_t &result, std::string &problem)
{
    const Deadline end = After(kOpenBudgetMs);
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return static_cast<int>(std::max<int64_t>(ms, 1));
    };
    LinkSettings s;
    // Only a COM connection looks up its device entry. -1 keeps COMn entries out of a TCP/IP read.
    if (!ReadLinkSettings(iniFile, kind == K418_IFC_COM ? param : -1, s, problem)) {
        result = K418_ERR_INTERFACE;
        return nullptr;
    }
    if (kind == K418_IFC_COM && s.device.empty()) {
        problem = "COM" + std::to_string(param) + " ist in [Interface] von " + iniFile + " nicht eingetragen";
        result = K418_ERR_INTERFACE;
        return nullptr;
    }
    std::shared_ptr<RemoteConn> conn(new RemoteConn);
    conn->timeoutMs_ = s.timeoutMs;
    // The key guards TCP/IP; a serial line needs none.
    if (kind == K418_IFC_TCPIP && !s.keyFile.empty() && !ReadKeyFile(s.keyFile, conn->key_, problem)) {
        result = K418_ERR_LINK;
        return nullptr;
    }
    ClientLink::Options options;
    options.role = s.observe ? Role::Observe : Role::Control;
    options.key = conn->key_.Empty() ? nullptr : &conn->key_;
    // On a serial line the bytes of a new client may first reach the
    // server's end of the previous one, which then hangs up and makes a new
    // terminal for the next client. Such a handshake is tried again on the
    // device as it is then, within the time of the Init.
    for (bool retried = false;; retried = true) {
        // A TCP connect tries for at most 1 s. A stream that fails on the first pass ends Open
        // with K418_ERR_TIMEOUT. Only after a hung-up handshake does a failed open pause and try
        // again while the budget lasts.
        Stream stream = kind == K418_IFC_COM ? OpenSerial(s.device, 115200, &problem)
                                             : ConnectTcp({s.host, s.port}, std::min(left(), 1000), &problem);
        if (!stream.Valid()) {
            if (retried && left() > kRetryPauseMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
                continue;
            }
            result = K418_ERR_TIMEOUT;
            return nullptr;
        }
        conn->link_ = std::make_unique<ClientLink>(std::move(stream));
        // A keyed handshake may wait for a refusal that the server gives
        // only after a second (what a wrong key costs): it has the rest of
        // the budget.
        if (conn->link_->Open("libk418", options.key != nullptr ? left() : std::min(left(), s.timeoutMs),
                              options))
            break;
        const LinkError e = conn->link_->Error();
        result = CodeOf(e);
        problem = conn->link_->ErrorText();
        if (e == LinkError::Refused || e == LinkError::Key) {
            // The server's own reason (or what is wrong with the key),
            // without the prefix.
            problem = problem.substr(std::min(problem.size(), problem.find(": ") + 2));
        }
        // Only these errors, and only on a serial line, count as the server end hanging up.
        // Timeouts, refusals and key errors end Open at once.
        const bool hungUp = e == LinkError::Closed || e == LinkError::Io || e == LinkError::Protocol;
        if (kind != K418_IFC_COM || !hungUp || left() <= kRetryPauseMs)
            return nullptr;
        // The old link is dropped before the pause, so the next pass opens the device afresh.
        conn->link_.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    }
    ClientLink &link = *conn->link_;
    // The server is asked to open the same kind and param. Its answer is the handle that Close
    // later sends back with IFCDone.
    const CallResult r =
        link.Call(Op::IFCInit, EncodeArgs<Op::IFCInit>(kind, param).data(), 0, std::min(left(), s.timeoutMs));
    if (!r.ok()) {
        result = CodeOf(r.error);
        problem = link.ErrorText();
        return nullptr;
    }
    // A negative answer is the server's own K418IFCInit failure code, passed on unchanged.
    if (r.result < 0) {
        result = r.result;
        problem = "der Server öffnet die Steuerung nicht";
        return nullptr;
    }
    conn->handle_ = r.result;
    result = r.result;
    return conn;
}

// The field order here must match DecodeMachineView exactly. Times go as two 32-bit halves, low
// half first. Only the newest kMaxTrail samples are sent: with 300 samples and a limit of 250,
// from is 50 and samples 50..299 go out. When the encoder reports a problem, out is left
// unchanged.
bool EncodeMachineView(const MachineView &v, std::vector<uint8_t> &out)
{
    Encoder e(kMaxViewBytes);
    auto time = [&](int64_t ms) {
        const auto u = static_cast<uint64_t>(ms);
        e.U32(static_cast<uint32_t>(u)).U32(static_cast<uint32_t>(u >> 32));
    };
    e.I32(v.handle);
    time(v.timeMs);
    e.Ints(v.setPoint, kMaxAxes).Ints(v.actual, kMaxAxes);
    // Flattened as axis*3+which, so axis 2's reference switch lands in byte 8.
    uint8_t switches[24];
    for (int i = 0; i < 8; ++i)
        for (int w = 0; w < 3; ++w)
            switches[i * 3 + w] = v.switchOn[i][w] ? 1 : 0;
    e.Bytes(switches, sizeof switches).Words(v.analog, 16).Words(v.encoder, 16);
    e.I32(v.overrideRaw).I32(v.overridePercent).Bytes(v.status, sizeof v.status).I32(v.ifcErr);
    e.Text(FormatConfigText(v.config), kMaxConfigBytes);
    const size_t from = v.trail.size() > kMaxTrail ? v.trail.size() - kMaxTrail : 0;
    e.U32(static_cast<uint32_t>(v.trail.size() - from));
    for (size_t i = from; i < v.trail.size(); ++i) {
        time(v.trail[i].timeMs);
        for (int32_t p : v.trail[i].setPoint)
            e.I32(p);
        for (int32_t p : v.trail[i].actual)
            e.I32(p);
    }
    if (!e.ok())
        return false;
    out = e.Take();
    return true;
}

// Everything is read into r and moved into v only on full success, so any failure leaves v
// unchanged. The sample count is checked against kMaxTrail and against the exact bytes remaining
// before the trail is sized.
bool DecodeMachineView(std::span<const uint8_t> data, MachineView &v)
{
    Decoder d(data);
    auto time = [&](int64_t &ms) {
        uint32_t lo = 0, hi = 0;
        if (!d.U32(lo) || !d.U32(hi))
            return false;
        ms = static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo);
        return true;
    };
    // Arrays of exactly `n` elements into `to`.
    auto ints = [&](int32_t *to, size_t n) {
        std::vector<int32_t> a;
        if (!d.Ints(a, n) || a.size() != n)
            return false;
        std::copy(a.begin(), a.end(), to);
        return true;
    };
    auto words = [&](uint16_t *to, size_t n) {
        std::vector<uint16_t> a;
        if (!d.Words(a, n) || a.size() != n)
            return false;
        std::copy(a.begin(), a.end(), to);
        return true;
    };
    auto bytes = [&](uint8_t *to, size_t n) {
        std::vector<uint8_t> a;
        if (!d.Bytes(a, n) || a.size() != n)
            return false;
        std::copy(a.begin(), a.end(), to);
        return true;
    };
    MachineView r;
    uint8_t switches[24] = {};
    std::string config;
    uint32_t samples = 0;
    if (!d.I32(r.handle) || !time(r.timeMs) || !ints(r.setPoint, 8) || !ints(r.actual, 8) ||
        !bytes(switches, sizeof switches) || !words(r.analog, 16) || !words(r.encoder, 16) ||
        !d.I32(r.overrideRaw) || !d.I32(r.overridePercent) || !bytes(r.status, sizeof r.status) ||
        !d.I32(r.ifcErr) || !d.Text(config, kMaxConfigBytes) || !d.U32(samples) || samples > kMaxTrail ||
        d.Remaining() != samples * kTrailSampleBytes)
        return false;
    for (int i = 0; i < 8; ++i)
        for (int w = 0; w < 3; ++w) {
            // Any byte other than 0 or 1 rejects the whole view.
            if (switches[i * 3 + w] > 1)
                return false;
            r.switchOn[i][w] = switches[i * 3 + w] == 1;
        }
    r.trail.resize(samples);
    for (PositionSample &s : r.trail) {
        if (!time(s.timeMs))
            return false;
        for (int32_t &p : s.setPoint)
            d.I32(p);
        for (int32_t &p : s.actual)
            d.I32(p);
    }
    std::string problem;
    // The configuration travels as text and must parse again into a complete MachineConfig.
    if (!d.Done() || ParseConfigText(config, r.config, problem) != K418_OK)
        return false;
    v = std::move(r);
    return true;
}

// Closing here tells a still-reachable server to close its connection too.
RemoteConn::~RemoteConn()
{
    Close();
}

// textMu_ guards downText_, which GoDown may set from whichever thread's call failed.
std::string RemoteConn::DownText() const
{
    std::lock_guard<std::mutex> g(textMu_);
    return downText_;
}

// The first failure's text and code win. downText_ is set only while empty, and down_ changes only
// from 0 through compare-exchange, so later or concurrent failures keep the first. An error of
// None still yields a nonzero code through LinkError::Down.
void RemoteConn::GoDown()
{
    const LinkError e = link_->Error();
    {
        std::lock_guard<std::mutex> g(textMu_);
        if (downText_.empty())
            downText_ = link_->ErrorText();
    }
    int32_t expected = 0;
    down_.compare_exchange_strong(expected, CodeOf(e == LinkError::None ? LinkError::Down : e));
}

// Once down_ is set, every call answers that code without touching the link. On success, got gets
// the output size and the result is the server's answer.
int32_t RemoteConn::Call(Op op, const Encoder &args, void *out, size_t outMax, size_t *got)
{
    if (got != nullptr)
        *got = 0;
    if (const int32_t d = down_.load(); d != 0)
        return d;
    CallResult r = link_->Call(op, args.data(), outMax, timeoutMs_);
    if (r.error == LinkError::Argument)
        return K418_ERR_ARGUMENT;  // nothing was sent; the link stays up
    if (!r.ok()) {
        GoDown();
        return down_.load();
    }
    // The link accepts no more output than outMax.
    if (!r.out.empty() && out != nullptr)
        std::copy(r.out.begin(), r.out.end(), static_cast<uint8_t *>(out));
    if (got != nullptr)
        *got = r.out.size();
    return r.result;
}

// IFCDone is sent only while the link never went down and is still up. Afterwards down_ becomes
// K418_ERR_LINK unless an earlier failure code is already there, so any later Call answers without
// using the link. A second Close sends nothing more.
void RemoteConn::Close()
{
    if (!link_)
        return;
    if (down_.load() == 0 && link_->Up())
        link_->Call(Op::IFCDone, EncodeArgs<Op::IFCDone>(handle_).data(), 0, timeoutMs_);
    link_->Close();
    int32_t expected = 0;
    down_.compare_exchange_strong(expected, K418_ERR_LINK);
}

}  // namespace k418sim
