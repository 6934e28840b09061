// The library over a link to k418simd: the same results, texts and trace as
// on a machine inside the process, over TCP/IP and over a pseudo-terminal;
// what happens when nothing answers, when the server goes away or stops
// answering, when a second program wants the controller, when the client
// falls silent, and how the server ends.
#include "k418sim.h"
#include "link_test_util.h"
#include "simd_fixture.h"
#include "trace.h"
#include "transport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using k418test::TraceLines;
using linktest::Simd;
using linktest::TempFolder;

namespace {

using Ms = std::chrono::milliseconds;

// Whole milliseconds since the given steady-clock point. The cast truncates, so 249.9 ms counts as
// 249, and the lower bounds in the tests are checked against that floor.
int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - since).count();
}

// Writes two lowercase hex digits per byte, in memory order. For example, the bytes {0x0a, 0xff}
// give "0aff". The four-char buffer holds the two digits plus snprintf's terminating NUL.
std::string Hex(const void *p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const unsigned char *>(p)[i]);
        s += b;
    }
    return s;
}

// The zeroed buffer and the size passed as one less than its length keep the last byte NUL even if
// the library fills every byte it was given. The result is the text up to the first NUL.
std::string ErrorString(int32_t code)
{
    char text[1024] = {};
    K418GetIFCErrString(code, text, sizeof text - 1);
    return text;
}

// Caller memory between guard bytes; Record() tells what a call left in it.
template <size_t N>
struct Fenced {
    // Sixteen guard bytes on each side of the N bytes handed to the call, hence the 32 extra.
    unsigned char bytes[N + 32];
    // Every byte, window included, starts as 0xA5, so an untouched window shows as a run of "a5"
    // in Record.
    Fenced() { std::memset(bytes, 0xA5, sizeof bytes); }
    // Start of the N-byte window, just past the front guard.
    void *p() { return bytes + 16; }
    // Checks only the guards, not the window.
    bool Intact() const
    {
        for (size_t i = 0; i < 16; ++i)
            if (bytes[i] != 0xA5 || bytes[16 + N + i] != 0xA5)
                return false;
        return true;
    }
    // An untouched Fenced<2> records "a5a5". A write past either end of the window replaces the
    // whole record with "guard broken", so an overrun makes the local and linked entries differ
    // only if they overrun differently.
    std::string Record() const { return Intact() ? Hex(bytes + 16, N) : std::string("guard broken"); }
};

// Transport a parameterised test runs over: TCP/IP or the pseudo-terminal reached as a COM port.
enum class Way { Tcp, Com };

int16_t KindOf(Way w)
{
    return w == Way::Com ? K418_IFC_COM : K418_IFC_TCPIP;
}

// A writable array with static storage, so the address passed as the init parameter stays valid
// for the whole run.
char g_com1[] = "COM1";

// TCP/IP passes 0. In the trace this appears as "K418IFCInit(14, 0)" for TCP and as
// "K418IFCInit(15, \"COM1\")" for COM.
intptr_t ParamOf(Way w)
{
    return w == Way::Com ? reinterpret_cast<intptr_t>(g_com1) : 0;
}

