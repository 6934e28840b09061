// The recorder library libk418rec.so. Put in front of a controller library,
// it offers exactly the functions of controller/k418.h, forwards every call
// unchanged in the caller's thread to the library its configuration names,
// and records each call (time, thread, arguments, the caller memory the
// library read and wrote, the result) through a background writer.
//
// The first call of any function loads the configuration and the library
// (once, for every thread). When that fails the reason is printed once to
// stderr and every call answers plainly: K418IFCInit K418_ERR_INTERFACE,
// K418GetIFCErrString the reason, the others K418_ERR_HANDLE.
#include "k418.h"

#include "calls.h"
#include "filenames.h"
#include "format.h"
#include "settings.h"
#include "writer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace k418rec {

namespace {

using Clock = std::chrono::steady_clock;

// What the first call set up; never changed afterwards.
struct Forwarding {
    bool ok = false;
    std::string message;  // why nothing is forwarded (German); empty when ok
    void *functions[kFunctionCount] = {};
    int64_t (*libraryClock)() = nullptr;  // the simulated library's clock, when it has one
    // The time at which this thread's last call read that clock, when the
    // library tells it.
    int64_t (*callClock)() = nullptr;
    Clock::time_point start;  // time 0 of the recording
};

// The writer, while there is one. A call that hands a record over counts
// itself in g_pushing, so that the writer is deleted at exit only once no
// call uses it.
std::atomic<Writer *> g_writer{nullptr};
std::atomic<int> g_pushing{0};
// Threads get their numbers in the order of their first recorded call.
std::atomic<uint32_t> g_threads{0};

// Deletes the writer when the process ends, so that every record handed
// over reaches the disk. Constructed when the library is loaded, so it is
// destroyed after the program's own static objects.
struct WriterCloser {
    WriterCloser() = default;
    WriterCloser(const WriterCloser &) = delete;
    WriterCloser &operator=(const WriterCloser &) = delete;
    ~WriterCloser()
    {
        Writer *w = g_writer.exchange(nullptr);
        while (g_pushing.load() != 0)
            std::this_thread::yield();
        delete w;
    }
};
WriterCloser g_closer;

// Application memory of buffers (K418InitBuffer with memory of the
// caller's): handle -> memory and its size in words. Only buffer calls look
// at it.
struct AppBuffer {
    const uint16_t *memory = nullptr;
    size_t words = 0;
};
std::mutex g_buffersMutex;
std::unordered_map<int32_t, AppBuffer> g_buffers;
std::atomic<size_t> g_bufferCount{0};
constexpr int64_t kFirstBufferHandle = 0x1000;

thread_local int t_depth = 0;         // forwarded calls running on this thread
thread_local bool t_loading = false;  // this thread loads the library right now
thread_local uint32_t t_thread = 0;   // this thread's number, 0 before its first record
thread_local std::vector<uint8_t> t_payload;

const char *const kLoadingMessage =
    "Aufzeichnung: Die Steuerungsbibliothek wird gerade geladen und nimmt noch keine Aufrufe an.";

void Say(const std::string &message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

Forwarding *Refuse(Forwarding *f, std::string message)
{
    f->ok = false;
    f->message = std::move(message);
    Say(f->message);
    return f;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates the recording: the configured or default name, numbered when a
// file of that name exists (the writer never overwrites one).
std::unique_ptr<Writer> CreateWriter(const std::string &wanted, const Header &header, std::string *error)
{
    for (unsigned n = 1; n < 10000; ++n) {
        const std::string path = NumberedPath(wanted, n);
        if (Exists(path))
            continue;
        std::unique_ptr<Writer> w = Writer::Create(path, header, Writer::Options{}, error);
        // Another process may have taken the name in the meantime.
        if (w || !Exists(path))
            return w;
    }
    return nullptr;
}

Forwarding *Load()
{
    auto *f = new Forwarding;  // lives as long as the process
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void *>(&Load), &self) == 0 || self.dli_fname == nullptr)
        self.dli_fname = "";
    Settings settings;
    std::string error;
    if (!ReadSettings(SettingsPath(FolderOfPath(self.dli_fname)), settings, &error))
        return Refuse(f, error);

    const std::string &path = settings.libraryPath;
    void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // The loader's reason, without the path it begins with.
        const char *said = ::dlerror();
        std::string why = said != nullptr ? said : "unbekannter Fehler";
        if (why.rfind(path + ": ", 0) == 0)
            why.erase(0, path.size() + 2);
        return Refuse(f, "Aufzeichnung: Die Steuerungsbibliothek " + path + " (Bibliothek= in " +
                             settings.iniPath + ") lässt sich nicht laden: " + why + ".");
    }
    // The same file as the recorder (or a link to it) gives the recorder's
    // own handle: its calls would come back here for ever.
    void *selfHandle = ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (selfHandle != nullptr)
        ::dlclose(selfHandle);
    if (selfHandle == library) {
        ::dlclose(library);
        return Refuse(f, "Aufzeichnung: " + path +
                             " ist die Aufzeichnungsbibliothek selbst; Bibliothek= in " + settings.iniPath +
                             " muss die Steuerungsbibliothek nennen.");
    }
    for (size_t i = 0; i < kFunctionCount; ++i) {
        const char *name = FunctionName(static_cast<Function>(i));
        f->functions[i] = ::dlsym(library, name);
        if (f->functions[i] == nullptr) {
            ::dlclose(library);
            return Refuse(f, "Aufzeichnung: In " + path + " fehlt die Funktion " + name +
                                 " der Steuerungsschnittstelle.");
        }
    }
    f->libraryClock = reinterpret_cast<int64_t (*)()>(::dlsym(library, "K418SimClockUs"));
    f->callClock = reinterpret_cast<int64_t (*)()>(::dlsym(library, "K418SimCallClockUs"));
    f->ok = true;

