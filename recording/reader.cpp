/*
 * Turns a recording held fully in memory into a sequence of decoded records. Open reads the whole
 * file and hands the bytes to FromBytes, which checks the magic, the 2-byte version, the 4-byte
 * header length, and the header payload with its trailing CRC. It then decodes the header, builds
 * the function map from it and sets both the cursor and the rewind point to the first record.
 * ReadNext walks frames of [u32 length][payload][u32 CRC of payload], decoding each with that
 * function map. Once a record is found damaged, every later call returns Damaged until Rewind
 * clears the error, the torn state and the count.
 */
#include "reader.h"

#include "translate.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace k418rec {

bool DecodeHeaderPayload(const uint8_t *p, size_t n, Header &h);  // format.cpp

namespace {

using k418::Filled;
using k418::Translated;

// Little-endian: byte 0 is lowest, so the bytes 0x10 0x02 read with bytes = 2 give 0x0210 = 528;
// bytes may be at most 4.
uint32_t GetFixed(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// A recording's header may not be longer than this (it holds two paths and
// the function names).
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// Nor a record (its blocks are cut at kMaxBlockBytes each).
constexpr size_t kMaxRecordBytes = 64u << 20;

}  // namespace

std::unique_ptr<Reader> Reader::Open(const std::string &path, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr)
            *error = Filled(Translated("k418rec", "Die Aufzeichnung %1 lässt sich nicht lesen: %2"),
                            {path, std::strerror(errno)});
        return nullptr;
    }
    // Reads the whole file into memory; the extra parentheses keep the first argument from being
    // parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts: reaching the end through the iterator sets eof and fail as a matter of
    // course.
    if (in.bad()) {
        if (error != nullptr)
            *error = Filled(Translated("k418rec", "Die Aufzeichnung %1 lässt sich nicht lesen."), {path});
        return nullptr;
    }
    std::string why;
    auto reader = FromBytes(std::move(bytes), &why);
    if (!reader && error != nullptr)
        *error = path + ": " + why;
    return reader;
}

std::unique_ptr<Reader> Reader::FromBytes(std::vector<uint8_t> bytes, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error != nullptr)
            *error = why;
        return std::unique_ptr<Reader>();
    };
    // The fixed part is the magic, a u16 version and a u32 header length.
    constexpr size_t kFixed = sizeof kMagic + 2 + 4;
    // The magic is checked before the full fixed length, so a short foreign file is reported as no
    // recording rather than as a recording that ends in its header.
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return fail(Translated("k418rec", "Das ist keine Aufzeichnung von Steuerungsaufrufen."));
    if (bytes.size() < kFixed)
        return fail(Translated("k418rec", "Die Aufzeichnung endet im Dateikopf."));
    const uint16_t version = static_cast<uint16_t>(GetFixed(bytes.data() + sizeof kMagic, 2));
    if (version != kVersion)
        return fail(Filled(
            Translated("k418rec", "Die Aufzeichnung hat das Format %1; dieses Programm liest Format %2."),
            {std::to_string(version), std::to_string(kVersion)}));
    const size_t headerBytes = GetFixed(bytes.data() + sizeof kMagic + 2, 4);
    // The cap rejects a garbage length at once; the file must also hold the header payload and its
    // 4-byte CRC.
    if (headerBytes > kMaxHeaderBytes || bytes.size() < kFixed + headerBytes + 4)
        return fail(Translated("k418rec", "Die Aufzeichnung endet im Dateikopf."));
    const uint8_t *payload = bytes.data() + kFixed;
    if (Crc32(payload, headerBytes) != GetFixed(payload + headerBytes, 4))
        return fail(Translated("k418rec", "Der Dateikopf der Aufzeichnung ist beschädigt."));
    std::unique_ptr<Reader> r(new Reader);
    // The version is taken from the fixed part, since DecodeHeaderPayload sees only the payload.
    r->header_.version = version;
    if (!DecodeHeaderPayload(payload, headerBytes, r->header_))
        return fail(Translated("k418rec", "Der Dateikopf der Aufzeichnung ist beschädigt."));
    r->functions_ = MapFunctions(r->header_);
    // Records start after the fixed part, the header and its CRC; Rewind returns here.
    r->at_ = r->firstRecord_ = kFixed + headerBytes + 4;
    r->bytes_ = std::move(bytes);
    return r;
}

void Reader::Rewind()
{
    at_ = firstRecord_;
    torn_ = false;
    tornBytes_ = 0;
    records_ = 0;
    error_.clear();
}

Reader::Next Reader::ReadNext(Record &out)
{
    if (!error_.empty())
        return Next::Damaged;
    // at_ never exceeds the size: a torn tail sets it to the size, and a record only advances it
    // within what is left.
    const size_t left = bytes_.size() - at_;
    if (left == 0)
        return Next::End;
    // A record that does not fit in what is left is where the program
    // stopped writing: a torn tail, left out. So is a last record whose CRC
    // does not match (its bytes may not all have reached the disk).
    auto torn = [&] {
        torn_ = true;
        tornBytes_ = left;
        at_ = bytes_.size();
        return Next::End;
    };
    // Fewer than 8 bytes cannot hold even a length and a CRC.
    if (left < 8)
        return torn();
    const size_t n = GetFixed(bytes_.data() + at_, 4);
    // A length above the cap is Damaged even at the end. Only a plausible length that runs past
    // the end is a torn tail: with 100 bytes left, n = 200 is torn, while n = 100 MiB is Damaged.
    if (n > kMaxRecordBytes || n + 8 > left) {
        if (n + 8 > left && n <= kMaxRecordBytes)
            return torn();
        error_ = Filled(Translated("k418rec", "Datensatz %1 (Byte %2) hat eine unmögliche Länge."),
                        {std::to_string(records_ + 1), std::to_string(at_)});
        return Next::Damaged;
    }
    const uint8_t *payload = bytes_.data() + at_ + 4;
    // The record is last when its frame uses up exactly what is left.
    const bool last = n + 8 == left;
    if (Crc32(payload, n) != GetFixed(payload + n, 4)) {
        if (last)
            return torn();
        error_ = Filled(
            Translated("k418rec", "Datensatz %1 (Byte %2) ist beschädigt: die Prüfsumme stimmt nicht."),
            {std::to_string(records_ + 1), std::to_string(at_)});
        return Next::Damaged;
    }
    std::string why;
    if (!DecodeRecord(payload, n, functions_, out, &why)) {
        error_ = Filled(Translated("k418rec", "Datensatz %1 (Byte %2) ist unlesbar: %3."),
                        {std::to_string(records_ + 1), std::to_string(at_), why});
        return Next::Damaged;
    }
    // The cursor moves only after a record is read, so after Damaged it stays on the bad record.
    at_ += n + 8;
    ++records_;
    return Next::Record;
}

}  // namespace k418rec