// Every operation of the interface with ordinary and faulty arguments, on a
// controller that stands still: each result and what landed in the caller's
// memory, one entry a call.
std::vector<std::string> Contract(Way way, const std::string &goodCfg, const std::string &badCfg)
{
    std::vector<std::string> out;
    // Each entry reads "what = result", followed by a space and the memory record only when one is
    // given. Entries without a call pass 0 as the result and carry an error text as the record.
    auto note = [&](const std::string &what, int64_t r, const std::string &mem = {}) {
        out.push_back(what + " = " + std::to_string(r) + (mem.empty() ? "" : " " + mem));
    };
    // Every later call uses h even if init failed, so the failure results are recorded and
    // compared as well.
    const int32_t h = K418IFCInit(KindOf(way), ParamOf(way));
    note("init", h);
    // A second init while the first is open. Only its result is recorded; its handle is never used
    // or closed.
    note("init again", K418IFCInit(KindOf(way), ParamOf(way)));
    note("version", K418DLLVersion());
    {
        Fenced<32> info;
        note("info", K418GetInfo(h, static_cast<ControllerInfo *>(info.p())), info.Record());
        note("info null", K418GetInfo(h, nullptr));
    }
    // Sizes from 0 up to the full 40-byte window. A result that writes no more than the given size
    // leaves both guards intact.
    for (int32_t size : {0, 1, 5, 23, 40}) {
        Fenced<40> text;
        note("verstr " + std::to_string(size), K418GetVerStr(h, static_cast<char *>(text.p()), size),
             text.Record());
    }
    note("verstr null", K418GetVerStr(h, nullptr, 10));
    note("cfg null", K418XmtCFG(h, nullptr));
    // The same error text is read before and after the missing-file call, so a change that call
    // makes to the text shows up as a difference.
    note("text 9", 0, ErrorString(K418_ERR_CONFIG_FILE));
    note("cfg missing", K418XmtCFG(h, (goodCfg + ".fehlt").c_str()));
    note("text 9", 0, ErrorString(K418_ERR_CONFIG_FILE));
    note("cfg bad", K418XmtCFG(h, badCfg.c_str()));
    note("text 10", 0, ErrorString(K418_ERR_CONFIG_SYNTAX));
    note("cfg good", K418XmtCFG(h, goodCfg.c_str()));
    note("ifcerr", K418GetIFCErr(h));
    {
        Fenced<4> st;
        note("status", K418GetStatus(h, static_cast<ControllerStatus *>(st.p())), st.Record());
        Fenced<2> sf, ri;
        note("sf", K418GetSFStatus(h, static_cast<SpecialFunctionStatus *>(sf.p())), sf.Record());
        note("ref", K418GetRefInfo(h, static_cast<ReferenceInfo *>(ri.p())), ri.Record());
        Fenced<8> lab;
        note("labels", K418GetAxLabels(h, static_cast<AxisLabels *>(lab.p())), lab.Record());
        note("labels null", K418GetAxLabels(h, nullptr));
    }
    // Each selector gets a fresh 32-byte window, so results from one selector cannot leak into the
    // next record.
    for (uint16_t sel : {0x81, 0x85, 0xA2, 0x91, 0x93, 0x77, 0x181}) {
        Fenced<32> arr;
        note("axarray " + std::to_string(sel), K418GetAxArray(h, sel, static_cast<AxisArray *>(arr.p())),
             arr.Record());
    }
    note("vist", K418VIst(h));
    // Each register is read at both widths, each into its own fenced window.
    for (uint16_t reg : {0xD880, 0xD890, 0x9084, 0x1234}) {
        Fenced<2> v1;
        note("read1 " + std::to_string(reg), K418Read1(h, reg, static_cast<uint16_t *>(v1.p())), v1.Record());
        Fenced<4> v2;
        note("read2 " + std::to_string(reg), K418Read2(h, reg, static_cast<int32_t *>(v2.p())), v2.Record());
    }
    note("read2 null", K418Read2(h, 0x9084, nullptr));
    note("write1", K418Write1(h, 0x0551, 0xFFFF));
    note("write2", K418Write2(h, 0x9010, 1200));
    note("write2 bad", K418Write2(h, 0x1234, 1));
    note("write0 bad", K418Write0(h, 0x1234));
    note("achsreg", K418SetAchsReg(h, 1, 0, -1500));
    note("achsreg axis", K418SetAchsReg(h, 0x11, 9, 100));
    note("achsreg sel", K418SetAchsReg(h, 0x111, 1, 100));
    // All eight axes start as K418_NO_VALUE. Only axes 0 and 1 get targets: 10000 and -2500.
    int32_t pos[8];
    for (int32_t &p : pos)
        p = K418_NO_VALUE;
    pos[0] = 10000;
    pos[1] = -2500;
    note("lin", K418DoIPLLin(h, 8, pos, 600, 0));
    // The same move with a count of 2, a null array and a negative feed, to record how each faulty
    // argument is answered.
    note("lin count", K418DoIPLLin(h, 2, pos, 600, 0));
    note("lin null", K418DoIPLLin(h, 8, nullptr, 600, 1));
    note("lin feed", K418DoIPLLin(h, 8, pos, -5, 0));
    note("cw plane", K418DoIPLCW(h, 8, pos, 500, 1, 0, 0, 5000, 0));
    note("ccw", K418DoIPLCCW(h, 8, pos, 500, 0, 0, 1, 5000, -1250));
    note("ref axis", K418DoAxisRef(h, 9));
    note("hand off", K418DoAxisHand(h, 2, 0, 0xFFFF));
    note("async axis", K418DoAxisAsync(h, 12, 1000, 50, 0));
    note("delay", K418DoDelay(h, 100, 0));
    note("restart bad", K418Restart(h, 0xFF04));
    {
        Fenced<4> st;
        note("status queued", K418GetStatus(h, static_cast<ControllerStatus *>(st.p())), st.Record());
    }
    // Buffers: library memory, then application memory with a failing
    // operation in the middle of the queue.
    const int32_t lib = K418InitBuffer(h, nullptr, 30, 0);
    // A buffer handle over library memory of 30 words. The following calls go to this handle
    // instead of h.
    note("buffer", lib);
    // Reads on the buffer handle pass no output pointer.
    note("q read", K418Read2(lib, 0x9084, nullptr));
    note("q write", K418Write2(lib, 0x9010, 900));
    note("q read2", K418Read2(lib, 0x9010, nullptr));
    note("q lin", K418DoIPLLin(lib, 8, pos, 400, 0));
    note("q full", K418DoIPLLin(lib, 8, pos, 400, 0));
    note("flush", K418FlushBuffer(lib));
    {
        // Sixty bytes, matching the 30 words requested from the buffer.
        Fenced<60> words;
        note("get", K418GetBuffer(lib, words.p(), 30, 0), words.Record());
    }
    note("free", K418FreeBuffer(lib));
    // Twelve words prefilled with 0x5A, so the hex record separates words the library wrote from
    // words it left alone.
    uint16_t app[12];
    std::memset(app, 0x5A, sizeof app);
    const int32_t ab = K418InitBuffer(h, app, 12, 0);
    note("app buffer", ab);
    note("a read", K418Read2(ab, 0x9084, nullptr));
    note("a write bad", K418Write2(ab, 0x8001, 5));
    note("a cmd", K418Write0(ab, 0x8001));
    note("a read2", K418Read2(ab, 0x9010, nullptr));
    note("a flush", K418FlushBuffer(ab), Hex(app, sizeof app));
    note("a free", K418FreeBuffer(ab));
    // Word streams: reads filled in, a faulty register, a cut-off item.
    uint16_t stream[] = {0x9084, 0, 0, 0x9010, 1500, 0, 0x9010, 0, 0};
    note("xmt", K418XmtBuffer(h, stream, 9), Hex(stream, sizeof stream));
    uint16_t bad[] = {0x9084, 0, 0, 0x1234};
    note("xmt bad", K418XmtBuffer(h, bad, 4), Hex(bad, sizeof bad));
    // Two words where an item needs three.
    uint16_t cut[] = {0x9010, 1};
    note("xmt cut", K418XmtBuffer(h, cut, 2), Hex(cut, sizeof cut));
    note("xmt null", K418XmtBuffer(h, nullptr, 3));
    // The test dialog's inputs and faults, good and out of range.
    note("override", K418SimSetOverride(h, 57));
    note("override bad", K418SimSetOverride(h, 250));
    note("analog", K418SimSetAnalogInput(h, 3, 40000));
    note("analog bad", K418SimSetAnalogInput(h, 16, 40000));
    note("encoder", K418SimSetEncoderInput(h, 15, 65535));
    note("encoder bad", K418SimSetEncoderInput(h, -1, 1));
    note("switch", K418SimSetSwitch(h, 2, 1, 1));
    {
        Fenced<4> st;
        note("status switch", K418GetStatus(h, static_cast<ControllerStatus *>(st.p())), st.Record());
    }
    note("switch off", K418SimSetSwitch(h, 2, 1, 0));
    note("switch bad", K418SimSetSwitch(h, 8, 0, 1));
    note("fault", K418SimSetFault(h, 3, 1));
    {
        Fenced<4> st;
        note("status fault", K418GetStatus(h, static_cast<ControllerStatus *>(st.p())), st.Record());
    }
    note("fault off", K418SimSetFault(h, 3, 0));
    note("fault bad", K418SimSetFault(h, 4, 1));
    // The injected -7 is read back and then cleared to 0, so the calls after it run without a
    // pending interface error.
    note("ifcerr set", K418SimSetIFCErr(h, -7));
    note("ifcerr now", K418GetIFCErr(h));
    note("ifcerr clear", K418SimSetIFCErr(h, 0));
    {
        Fenced<4> v;
        note("override read", K418Read2(h, 0x9084, static_cast<int32_t *>(v.p())), v.Record());
    }
    note("restart page", K418Restart(h, 0xFF03));
    note("text -1", 0, ErrorString(-1));
    // The handle is queried once more after Done, to record what a closed handle answers.
    K418IFCDone(h);
    note("after done", K418GetIFCErr(h));
    return out;
}

