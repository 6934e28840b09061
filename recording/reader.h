// Reads a recording record by record. A torn last record (the program
// ended while it was being written) is recognised and left out; a damaged
// record before the end, a foreign file or a newer version is an error.
#pragma once

#include "format.h"

#include <memory>
#include <string>
#include <vector>

namespace k418rec {

class Reader {
public:
    // Null and a German message when the file cannot be read, is no
    // recording, or is of a version this program does not read.
    static std::unique_ptr<Reader> Open(const std::string &path, std::string *error);
    // The same from bytes in memory (tests, fuzzing).
    static std::unique_ptr<Reader> FromBytes(std::vector<uint8_t> bytes, std::string *error);

    const Header &header() const { return header_; }

    enum class Next {
        Record,  // out holds the next record
        End,     // no more records (torn() tells whether a torn tail was left out)
        Damaged  // a record before the end is damaged: error() tells where
    };
    Next ReadNext(Record &out);

    // Back to the first record, to read the recording once more without
    // reading the file again.
    void Rewind();

    bool torn() const { return torn_; }
    size_t tornBytes() const { return tornBytes_; }
    const std::string &error() const { return error_; }
    size_t recordsRead() const { return records_; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    size_t firstRecord_ = 0;  // where the records begin, after the header
    Header header_;
    FunctionMap functions_;
    bool torn_ = false;
    size_t tornBytes_ = 0;
    size_t records_ = 0;
    std::string error_;
};

}  // namespace k418rec
