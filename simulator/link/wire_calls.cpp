/*
 * Works from the operation table kOps: compile-time checks that the table is laid out by operation
 * number and that no reply outgrows the frame bound, lookup of an operation by number, decoding
 * and checking of a call's argument bytes field by field, conversion of reply records between
 * memory and little-endian bytes, and rendering of the table as markdown. DecodeArgs drives a
 * Decoder through the operation's fields, and CheckArgs reuses it. PutRecord and GetRecord walk
 * the same RecordInfo fields in the same order, so bytes one writes read back through the other.
 */
#include "wire_calls.h"

#include <cstring>

namespace k418link {

// FindOp's index arithmetic relies on this: entry i must hold operation i + 1, so a reordered or
// missing entry fails the build.
static_assert(
    [] {
        for (size_t i = 0; i < kOps.size(); ++i)
            if (static_cast<size_t>(kOps[i].op) != i + 1)
                return false;
        return true;
    }(),
    "the table is indexed by operation number");

// Record replies are covered too, since a record entry's maxOut is its record size.
static_assert(
    [] {
        for (const OpInfo &info : kOps)
            if (info.maxOut > kMaxOutBytes)
                return false;
        return true;
    }(),
    "no reply carries more than kMaxOutBytes");

const OpInfo *FindOp(uint16_t op)
{
    // Zero and numbers above kOpCount give null; e.g. op 3 gives kOps[2], the GetInfo entry.
    if (op < 1 || op > kOpCount)
        return nullptr;
    return &kOps[op - 1];
}

bool DecodeArgs(const OpInfo &info, std::span<const uint8_t> args, CallArgs &out)
{
    Decoder d(args);
    // Reading stops after a failed field; the result is whatever d.Done() reports after the last
    // read.
    for (uint8_t i = 0; i < info.fieldCount && d.ok(); ++i) {
        // Numbers land at the field's own position, so a handler reads argument i as num[i]
        // whatever kinds come before it; text and array fields leave their slot untouched.
        int32_t &n = out.num[i];
        switch (info.fields[i]) {
            case Field::U8: {
                // Read into a narrow temporary and then widened: U8 gives 0..255, U16 gives
                // 0..65535, and I16 keeps its sign, e.g. all bits set as I16 becomes -1.
                uint8_t v = 0;
                d.U8(v);
                n = v;
                break;
            }
            case Field::U16: {
                uint16_t v = 0;
                d.U16(v);
                n = v;
                break;
            }
            case Field::I16: {
                int16_t v = 0;
                d.I16(v);
                n = v;
                break;
            }
            case Field::I32:
                d.I32(n);
                break;
            case Field::Path:
            case Field::ConfigFile:
            case Field::Config:
                // All three text kinds share out.text, but each has its own bound from TextLimit,
                // e.g. a Path at most kMaxPathBytes.
                d.Text(out.text, detail::TextLimit(info.fields[i]));
                break;
            case Field::Axes:
                d.Ints(out.axes, kMaxAxes);
                break;
            case Field::Words:
                d.Words(out.words, kMaxWords);
                break;
        }
    }
    return d.Done();
}

bool CheckArgs(const OpInfo &info, std::span<const uint8_t> args)
{
    // A throwaway CallArgs: a check costs a full decode, including copies of any text or array.
    CallArgs scratch;
    return DecodeArgs(info, args, scratch);
}

// ---- records ----------------------------------------------------------------

namespace {

size_t FieldBytes(Field f)
{
    // Records use only U8, U16 and I32, so everything but the two narrow kinds is 4 bytes wide.
    return f == Field::U8 ? 1 : f == Field::U16 ? 2 : 4;
}

}  // namespace

void PutRecord(const RecordInfo &info, const void *rec, std::vector<uint8_t> &out)
{
    const auto *base = static_cast<const uint8_t *>(rec);
    // info.size is the number of bytes this call appends, so one reservation covers the whole
    // record.
    out.reserve(out.size() + info.size);
    for (uint8_t f = 0; f < info.fieldCount; ++f) {
        const RecordField &field = info.fields[f];
        const size_t size = FieldBytes(field.kind);
        for (size_t k = 0; k < field.count; ++k) {
            // Element k of a field sits k * size bytes past its offset, e.g. AxisArray's eight i32
            // span 32 bytes.
            const uint8_t *p = base + field.offset + k * size;
            uint32_t v = 0;
            if (size == 1) {
                v = p[0];
            } else if (size == 2) {
                uint16_t w;
                // memcpy reads the host-order value without assuming the record's alignment; the
                // shift loop then emits it low byte first, e.g. 0x1234 as 34 12, on any host.
                std::memcpy(&w, p, 2);
                v = w;
            } else {
                std::memcpy(&v, p, 4);
            }
            for (size_t b = 0; b < size; ++b)
                out.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    }
}

bool GetRecord(const RecordInfo &info, std::span<const uint8_t> bytes, void *rec)
{
    // Any other size is refused before a byte is written, so a short or long reply leaves the
    // record as it was.
    if (bytes.size() != info.size)
        return false;
    auto *base = static_cast<uint8_t *>(rec);
    size_t at = 0;
    for (uint8_t f = 0; f < info.fieldCount; ++f) {
        const RecordField &field = info.fields[f];
        const size_t size = FieldBytes(field.kind);
        for (size_t k = 0; k < field.count; ++k) {
            uint32_t v = 0;
            for (size_t b = 0; b < size; ++b)
                v |= static_cast<uint32_t>(bytes[at++]) << (8 * b);
            uint8_t *p = base + field.offset + k * size;
            if (size == 1) {
                p[0] = static_cast<uint8_t>(v);
            } else if (size == 2) {
                const auto w = static_cast<uint16_t>(v);
                // Narrowing v loses nothing, since only size bytes were read into it.
                std::memcpy(p, &w, 2);
            } else {
                std::memcpy(p, &v, 4);
            }
        }
    }
    return true;
}

// ---- the table in the protocol's description ---------------------------------

namespace {

std::string KindText(Field f)
{
    switch (f) {
        case Field::U8:
            return "u8";
        case Field::U16:
            return "u16";
        case Field::I16:
            return "i16";
        case Field::I32:
            return "i32";
        case Field::Path:
        case Field::ConfigFile:
        case Field::Config:
            return "text (≤ " + std::to_string(detail::TextLimit(f)) + ")";
        case Field::Axes:
            return "i32 array (≤ " + std::to_string(kMaxAxes) + ")";
        case Field::Words:
            return "u16 array (≤ " + std::to_string(kMaxWords) + ")";
    }
    return "?";
}

std::string OutputText(const OpInfo &info)
{
    // A record reply is described by its name, wire size and fields, e.g. "AxisArray (32): i32[8]
    // Axis"; any other reply by its bound and the op's out text, or 0 when it carries nothing.
    if (info.record != nullptr) {
        const RecordInfo &r = *info.record;
        std::string s = std::string(r.name) + " (" + std::to_string(r.size) + "):";
        for (uint8_t f = 0; f < r.fieldCount; ++f) {
            const RecordField &field = r.fields[f];
            s += f == 0 ? " " : ", ";
            s += KindText(field.kind);
            if (field.count > 1)
                s += "[" + std::to_string(field.count) + "]";
            s += std::string(" ") + field.name;
        }
        return s;
    }
    if (info.maxOut == 0)
        return "0";
    return "≤ " + std::to_string(info.maxOut) + ": " + info.out;
}

}  // namespace

std::string CallTableMarkdown()
{
    // Header row and separator first; each operation then adds one row with its number, name,
    // comma-separated arguments (kind and meaning) and output.
    std::string md = "| No. | Operation | Arguments | Output bytes |\n|---|---|---|---|\n";
    for (const OpInfo &info : kOps) {
        md += "| " + std::to_string(static_cast<unsigned>(info.op)) + " | " + info.name + " | ";
        for (uint8_t i = 0; i < info.fieldCount; ++i) {
            if (i > 0)
                md += ", ";
            md += KindText(info.fields[i]) + " " + info.names[i];
        }
        md += " | " + OutputText(info) + " |\n";
    }
    return md;
}

}  // namespace k418link