// Parameterised by Way. Each test gets its own temp folder, server object and pair of
// configuration files.
class LinkServer : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        // A readable config with queue depth 8 and axis 1 lettered W. The broken one gives
        // QueueDepth a word, which the contract records as K418_ERR_CONFIG_SYNTAX.
        goodCfg_ = dir_.File("machine.ini", "[General]\nQueueDepth=8\n\n[Axis1]\nLetter=W\n");
        badCfg_ = dir_.File("broken.ini", "[General]\nQueueDepth=zehn\n");
    }
    void TearDown() override
    {
        // Puts the simulator, the interface file and the link count back, so the next test starts
        // from the in-process machine.
        K418SimReset();
        K418SimSetInterfaceFile(nullptr);
        K418SimSetLinks(1);
    }
    // The default config sets a 1000 ms watchdog. For COM the server is started on a
    // pseudo-terminal, and UseServer points the library at whichever server was started.
    bool StartServer(const std::string &config = "[Interface]\nWatchdogMs=1000\n")
    {
        if (!simd_.Start(dir_, config, GetParam() == Way::Com))
            return false;
        linktest::UseServer(dir_, simd_);
        return true;
    }
    int32_t Open() { return K418IFCInit(KindOf(GetParam()), ParamOf(GetParam())); }

    TempFolder dir_;
    Simd simd_;
    std::string goodCfg_, badCfg_;
};

