// libFuzzer target for the controller library as a whole: the input is a
// sequence of its C calls, with arguments taken from the input, on the
// simulated controller with its manual clock.
//
// Every piece of caller memory (records, value variables, texts, word
// streams, position arrays and the application memory of buffers) is a heap
// block of its own between guard bytes. After every call all guards still
// alive are checked, so a library that writes beyond what the caller gave it
// is caught at the call that did it, and AddressSanitizer catches reads
// beyond, as well as any use of application memory after its buffer was
// freed (the memory is released right after K418FreeBuffer).
#include "fuzz_util.h"
#include "k418.h"
#include "k418codes.h"
#include "k418sim.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pairs a buffer handle with the fenced memory that was handed to K418InitBuffer for it. Because
// the fence is owned here, the memory lives exactly as long as the entry stays in bufs_, and
// erasing the entry releases it.
struct Buf {
    int32_t handle;
    std::unique_ptr<fuzz::Fence> app;  // null for library memory
};

// Turns the bytes of one input into library calls. It keeps three lists: connection handles from
// K418IFCInit, live buffers and freed buffer handles. Later calls can then mix real, stale and
// invented handles.
class Session {
public:
    explicit Session(fuzz::Reader &in) : in_(in) {}

    void Run()
    {
        // Runs at most 256 calls per input and stops early once the reader is empty. The guards
        // are checked after each call, not only after K418InitBuffer, so a write into a buffer's
        // memory by any call is reported at that call.
        for (int step = 0; step < 256 && !in_.Empty(); ++step) {
            Step();
            CheckFences();
        }
    }

private:
    // ---- arguments ---------------------------------------------------------

    int32_t Handle()
    {
        // One byte picks the kind of handle by b % 8. Values 0 to 2 pick a stored connection, 3
        // gives -1, 4 a live buffer, 5 a freed buffer, 6 four raw bytes and 7 a small number 0 to
        // 3. The list index is b / 8. Example: b = 42 gives 42 % 8 = 2, a connection, at index 42
        // / 8 = 5 modulo the list size, so index 2 with three connections.
        const uint8_t b = in_.Byte();
        switch (b % 8) {
            case 0:
            case 1:
            case 2:
                return conns_.empty() ? -1 : conns_[b / 8 % conns_.size()];
            case 3:
                return -1;
            case 4:
                // With no live buffer this returns 0x1000, the lowest value that case 2 of Step
                // accepts as a buffer handle. With no freed buffer, case 5 returns -2.
                return bufs_.empty() ? 0x1000 : bufs_[b / 8 % bufs_.size()].handle;
            case 5:
                return freed_.empty() ? -2 : freed_[b / 8 % freed_.size()];
            case 6:
                return in_.Take<int32_t>();
            default:
                return b / 8 % 4;
        }
    }
    // Three bytes in four pick a live buffer by b / 4 when there is one. Otherwise Handle reads
    // another byte and may give a connection, a stale handle or a random one. Example: b = 13
    // gives 13 % 4 = 1, so index 3 modulo the number of buffers.
    int32_t Buffer()
    {
        const uint8_t b = in_.Byte();
        if (b % 4 != 3 && !bufs_.empty())
            return bufs_[b / 4 % bufs_.size()].handle;
        return Handle();
    }
    uint16_t Register()
    {
        static const uint16_t kKnown[] = {0x0000, 0x0001, 0x0011, 0x0012, 0x0013, 0x0051, 0x0054, 0x0056,
                                          0x0081, 0x0085, 0x0091, 0x0093, 0x00A2, 0x8001, 0x8410, 0x8481,
                                          0x9000, 0x9010, 0x9084, 0x9091, 0xD80E, 0xD81E, 0xD880, 0xD890};
        const uint8_t b = in_.Byte();
        // Bytes below 0xC0 pick one of the 24 known numbers. A number below 0x100 is moved to axis
        // b / 24 % 8. Example: b = 50 picks entry 50 % 24 = 2, which is 0x0011, and axis 50 / 24 =
        // 2, giving 0x0211. Other bytes give two raw bytes.
        if (b < 0xC0) {
            const uint16_t reg = kKnown[b % std::size(kKnown)];
            // Per-axis registers for one of the eight axes.
            return reg < 0x100 ? static_cast<uint16_t>(reg + 256 * (b / 24 % 8)) : reg;
        }
        return in_.Take<uint16_t>();
    }
    int32_t Value()
    {
        static const int32_t kEdges[] = {0,     1,     -1,        100,       1000,
                                         -1000, 65535, INT32_MAX, INT32_MIN, K418_NO_VALUE};
        const uint8_t b = in_.Byte();
        // Half of the bytes give an edge value, including both 32-bit extremes and K418_NO_VALUE.
        // The other half read four raw bytes.
        return b < 0x80 ? kEdges[b % std::size(kEdges)] : in_.Take<int32_t>();
    }
    // An axis number, mostly 0 to 7.
    int32_t AxisNo()
    {
        const uint8_t b = in_.Byte();
        // The top 32 byte values are read as signed, -32 to -1, and tripled. That gives -96 to -3,
        // which become 160 to 253 where callers truncate them to uint8_t.
        return b < 0xE0 ? b % 8 : static_cast<int8_t>(b) * 3;
    }
    // A zero-terminated text of the input in a fence of exactly its size.
    std::unique_ptr<fuzz::Fence> FencedText(size_t max)
    {
        const std::string t = in_.Text(max);
        // The block holds exactly the text and its terminator, so a read past the terminator
        // leaves the block.
        auto f = std::make_unique<fuzz::Fence>(t.size() + 1);
        std::memcpy(f->Data(), t.c_str(), t.size() + 1);
        return f;
    }

