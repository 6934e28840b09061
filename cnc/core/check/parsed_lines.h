// The lines of a program text, split and parsed ahead of the one who
// executes them. A large text is parsed on a thread of its own, a batch of
// lines at a time, so that on a machine with two cores the parse costs the
// executing thread nothing; a small one is parsed as it is asked for, which
// costs no thread. Both give the very same lines.
#pragma once

#include "k418_cnc.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace k418program {

struct ParsedLine {
    std::string_view text;  // the line without its end
    std::size_t next = 0;   // where the line after it begins in the text
    TK418CNC::WordTable words;
    TK418CNC::ParseDiagnostics diagnostics;
};

class ParsedLines {
public:
    // Texts from this size on are parsed on a thread of their own.
    static constexpr std::size_t kThreadedFrom = 64 * 1024;
    static constexpr std::size_t kBatchLines = 1024;
    static constexpr std::size_t kBatches = 4;

    // The first maxLines lines of text (the text must outlive this object).
    ParsedLines(std::string_view text, uint64_t maxLines, std::size_t threadedFrom = kThreadedFrom);
    // Stops the parsing thread, if any, and waits for it.
    ~ParsedLines();
    ParsedLines(const ParsedLines &) = delete;
    ParsedLines &operator=(const ParsedLines &) = delete;

    // The next line; nullptr after the last. Valid until the next call.
    const ParsedLine *Next();
    bool Threaded() const { return worker_.joinable(); }

private:
    struct Batch {
        std::vector<ParsedLine> lines;
        bool last = false;  // no batch follows this one
    };
    // Parses the next line of the text into `line`; false at the end.
    bool ParseNext(ParsedLine &line);
    void Produce();

    const std::string_view text_;
    const uint64_t maxLines_;
    // The parse's place; owned by the parsing thread while there is one.
    std::size_t pos_ = 0;
    uint64_t parsed_ = 0;

    // Without a thread: the one line handed out.
    ParsedLine single_;

    // With a thread: a ring of batches. The parser fills batch filled_ %
    // kBatches while it is not taken_ + kBatches; the reader takes them in
    // turn.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<Batch[]> ring_;
    uint64_t filled_ = 0;    // batches the parser has completed
    uint64_t taken_ = 0;     // batches the reader has finished with
    bool stop_ = false;      // the reader is gone: the parser ends
    bool reading_ = false;   // the reader holds batch taken_
    std::size_t index_ = 0;  // the reader's next line in that batch
    bool ended_ = false;
    std::thread worker_;
};

}  // namespace k418program