// Empty subclass. It gives the contract test its own suite name and its own instantiation below.
class LinkContract : public LinkServer {};

}  // namespace

// The first pass runs before any server is started, so it uses the machine inside the process.
TEST_P(LinkContract, EveryOperationAnswersAsInsideTheProcess)
{
    // The same calls on a machine inside the process...
    const std::vector<std::string> local = Contract(GetParam(), goodCfg_, badCfg_);
    const std::vector<std::string> localTrace = TraceLines();
    // More than 80 lines shows the trace was recording during the local pass.
    ASSERT_GT(localTrace.size(), 80u);
    // ... and on the server's machine over the link.
    K418SimReset();
    k418test::StartTrace();
    ASSERT_TRUE(StartServer());
    const std::vector<std::string> linked = Contract(GetParam(), goodCfg_, badCfg_);
    // The sizes are checked first, so the index loop below cannot read past the end of linked.
    ASSERT_EQ(linked.size(), local.size());
    for (size_t i = 0; i < local.size(); ++i)
        EXPECT_EQ(linked[i], local[i]);
    EXPECT_EQ(TraceLines(), localTrace);
}

TEST_P(LinkServer, InitWithNothingThereAnswersATimeOutWithinTwoSeconds)
{
    // A port nobody listens on, a terminal nobody serves.
    linktest::UseInterface(dir_, 1, dir_.path() + "/niemand", 250);
    const auto start = std::chrono::steady_clock::now();
    // Nothing answers, so Open must give up with the time-out code instead of hanging. The
    // two-second bound limits how long it may wait.
    EXPECT_EQ(Open(), K418_ERR_TIMEOUT);
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_EQ(TraceLines().back(),
              GetParam() == Way::Com ? "K418IFCInit(15, \"COM1\") = -2" : "K418IFCInit(14, 0) = -2");
}

TEST_P(LinkServer, LostLinkFailsEveryLaterCallAtOnceAndANewInitConnects)
{
    ASSERT_TRUE(StartServer());
    const int32_t h = Open();
    ASSERT_GE(h, 0);
    EXPECT_EQ(K418GetIFCErr(h), 0);
    // A process killed by a signal reports 128 plus that signal, just as a shell reports it.
    ASSERT_EQ(simd_.Stop(SIGKILL), 128 + SIGKILL);
    Fenced<32> arr;
    EXPECT_EQ(K418GetAxArray(h, 0x81, static_cast<AxisArray *>(arr.p())), K418_ERR_LINK);
    // Compares against a fresh Fenced<32>: any write into the window would change the record.
    EXPECT_EQ(arr.Record(), Fenced<32>().Record()) << "nothing written";
    const auto start = std::chrono::steady_clock::now();
    // A hundred rounds of two calls in under 100 ms leaves well under a millisecond per call, so
    // no call waits for the dead link. v keeping 7 shows a failed read leaves the output alone.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(K418GetIFCErr(h), K418_ERR_LINK);
        int32_t v = 7;
        EXPECT_EQ(K418Read2(h, 0x9084, &v), K418_ERR_LINK);
        EXPECT_EQ(v, 7);
    }
    EXPECT_LT(ElapsedMs(start), 100) << "no waiting once the link is down";
    // 0x9084 is 36996 in decimal. The trace prints registers in decimal and shows the output
    // pointer as "out".
    EXPECT_EQ(TraceLines().back(), "K418Read2(" + std::to_string(h) + ", 36996, out) = -11");
    EXPECT_EQ(ErrorString(K418_ERR_LINK).rfind("Verbindung zur Steuerung unterbrochen: ", 0), 0u)
        << ErrorString(K418_ERR_LINK);
    // A server again, a new Init: a new connection.
    Simd again;
    ASSERT_TRUE(again.Start(dir_, "", GetParam() == Way::Com));
    linktest::UseServer(dir_, again);
    const int32_t h2 = Open();
    ASSERT_GE(h2, 0);
    EXPECT_NE(h2, h);
    EXPECT_EQ(K418GetIFCErr(h2), 0);
    // Handle -1 answers 0 here.
    EXPECT_EQ(K418GetIFCErr(-1), 0);
}