    // ---- checks --------------------------------------------------------------

    void CheckFences() const
    {
        // Only buffers created with caller memory have a fence. Buffers on library memory have a
        // null app and are skipped.
        for (const Buf &b : bufs_)
            if (b.app)
                FUZZ_CHECK(b.app->Intact(), "guards of buffer %d's application memory changed", b.handle);
    }
    static void Check(const fuzz::Fence &f, const char *call)
    {
        FUZZ_CHECK(f.Intact(), "%s wrote beyond the caller's memory", call);
    }
    // Records can be null. A null record has no guards, so there is nothing to check.
    static void Check(const std::unique_ptr<fuzz::Fence> &f, const char *call)
    {
        if (f)
            Check(*f, call);
    }
    // A record of `size` bytes, or null (one time in eight).
    std::unique_ptr<fuzz::Fence> Record(size_t size)
    {
        // Consumes one byte even when the answer is null, so the rest of the input stays aligned.
        return (in_.Byte() % 8 == 7) ? nullptr : std::make_unique<fuzz::Fence>(size);
    }
    template <class T>
    static T *Ptr(const std::unique_ptr<fuzz::Fence> &f)
    {
        // Turns a null record into a null pointer argument, so each record call also sees a null.
        return f ? f->As<T>() : nullptr;
    }

    // ---- one call ------------------------------------------------------------

