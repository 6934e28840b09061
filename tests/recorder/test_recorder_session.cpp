// One scripted session with every function of the interface, run straight
// against the simulated library and then through the recorder in front of
// it: every answer and every byte of the caller's memory are the same, and
// the recording holds every call in order with its arguments, the memory
// the library read and wrote, and its result.
#include "recorder_fixture.h"

#include "calls.h"
#include "k418.h"

#include <dlfcn.h>
#include "run_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using k418rec::Block;
using k418rec::BlockKind;
using k418rec::Function;
using namespace k418rectest;

// How the recording holds one argument's memory.
enum class Role {
    // Do turns each role into blocks: Record, In and InOut give a Before block taken just ahead of
    // the call; Record, Out and InOut give an After block; App gives an AppMemory block under
    // argument 0.
    Record,  // a record the library fills: before and after the call
    In,      // memory the library reads: before the call
    Out,     // a text the library writes: after the call
    InOut,   // a word stream: before and after
    App,     // a buffer's application memory: after the call, as AppMemory
};

// arg is the argument's index in the call, counting from 0. whole goes into the transcript, so
// both runs must leave all of it alike. Only the first recorded bytes are expected in the
// recording. For example, a text buffer of 1024 bytes is compared whole, but only the text and its
// terminator are recorded.
struct Mem {
    uint8_t arg = 0;
    const void *memory = nullptr;
    size_t whole = 0;     // the caller's memory, compared between the runs
    size_t recorded = 0;  // how much of it the recording holds
    Role role = Role::Record;
};

// A record is compared and recorded whole, both before and after the call.
template <class T>
Mem Rec(uint8_t arg, const T &value)
{
    return Mem{arg, &value, sizeof value, sizeof value, Role::Record};
}
Mem In(uint8_t arg, const void *memory, size_t whole, size_t recorded)
{
    return Mem{arg, memory, whole, recorded, Role::In};
}
Mem Out(uint8_t arg, const void *memory, size_t whole, size_t recorded)
{
    return Mem{arg, memory, whole, recorded, Role::Out};
}
Mem InOut(uint8_t arg, const void *memory, size_t bytes)
{
    return Mem{arg, memory, bytes, bytes, Role::InOut};
}
// The argument index is 0 because Do files AppMemory blocks under 0, whatever argument the buffer
// handle was.
Mem App(const void *memory, size_t bytes)
{
    return Mem{0, memory, bytes, bytes, Role::App};
}

// One call as the recording must hold it.
struct Expected {
    // Each field is compared with the call read back from the recording.
    Function function{};
    std::vector<int64_t> args;
    int64_t result = 0;
    // Do always overwrites this with the simulated clock; -1 only marks an Expected that Do never
    // filled.
    int64_t libraryTimeUs = -1;
    std::vector<Block> blocks;
};

// Copies n bytes starting at memory; memory must hold at least n readable bytes.
std::vector<uint8_t> Bytes(const void *memory, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(memory);
    return std::vector<uint8_t>(p, p + n);
}

// Two lowercase digits per byte, high nibble first: {0x5A, 0x0F} gives "5a0f". Byte mismatches
// then show readably in failure messages.
std::string Hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Runs the script's calls, noting for each what the caller saw (the
// transcript) and what the recording should say.
class Session {
public:
    // Both references are kept: the Api and the SimControl must outlive the Session.
    Session(const Api &api, const SimControl &sim) : k(api), sim_(sim) {}

    const Api &k;
    std::vector<std::string> transcript;
    std::vector<Expected> expected;

