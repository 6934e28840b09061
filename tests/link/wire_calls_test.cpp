// The table of calls on its own: the description in docs/link-protocol.md is
// the table's, the arguments the library encodes are the bytes the protocol
// describes, records travel field by field little-endian, and a buffer's
// queue has one size per tag.
#include "wire_calls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace k418link;

namespace {

// Lowest byte first: -1 gives FF FF FF FF and 0x01020304 gives 04 03 02 01.
std::vector<uint8_t> Le32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

// Joins the parts in order, so a long expected payload can be spelled from Le32 pieces.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The table under the heading "## Calls" of the protocol's description: its
// lines from the first that starts with '|' to the last of that run.
std::string DocCallTable()
{
    // If the file cannot be opened, getline fails at once and the empty result makes the test
    // below fail naming the path.
    std::ifstream in(K418_LINK_PROTOCOL_DOC);
    std::string line, table;
    bool inCalls = false;
    while (std::getline(in, line)) {
        // A line starting with "## " opens a section: once the Calls table has been read, the next
        // section ends the search; otherwise only "## Calls" switches collecting on.
        if (line.rfind("## ", 0) == 0) {
            if (inCalls && !table.empty())
                break;
            inCalls = line == "## Calls";
            continue;
        }
        if (!inCalls)
            continue;
        // Prose before the table is skipped, and the first non-table line after table rows ends
        // it, so only one contiguous run of rows is taken.
        if (line.rfind("|", 0) == 0)
            table += line + "\n";
        else if (!table.empty())
            break;
    }
    return table;
}

TEST(WireCalls, TheProtocolDescriptionShowsTheTableOfTheCode)
{
    const std::string doc = DocCallTable();
    ASSERT_FALSE(doc.empty()) << "no table under '## Calls' in " << K418_LINK_PROTOCOL_DOC;
    // Compared character for character; the message prints the code's whole table so the document
    // can be brought in line with it.
    EXPECT_EQ(doc, CallTableMarkdown()) << "the table of docs/link-protocol.md, as the code has it:\n"
                                        << CallTableMarkdown();
}

// Each row of the description names its operation and lays out its fields
// as the code does: a change to either shows.
TEST(WireCalls, EveryOperationHasOneRowWithItsNameAndFields)
{
    const std::string md = CallTableMarkdown();
    for (const OpInfo &info : kOps) {
        // The row's start: the operation number and name cells between pipes, so a name that only
        // appears inside another row does not match.
        const std::string head =
            "| " + std::to_string(static_cast<unsigned>(info.op)) + " | " + info.name + " | ";
        const size_t at = md.find(head);
        ASSERT_NE(at, std::string::npos) << info.name;
        // A second match after the first means two rows for the same operation.
        EXPECT_EQ(md.find(head, at + 1), std::string::npos) << info.name << " twice";
        // The row runs to the next newline, and each of the operation's fieldCount field names
        // must appear within it.
        const std::string row = md.substr(at, md.find('\n', at) - at);
        for (uint8_t i = 0; i < info.fieldCount; ++i)
            EXPECT_NE(row.find(info.names[i]), std::string::npos) << info.name << ": " << info.names[i];
    }
}

// What the library encodes from the table, byte for byte as the protocol
// describes each call (and as earlier versions of the library sent them).
TEST(WireCalls, ArgumentsAreTheBytesTheProtocolDescribes)
{
    // The last entry is 0x01020304, so a byte-order mistake inside the eight-position span shows.
    const int32_t pos[8] = {1, -1, 0, 0, 0, 0, 0, 0x01020304};
    const uint16_t words[2] = {0x0102, 0xFFFE};
    struct Case {
        const char *what;
        std::vector<uint8_t> got;
        std::vector<uint8_t> want;
    };
    // Expected layouts: an i16 takes two bytes (-2 is FE FF), a u8 one byte with no padding
    // (SetAchsReg's 7, DoAxisAsync's 2), an int32 four (256 is 00 01 00 00); spans and strings
    // carry a 32-bit count first: XmtBuffer's two words follow 02 00 00 00, ApplyConfig's "[A]"
    // follows 03 00 00 00 with no terminator, and DoIPLCW's positions follow a Le32(8) of their
    // own after the count argument 8.
    const Case cases[] = {
        {"IFCInit", EncodeArgs<Op::IFCInit>(int16_t{-2}, int32_t{3}).Take(), {0xFE, 0xFF, 3, 0, 0, 0}},
        {"IFCDone", EncodeArgs<Op::IFCDone>(int32_t{7}).Take(), {7, 0, 0, 0}},
        {"Write1",
         EncodeArgs<Op::Write1>(int32_t{7}, uint16_t{0x8482}, uint16_t{0x0102}).Take(),
         {7, 0, 0, 0, 0x82, 0x84, 0x02, 0x01}},
        {"Write2",
         EncodeArgs<Op::Write2>(int32_t{-1}, uint16_t{0x0210}, int32_t{-5}).Take(),
         {0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x02, 0xFB, 0xFF, 0xFF, 0xFF}},
        {"SetAchsReg",
         EncodeArgs<Op::SetAchsReg>(int32_t{1}, uint16_t{0x10}, uint8_t{7}, int32_t{256}).Take(),
         {1, 0, 0, 0, 0x10, 0, 7, 0, 1, 0, 0}},
        {"DoAxisAsync",
         EncodeArgs<Op::DoAxisAsync>(int32_t{1}, uint8_t{2}, int32_t{3}, int32_t{4}, uint16_t{5}).Take(),
         {1, 0, 0, 0, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0}},
        {"DoIPLCW",
         EncodeArgs<Op::DoIPLCW>(int32_t{1}, int32_t{8}, std::span<const int32_t>(pos), int32_t{100},
                                 int32_t{1}, uint8_t{0}, uint8_t{1}, int32_t{-1}, int32_t{2})
             .Take(),
         Cat({Le32(1),
              Le32(8),
              Le32(8),
              Le32(1),
              Le32(-1),
              Le32(0),
              Le32(0),
              Le32(0),
              Le32(0),
              Le32(0),
              Le32(0x01020304),
              Le32(100),
              Le32(1),
              {0, 1},
              Le32(-1),
              Le32(2)})},
        {"XmtBuffer",
         EncodeArgs<Op::XmtBuffer>(int32_t{0}, std::span<const uint16_t>(words)).Take(),
         {0, 0, 0, 0, 2, 0, 0, 0, 0x02, 0x01, 0xFE, 0xFF}},
        {"ApplyConfig",
         EncodeArgs<Op::ApplyConfig>(int32_t{0}, std::string("[A]")).Take(),
         {0, 0, 0, 0, 3, 0, 0, 0, '[', 'A', ']'}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
        // Table names carry a K418 or K418Sim prefix before the call name; if both matched, the
        // later entry would win.
        const OpInfo *info = nullptr;
        for (const OpInfo &i : kOps)
            if (std::string(i.name) == std::string("K418") + c.what ||
                std::string(i.name) == std::string("K418Sim") + c.what)
                info = &i;
        ASSERT_NE(info, nullptr) << c.what;
        // The encoded bytes must also pass the table's own check for that operation.
        EXPECT_TRUE(CheckArgs(*info, c.got)) << c.what;
    }
}

TEST(WireCalls, ServerReadsEachFieldAsItsKind)
{
    const int32_t pos[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CallArgs a;
    // DoIPLCCW with a telling value per kind: a u8 of 200, negative int32s and 70000, which needs
    // more than 16 bits.
    ASSERT_TRUE(DecodeArgs(
        InfoOf(Op::DoIPLCCW),
        EncodeArgs<Op::DoIPLCCW>(int32_t{9}, int32_t{8}, std::span<const int32_t>(pos), int32_t{-100},
                                 int32_t{1}, uint8_t{200}, uint8_t{3}, int32_t{-7}, int32_t{70000})
            .Take(),
        a));
    EXPECT_EQ(a.num[0], 9);
    EXPECT_EQ(a.num[1], 8);
    // The position span lands in axes; num keeps field positions, so slot 2 is left to the span
    // and the later fields read from indexes 3 to 8.
    EXPECT_EQ(a.axes, std::vector<int32_t>(pos, pos + 8));
    EXPECT_EQ(a.num[3], -100);
    EXPECT_EQ(a.num[4], 1);
    // 200 read as a signed byte would come out as -56.
    EXPECT_EQ(a.num[5], 200) << "u8 read unsigned";
    EXPECT_EQ(a.num[6], 3);
    EXPECT_EQ(a.num[7], -7);
    EXPECT_EQ(a.num[8], 70000);
    CallArgs b;
    ASSERT_TRUE(DecodeArgs(InfoOf(Op::IFCInit), EncodeArgs<Op::IFCInit>(int16_t{-3}, int32_t{4}).Take(), b));
    // -3 travels as FD FF; reading it unsigned would give 65533.
    EXPECT_EQ(b.num[0], -3) << "i16 read signed";
    CallArgs c;
    ASSERT_TRUE(DecodeArgs(InfoOf(Op::Write1),
                           EncodeArgs<Op::Write1>(int32_t{0}, uint16_t{0xFFFF}, uint16_t{0x8000}).Take(), c));
    // 0xFFFF and 0x8000 read as signed would come out negative.
    EXPECT_EQ(c.num[1], 0xFFFF) << "u16 read unsigned";
    EXPECT_EQ(c.num[2], 0x8000);
}

// ---- records ----------------------------------------------------------------

TEST(WireRecords, TravelFieldByFieldLittleEndian)
{
    // Reserved gets 0..15 and ControllerId 'A'..'P', so the expected bytes are those 32 values in
    // field order.
    ControllerInfo info{};
    for (int i = 0; i < 16; ++i) {
        info.Reserved[i] = static_cast<uint8_t>(i);
        info.ControllerId[i] = static_cast<char>('A' + i);
    }
    ControllerStatus st{{0x81, 0x02, 0, 0xFF}};
    SpecialFunctionStatus sf{0x1234};
    ReferenceInfo ri{0x00F1};
    AxisLabels labels{{'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'}};
    // INT32_MIN is 00 00 00 80 little-endian, the last four bytes of the expected AxisArray.
    AxisArray arr{{1, -1, 0x01020304, 0, 0, 0, 0, INT32_MIN}};
    const uint16_t word1 = 0xBEEF;
    const int32_t word2 = -2;

    std::vector<uint8_t> infoBytes;
    for (int i = 0; i < 16; ++i)
        infoBytes.push_back(static_cast<uint8_t>(i));
    for (int i = 0; i < 16; ++i)
        infoBytes.push_back(static_cast<uint8_t>('A' + i));
    struct Case {
        const char *what;
        std::vector<uint8_t> got;
        std::vector<uint8_t> want;
    };
    // Each record is its fields in order, each little-endian with no padding: 0x1234 gives 34 12,
    // int32 -2 gives FE FF FF FF, and byte and char arrays go as they are.
    const Case cases[] = {
        {"ControllerInfo", RecordBytes<Op::GetInfo>(info), infoBytes},
        {"ControllerStatus", RecordBytes<Op::GetStatus>(st), {0x81, 0x02, 0, 0xFF}},
        {"SpecialFunctionStatus", RecordBytes<Op::GetSFStatus>(sf), {0x34, 0x12}},
        {"ReferenceInfo", RecordBytes<Op::GetRefInfo>(ri), {0xF1, 0x00}},
        {"AxisLabels", RecordBytes<Op::GetAxLabels>(labels), {'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'}},
        {"AxisArray", RecordBytes<Op::GetAxArray>(arr), {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3,   2,
                                                         1, 0, 0, 0, 0,    0,    0,    0,    0, 0,   0,
                                                         0, 0, 0, 0, 0,    0,    0,    0,    0, 0x80}},
        {"Read1", RecordBytes<Op::Read1>(word1), {0xEF, 0xBE}},
        {"Read2", RecordBytes<Op::Read2>(word2), {0xFE, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    // And back, whole records only.
    AxisArray back{};
    // Reads back from the expected bytes themselves, so writing and reading must agree on one
    // layout.
    EXPECT_TRUE(ReadRecord(Op::GetAxArray, cases[5].want, back));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back.Axis[i], arr.Axis[i]) << i;
    SpecialFunctionStatus sfBack{};
    EXPECT_TRUE(ReadRecord(Op::GetSFStatus, cases[2].want, sfBack));
    EXPECT_EQ(sfBack.Bits, 0x1234);
    ControllerInfo infoBack{};
    EXPECT_TRUE(ReadRecord(Op::GetInfo, infoBytes, infoBack));
    EXPECT_EQ(std::string(infoBack.ControllerId, 16), "ABCDEFGHIJKLMNOP");

    // 0x5555 marks the target; a refused read must leave it as it is.
    ReferenceInfo untouched{0x5555};
    const std::vector<uint8_t> shortRecord = {1};
    const std::vector<uint8_t> longRecord = {1, 2, 3};
    // ReferenceInfo is two bytes, so one byte and three bytes are both refused.
    EXPECT_FALSE(ReadRecord(Op::GetRefInfo, shortRecord, untouched));
    EXPECT_FALSE(ReadRecord(Op::GetRefInfo, longRecord, untouched));
    EXPECT_EQ(untouched.ReferencedAxes, 0x5555) << "a record that did not come whole leaves the caller's";
    // ZyklusStart has no record, so even empty data gives nothing to read into.
    EXPECT_FALSE(ReadRecord(Op::ZyklusStart, std::vector<uint8_t>{}, untouched)) << "no record there";
}

TEST(WireRecords, EveryRecordOutputIsItsRecordsSize)
{
    for (const OpInfo &info : kOps) {
        if (info.record == nullptr)
            continue;
        // The largest output the operation may return is exactly its record, no more.
        EXPECT_EQ(info.maxOut, info.record->size) << info.name;
        size_t bytes = 0;
        for (uint8_t f = 0; f < info.record->fieldCount; ++f) {
            const RecordField &field = info.record->fields[f];
            // Widths by kind: U8 1 byte, U16 2, any other kind 4; the sum must equal the record
            // size, so no field is missed and no padding is counted.
            bytes += field.count * (field.kind == Field::U8 ? 1u : field.kind == Field::U16 ? 2u : 4u);
        }
        EXPECT_EQ(bytes, info.record->size) << info.name << ": the fields fill the record";
    }
}

// ---- a buffer's queue ---------------------------------------------------------

TEST(WireQueue, EveryTagHasItsSize)
{
    struct Case {
        uint16_t tag;
        size_t words;
    };
    // Tags 1 to 4 have fixed word counts; tag 0, tag 5 and 0xFFFF give 0.
    const Case cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 2}, {4, 21}, {5, 0}, {0xFFFF, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(QueueItemWords(c.tag), c.words) << c.tag;
    std::vector<uint16_t> w;
    // -2 is 0xFFFFFFFE, stored as 0xFFFE then 0xFFFF; 0x00010002 as 0x0002 then 0x0001.
    PutWord32(w, -2);
    PutWord32(w, 0x00010002);
    EXPECT_EQ(w, (std::vector<uint16_t>{0xFFFE, 0xFFFF, 0x0002, 0x0001})) << "low word first";
    // Word32 joins two words, low first, back into the signed 32-bit value.
    EXPECT_EQ(Word32(w.data()), -2);
    EXPECT_EQ(Word32(w.data() + 2), 0x00010002);
}

}  // namespace