    void Step()
    {
        const uint8_t op = in_.Byte();
        // op % 32 picks one of 32 cases. Values 13 to 15 all go to Move and 31 goes to Identity.
        switch (op % 32) {
            case 0: {
                static const int16_t kKinds[] = {
                    K418_IFC_ISA, K418_IFC_PCI, K418_IFC_USB, K418_IFC_TCPIP, K418_IFC_COM, 0, -1, 99};
                // Besides the named interface kinds, 0, -1 and 99 are passed as kinds as well.
                const int16_t kind = kKinds[in_.Byte() % std::size(kKinds)];
                int32_t h;
                // A COM kind gets the address of a fenced name as its integer argument. Every
                // other kind gets a small number from -1 to 6.
                if (kind == K418_IFC_COM) {
                    auto name = FencedText(16);
                    h = K418IFCInit(kind, reinterpret_cast<intptr_t>(name->Data()));
                    Check(name, "K418IFCInit");
                } else {
                    h = K418IFCInit(kind, in_.Range(-1, 6));
                }
                // The handle is stored even when negative, so later calls also get the handles of
                // failed openings. At most eight are kept.
                if (conns_.size() < 8)
                    conns_.push_back(h);
                break;
            }
            case 1:
                K418IFCDone(Handle());
                break;
            case 2: {
                const int32_t h = Handle();
                const uint8_t how = in_.Byte();
                int32_t words;
                // One byte in eight takes the word count from kOdd, indexed by how / 8 % 6. The
                // rest take 1 to 512.
                if (how % 8 == 7) {
                    static const int32_t kOdd[] = {0, -1, 65536, 65537, INT32_MIN, INT32_MAX};
                    words = kOdd[how / 8 % std::size(kOdd)];
                } else {
                    words = static_cast<int32_t>(in_.Range(1, 512));
                }
                // Caller memory is given only when the top bit is clear and the count is 1 to
                // 65536. Otherwise a null pointer is passed. Example: 65537 from kOdd always gets
                // a null pointer, while 65536 gets 131072 bytes.
                const bool app = (how & 0x80) == 0 && words > 0 && words <= 65536;
                auto mem = app ? std::make_unique<fuzz::Fence>(static_cast<size_t>(words) * 2) : nullptr;
                // The mode is either -1 or 0.
                const int32_t mode = in_.Bool() ? -1 : 0;
                const int32_t b = K418InitBuffer(h, Ptr<uint16_t>(mem), words, mode);
                Check(mem, "K418InitBuffer");
                // Results of 0x1000 and above count as buffers, and at most 16 are kept. When a
                // buffer is freed at once, mem was not moved and is destroyed at the end of the
                // case, after K418FreeBuffer has run.
                if (b >= 0x1000 && bufs_.size() < 16)
                    bufs_.push_back(Buf{b, std::move(mem)});
                else if (b >= 0x1000)
                    K418FreeBuffer(b);  // keep the number of buffers small
                break;
            }
            case 3:
                K418ClearBuffer(Buffer());
                break;
            case 4:
                K418FlushBuffer(Buffer());
                break;
            case 5: {
                const int32_t b = Buffer();
                // The entry is dropped only when the free succeeds, which also destroys its fence.
                // The stale handle is kept, up to eight, so Handle's case 5 can reuse it.
                if (K418FreeBuffer(b) == K418_OK) {
                    // The application memory goes at once, as a caller's would.
                    std::erase_if(bufs_, [b](const Buf &x) { return x.handle == b; });
                    if (freed_.size() < 8)
                        freed_.push_back(b);
                }
                break;
            }
            case 6: {
                const int32_t b = Buffer();
                // One byte in four takes the count from Value, which can be negative or huge. The
                // rest take 0 to 600.
                const int32_t words = in_.Byte() % 4 == 3 ? Value() : static_cast<int32_t>(in_.Range(0, 600));
                // Counts from 1 to 4096 get count * 2 bytes, and any other count gets an empty
                // block. Counts above 4096 are reduced to the block's size / 2, which is 0, while
                // zero and negative counts pass unchanged. Examples: 1000 gives 2000 bytes and
                // count 1000, 65535 gives 0 bytes and count 0, and -1 gives 0 bytes and count -1.
                auto target = std::make_unique<fuzz::Fence>(words > 0 && words <= 4096 ? words * 2 : 0);
                const int32_t r = K418GetBuffer(
                    b, target->Data(), words > 4096 ? static_cast<int32_t>(target->Size() / 2) : words, 0);
                static_cast<void>(r);
                Check(target, "K418GetBuffer");
                break;
            }
            case 7: {
                const int32_t h = Handle();
                const size_t n = in_.Range(0, 64);
                auto words = std::make_unique<fuzz::Fence>(n * 2);
                for (size_t i = 0; i < n; ++i)
                    words->As<uint16_t>()[i] = in_.Byte() < 0x80 ? Register() : in_.Take<uint16_t>();
                // One byte in eight makes the count 0 to -3. Otherwise the count is n minus
                // Range(0, 3) % (n + 1), which is never below 0 or above n. Examples: n = 5 and 2
                // give 3, and n = 2 and 3 give 3 % 3 = 0, so the count is 2.
                const int32_t count = in_.Byte() % 8 == 7
                                          ? -static_cast<int32_t>(in_.Range(0, 3))
                                          : static_cast<int32_t>(n - in_.Range(0, 3) % (n + 1));
                // An empty stream is passed as a null pointer.
                K418XmtBuffer(h, n ? words->As<uint16_t>() : nullptr, count);
                Check(words, "K418XmtBuffer");
                break;
            }
            case 8: {
                const int32_t h = Handle();
                const uint16_t reg = Register();
                // The record is exactly the size of the value read, or null one time in eight.
                auto v = Record(sizeof(uint16_t));
                K418Read1(h, reg, Ptr<uint16_t>(v));
                Check(v, "K418Read1");
                break;
            }
            case 9: {
                const int32_t h = Handle();
                const uint16_t reg = Register();
                auto v = Record(sizeof(int32_t));
                K418Read2(h, reg, Ptr<int32_t>(v));
                Check(v, "K418Read2");
                break;
            }
            case 10:
                K418Write0(Handle(), Register());
                break;
            case 11: {
                const int32_t h = Handle();
                const uint16_t reg = Register();
                // Value is cut to 16 bits: -1 becomes 65535 and INT32_MIN becomes 0.
                K418Write1(h, reg, static_cast<uint16_t>(Value()));
                break;
            }
            case 12: {
                const int32_t h = Handle();
                const uint16_t reg = Register();
                K418Write2(h, reg, Value());
                break;
            }
            case 13:
            case 14:
            case 15:
                // Maps ops 13, 14 and 15 to kinds 0, 1 and 2.
                Move(op % 32 - 13);
                break;
            case 16: {
                const int32_t h = Handle();
                K418DoAxisRef(h, static_cast<uint8_t>(AxisNo()));
                break;
            }
            case 17: {
                const int32_t h = Handle();
                const int32_t axis = AxisNo();
                const int32_t feed = Value();
                K418DoAxisHand(h, axis, feed, in_.Take<uint16_t>());
                break;
            }
            case 18: {
                const int32_t h = Handle();
                const int32_t axis = AxisNo();
                const int32_t pos = Value();
                const int32_t feed = Value();
                K418DoAxisAsync(h, static_cast<uint8_t>(axis), pos, feed, in_.Take<uint16_t>());
                break;
            }
            case 19: {
                const int32_t h = Handle();
                K418DoDelay(h, Value(), 0);
                break;
            }
            case 20: {
                const int32_t h = Handle();
                const uint8_t b = in_.Byte();
                // b % 3 chooses between start, stop and restart. For a restart, pick runs over 0
                // to kKnown, where the value kKnown gives code 0. Bytes from 0xC0 up replace the
                // code with Value, which reads more input.
                if (b % 3 == 0)
                    K418ZyklusStart(h);
                else if (b % 3 == 1)
                    K418ZyklusStop(h);
                else {
                    // Every known code, and 0 for one the controller refuses.
                    constexpr size_t kKnown = std::size(k418::RestartCode::All);
                    const size_t pick = b % (kKnown + 1);
                    const int32_t code = pick < kKnown ? k418::RestartCode::All[pick] : 0;
                    K418Restart(h, b < 0xC0 ? code : Value());
                }
                break;
            }
            case 21: {
                const int32_t h = Handle();
                // Selector 1 for three bytes in four, otherwise two raw bytes.
                const uint16_t sel = in_.Byte() < 0xC0 ? 1 : in_.Take<uint16_t>();
                const int32_t axis = AxisNo();
                K418SetAchsReg(h, sel, static_cast<uint8_t>(axis), Value());
                break;
            }
            case 22:
                Records();
                break;
            case 23: {
                const int32_t h = Handle();
                // The size is -1 for one byte in sixteen and 0 to 80 otherwise. A non-positive
                // size gets a zero-byte record.
                const int32_t size = in_.Byte() % 16 == 15 ? -1 : static_cast<int32_t>(in_.Range(0, 80));
                auto text = Record(size > 0 ? static_cast<size_t>(size) : 0);
                const int32_t len = K418GetVerStr(h, Ptr<char>(text), size);
                Check(text, "K418GetVerStr");
                // The check applies only to a real text and a real answer with len in 0 to size -
                // 1. The text must then end exactly at len. Example: size 10 and len 7 need byte 7
                // to be zero and bytes 0 to 6 to be nonzero.
                if (text && !verOverride_ && len >= 0 && len < size)
                    FUZZ_CHECK(strnlen(Ptr<char>(text), size) == static_cast<size_t>(len),
                               "version text not terminated after %d characters", len);
                break;
            }
            case 24: {
                // Three bytes in four give codes -5 to 16; the rest take any Value.
                const int32_t code = in_.Byte() < 0xC0 ? static_cast<int32_t>(in_.Range(-5, 16)) : Value();
                const int32_t size = static_cast<int32_t>(in_.Range(0, 120));
                auto text = Record(static_cast<size_t>(size));
                const int32_t len = K418GetIFCErrString(code, Ptr<char>(text), size);
                Check(text, "K418GetIFCErrString");
                // Calls again with no memory; the reported length must be the same.
                FUZZ_CHECK(K418GetIFCErrString(code, nullptr, 0) == len, "length depends on the memory");
                break;
            }
            case 25: {
                const int32_t h = Handle();
                K418GetIFCErr(h);
                K418VIst(h);
                K418DLLVersion();
                break;
            }
            case 26: {
                const uint8_t b = in_.Byte();
                if (b % 4 == 0) {
                    // Jumps to the next event of one handle. Only a positive answer moves the
                    // clock, clamped to UINT32_MAX because K418SimAdvance takes 32 bits.
                    const int64_t next = K418SimNextEventMs(Handle());
                    if (next > 0)
                        K418SimAdvance(static_cast<uint32_t>(std::min<int64_t>(next, UINT32_MAX)));
                } else if (b % 4 == 1) {
                    K418SimAdvance(in_.Take<uint32_t>());  // up to 49 days at once
                } else {
                    // A step of 0 to 2000.
                    K418SimAdvance(static_cast<uint32_t>(in_.Range(0, 2000)));
                }
                // The result is unused; the call only exercises the time query, possibly for a
                // different handle.
                K418SimTimeMs(Handle());
                break;
            }
            case 27:
                Inputs();
                break;
            case 28: {
                const int32_t h = Handle();
                const std::string path = fuzz::ScratchFolder() + "/xmt.ini";
                const uint8_t b = in_.Byte();
                // Three bytes in four write the input's text to the file first.
                if (b % 4 != 3)
                    fuzz::WriteFile(path, in_.Text(255));
                // The missing-file case needs four bytes more. ".nix" plus its terminator
                // overwrite the path's terminator at path.size(), so a path of length L uses all L
                // + 5 bytes.
                auto name = std::make_unique<fuzz::Fence>(path.size() + 1 + (b % 4 == 3 ? 4 : 0));
                std::memcpy(name->Data(), path.c_str(), path.size() + 1);
                if (b % 4 == 3)
                    std::memcpy(name->Data() + path.size(), ".nix", 5);  // a missing file
                // b % 16 == 15 implies b % 4 == 3, so a null name only comes with the missing-file
                // branch.
                K418XmtCFG(h, b % 16 == 15 ? nullptr : Ptr<char>(name));
                Check(name, "K418XmtCFG");
                break;
            }
            case 29: {
                const uint8_t b = in_.Byte();
                if (b % 4 == 0) {
                    // Bit 2 is free here because b % 4 == 0, so it can pick the enable flag.
                    K418SimTraceEnable(b & 4 ? 1 : 0);
                } else if (b % 4 == 1) {
                    K418SimTraceClear();
                } else {
                    const int32_t size = static_cast<int32_t>(in_.Range(0, 300));
                    auto text = Record(static_cast<size_t>(size));
                    const int32_t len = K418SimTraceRead(Ptr<char>(text), size);
                    Check(text, "K418SimTraceRead");
                    // As for error texts, the length must not depend on the memory given.
                    FUZZ_CHECK(K418SimTraceRead(nullptr, 0) == len, "trace length depends on the memory");
                }
                break;
            }
            case 30:
                Overrides();
                break;
            default:
                Identity();
                break;
        }
    }