    Header header = CurrentHeader();
    header.program = ProgramFileName();
    header.library = path;
    const auto now = std::chrono::system_clock::now();
    header.startUnixUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::string wanted =
        !settings.recordPath.empty()
            ? settings.recordPath
            : DefaultRecordPath(header.program, static_cast<long long>(header.startUnixUs / 1000000));
    f->start = Clock::now();
    std::unique_ptr<Writer> writer = CreateWriter(wanted, header, &error);
    if (!writer) {
        Say("Aufzeichnung: " +
            (error.empty() ? "Die Aufzeichnung " + wanted + " lässt sich nicht anlegen." : error) +
            " Die Aufrufe gehen ohne Aufzeichnung an " + path + ".");
        return f;
    }
    g_writer.store(writer.release());
    return f;
}

const Forwarding &State()
{
    static const Forwarding *const forwarding = [] {
        t_loading = true;
        const Forwarding *f = Load();
        t_loading = false;
        return f;
    }();
    return *forwarding;
}

// The message into the caller's memory as the library answers a code's
// text: at most size bytes, zero-terminated when room allows; answers its
// whole length.
int32_t MessageInto(const std::string &message, int32_t /*code*/, char *text, int32_t size)
{
    if (text != nullptr && size > 0) {
        const size_t n = std::min(message.size(), static_cast<size_t>(size));
        std::memcpy(text, message.data(), n);
        if (n < static_cast<size_t>(size))
            text[n] = '\0';
    }
    return static_cast<int32_t>(message.size());
}

// What a function answers when no library could be loaded.
template <Function F, class R, class... A>
R Refused(const std::string &message, A... a)
{
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (F == Function::K418IFCInit)
        return K418_ERR_INTERFACE;
    else if constexpr (F == Function::K418GetIFCErrString)
        return MessageInto(message, a...);
    else if constexpr (F == Function::K418DLLVersion)
        return 0;
    else
        return K418_ERR_HANDLE;
}

template <class T>
int64_t ArgValue(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return v != nullptr ? 1 : 0;
    else
        return static_cast<int64_t>(v);
}

template <class T>
const void *ArgMemory(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return v;
    else
        return nullptr;
}

// How many bytes of an argument's memory go into a block.
size_t Extent(const Memory &m, const void *memory)
{
    return m.text ? TextExtent(static_cast<const char *>(memory), m.bytes) : m.bytes;
}

