/*
 * Round-trips calls through the recording's encoder, writer and reader, and checks how the reader
 * treats cut, damaged, foreign and newer files. Sample calls are built as Call models, encoded by
 * CallEncoder, and pushed through a Writer into a file in a private temporary directory. They are
 * then read back record by record and compared field by field, together with the reader's torn
 * state and its German error texts. Further tests cover function lookup by the names in the
 * header, the gap record written after the writer's queue overflows, and the encoder's block limit
 * and compact size.
 */
#include "format.h"
#include "reader.h"
#include "temp_dir.h"
#include "writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace k418rec;

namespace {

// A call as the recorder would encode it, from a Call model.
std::vector<uint8_t> Encode(const Call &c)
{
    // The encoder appends to out. Begin, the arguments, the blocks and End must come in this
    // order.
    std::vector<uint8_t> out;
    CallEncoder e(out);
    e.Begin(*c.function, c.timeUs, c.libraryTimeUs, c.thread);
    for (int64_t a : c.args)
        e.Arg(a);
    for (const Block &b : c.blocks)
        e.AddBlock(b.kind, b.arg, b.bytes.data(), b.bytes.size());
    e.End(c.result, c.durationUs);
    return out;
}

// Thread is fixed at 1; libraryTimeUs and durationUs stay at whatever Call gives them by default.
Call MakeCall(Function f, uint64_t t, std::vector<int64_t> args, int64_t result,
              std::vector<Block> blocks = {})
{
    Call c;
    c.function = f;
    c.functionIndex = static_cast<uint8_t>(f);
    c.timeUs = t;
    c.thread = 1;
    c.args = std::move(args);
    c.result = result;
    c.blocks = std::move(blocks);
    return c;
}

// Calls of every shape: no arguments, negative and pointer-wide values,
// records before and after, a text, application memory, a file's text, a
// library clock and none.
std::vector<Call> SampleCalls()
{
    std::vector<Call> calls;
    calls.push_back(MakeCall(Function::K418DLLVersion, 0, {}, 0x01020304));
    calls.push_back(
        MakeCall(Function::K418IFCInit, 17, {15, 1}, 0, {{BlockKind::Before, 1, {'C', 'O', 'M', '1', 0}}}));
    Call xmt = MakeCall(Function::K418XmtCFG, 90, {0, 1}, 0, {{BlockKind::Before, 1, {'/', 'a', 0}}});
    xmt.blocks.push_back({BlockKind::FileText, 1, std::vector<uint8_t>(5000, 'x')});
    calls.push_back(xmt);
    // An hour into the recording (3.6e9 us), with a library time, thread 3, a duration, and
    // 32-byte records before and after.
    Call axes = MakeCall(Function::K418GetAxArray, 3'600'000'000ull, {-1, 0x81, 1}, 0);
    axes.libraryTimeUs = 123456789;
    axes.thread = 3;
    axes.durationUs = 42;
    axes.blocks.push_back({BlockKind::Before, 2, std::vector<uint8_t>(32, 0)});
    axes.blocks.push_back({BlockKind::After, 2, std::vector<uint8_t>(32, 0xAB)});
    calls.push_back(axes);
    calls.push_back(MakeCall(Function::K418Read2, 4'000'000'000ull, {0x1000, 0x181, 1}, 0,
                             {{BlockKind::Before, 2, {1, 2, 3, 4}},
                              {BlockKind::After, 2, {1, 2, 3, 4}},
                              {BlockKind::AppMemory, 0, std::vector<uint8_t>(32, 7)}}));
    // The argument extremes show that every argument keeps its full 64-bit value, and a negative
    // result survives too.
    calls.push_back(MakeCall(Function::K418Write2, 5, {INT32_MIN, 0xFFFF, INT64_MIN, INT64_MAX}, -12));
    return calls;
}

// Compares every field of the model except functionIndex.
void ExpectSame(const Call &want, const Call &got)
{
    EXPECT_EQ(got.function, want.function);
    EXPECT_EQ(got.timeUs, want.timeUs);
    EXPECT_EQ(got.libraryTimeUs, want.libraryTimeUs);
    EXPECT_EQ(got.durationUs, want.durationUs);
    EXPECT_EQ(got.thread, want.thread);
    EXPECT_EQ(got.args, want.args);
    EXPECT_EQ(got.result, want.result);
    ASSERT_EQ(got.blocks.size(), want.blocks.size());
    for (size_t i = 0; i < want.blocks.size(); ++i) {
        EXPECT_EQ(got.blocks[i].kind, want.blocks[i].kind) << i;
        EXPECT_EQ(got.blocks[i].arg, want.blocks[i].arg) << i;
        EXPECT_EQ(got.blocks[i].bytes, want.blocks[i].bytes) << i;
    }
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own private directory and a file path inside it that does not exist yet.
class RecordingFile : public ::testing::Test {
protected:
    // Writes the sample calls through the writer; answers the file's bytes
    // and where each record begins.
    std::vector<uint8_t> WriteSamples(std::vector<size_t> *starts = nullptr)
    {
        // The writer lives in the inner scope, so the file is read only after the writer is gone.
        std::string error;
        {
            auto w = Writer::Create(path_, CurrentHeader(), Writer::Options(), &error);
            EXPECT_TRUE(w) << error;
            if (!w)
                return {};
            for (const Call &c : SampleCalls())
                EXPECT_TRUE(w->Push(Encode(c), c.timeUs));
        }
        std::vector<uint8_t> bytes = ReadFile(path_);
        if (starts != nullptr) {
            // Each record is its payload framed by a length and a CRC.
            size_t at = bytes.size();
            // Walking back from the end over every record (payload plus 4 length and 4 CRC bytes)
            // leaves the header's size. For example, records of 30 and 50 payload bytes in a
            // 200-byte file give starts 162 and 200 - 58 = 142.
            for (const Call &c : SampleCalls())
                at -= Encode(c).size() + 8;
            for (const Call &c : SampleCalls()) {
                starts->push_back(at);
                at += Encode(c).size() + 8;
            }
        }
        return bytes;
    }

    k418test::PrivateTempDir dir_;
    std::string path_ = dir_.Path() + "/calls.k418rec";
};

// Reads every record; answers the calls, and how it ended.
Reader::Next ReadAll(Reader &r, std::vector<Call> &calls, std::vector<Gap> *gaps = nullptr)
{
    Record rec;
    for (;;) {
        // Any answer other than Record ends the loop: End, or Damaged with the reader's error set.
        const Reader::Next n = r.ReadNext(rec);
        if (n != Reader::Next::Record)
            return n;
        if (rec.kind == RecordKind::Call)
            calls.push_back(rec.call);
        else if (gaps != nullptr)
            gaps->push_back(rec.gap);
    }
}

}  // namespace

TEST_F(RecordingFile, EveryCallComesBackAsItWasWritten)
{
    const std::vector<uint8_t> bytes = WriteSamples();
    std::string error;
    auto r = Reader::FromBytes(bytes, &error);
    ASSERT_TRUE(r) << error;
    // The header lists exactly this interface's functions and the writing process's pid.
    EXPECT_EQ(r->header().functions.size(), kFunctionCount);
    EXPECT_EQ(r->header().pid, CurrentHeader().pid);
    std::vector<Call> calls;
    EXPECT_EQ(ReadAll(*r, calls), Reader::Next::End);
    EXPECT_FALSE(r->torn());
    const std::vector<Call> want = SampleCalls();
    ASSERT_EQ(calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(want[i], calls[i]);
    }
}

TEST_F(RecordingFile, ExistingFileIsNeverOverwritten)
{
    {
        // A file with content already exists at the path before Create is tried.
        std::ofstream(path_) << "keep";
    }
    std::string error;
    // Create must refuse the existing file, name its path in the error, and leave its four bytes
    // untouched.
    EXPECT_FALSE(Writer::Create(path_, CurrentHeader(), Writer::Options(), &error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path_), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// A program that ends while its last record is being written leaves a
// prefix of it: cut after every byte of the last record, the reader gives
// every record before it, and notes the torn tail.
TEST_F(RecordingFile, TornLastRecordIsLeftOutAtEveryCut)
{
    std::vector<size_t> starts;
    const std::vector<uint8_t> bytes = WriteSamples(&starts);
    ASSERT_FALSE(bytes.empty());
    const size_t last = starts.back();
    // The last record must be longer than its 8 framing bytes, so that the cuts fall in its
    // length, payload and CRC.
    ASSERT_GT(bytes.size() - last, 8u);
    for (size_t cut = last + 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::string error;
        auto r = Reader::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), &error);
        ASSERT_TRUE(r) << error;
        std::vector<Call> calls;
        ASSERT_EQ(ReadAll(*r, calls), Reader::Next::End) << r->error();
        EXPECT_EQ(calls.size(), SampleCalls().size() - 1);
        EXPECT_TRUE(r->torn());
        // The torn bytes are the part of the last record that is left: a record starting at 500
        // cut at 503 leaves 3.
        EXPECT_EQ(r->tornBytes(), cut - last);
        // Read once more from the first record: the same.
        r->Rewind();
        // Rewind clears the torn mark; reading to the end again sets it again.
        EXPECT_FALSE(r->torn());
        std::vector<Call> again;
        ASSERT_EQ(ReadAll(*r, again), Reader::Next::End) << r->error();
        EXPECT_EQ(again.size(), calls.size());
        EXPECT_TRUE(r->torn());
    }
    // Cut exactly between records: nothing torn.
    auto whole = Reader::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + last), nullptr);
    ASSERT_TRUE(whole);
    std::vector<Call> calls;
    EXPECT_EQ(ReadAll(*whole, calls), Reader::Next::End);
    EXPECT_FALSE(whole->torn());
}