    // K418DoIPLLin (kind 0), K418DoIPLCW (1), K418DoIPLCCW (2), with counts
    // other than 8 too; the position array holds as many entries as the
    // count says (8 for counts out of any sense).
    void Move(int kind)
    {
        const int32_t h = Handle();
        const uint8_t b = in_.Byte();
        // The count stays 8 unless b % 4 == 3. Then bytes below 0xC0 give b % 17, from 0 to 16,
        // and the rest take Value. Example: b = 19 gives 19 % 4 = 3 and count 19 % 17 = 2, so two
        // entries.
        int32_t count = 8;
        if (b % 4 == 3)
            count = b < 0xC0 ? b % 17 : Value();
        const size_t entries = count >= 0 && count <= 16 ? static_cast<size_t>(count) : 8;
        auto pos = std::make_unique<fuzz::Fence>(entries * sizeof(int32_t));
        for (size_t i = 0; i < entries; ++i)
            pos->As<int32_t>()[i] = Value();
        // b % 16 == 15 implies b % 4 == 3, so a null array only comes with a chosen count.
        const int32_t *p = b % 16 == 15 ? nullptr : pos->As<int32_t>();
        const int32_t feed = Value();
        // Passes 0, 1 or 2 as the absolute flag.
        const int32_t absolute = in_.Byte() % 3;
        if (kind == 0) {
            K418DoIPLLin(h, count, p, feed, absolute);
        } else {
            // Each plane axis reads two bytes: one decides, the next is the value. The result is
            // mostly 0 to 7, otherwise any byte.
            const uint8_t px = in_.Byte() < 0xE0 ? in_.Byte() % 8 : in_.Byte();
            const uint8_t py = in_.Byte() < 0xE0 ? in_.Byte() % 8 : in_.Byte();
            const int32_t cx = Value();
            const int32_t cy = Value();
            if (kind == 1)
                K418DoIPLCW(h, count, p, feed, absolute, px, py, cx, cy);
            else
                K418DoIPLCCW(h, count, p, feed, absolute, px, py, cx, cy);
        }
        // One check covers whichever of the three calls ran.
        Check(pos, "an interpolation call");
    }