// The content of the configuration file K418XmtCFG names, as the library
// is about to read it; nothing when it is no regular file or unreadable.
void AddFileText(CallEncoder &encoder, const void *pathMemory)
{
    const auto *path = static_cast<const char *>(pathMemory);
    if (path == nullptr || strnlen(path, kMaxTextBytes) == kMaxTextBytes)
        return;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    std::vector<uint8_t> text(std::min<size_t>(static_cast<size_t>(st.st_size), kMaxBlockBytes));
    size_t got = 0;
    bool failed = false;
    while (got < text.size()) {
        const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    if (!failed)
        encoder.AddBlock(BlockKind::FileText, 1, text.data(), got);
}

void RememberBuffer(int64_t handle, const void *memory, int64_t words)
{
    if (memory == nullptr || handle < kFirstBufferHandle || words <= 0)
        return;
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    g_buffers[static_cast<int32_t>(handle)] =
        AppBuffer{static_cast<const uint16_t *>(memory), static_cast<size_t>(std::min(words, kMaxWords))};
    g_bufferCount.store(g_buffers.size());
}

void ForgetBuffer(int64_t handle)
{
    if (handle < kFirstBufferHandle || g_bufferCount.load() == 0)
        return;
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    g_buffers.erase(static_cast<int32_t>(handle));
    g_bufferCount.store(g_buffers.size());
}

void AddAppMemory(CallEncoder &encoder, int64_t handle)
{
    if (handle < kFirstBufferHandle || g_bufferCount.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard<std::mutex> lock(g_buffersMutex);
    const auto it = g_buffers.find(static_cast<int32_t>(handle));
    if (it != g_buffers.end())
        encoder.AddBlock(BlockKind::AppMemory, 0, it->second.memory, it->second.words * sizeof(uint16_t));
}

void Push(const std::vector<uint8_t> &payload, uint64_t timeUs, bool flush)
{
    g_pushing.fetch_add(1);
    if (Writer *w = g_writer.load()) {
        w->Push(payload, timeUs);
        if (flush)
            w->Flush();
    }
    g_pushing.fetch_sub(1);
}

struct Depth {
    Depth() { ++t_depth; }
    ~Depth() { --t_depth; }
    Depth(const Depth &) = delete;
    Depth &operator=(const Depth &) = delete;
};

template <Function F, class Signature>
struct Forward;

template <Function F, class R, class... A>
struct Forward<F, R(A...)> {
    static R Call(A... a)
    {
        if (t_loading)
            return Refused<F, R>(kLoadingMessage, a...);
        const Forwarding &s = State();
        if (!s.ok)
            return Refused<F, R>(s.message, a...);
        const auto real = reinterpret_cast<R (*)(A...)>(s.functions[static_cast<size_t>(F)]);
        // A call from inside a forwarded one (the library or its dialogs
        // reaching the interface's names) is not the program's: forwarded
        // only.
        if (t_depth > 0 || g_writer.load(std::memory_order_relaxed) == nullptr)
            return real(a...);
        const Depth depth;

        std::array<int64_t, sizeof...(A)> args{ArgValue(a)...};
        std::array<const void *, sizeof...(A)> memory{ArgMemory(a)...};
        if constexpr (F == Function::K418IFCInit) {
            // For COM the parameter is the address of the text "COMn".
            if (args[0] == K418_IFC_COM) {
                memory[1] = reinterpret_cast<const void *>(static_cast<intptr_t>(args[1]));
                args[1] = memory[1] != nullptr ? 1 : 0;
            }
        }
        if (t_thread == 0)
            t_thread = g_threads.fetch_add(1) + 1;

        // The library's clock before the call, for a library that cannot
        // tell when a call read it (the clock takes the library's lock: with
        // the call's own note it is asked only for calls that did not read it).
        const int64_t libraryTime =
            s.libraryClock != nullptr && s.callClock == nullptr ? s.libraryClock() : -1;
        const Clock::time_point before = Clock::now();
        const auto timeUs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(before - s.start).count());
        CallEncoder encoder(t_payload);
        encoder.Begin(F, timeUs, libraryTime, t_thread);
        for (const int64_t v : args)
            encoder.Arg(v);
        const CallMemory callMemory = MemoryOf(F, args.data(), args.size());
        for (int i = 0; i < callMemory.count; ++i) {
            const Memory &m = callMemory.entry[i];
            const void *p = memory[m.arg];
            if (p != nullptr && (m.read || m.record()))
                encoder.AddBlock(BlockKind::Before, m.arg, p, Extent(m, p));
        }
        if constexpr (F == Function::K418XmtCFG)
            AddFileText(encoder, memory[1]);

        // The library's own note of when the call read its clock is exact
        // (cleared first, so that a call that does not read it leaves none).
        if (s.callClock != nullptr)
            s.callClock();
        int64_t result = 0;
        if constexpr (std::is_void_v<R>)
            real(a...);
        else
            result = static_cast<int64_t>(real(a...));
        const auto durationUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();

        for (int i = 0; i < callMemory.count; ++i) {
            const Memory &m = callMemory.entry[i];
            const void *p = memory[m.arg];
            if (p != nullptr && m.written)
                encoder.AddBlock(BlockKind::After, m.arg, p, Extent(m, p));
        }
        if constexpr (F == Function::K418InitBuffer)
            RememberBuffer(result, memory[1], args[2]);
        if constexpr (F == Function::K418FreeBuffer)
            ForgetBuffer(args[0]);
        if (MayWriteAppMemory(F))
            AddAppMemory(encoder, args[0]);
        if (s.callClock != nullptr) {
            const int64_t read = s.callClock();
            encoder.SetLibraryTime(read >= 0 || s.libraryClock == nullptr ? read : s.libraryClock());
        }
        encoder.End(result, static_cast<uint32_t>(std::min<int64_t>(durationUs, UINT32_MAX)));
        Push(t_payload, timeUs, F == Function::K418IFCDone);
        if constexpr (!std::is_void_v<R>)
            return static_cast<R>(result);
    }
};

}  // namespace

}  // namespace k418rec