    // The order of steps matters. Before blocks are copied ahead of the call, so they show what
    // the library was given. After and AppMemory blocks follow in the order of memory, and extra
    // blocks come last. The transcript line reads "Name = result | hex | hex …", one hex field per
    // Mem over its whole memory.
    template <class Call>
    int64_t Do(Function f, std::vector<int64_t> args, Call &&call, std::vector<Mem> memory = {},
               std::vector<Block> extra = {})
    {
        Expected e;
        e.function = f;
        e.args = std::move(args);
        // The clock moves only through Advance, so the value read here is what the recording
        // should give as the library's time for this call.
        e.libraryTimeUs = sim_.ClockUs();
        for (const Mem &m : memory) {
            if (m.role == Role::Record || m.role == Role::In || m.role == Role::InOut)
                e.blocks.push_back(Block{BlockKind::Before, m.arg, Bytes(m.memory, m.recorded)});
        }
        // Calls returning void, such as K418IFCDone, keep result 0.
        if constexpr (std::is_void_v<decltype(call())>)
            call();
        else
            e.result = static_cast<int64_t>(call());
        std::string line = std::string(k418rec::FunctionName(f)) + " = " + std::to_string(e.result);
        for (const Mem &m : memory) {
            line += " | " + Hex(Bytes(m.memory, m.whole));
            if (m.role == Role::Record || m.role == Role::Out || m.role == Role::InOut)
                e.blocks.push_back(Block{BlockKind::After, m.arg, Bytes(m.memory, m.recorded)});
            if (m.role == Role::App)
                e.blocks.push_back(Block{BlockKind::AppMemory, 0, Bytes(m.memory, m.recorded)});
        }
        for (Block &b : extra)
            e.blocks.push_back(std::move(b));
        transcript.push_back(line);
        expected.push_back(std::move(e));
        // The result is returned so the script can go on with the handles the library gave.
        return expected.back().result;
    }

    void Advance(uint32_t us) { sim_.AdvanceUs(us); }

private:
    const SimControl &sim_;
};

