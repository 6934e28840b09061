/*
 * Hands out the parsed lines of a text one at a time through Next. A small text is parsed on
 * demand into single_; a large one is read from a ring of kBatches batches that a worker thread
 * fills in turn. Worker and reader share filled_, taken_, stop_ and reading_ under mutex_ and wake
 * each other through changed_. The destructor sets stop_ and joins, so a reader that quits early
 * never leaves the worker waiting.
 */
#include "parsed_lines.h"

#include "program_rules.h"

namespace k418program {

ParsedLines::ParsedLines(std::string_view text, uint64_t maxLines, std::size_t threadedFrom)
    : text_(text), maxLines_(maxLines)
{
    // A thread is used only when the text reaches threadedFrom bytes and more than one batch of
    // lines may come, so maxLines 1024 stays unthreaded whatever the size.
    if (text.size() >= threadedFrom && maxLines > kBatchLines) {
        ring_ = std::make_unique<Batch[]>(kBatches);
        for (std::size_t k = 0; k < kBatches; ++k)
            ring_[k].lines.resize(kBatchLines);
        worker_ = std::thread([this] { Produce(); });
    }
}

ParsedLines::~ParsedLines()
{
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

bool ParsedLines::ParseNext(ParsedLine &line)
{
    if (pos_ >= text_.size() || parsed_ >= maxLines_)
        return false;
    line.text = NextLine(text_, pos_);
    line.next = pos_;
    line.diagnostics = TK418CNC::ParseDiagnostics();
    line.words = TK418CNC::Parse(line.text, line.diagnostics);
    ++parsed_;
    return true;
}

void ParsedLines::Produce()
{
    for (uint64_t k = 0;; ++k) {
        Batch *batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The worker keeps at most kBatches batches ahead of the reader: with taken_ 2 it may
            // fill up to k 5.
            changed_.wait(lock, [&] { return stop_ || k < taken_ + kBatches; });
            if (stop_)
                return;
            batch = &ring_[k % kBatches];
        }
        // The batch is the parser's alone until it is published below.
        std::size_t n = 0;
        while (n < kBatchLines && ParseNext(batch->lines[n]))
            ++n;
        batch->lines.resize(n);
        // A short batch, the end of the text or the line limit marks the batch last, so the reader
        // ends without waiting for another.
        batch->last = n < kBatchLines || pos_ >= text_.size() || parsed_ >= maxLines_;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            filled_ = k + 1;
        }
        changed_.notify_all();
        if (batch->last)
            return;
    }
}

const ParsedLine *ParsedLines::Next()
{
    if (!worker_.joinable())
        return ParseNext(single_) ? &single_ : nullptr;
    for (;;) {
        if (ended_)
            return nullptr;
        if (reading_) {
            Batch &batch = ring_[taken_ % kBatches];
            if (index_ < batch.lines.size())
                return &batch.lines[index_++];
            // Done with this batch: the parser may fill it again.
            const bool last = batch.last;
            batch.lines.resize(kBatchLines);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++taken_;
                reading_ = false;
            }
            changed_.notify_all();
            if (last) {
                ended_ = true;
                return nullptr;
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return taken_ < filled_; });
        reading_ = true;
        index_ = 0;
    }
}

}  // namespace k418program