TEST_P(LinkServer, ServerThatStopsAnsweringTimesOutOnceThenFailsAtOnce)
{
    ASSERT_TRUE(StartServer());
    const int32_t h = Open();
    ASSERT_GE(h, 0);
    // SIGSTOP freezes the server without closing the connection, so the read has to wait out the
    // time-out. Only the first call waits; the next one answers at once.
    simd_.Stop(SIGSTOP);
    auto start = std::chrono::steady_clock::now();
    int32_t v = 7;
    EXPECT_EQ(K418Read2(h, 0x9084, &v), K418_ERR_TIMEOUT);
    const int64_t took = ElapsedMs(start);
    EXPECT_GE(took, 240);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(v, 7);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(K418GetIFCErr(h), K418_ERR_TIMEOUT);
    EXPECT_EQ(ErrorString(K418_ERR_TIMEOUT), "TimeOut: die Schnittstelle antwortet nicht");
    EXPECT_LT(ElapsedMs(start), 50);
    // Resumes the frozen server, so it is not left stopped when the test ends.
    simd_.Stop(SIGCONT);
}

TEST_P(LinkServer, ASecondProgramIsRefusedWhileTheFirstControls)
{
    ASSERT_TRUE(StartServer());
    const int32_t first = Open();
    ASSERT_GE(first, 0);
    // Another TCP/IP number reaches the same server as another client.
    EXPECT_EQ(K418IFCInit(K418_IFC_TCPIP, 1), K418_ERR_BUSY);
    EXPECT_EQ(ErrorString(K418_ERR_BUSY), "Die Steuerung wird bereits von einem anderen Programm bedient.");
    EXPECT_EQ(K418GetIFCErr(first), 0) << "the first stays connected";
    K418IFCDone(first);
    // After Done the same second client is accepted.
    EXPECT_GE(K418IFCInit(K418_IFC_TCPIP, 1), 0) << "free again";
}

TEST_P(LinkServer, SilenceOfTheClientStopsAMovingAxisWithinItsRamp)
{
    // Axis 0: 6000 mm/min = 100 mm/s, 1000 mm/s^2: the ramp lasts 0.1 s and
    // 5 mm.
    ASSERT_TRUE(StartServer("[Interface]\nWatchdogMs=300\n"));
    const int32_t h = Open();
    ASSERT_GE(h, 0);
    int32_t pos[8];
    for (int32_t &p : pos)
        p = K418_NO_VALUE;
    // 900000 counts stand for 900 mm, so one mm is 1000 counts and 100 mm/s is 100 counts per ms.
    pos[0] = 900000;  // 900 mm: 9 s of travel
    ASSERT_EQ(K418DoIPLLin(h, 8, pos, 6000, 1), 0);
    ASSERT_EQ(K418ZyklusStart(h), 0);
    // Calls every 100 ms keep the watchdog content.
    int32_t before = 0;
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(Ms(100));
        // Each call within the 300 ms watchdog keeps the axis moving. The last value read is the
        // position when silence begins.
        ASSERT_EQ(K418Read2(h, 0x0081, &before), 0);
    }
    // After about 600 ms the axis has gone more than 40000 counts, which is 40 mm.
    EXPECT_GT(before, 40000) << "the axis moves";
    // Silence.
    std::this_thread::sleep_for(Ms(700));
    int32_t stopped = 0, later = 0;
    ASSERT_EQ(K418Read2(h, 0x0081, &stopped), 0);
    std::this_thread::sleep_for(Ms(200));
    ASSERT_EQ(K418Read2(h, 0x0081, &later), 0);
    EXPECT_EQ(later, stopped) << "the axis stands";
    // At most the watchdog time, one look of the server and the ramp.
    EXPECT_LE(stopped - before, 100 * (300 + 60 + 20) + 5000 + 500);
    EXPECT_GT(stopped - before, 100 * 300);
}