// Reads the file byte for byte; a file that cannot be opened gives an empty string.
std::string FileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every function of the interface, buffers in both kinds of memory, word
// streams, queued reads, texts at their size limits.
void Script(Session &s, const std::string &configPath)
{
    const Api &k = s.k;
    using F = Function;
    // Pointer arguments are expected as 1 when given and 0 when null, so addresses, which differ
    // between runs, are never compared.
    s.Do(F::K418DLLVersion, {}, [&] { return k.K418DLLVersion(); });

    // COM names its interface with a text.
    const char com[] = "COM1";
    // The COM port's name travels as an address in the second argument. The recording must hold it
    // as argument 1's memory, read before the call.
    const int64_t comHandle =
        s.Do(F::K418IFCInit, {K418_IFC_COM, 1},
             [&] { return k.K418IFCInit(K418_IFC_COM, reinterpret_cast<intptr_t>(com)); },
             {In(1, com, sizeof com, sizeof com)});
    s.Do(F::K418IFCDone, {comHandle}, [&] { k.K418IFCDone(static_cast<int32_t>(comHandle)); });
    const auto h = static_cast<int32_t>(
        s.Do(F::K418IFCInit, {K418_IFC_PCI, 0}, [&] { return k.K418IFCInit(K418_IFC_PCI, 0); }));

    // The 0x11 filling makes any byte the library leaves alone visible, and identical in both
    // runs.
    ControllerInfo info;
    std::memset(&info, 0x11, sizeof info);
    s.Do(F::K418GetInfo, {h, 1}, [&] { return k.K418GetInfo(h, &info); }, {Rec(1, info)});

    // Texts at their limits: no memory, 0 and 1 bytes, exactly the text
    // (no room for the terminator), one more, and plenty.
    const auto versionLength =
        s.Do(F::K418GetVerStr, {h, 0, 0}, [&] { return k.K418GetVerStr(h, nullptr, 0); });
    // With no memory and size 0, the answer is the text's length, which sizes the calls below.
    const auto errorLength = s.Do(F::K418GetIFCErrString, {K418_ERR_RADIUS, 0, 0},
                                  [&] { return k.K418GetIFCErrString(K418_ERR_RADIUS, nullptr, 0); });
    EXPECT_GT(versionLength, 0);
    EXPECT_GT(errorLength, 0);
    // Five cases per text. With a length of 20, for example, the sizes are 0, 1, 20, 21 and 220,
    // and the recorded bytes are 0, 1, 20, 21 and 21.
    for (const int64_t extra : {int64_t{-1}, int64_t{-2}, int64_t{0}, int64_t{1}, int64_t{200}}) {
        // -1: size 0, -2: size 1, else the length plus extra.
        auto sizeFor = [&](int64_t length) { return extra == -1 ? 0 : extra == -2 ? 1 : length + extra; };
        // At most the text and its terminator are recorded, however big the size given.
        auto recordedFor = [&](int64_t size, int64_t length) {
            return static_cast<size_t>(std::min(size, length + 1));
        };
        // The buffer is refilled before each call, so text from an earlier call cannot carry over.
        // All 1024 bytes are compared, so a write past the size would show as a transcript
        // mismatch.
        char text[1024];
        std::memset(text, '#', sizeof text);
        const auto vs = static_cast<int32_t>(sizeFor(versionLength));
        s.Do(F::K418GetVerStr, {h, 1, vs}, [&] { return k.K418GetVerStr(h, text, vs); },
             {Out(1, text, sizeof text, recordedFor(vs, versionLength))});
        std::memset(text, '#', sizeof text);
        const auto es = static_cast<int32_t>(sizeFor(errorLength));
        s.Do(F::K418GetIFCErrString, {K418_ERR_RADIUS, 1, es},
             [&] { return k.K418GetIFCErrString(K418_ERR_RADIUS, text, es); },
             {Out(1, text, sizeof text, recordedFor(es, errorLength))});
    }

    // The configuration: its name, and the file's text as it was sent.
    const std::string text = FileText(configPath);
    // An ASSERT here only leaves Script; the test checks HasFatalFailure afterwards.
    ASSERT_FALSE(text.empty());
    // A sent configuration is also recorded as a FileText block holding the file's contents. The
    // missing file's call expects no such block.
    s.Do(F::K418XmtCFG, {h, 1}, [&] { return k.K418XmtCFG(h, configPath.c_str()); },
         {In(1, configPath.c_str(), configPath.size() + 1, configPath.size() + 1)},
         {Block{BlockKind::FileText, 1, std::vector<uint8_t>(text.begin(), text.end())}});
    const char missing[] = "/nonexistent/k418.ini";
    s.Do(F::K418XmtCFG, {h, 1}, [&] { return k.K418XmtCFG(h, missing); },
         {In(1, missing, sizeof missing, sizeof missing)});
    s.Do(F::K418XmtCFG, {h, 1}, [&] { return k.K418XmtCFG(h, configPath.c_str()); },
         {In(1, configPath.c_str(), configPath.size() + 1, configPath.size() + 1)},
         {Block{BlockKind::FileText, 1, std::vector<uint8_t>(text.begin(), text.end())}});

    // The dialogs (without a running GUI they only answer).
    char dialogPath[300] = {};
    // The path is copied into a fixed buffer of 300 bytes, truncating a longer one. The dialog may
    // read and rewrite it, so only the text and its terminator are expected before and after. The
    // whole buffer still goes into the transcript.
    std::snprintf(dialogPath, sizeof dialogPath, "%s", configPath.c_str());
    const size_t dialogText = std::strlen(dialogPath) + 1;
    s.Do(F::K418ExecCfgDlg, {h, 1}, [&] { return k.K418ExecCfgDlg(h, dialogPath); },
         {Mem{1, dialogPath, sizeof dialogPath, dialogText, Role::InOut}});
    s.Do(F::K418ExecTstDlg, {h, 1}, [&] { return k.K418ExecTstDlg(h, 1); });

    s.Do(F::K418GetIFCErr, {h}, [&] { return k.K418GetIFCErr(h); });
    // Each record gets its own filling, so a mix-up between records would show in the bytes.
    ControllerStatus status;
    std::memset(&status, 0x22, sizeof status);
    SpecialFunctionStatus sf{0x3333};
    ReferenceInfo ref{0x4444};
    AxisLabels labels;
    std::memset(&labels, 0x55, sizeof labels);
    AxisArray axes;
    std::memset(&axes, 0x66, sizeof axes);
    uint16_t word = 0x7777;
    int32_t value = 0x08888888;
    // readAll runs three times: at the start, during manual motion, and after the interpolated
    // moves. Each run takes the state at that point.
    auto readAll = [&] {
        s.Do(F::K418GetStatus, {h, 1}, [&] { return k.K418GetStatus(h, &status); }, {Rec(1, status)});
        s.Do(F::K418GetSFStatus, {h, 1}, [&] { return k.K418GetSFStatus(h, &sf); }, {Rec(1, sf)});
        s.Do(F::K418GetRefInfo, {h, 1}, [&] { return k.K418GetRefInfo(h, &ref); }, {Rec(1, ref)});
        s.Do(F::K418GetAxLabels, {h, 1}, [&] { return k.K418GetAxLabels(h, &labels); }, {Rec(1, labels)});
        // Here the record is argument 2, after the handle and the selector.
        for (const uint16_t selector : {K418_SEL_POSITION, K418_SEL_ACTUAL, K418_SEL_AXIS_FEED})
            s.Do(F::K418GetAxArray, {h, selector, 1}, [&] { return k.K418GetAxArray(h, selector, &axes); },
                 {Rec(2, axes)});
        s.Do(F::K418VIst, {h}, [&] { return k.K418VIst(h); });
        s.Do(F::K418Read1, {h, K418_REG_ENCODER_BASE, 1},
             [&] { return k.K418Read1(h, K418_REG_ENCODER_BASE, &word); }, {Rec(2, word)});
        s.Do(F::K418Read2, {h, K418_REG_OVERRIDE, 1},
             [&] { return k.K418Read2(h, K418_REG_OVERRIDE, &value); }, {Rec(2, value)});
        s.Do(F::K418Read2, {h, K418_REG_BLOCKS_DONE, 1},
             [&] { return k.K418Read2(h, K418_REG_BLOCKS_DONE, &value); }, {Rec(2, value)});
        // 0x7777 is not one of the named registers; whatever it answers must be the same through
        // the recorder.
        s.Do(F::K418Read2, {h, 0x7777, 1}, [&] { return k.K418Read2(h, 0x7777, &value); }, {Rec(2, value)});
    };
    readAll();

    // Motion on the manual clock.
    s.Do(F::K418ZyklusStart, {h}, [&] { return k.K418ZyklusStart(h); });
    s.Do(F::K418DoAxisRef, {h, 0}, [&] { return k.K418DoAxisRef(h, 0); });
    // The clock moves only here, between calls, so both runs see the same times.
    s.Advance(250000);
    s.Do(F::K418DoAxisHand, {h, 1, 50, K418_MODE_PERCENT},
         [&] { return k.K418DoAxisHand(h, 1, 50, K418_MODE_PERCENT); });
    s.Advance(100000);
    readAll();
    s.Do(F::K418DoAxisHand, {h, 1, 0, K418_MODE_PERCENT},
         [&] { return k.K418DoAxisHand(h, 1, 0, K418_MODE_PERCENT); });
    s.Do(F::K418DoAxisAsync, {h, 2, 5000, 100, K418_MODE_MM_MIN},
         [&] { return k.K418DoAxisAsync(h, 2, 5000, 100, K418_MODE_MM_MIN); });
    s.Do(F::K418DoDelay, {h, 20, 0}, [&] { return k.K418DoDelay(h, 20, 0); });
    s.Do(F::K418Write2, {h, K418_REG_IPL_FEED, 2000},
         [&] { return k.K418Write2(h, K418_REG_IPL_FEED, 2000); });
    s.Do(F::K418SetAchsReg, {h, K418_AXREG_IPL_DISTANCE, 3, 1500},
         [&] { return k.K418SetAchsReg(h, K418_AXREG_IPL_DISTANCE, 3, 1500); });
    s.Do(F::K418Write0, {h, K418_REG_IPL_EXECUTE}, [&] { return k.K418Write0(h, K418_REG_IPL_EXECUTE); });
    s.Do(F::K418Write1, {h, K418_REG_TRACKBAR, 512}, [&] { return k.K418Write1(h, K418_REG_TRACKBAR, 512); });
    // line serves the linear and counter-clockwise moves, arc the clockwise one.
    const int32_t line[8] = {1000, 2000, 0, 0, 0, 0, 0, 0};
    s.Do(F::K418DoIPLLin, {h, 8, 1, 3000, 1}, [&] { return k.K418DoIPLLin(h, 8, line, 3000, 1); },
         {In(2, line, sizeof line, sizeof line)});
    const int32_t arc[8] = {3000, 2000, 0, 0, 0, 0, 0, 0};
    s.Do(F::K418DoIPLCW, {h, 8, 1, 1000, 1, 0, 1, 2000, 2000},
         [&] { return k.K418DoIPLCW(h, 8, arc, 1000, 1, 0, 1, 2000, 2000); },
         {In(2, arc, sizeof arc, sizeof arc)});
    s.Do(F::K418DoIPLCCW, {h, 8, 1, 1000, 1, 0, 1, 2000, 2000},
         [&] { return k.K418DoIPLCCW(h, 8, line, 1000, 1, 0, 1, 2000, 2000); },
         {In(2, line, sizeof line, sizeof line)});
    // Fewer positions than axes: only those are read.
    s.Do(F::K418DoIPLLin, {h, 3, 1, 3000, 0}, [&] { return k.K418DoIPLLin(h, 3, line, 3000, 0); },
         {In(2, line, sizeof line, 3 * sizeof(int32_t))});
    s.Advance(500000);
    readAll();

    // A word stream: a read (its two words come back filled), a write, a
    // command.
    uint16_t stream[6] = {K418_REG_BLOCKS_DONE, 0, 0, K418_REG_IPL_FEED, 1000, 0};
    s.Do(F::K418XmtBuffer, {h, 1, 6}, [&] { return k.K418XmtBuffer(h, stream, 6); },
         {InOut(1, stream, sizeof stream)});

    // A buffer in the application's memory: queued operations, the reads
    // landing in that memory when the queue is carried out.
    uint16_t appMemory[64];
    std::fill(std::begin(appMemory), std::end(appMemory), 0xAAAA);
    const int64_t app =
        s.Do(F::K418InitBuffer, {h, 1, 64, 0}, [&] { return k.K418InitBuffer(h, appMemory, 64, 0); },
             {In(1, appMemory, sizeof appMemory, sizeof appMemory)});
    // Buffer handles are expected from 0x1000 up and are passed where the controller handle goes.
    ASSERT_GE(app, 0x1000);
    const auto b = static_cast<int32_t>(app);
    // Every call on an application buffer expects the buffer's whole memory of 128 bytes after the
    // call.
    s.Do(F::K418Read2, {b, K418_REG_BLOCKS_DONE, 1},
         [&] { return k.K418Read2(b, K418_REG_BLOCKS_DONE, &value); },
         {Rec(2, value), App(appMemory, sizeof appMemory)});
    s.Do(F::K418Read2, {b, K418_REG_OVERRIDE, 1}, [&] { return k.K418Read2(b, K418_REG_OVERRIDE, &value); },
         {Rec(2, value), App(appMemory, sizeof appMemory)});
    s.Do(F::K418Write2, {b, K418_REG_IPL_FEED, 1500},
         [&] { return k.K418Write2(b, K418_REG_IPL_FEED, 1500); }, {App(appMemory, sizeof appMemory)});
    s.Do(F::K418DoIPLLin, {b, 8, 1, 2000, 1}, [&] { return k.K418DoIPLLin(b, 8, arc, 2000, 1); },
         {In(2, arc, sizeof arc, sizeof arc), App(appMemory, sizeof appMemory)});
    s.Do(F::K418Write0, {b, K418_REG_IPL_EXECUTE}, [&] { return k.K418Write0(b, K418_REG_IPL_EXECUTE); },
         {App(appMemory, sizeof appMemory)});
    s.Do(F::K418FlushBuffer, {b}, [&] { return k.K418FlushBuffer(b); }, {App(appMemory, sizeof appMemory)});
    s.Do(F::K418ClearBuffer, {b}, [&] { return k.K418ClearBuffer(b); }, {App(appMemory, sizeof appMemory)});
    // 80 words with 64 asked for: 128 bytes are recorded, and all 160 are compared between the
    // runs.
    uint16_t copy[80];
    std::fill(std::begin(copy), std::end(copy), 0xBBBB);
    s.Do(F::K418GetBuffer, {b, 1, 64, 0}, [&] { return k.K418GetBuffer(b, copy, 64, 0); },
         {Mem{1, copy, sizeof copy, 64 * sizeof(uint16_t), Role::Record}});

    // A buffer in the library's memory: nothing of the application's.
    const int64_t lib =
        s.Do(F::K418InitBuffer, {h, 0, 32, 1}, [&] { return k.K418InitBuffer(h, nullptr, 32, 1); });
    const auto l = static_cast<int32_t>(lib);
    s.Do(F::K418Read2, {l, K418_REG_OVERRIDE, 1}, [&] { return k.K418Read2(l, K418_REG_OVERRIDE, &value); },
         {Rec(2, value)});
    s.Do(F::K418FlushBuffer, {l}, [&] { return k.K418FlushBuffer(l); });
    std::fill(std::begin(copy), std::end(copy), 0xCCCC);
    s.Do(F::K418GetBuffer, {l, 1, 16, 0}, [&] { return k.K418GetBuffer(l, copy, 16, 0); },
         {Mem{1, copy, sizeof copy, 16 * sizeof(uint16_t), Role::Record}});

    // A freed buffer's memory is the application's again: not recorded.
    s.Do(F::K418FreeBuffer, {b}, [&] { return k.K418FreeBuffer(b); });
    // After K418FreeBuffer, a call on b expects no AppMemory block, whatever it answers.
    s.Do(F::K418ClearBuffer, {b}, [&] { return k.K418ClearBuffer(b); });
    s.Do(F::K418FreeBuffer, {l}, [&] { return k.K418FreeBuffer(l); });

    s.Do(F::K418Restart, {h, K418_RESTART_PAGE}, [&] { return k.K418Restart(h, K418_RESTART_PAGE); });
    s.Do(F::K418ZyklusStop, {h}, [&] { return k.K418ZyklusStop(h); });
    s.Do(F::K418IFCDone, {h}, [&] { k.K418IFCDone(h); });
}

