// A recording of the calls a program made of the controller library: what
// the recorder library (libk418rec.so) writes and what the replay reads.
// The bytes on disk are described in docs/recording-format.md; this header
// is their model in memory and the encoder of one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k418rec {

// The first bytes of every recording, and the format's version. A reader
// refuses a newer version with a clear message.
inline constexpr char kMagic[8] = {'K', '4', '1', '8', 'R', 'E', 'C', '\n'};
inline constexpr uint16_t kVersion = 1;

// The functions of controller/k418.h, in the header's order (the list is
// generated from the header). The file names them in its header, so a
// recording stays readable when the interface grows.
enum class Function : uint8_t {
#define K418_FUNCTION(name) name,
#include "k418_functions.inc"
#undef K418_FUNCTION
    Count
};
inline constexpr size_t kFunctionCount = static_cast<size_t>(Function::Count);
const char *FunctionName(Function f);
std::optional<Function> FunctionByName(std::string_view name);

// Caller memory that belongs to a call.
enum class BlockKind : uint8_t {
    Before = 0,     // argument `arg`'s memory as the caller handed it over
    After = 1,      // the same memory when the call returned
    AppMemory = 2,  // the application memory of the buffer whose handle is
                    // argument 0, when the call returned (arg is 0)
    FileText = 3,   // the content of the file that argument `arg` names, as
                    // the recorder read it before the call (K418XmtCFG)
};
struct Block {
    BlockKind kind = BlockKind::Before;
    uint8_t arg = 0;
    std::vector<uint8_t> bytes;
};

// The longest block a record holds; a longer one is cut to this length.
inline constexpr size_t kMaxBlockBytes = 1u << 20;

struct Call {
    uint64_t timeUs = 0;               // monotonic, us since the recording began, before the call
    int64_t libraryTimeUs = -1;        // the library's own clock before the call, -1 when it has none
    uint32_t durationUs = 0;           // how long the call took
    uint32_t thread = 0;               // 1 for the first thread that called, 2 for the next, ...
    uint8_t functionIndex = 0;         // index into Header::functions
    std::optional<Function> function;  // that name in this interface; none when unknown here
    std::vector<int64_t> args;         // every argument in order; a pointer as 0 (null) or 1
    int64_t result = 0;                // 0 for a function without result
    std::vector<Block> blocks;

    const Block *Find(BlockKind kind, uint8_t arg) const;
};

// Calls that were made but not recorded: the writer's queue was full.
struct Gap {
    uint64_t timeUs = 0;  // when the first of them was left out
    uint64_t lostCalls = 0;
};

enum class RecordKind : uint8_t { Call = 1, Gap = 2 };

struct Header {
    uint16_t version = kVersion;
    int64_t startUnixUs = 0;  // wall clock when the recording began
    uint32_t pid = 0;
    std::string program;                 // path of the program that called
    std::string library;                 // path of the library the recorder forwarded to
    std::vector<std::string> functions;  // function index -> name
};

// The header as the recorder writes it: this interface's function names.
Header CurrentHeader();

// Encodes one call record's payload into out, in the order the recorder
// learns its parts: Begin and the arguments and Before blocks before the
// call is forwarded, After/AppMemory blocks and End after it returns. out
// is cleared by Begin and keeps its capacity, so a thread's encoder
// allocates only while its records grow.
class CallEncoder {
public:
    explicit CallEncoder(std::vector<uint8_t> &out) : out_(out) {}
    void Begin(Function f, uint64_t timeUs, int64_t libraryTimeUs, uint32_t thread);
    // Arguments, in order, all before the first block.
    void Arg(int64_t value);
    void Pointer(const void *p) { Arg(p != nullptr ? 1 : 0); }
    // Copies n bytes (at most kMaxBlockBytes) from memory.
    void AddBlock(BlockKind kind, uint8_t arg, const void *memory, size_t n);
    // The library's clock as the call itself read it, learnt after the call:
    // replaces the one Begin was given (a negative value keeps it).
    void SetLibraryTime(int64_t libraryTimeUs)
    {
        if (libraryTimeUs >= 0)
            libraryTimeUs_ = libraryTimeUs;
    }
    void End(int64_t result, uint32_t durationUs);

private:
    std::vector<uint8_t> &out_;
    size_t argCountAt_ = 0;
    size_t blockCountAt_ = 0;
    uint8_t args_ = 0;
    uint8_t blocks_ = 0;
    int64_t libraryTimeUs_ = -1;
};

// A gap record's payload.
void EncodeGap(const Gap &gap, std::vector<uint8_t> &out);

// The file header (magic, version, header payload, its CRC).
std::vector<uint8_t> EncodeFileHeader(const Header &header);

// One record's payload back into its parts; false (and a reason) when the
// payload does not hold what its kind says.
struct Record {
    RecordKind kind = RecordKind::Call;
    Call call;
    Gap gap;
};
// Which function of this interface each index of a header names.
using FunctionMap = std::vector<std::optional<Function>>;
FunctionMap MapFunctions(const Header &header);
bool DecodeRecord(const uint8_t *payload, size_t n, const FunctionMap &functions, Record &out,
                  std::string *why);

// CRC-32 (zlib's) of n bytes.
uint32_t Crc32(const uint8_t *data, size_t n);

}  // namespace k418rec
