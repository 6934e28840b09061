// Writes a recording in the background: a call hands its record over and
// goes on; a thread of the writer's own puts the records on disk, each
// framed with its length and a CRC. The queue is bounded: a record that
// finds no room is left out and counted, and the next record that finds
// room is preceded by a gap record saying how many were lost.
#pragma once

#include "format.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace k418rec {

class Writer {
public:
    struct Options {
        size_t queueBytes = 8u << 20;  // room for records not yet on disk
        std::chrono::milliseconds flushEvery{50};
    };

    // Creates the file (never overwriting one: it fails when the file
    // exists) and writes the file header. Null and a German message on
    // failure.
    static std::unique_ptr<Writer> Create(const std::string &path, const Header &header, Options options,
                                          std::string *error);
    ~Writer();  // writes what is queued and closes the file

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Hands one record's payload over; never waits for the disk. False when
    // the queue had no room (the record is counted as lost). timeUs is the
    // record's time, for the gap record that may precede it.
    bool Push(const std::vector<uint8_t> &payload, uint64_t timeUs);
    // Waits until everything handed over so far is written.
    void Flush();

    uint64_t LostRecords() const { return lostTotal_.load(std::memory_order_relaxed); }
    uint64_t BytesWritten() const { return written_.load(std::memory_order_relaxed); }
    // The first write error, empty while there was none (German).
    std::string WriteError() const;

    // For tests: while held, the background thread writes nothing, so the
    // queue fills.
    void HoldForTest(bool hold);

private:
    Writer(int fd, Options options);
    void Run();

    int fd_;
    Options options_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::vector<uint8_t> queue_;  // [u32 length][payload] ...
    uint64_t lostPending_ = 0;    // lost since the last gap record
    uint64_t lostSinceUs_ = 0;
    uint64_t pushed_ = 0, done_ = 0;  // batches handed over / written
    bool hold_ = false;
    bool flushNow_ = false;  // Flush waits: write without waiting for the period
    bool stop_ = false;
    std::string error_;
    std::atomic<uint64_t> lostTotal_{0};
    std::atomic<uint64_t> written_{0};
    std::thread thread_;
};

}  // namespace k418rec