    // The reads into records, each into exactly the record's size.
    void Records()
    {
        const int32_t h = Handle();
        const uint8_t b = in_.Byte();
        // b % 6 picks the record; values 5 and up to the table fall to the axis array.
        switch (b % 6) {
            case 0: {
                auto r = Record(sizeof(ControllerStatus));
                K418GetStatus(h, Ptr<ControllerStatus>(r));
                Check(r, "K418GetStatus");
                break;
            }
            case 1: {
                auto r = Record(sizeof(SpecialFunctionStatus));
                K418GetSFStatus(h, Ptr<SpecialFunctionStatus>(r));
                Check(r, "K418GetSFStatus");
                break;
            }
            case 2: {
                auto r = Record(sizeof(ReferenceInfo));
                K418GetRefInfo(h, Ptr<ReferenceInfo>(r));
                Check(r, "K418GetRefInfo");
                break;
            }
            case 3: {
                auto r = Record(sizeof(AxisLabels));
                K418GetAxLabels(h, Ptr<AxisLabels>(r));
                Check(r, "K418GetAxLabels");
                break;
            }
            case 4: {
                auto r = Record(sizeof(ControllerInfo));
                K418GetInfo(h, Ptr<ControllerInfo>(r));
                Check(r, "K418GetInfo");
                break;
            }
            default: {
                static const uint16_t kSel[] = {K418_SEL_POSITION, K418_SEL_ACTUAL, K418_SEL_FOLLOWING,
                                                K418_SEL_AXIS_FEED, K418_SEL_ANALOG};
                // Three bytes in four pick a known selector by b / 8; the rest take two raw bytes.
                const uint16_t sel = b < 0xC0 ? kSel[b / 8 % std::size(kSel)] : in_.Take<uint16_t>();
                auto r = Record(sizeof(AxisArray));
                K418GetAxArray(h, sel, Ptr<AxisArray>(r));
                Check(r, "K418GetAxArray");
                break;
            }
        }
    }