#define K418REC_FORWARD(name) k418rec::Forward<k418rec::Function::name, decltype(name)>::Call

extern "C" {

uint32_t K418DLLVersion(void)
{
    return K418REC_FORWARD(K418DLLVersion)();
}

int32_t K418IFCInit(int16_t kind, intptr_t parameter)
{
    return K418REC_FORWARD(K418IFCInit)(kind, parameter);
}

void K418IFCDone(int32_t handle)
{
    K418REC_FORWARD(K418IFCDone)(handle);
}

int32_t K418GetInfo(int32_t handle, ControllerInfo *info)
{
    return K418REC_FORWARD(K418GetInfo)(handle, info);
}

int32_t K418GetVerStr(int32_t handle, char *text, int32_t size)
{
    return K418REC_FORWARD(K418GetVerStr)(handle, text, size);
}

int32_t K418XmtCFG(int32_t handle, const char *path)
{
    return K418REC_FORWARD(K418XmtCFG)(handle, path);
}

int32_t K418ExecCfgDlg(int32_t handle, char *path)
{
    return K418REC_FORWARD(K418ExecCfgDlg)(handle, path);
}

int32_t K418ExecTstDlg(int32_t handle, int32_t mode)
{
    return K418REC_FORWARD(K418ExecTstDlg)(handle, mode);
}

int32_t K418GetIFCErr(int32_t handle)
{
    return K418REC_FORWARD(K418GetIFCErr)(handle);
}

int32_t K418GetIFCErrString(int32_t code, char *text, int32_t size)
{
    return K418REC_FORWARD(K418GetIFCErrString)(code, text, size);
}

int32_t K418GetStatus(int32_t handle, ControllerStatus *status)
{
    return K418REC_FORWARD(K418GetStatus)(handle, status);
}

int32_t K418GetSFStatus(int32_t handle, SpecialFunctionStatus *status)
{
    return K418REC_FORWARD(K418GetSFStatus)(handle, status);
}

int32_t K418GetRefInfo(int32_t handle, ReferenceInfo *info)
{
    return K418REC_FORWARD(K418GetRefInfo)(handle, info);
}

int32_t K418GetAxLabels(int32_t handle, AxisLabels *labels)
{
    return K418REC_FORWARD(K418GetAxLabels)(handle, labels);
}

int32_t K418GetAxArray(int32_t handle, uint16_t selector, AxisArray *values)
{
    return K418REC_FORWARD(K418GetAxArray)(handle, selector, values);
}

int32_t K418VIst(int32_t handle)
{
    return K418REC_FORWARD(K418VIst)(handle);
}

int32_t K418Read1(int32_t handle, uint16_t reg, uint16_t *value)
{
    return K418REC_FORWARD(K418Read1)(handle, reg, value);
}

int32_t K418Read2(int32_t handle, uint16_t reg, int32_t *value)
{
    return K418REC_FORWARD(K418Read2)(handle, reg, value);
}

int32_t K418Write0(int32_t handle, uint16_t reg)
{
    return K418REC_FORWARD(K418Write0)(handle, reg);
}

int32_t K418Write1(int32_t handle, uint16_t reg, uint16_t value)
{
    return K418REC_FORWARD(K418Write1)(handle, reg, value);
}

int32_t K418Write2(int32_t handle, uint16_t reg, int32_t value)
{
    return K418REC_FORWARD(K418Write2)(handle, reg, value);
}

int32_t K418SetAchsReg(int32_t handle, uint16_t selector, uint8_t axis, int32_t value)
{
    return K418REC_FORWARD(K418SetAchsReg)(handle, selector, axis, value);
}

int32_t K418DoIPLLin(int32_t handle, int32_t count, const int32_t *positions, int32_t feed, int32_t absolute)
{
    return K418REC_FORWARD(K418DoIPLLin)(handle, count, positions, feed, absolute);
}

int32_t K418DoIPLCW(int32_t handle, int32_t count, const int32_t *positions, int32_t feed, int32_t absolute,
                    uint8_t planeX, uint8_t planeY, int32_t centreX, int32_t centreY)
{
    return K418REC_FORWARD(K418DoIPLCW)(handle, count, positions, feed, absolute, planeX, planeY, centreX,
                                        centreY);
}

int32_t K418DoIPLCCW(int32_t handle, int32_t count, const int32_t *positions, int32_t feed, int32_t absolute,
                     uint8_t planeX, uint8_t planeY, int32_t centreX, int32_t centreY)
{
    return K418REC_FORWARD(K418DoIPLCCW)(handle, count, positions, feed, absolute, planeX, planeY, centreX,
                                         centreY);
}

int32_t K418DoAxisRef(int32_t handle, uint8_t axis)
{
    return K418REC_FORWARD(K418DoAxisRef)(handle, axis);
}

int32_t K418DoAxisHand(int32_t handle, int32_t axis, int32_t feed, uint16_t mode)
{
    return K418REC_FORWARD(K418DoAxisHand)(handle, axis, feed, mode);
}

int32_t K418DoAxisAsync(int32_t handle, uint8_t axis, int32_t position, int32_t feed, uint16_t options)
{
    return K418REC_FORWARD(K418DoAxisAsync)(handle, axis, position, feed, options);
}

int32_t K418DoDelay(int32_t handle, int32_t milliseconds, int32_t reserved)
{
    return K418REC_FORWARD(K418DoDelay)(handle, milliseconds, reserved);
}

int32_t K418ZyklusStart(int32_t handle)
{
    return K418REC_FORWARD(K418ZyklusStart)(handle);
}

int32_t K418ZyklusStop(int32_t handle)
{
    return K418REC_FORWARD(K418ZyklusStop)(handle);
}

int32_t K418Restart(int32_t handle, int32_t code)
{
    return K418REC_FORWARD(K418Restart)(handle, code);
}

int32_t K418InitBuffer(int32_t handle, uint16_t *memory, int32_t words, int32_t mode)
{
    return K418REC_FORWARD(K418InitBuffer)(handle, memory, words, mode);
}

int32_t K418ClearBuffer(int32_t buffer)
{
    return K418REC_FORWARD(K418ClearBuffer)(buffer);
}

int32_t K418FlushBuffer(int32_t buffer)
{
    return K418REC_FORWARD(K418FlushBuffer)(buffer);
}

int32_t K418FreeBuffer(int32_t buffer)
{
    return K418REC_FORWARD(K418FreeBuffer)(buffer);
}

int32_t K418GetBuffer(int32_t buffer, void *target, int32_t words, int32_t reserved)
{
    return K418REC_FORWARD(K418GetBuffer)(buffer, target, words, reserved);
}

int32_t K418XmtBuffer(int32_t handle, uint16_t *words, int32_t count)
{
    return K418REC_FORWARD(K418XmtBuffer)(handle, words, count);
}

}  // extern "C"