TEST_P(LinkServer, TheFirstInitAfterAClientThatVanishedWithoutAWordConnects)
{
    ASSERT_TRUE(StartServer());
    {
        // A program that opens the controller and then ends without Bye:
        // killed, or its machine switched off.
        k418link::Stream s = GetParam() == Way::Com ? k418link::OpenSerial(simd_.serialPath())
                                                    : k418link::ConnectTcp({"127.0.0.1", simd_.port()}, 1000);
        // A raw stream that bypasses the library, so the client can end without ever sending Bye.
        ASSERT_TRUE(s.Valid());
        std::vector<uint8_t> hello = linktest::HelloFrame(0);
        // An IFCInit call frame carrying K418_IFC_PCI and 0, sent in the same write right after
        // the hello.
        const std::vector<uint8_t> init =
            linktest::CallFrame(1, k418link::Op::IFCInit, linktest::Args().I16(K418_IFC_PCI).I32(0));
        hello.insert(hello.end(), init.begin(), init.end());
        ASSERT_EQ(s.WriteAll(hello, k418link::After(1000)), k418link::Io::Ok);
        // Its answers, read up to the end of the reply to the Init.
        k418link::FrameReader reader(k418link::Side::Client);
        std::vector<uint8_t> buf(4096);
        int frames = 0;
        const k418link::Deadline until = k418link::After(2000);
        // Two frames are expected: the answer to the hello and the reply to the Init.
        while (frames < 2) {
            size_t got = 0;
            ASSERT_EQ(s.ReadSome(buf, got, until), k418link::Io::Ok);
            for (size_t at = 0; at < got && !reader.Failed();) {
                // Feed returns how many bytes it consumed. The inner loop keeps feeding the rest
                // of the chunk, taking each finished frame as it goes, so a read holding both
                // frames counts both.
                at += reader.Feed(std::span(buf).subspan(at, got - at));
                if (reader.HasFrame()) {
                    reader.TakeFrame();
                    ++frames;
                }
            }
            ASSERT_FALSE(reader.Failed());
        }
    }
    // The next program's first Init connects, and its calls work.
    const int32_t h = Open();
    ASSERT_GE(h, 0) << ErrorString(h);
    EXPECT_EQ(K418GetIFCErr(h), 0);
    int32_t v = 0;
    EXPECT_EQ(K418Read2(h, 0x9084, &v), 0);
}

TEST_P(LinkServer, SigtermStopsTheMotionAndEndsTheServer)
{
    ASSERT_TRUE(StartServer());
    const int32_t h = Open();
    ASSERT_GE(h, 0);
    // Starts axis 0 moving by hand at 3000 mm/min, so SIGTERM arrives while it is in motion.
    ASSERT_EQ(K418DoAxisHand(h, 0, 3000, K418_MODE_MM_MIN), 0);
    const auto start = std::chrono::steady_clock::now();
    // On SIGTERM the server exits with 0 within two seconds and logs "beendet (SIGTERM)".
    EXPECT_EQ(simd_.Stop(SIGTERM), 0);
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_NE(simd_.output().find("beendet (SIGTERM)"), std::string::npos) << simd_.output();
    int32_t v = 0;
    // After the server has ended, both calls answer with a negative code.
    EXPECT_LT(K418Read2(h, 0x0081, &v), 0);
    EXPECT_LT(K418GetIFCErr(h), 0);
}

// Both suites run over TCP and COM. The name generator appends "Tcp" or "Com" to each test name.
INSTANTIATE_TEST_SUITE_P(Ways, LinkContract, ::testing::Values(Way::Tcp, Way::Com),
                         [](const auto &info) { return info.param == Way::Com ? "Com" : "Tcp"; });
INSTANTIATE_TEST_SUITE_P(Ways, LinkServer, ::testing::Values(Way::Tcp, Way::Com),
                         [](const auto &info) { return info.param == Way::Com ? "Com" : "Tcp"; });