    // The simulated machine's inputs and faults.
    void Inputs()
    {
        const int32_t h = Handle();
        const uint8_t b = in_.Byte();
        switch (b % 8) {
            case 0:
                // Passes a fault number from 0 to 4 and an on/off flag.
                K418SimSetFault(h, static_cast<int32_t>(in_.Range(0, 4)), in_.Bool());
                break;
            case 1: {
                const int32_t axis = AxisNo();
                K418SimSetSwitch(h, axis, static_cast<int32_t>(in_.Range(-1, 3)), in_.Bool());
                break;
            }
            case 2:
                // Bytes below 0xC0 give 0 to 199; the rest take any Value.
                K418SimSetOverride(h, b < 0xC0 ? static_cast<int32_t>(in_.Range(0, 199)) : Value());
                break;
            case 3: {
                const int32_t input = static_cast<int32_t>(in_.Range(-1, 16));
                K418SimSetAnalogInput(h, input,
                                      b < 0xC0 ? static_cast<int32_t>(in_.Range(0, 65535)) : Value());
                break;
            }
            case 4: {
                const int32_t input = static_cast<int32_t>(in_.Range(-1, 16));
                K418SimSetEncoderInput(h, input, Value());
                break;
            }
            case 5:
                // Half the time 0, otherwise Value.
                K418SimSetIFCErr(h, in_.Bool() ? 0 : Value());
                break;
            case 6:
                // Passes an int16 from 7 to 16 and a value from 0 to -5.
                K418SimFailInit(static_cast<int16_t>(in_.Range(7, 16)),
                                -static_cast<int32_t>(in_.Range(0, 5)));
                break;
            // b % 8 == 7 makes no call, but the handle and the byte have already been consumed.
            default:
                break;
        }
    }

