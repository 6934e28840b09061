/*
 * Writes a recording from calls the test makes in its own process against the simulated library.
 * Each call is built up in pending_. Before stamps it with the simulator clock and copies the
 * memory its arguments point to, After adds the result and the memory written, AlterLast can still
 * change that written memory, and Flush encodes the call and hands it to the writer. Gap flushes
 * the pending call before writing its own record, and the destructor writes whatever call is still
 * pending.
 */
#include "live_recording.h"

#include "k418sim.h"

#include <gtest/gtest.h>

namespace k418test {

namespace {

// The length a memory entry is recorded with.
size_t Extent(const k418rec::Memory &m, const void *p)
{
    // Text memory is recorded only up to the extent TextExtent returns within m.bytes. All other
    // memory is recorded with its full m.bytes.
    return m.text ? k418rec::TextExtent(static_cast<const char *>(p), m.bytes) : m.bytes;
}

}  // namespace

LiveRecording::LiveRecording(const std::string &path)
{
    std::string error;
    writer_ = k418rec::Writer::Create(path, k418rec::CurrentHeader(), {}, &error);
    // A failed Create fails the test but leaves writer_ empty, and Flush then writes nothing.
    EXPECT_TRUE(writer_) << error;
    startUs_ = K418SimClockUs();
}

LiveRecording::~LiveRecording()
{
    Flush();
}

void LiveRecording::Before(k418rec::Function f, const std::vector<const void *> &pointers)
{
    // pending_ must already hold the call with its args set, because MemoryOf reads them to learn
    // which arguments point to memory.
    k418rec::Call &call = *pending_;
    call.function = f;
    call.libraryTimeUs = K418SimClockUs();
    // timeUs counts from the construction of this object, while libraryTimeUs keeps the
    // simulator's absolute clock.
    call.timeUs = static_cast<uint64_t>(call.libraryTimeUs - startUs_);
    call.thread = 1;
    const k418rec::CallMemory memory = k418rec::MemoryOf(f, call.args.data(), call.args.size());
    for (int i = 0; i < memory.count; ++i) {
        const k418rec::Memory &m = memory.entry[i];
        const void *p = pointers[m.arg];
        // Pointers that are null are skipped, and so is memory the function neither reads nor
        // marks for recording. pointers must have an entry at every argument index MemoryOf names.
        if (p == nullptr || !(m.read || m.record()))
            continue;
        const auto *bytes = static_cast<const uint8_t *>(p);
        call.blocks.push_back({k418rec::BlockKind::Before, m.arg, {bytes, bytes + Extent(m, p)}});
    }
}

void LiveRecording::After(int64_t result, const std::vector<const void *> &pointers)
{
    k418rec::Call &call = *pending_;
    call.result = result;
    const k418rec::CallMemory memory = k418rec::MemoryOf(*call.function, call.args.data(), call.args.size());
    for (int i = 0; i < memory.count; ++i) {
        const k418rec::Memory &m = memory.entry[i];
        const void *p = pointers[m.arg];
        if (p == nullptr || !m.written)
            continue;
        const auto *bytes = static_cast<const uint8_t *>(p);
        call.blocks.push_back({k418rec::BlockKind::After, m.arg, {bytes, bytes + Extent(m, p)}});
    }
    // The call stays pending after this, so AlterLast can still change it. lastTimeUs_ gives Gap
    // its time.
    lastTimeUs_ = call.timeUs;
    ++calls_;
}

void LiveRecording::AlterLast(uint8_t arg, const void *bytes, size_t n)
{
    ASSERT_TRUE(pending_);
    for (k418rec::Block &b : pending_->blocks) {
        // Only the first After block of that argument is replaced, with bytes of any length n.
        if (b.kind == k418rec::BlockKind::After && b.arg == arg) {
            const auto *p = static_cast<const uint8_t *>(bytes);
            b.bytes.assign(p, p + n);
            return;
        }
    }
    ADD_FAILURE() << "the last call wrote no memory of argument " << int(arg);
}

void LiveRecording::Flush()
{
    if (!pending_ || !writer_)
        return;
    const k418rec::Call &call = *pending_;
    std::vector<uint8_t> payload;
    k418rec::CallEncoder encoder(payload);
    encoder.Begin(*call.function, call.timeUs, call.libraryTimeUs, call.thread);
    for (int64_t a : call.args)
        encoder.Arg(a);
    for (const k418rec::Block &b : call.blocks)
        encoder.AddBlock(b.kind, b.arg, b.bytes.data(), b.bytes.size());
    encoder.End(call.result, 0);
    EXPECT_TRUE(writer_->Push(payload, call.timeUs));
    // Emptying pending_ makes a later Flush, such as the destructor's, write nothing more.
    pending_.reset();
}

void LiveRecording::Gap(uint64_t lostCalls)
{
    // Flushing first puts the pending call before the gap in the file.
    Flush();
    std::vector<uint8_t> payload;
    k418rec::EncodeGap({lastTimeUs_, lostCalls}, payload);
    // A gap record goes through the writer like any record.
    EXPECT_TRUE(writer_->Push(payload, lastTimeUs_));
}

}  // namespace k418test