// SetUp loads the simulated library directly and writes a configuration that points the recorder
// at that same library. The recording goes to session.k418rec beside the configuration.
class RecorderSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        simulator_ = OpenSimulator(sim_);
        ASSERT_NE(simulator_, nullptr);
        std::string missing;
        ASSERT_TRUE(LoadApi(simulator_, direct_, &missing)) << missing;
        folder_ = ::testing::TempDir();
        recording_ = folder_ + "session.k418rec";
        ini_ = folder_ + "k418rec.ini";
        WriteFile(ini_, "[Aufzeichnung]\nBibliothek=" + SimulatorPath() + "\nDatei=session.k418rec\n");
        UseConfig(ini_);
    }

    // Called before each run, so the direct run and the recorded run start from the same simulated
    // state and the same identification texts.
    void Fresh()
    {
        sim_.Reset();
        sim_.SetLinks(0);
        sim_.SetManualClock(1);
        sim_.SetVersionText("K418 Sim 2.7 (Aufzeichnung)");
        sim_.SetControllerId("K418-REC-0000042");
    }

    std::string Config() const { return ExamplesFolder() + "/k418.ini"; }

    SimControl sim_;
    void *simulator_ = nullptr;
    Api direct_;
    std::string folder_, recording_, ini_;
};

TEST_F(RecorderSession, AnswersAndMemoryAsWithoutItAndEveryCallRecorded)
{
    // The direct run comes first. HasFatalFailure catches the ASSERTs that only left Script.
    Fresh();
    Session plain(direct_, sim_);
    Script(plain, Config());
    ASSERT_FALSE(HasFatalFailure());

    Api recorded;
    // The recorder is opened only after the direct run; it forwards to the simulator that Fresh
    // resets again.
    ASSERT_NE(OpenRecorder(recorded), nullptr);
    Fresh();
    Session through(recorded, sim_);
    Script(through, Config());
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_EQ(through.transcript.size(), plain.transcript.size());
    for (size_t i = 0; i < plain.transcript.size(); ++i)
        EXPECT_EQ(through.transcript[i], plain.transcript[i]) << "call " << i + 1;

    // The last call, K418IFCDone, wrote everything to the disk.
    size_t gaps = 0;
    // gaps counts breaks that reading found in the recording; there must be none.
    const std::vector<k418rec::Call> calls = ReadCalls(recording_, &gaps);
    EXPECT_EQ(gaps, 0u);
    const std::vector<Expected> &want = through.expected;
    ASSERT_EQ(calls.size(), want.size());
    uint64_t lastTime = 0;
    // Indexed by the function's number. The loop at the end requires every function of the
    // interface to have been called in the script.
    std::vector<bool> seen(k418rec::kFunctionCount, false);
    for (size_t i = 0; i < calls.size(); ++i) {
        const k418rec::Call &c = calls[i];
        const Expected &e = want[i];
        SCOPED_TRACE("call " + std::to_string(i + 1) + ": " + k418rec::FunctionName(e.function));
        ASSERT_TRUE(c.function.has_value());
        EXPECT_EQ(*c.function, e.function);
        seen[static_cast<size_t>(e.function)] = true;
        EXPECT_EQ(c.args, e.args);
        EXPECT_EQ(c.result, e.result);
        // Every call comes from the test's own thread, expected under number 1.
        EXPECT_EQ(c.thread, 1u);
        EXPECT_EQ(c.libraryTimeUs, e.libraryTimeUs);
        EXPECT_GE(c.timeUs, lastTime);
        lastTime = c.timeUs;
        // The block count must match exactly. Each expected block is then looked up by kind and
        // argument, so their order in the recording does not matter.
        ASSERT_EQ(c.blocks.size(), e.blocks.size());
        for (const Block &b : e.blocks) {
            const Block *got = c.Find(b.kind, b.arg);
            ASSERT_NE(got, nullptr) << "block kind " << int(b.kind) << " arg " << int(b.arg);
            EXPECT_EQ(Hex(got->bytes), Hex(b.bytes)) << "block kind " << int(b.kind) << " arg " << int(b.arg);
        }
    }
    for (size_t f = 0; f < seen.size(); ++f)
        EXPECT_TRUE(seen[f]) << k418rec::FunctionName(static_cast<Function>(f)) << " not in the script";

    // Replayed on the simulated controller, the recording diverges only
    // where the script gave the library another identification through its
    // control functions, which no recording holds: K418GetInfo's controller
    // id and K418GetVerStr's text. Nothing else diverges, and the library's
    // dialogs are not replayed.
    const k418test::Outcome replayed =
        k418test::RunInGerman(K418REPLAY_EXE, "--json --max 1000 '" + recording_ + "'", folder_);
    const std::string &said = replayed.out;
    // The replay is expected to end with status 1, the recording having diverged.
    EXPECT_EQ(replayed.status, 1) << said << replayed.err;
    auto count = [&](std::initializer_list<Function> fs) {
        return static_cast<size_t>(std::count_if(want.begin(), want.end(), [&](const Expected &e) {
            return std::find(fs.begin(), fs.end(), e.function) != fs.end();
        }));
    };
    // In this script, the dialogs make 2 calls. K418GetInfo makes 1 call and K418GetVerStr 6 (one
    // without memory plus five sizes), so identification makes 7. The summary must then read
    // "calls":N-2,"notReplayed":2,"divergentCalls":7, where N is the number of recorded calls.
    const size_t dialogs = count({Function::K418ExecCfgDlg, Function::K418ExecTstDlg});
    const size_t identification = count({Function::K418GetInfo, Function::K418GetVerStr});
    ASSERT_GT(identification, 0u);
    EXPECT_NE(said.find("\"calls\":" + std::to_string(calls.size() - dialogs) +
                        ",\"notReplayed\":" + std::to_string(dialogs) +
                        ",\"divergentCalls\":" + std::to_string(identification) + ","),
              std::string::npos)
        << said;
    // Each divergence's description starts right after the 8 characters of "what":". A window of
    // 16 characters holds "K418GetVerStr(" (14) and "K418GetInfo(" (12).
    for (size_t at = said.find("\"what\":\""); at != std::string::npos;
         at = said.find("\"what\":\"", at + 1)) {
        const std::string what = said.substr(at + 8, 16);
        EXPECT_TRUE(what.rfind("K418GetInfo(", 0) == 0 || what.rfind("K418GetVerStr(", 0) == 0) << what;
    }
}

}  // namespace