    // The display overrides.
    void Overrides()
    {
        const int32_t h = Handle();
        const uint8_t b = in_.Byte();
        // Read before the switch so every branch gets the flag.
        const int32_t active = in_.Bool();
        switch (b % 4) {
            case 0: {
                auto st = Record(sizeof(ControllerStatus));
                // Only a present record is filled, byte by byte, from the input.
                if (st)
                    for (size_t i = 0; i < sizeof(ControllerStatus); ++i)
                        st->Data()[i] = in_.Byte();
                K418SimSetStatusOverride(h, active, Ptr<ControllerStatus>(st));
                Check(st, "K418SimSetStatusOverride");
                break;
            }
            case 1:
                K418SimSetSFStatusOverride(h, active, in_.Take<uint16_t>());
                break;
            case 2:
                K418SimSetRefInfoOverride(h, active, in_.Take<uint16_t>());
                break;
            default: {
                const uint16_t reg = Register();
                K418SimSetReadOverride(h, reg, active, Value());
                break;
            }
        }
    }

    // Identification, version and error texts.
    void Identity()
    {
        const uint8_t b = in_.Byte();
        switch (b % 5) {
            case 0: {
                auto id = std::make_unique<fuzz::Fence>(16);  // exactly 16 bytes, maybe no terminator
                for (size_t i = 0; i < 16; ++i)
                    id->Data()[i] = in_.Byte();
                // Top bit set passes null instead of the 16 bytes.
                K418SimSetControllerId(b & 0x80 ? nullptr : Ptr<char>(id));
                Check(id, "K418SimSetControllerId");
                break;
            }
            case 1: {
                auto text = FencedText(64);
                K418SimSetVersionText(b & 0x80 ? nullptr : Ptr<char>(text));
                Check(text, "K418SimSetVersionText");
                break;
            }
            case 2:
                // Remembered so that case 23 skips its termination check while the answer is made
                // up.
                verOverride_ = in_.Bool();
                K418SimSetVerStrAnswer(verOverride_, Value());
                break;
            case 3: {
                const int32_t code = static_cast<int32_t>(in_.Range(-5, 16));
                auto text = FencedText(64);
                K418SimSetErrorText(code, b & 0x80 ? nullptr : Ptr<char>(text));
                Check(text, "K418SimSetErrorText");
                break;
            }
            default:
                // Four raw bytes.
                K418SimSetDLLVersion(in_.Take<uint32_t>());
                break;
        }
    }

    // The reader is borrowed, so it must outlive the session.
    fuzz::Reader &in_;
    // May hold negative results of failed openings; capped at eight.
    std::vector<int32_t> conns_;
    // Capped at 16 entries; erasing an entry releases its memory.
    std::vector<Buf> bufs_;
    // Handles of freed buffers, at most eight, kept for reuse as stale arguments.
    std::vector<int32_t> freed_;
    bool verOverride_ = false;  // K418GetVerStr answers a made-up length
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Resetting first keeps each input independent of earlier runs in the same process.
    K418SimReset();
    K418SimSetLinks(0);  // TCP/IP and COM on machines inside the process
    // The clock is put on manual, which case 26 drives with K418SimAdvance.
    K418SimSetManualClock(1);
    fuzz::Reader in(data, size);
    {
        // The session, and with it every buffer's fenced memory, is destroyed at the closing
        // brace, after the reset inside the scope.
        Session s(in);
        s.Run();
        // Forget every buffer before their application memory goes.
        K418SimReset();
    }
    return 0;
}