TEST_F(RecordingFile, DamageBeforeTheEndIsReportedWithItsPlace)
{
    std::vector<size_t> starts;
    std::vector<uint8_t> bytes = WriteSamples(&starts);
    ASSERT_GE(starts.size(), 3u);
    struct Case {
        const char *name;
        size_t at;
        uint8_t value;
        const char *message;
    };
    // The payload begins 4 bytes into a record, so +6 changes a payload byte and breaks the CRC.
    // Byte +3 is the high byte of the little-endian length, so XOR with 0x7F makes that length
    // huge.
    const Case cases[] = {
        {"payload byte", starts[2] + 6, 0x5A, "Prüfsumme"},
        {"length", starts[2] + 3, 0x7F, "Länge"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = bytes;
        damaged[c.at] ^= c.value;
        auto r = Reader::FromBytes(damaged, nullptr);
        ASSERT_TRUE(r);
        std::vector<Call> calls;
        EXPECT_EQ(ReadAll(*r, calls), Reader::Next::Damaged);
        EXPECT_EQ(calls.size(), 2u) << "the records before it are read";
        // Records are numbered from 1, so starts[2] is record 3.
        EXPECT_NE(r->error().find("Datensatz 3"), std::string::npos) << r->error();
        EXPECT_NE(r->error().find(c.message), std::string::npos) << r->error();
    }
    // The same damage in the last record counts as a torn tail.
    std::vector<uint8_t> tail = bytes;
    // Damage in the final record cannot be told from a write cut short, so the reader ends
    // normally and marks the tail torn.
    tail[starts.back() + 6] ^= 0x5A;
    auto r = Reader::FromBytes(tail, nullptr);
    ASSERT_TRUE(r);
    std::vector<Call> calls;
    EXPECT_EQ(ReadAll(*r, calls), Reader::Next::End);
    EXPECT_TRUE(r->torn());
}

TEST_F(RecordingFile, ForeignFilesAndOtherVersionsAreRefusedClearly)
{
    const std::vector<uint8_t> bytes = WriteSamples();
    ASSERT_GT(bytes.size(), 16u);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    };
    std::vector<uint8_t> newer = bytes;
    // The format version sits at byte 8; setting it to 2 claims a newer format.
    newer[8] = 2;  // version, low byte
    std::vector<uint8_t> header = bytes;
    // Byte 20 lies inside the header's payload, so its checksum fails.
    header[20] ^= 0x01;  // inside the header's payload
    const Case cases[] = {
        {"newer version", newer, "Format 2; dieses Programm liest Format 1"},
        {"no recording", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0, 0, 0, 0}, "keine Aufzeichnung"},
        {"empty", {}, "keine Aufzeichnung"},
        {"header cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), "endet im Dateikopf"},
        {"header damaged", header, "Dateikopf der Aufzeichnung ist beschädigt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Reader::FromBytes(c.bytes, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(Reader::Open(dir_.Path() + "/missing.k418rec", &error));
    EXPECT_NE(error.find("missing.k418rec"), std::string::npos) << error;
}

// A recording names its functions: one made by an interface with other
// functions still reads, the unknown ones without a function of this one.
TEST_F(RecordingFile, FunctionsAreFoundByTheirNamesInTheHeader)
{
    Header h = CurrentHeader();
    // After the swap, index 0 carries the second function's name and index 1 the first's. An extra
    // name that this interface lacks is appended.
    std::swap(h.functions[0], h.functions[1]);
    h.functions.push_back("K418Future");
    std::string error;
    {
        auto w = Writer::Create(path_, h, Writer::Options(), &error);
        ASSERT_TRUE(w) << error;
        std::vector<uint8_t> payload;
        CallEncoder e(payload);
        // Begin starts the payload afresh, so one payload serves all three records. The last index
        // is the added name.
        for (uint8_t index : {uint8_t{0}, uint8_t{1}, static_cast<uint8_t>(h.functions.size() - 1)}) {
            e.Begin(static_cast<Function>(index), 1, -1, 1);
            e.End(0, 0);
            w->Push(payload, 1);
        }
    }
    auto r = Reader::Open(path_, &error);
    ASSERT_TRUE(r) << error;
    std::vector<Call> calls;
    ASSERT_EQ(ReadAll(*r, calls), Reader::Next::End);
    ASSERT_EQ(calls.size(), 3u);
    // Lookup goes by name: index 0 reads as K418IFCInit and index 1 as K418DLLVersion. The unknown
    // name maps to no function.
    EXPECT_EQ(calls[0].function, Function::K418IFCInit);
    EXPECT_EQ(calls[1].function, Function::K418DLLVersion);
    EXPECT_FALSE(calls[2].function.has_value());
}

// While the writer cannot write, the queue fills: calls go on, the records
// that find no room are counted, and the next record that fits is preceded
// by a gap record with that count.
TEST_F(RecordingFile, FullQueueLeavesAGapMarkerAndLosesNothingElse)
{
    Writer::Options small;
    // A 4096-byte queue holds only a few dozen of these roughly 98-byte framed records.
    small.queueBytes = 4096;
    std::string error;
    auto w = Writer::Create(path_, CurrentHeader(), small, &error);
    ASSERT_TRUE(w) << error;
    // While held, the writer writes nothing, so the queue can only fill.
    w->HoldForTest(true);
    const Call sample = SampleCalls()[3];  // about 90 bytes
    const std::vector<uint8_t> payload = Encode(sample);
    size_t accepted = 0, lost = 0;
    for (int i = 0; i < 200; ++i) {
        if (w->Push(payload, 1000 + i))
            ++accepted;
        else
            ++lost;
    }
    ASSERT_GT(accepted, 0u);
    ASSERT_GT(lost, 0u);
    EXPECT_EQ(w->LostRecords(), lost);
    // Releasing and flushing empties the queue, so the next push finds room and brings the gap
    // record in front of itself.
    w->HoldForTest(false);
    w->Flush();
    // The first record pushed after the queue drained brings the gap.
    ASSERT_TRUE(w->Push(payload, 5000));
    ASSERT_TRUE(w->Push(payload, 5001));
    // Closing the writer before reading makes every record reach the file.
    w.reset();

    auto r = Reader::Open(path_, &error);
    ASSERT_TRUE(r) << error;
    Record rec;
    std::vector<RecordKind> kinds;
    Gap gap;
    while (r->ReadNext(rec) == Reader::Next::Record) {
        kinds.push_back(rec.kind);
        if (rec.kind == RecordKind::Gap)
            gap = rec.gap;
    }
    EXPECT_TRUE(r->error().empty()) << r->error();
    // The accepted records, one gap, and the two later pushes.
    ASSERT_EQ(kinds.size(), accepted + 3);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), RecordKind::Gap), 1);
    EXPECT_EQ(kinds[accepted], RecordKind::Gap);
    EXPECT_EQ(gap.lostCalls, lost);
    // Push i is timestamped 1000 + i, and refusals begin right after the last acceptance. With 41
    // accepted, the first call left out was pushed at 1041.
    EXPECT_EQ(gap.timeUs, 1000 + accepted) << "the time of the first call left out";
}

TEST(RecordingEncoder, LongBlocksAreCutAndOneHourOfTimeStaysShort)
{
    std::vector<uint8_t> payload;
    CallEncoder e(payload);
    e.Begin(Function::K418XmtCFG, 3'600'000'000ull, -1, 1);
    e.Arg(0);
    e.Arg(1);
    // The block is 10 bytes over the limit; decoding shows it was stored at exactly
    // kMaxBlockBytes.
    const std::vector<uint8_t> big(kMaxBlockBytes + 10, 'a');
    e.AddBlock(BlockKind::FileText, 1, big.data(), big.size());
    e.End(0, 3);
    Record rec;
    std::string why;
    ASSERT_TRUE(DecodeRecord(payload.data(), payload.size(), MapFunctions(CurrentHeader()), rec, &why))
        << why;
    ASSERT_EQ(rec.call.blocks.size(), 1u);
    EXPECT_EQ(rec.call.blocks[0].bytes.size(), kMaxBlockBytes);

    // A status poll an hour into a recording: a few bytes besides its record.
    e.Begin(Function::K418GetStatus, 3'600'000'000ull, 3'600'000'000ll, 2);
    e.Arg(0);
    e.Arg(1);
    const uint8_t status[4] = {0x20, 0x10, 0, 0};
    e.AddBlock(BlockKind::Before, 1, status, 4);
    e.AddBlock(BlockKind::After, 1, status, 4);
    e.End(0, 2);
    EXPECT_LE(payload.size(), 40u);
}
