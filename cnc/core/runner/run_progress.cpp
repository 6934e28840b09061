/*
 * Tracks a run for the CNC page. The runner's thread fills TRunBlockLog under its mutex, one line
 * per interpolation block; each tick TRunFollower takes a snapshot with Now, compares the
 * controller's wrapping count of finished blocks with the run's base and asks LineOfBlock for the
 * block now running. TRunTimeline turns a line into the check's remaining time, and
 * ComputeApproach writes the blocks run before a late start.
 */
#include "run_progress.h"

#include <algorithm>
#include <cstdio>

void TRunBlockLog::BeginRun(std::optional<uint32_t> blocksDone)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::optional<uint32_t> base = blocksDone;
    if (base && base_) {
        // The run before has stopped sending: its blocks end at oldEnd. Those
        // still waiting when the count was read come before this run's.
        const uint32_t oldEnd = *base_ + static_cast<uint32_t>(lines_.size());
        // The signed difference keeps the comparison right across the 32-bit wrap. Example: base
        // 100 with 5 blocks gives oldEnd 105; a count of 102 means 3 blocks still waited, so this
        // run begins at 105.
        if (static_cast<int32_t>(oldEnd - *base) > 0)
            base = oldEnd;
    }
    ++run_;
    lines_.clear();
    lastSent_ = -1;
    base_ = base;
}

void TRunBlockLog::Sent(uint32_t line, bool block)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (block)
        lines_.push_back(line);
    lastSent_ = line;
}

void TRunBlockLog::Typed()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (run_ == 0)
        return;
    lines_.push_back(lines_.empty() ? kNoLine : lines_.back());
}

TRunBlockLog::State TRunBlockLog::Now() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return {run_, lines_.size(), lastSent_, base_};
}

int64_t TRunBlockLog::LineOfBlock(uint64_t run, uint64_t k) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Any run number other than the current one answers -1, so a follower still on an earlier run
    // gets no line from this run's blocks.
    if (run != run_ || k >= lines_.size() || lines_[k] == kNoLine)
        return -1;
    return lines_[k];
}

TRunPlace TRunFollower::Update(const TRunBlockLog &log, std::optional<uint32_t> counter, bool blocksPresent)
{
    const TRunBlockLog::State s = log.Now();
    if (s.run != run_) {
        run_ = s.run;
        haveBase_ = s.base.has_value();
        base_ = s.base.value_or(0);
    }
    TRunPlace place;
    place.line = s.lastSent;
    if (!counter)
        return place;
    const auto sent = static_cast<uint32_t>(s.blocks);
    if (!haveBase_) {
        base_ = blocksPresent ? *counter : *counter - sent;
        haveBase_ = true;
    }
    // The count wraps like the register: below the base while blocks of an
    // earlier run still run.
    auto ended = static_cast<int32_t>(*counter - base_);
    // Example: base 200, counter 197, no blocks present and 3 sent: the queue was dropped, so the
    // base becomes 194 and all 3 count as ended.
    if (ended < 0 && !blocksPresent) {
        base_ = *counter - sent;
        ended = static_cast<int32_t>(sent);
    }
    place.counted = true;
    place.earlier = ended < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(ended)) : 0;
    // done stays within 0 .. blocks; with base 200, counter 203 and 5 blocks, done is 3 and the
    // line is that of block 3, the one running now.
    place.done = std::min<uint64_t>(static_cast<uint64_t>(std::max(ended, 0)), s.blocks);
    if (place.done < s.blocks) {
        const int64_t line = log.LineOfBlock(s.run, place.done);
        if (line >= 0)
            place.line = line;
    }
    return place;
}

TRunTimeline::TRunTimeline(std::vector<uint32_t> blockLines, std::vector<uint32_t> blockEndMs,
                           int64_t totalMs)
    : lines_(std::move(blockLines)), endMs_(std::move(blockEndMs)), totalMs_(totalMs)
{
    // Blocks without a recorded end take the total, clamped to the uint32 range, so both vectors
    // have the same length for StartMs.
    endMs_.resize(lines_.size(), static_cast<uint32_t>(std::clamp<int64_t>(totalMs_, 0, UINT32_MAX)));
}

int64_t TRunTimeline::StartMs(int64_t line) const
{
    if (line <= 0 || lines_.empty())
        return 0;
    const auto it = std::lower_bound(lines_.begin(), lines_.end(),
                                     static_cast<uint32_t>(std::min<int64_t>(line, UINT32_MAX)));
    if (it == lines_.begin())
        return 0;
    return endMs_[static_cast<size_t>(it - lines_.begin()) - 1];
}

int64_t TRunTimeline::RemainingMs(int64_t line, int overridePercent) const
{
    if (Empty() || overridePercent <= 0)
        return -1;
    const int64_t left = std::max<int64_t>(totalMs_ - StartMs(line), 0);
    // Scaled inversely by the override: 60000 ms left at 50 % gives 120000 ms.
    return left * 100 / overridePercent;
}

size_t TRunTimeline::MemoryBytes() const
{
    return (lines_.capacity() + endMs_.capacity()) * sizeof(uint32_t);
}

std::string FormatDuration(int64_t ms)
{
    if (ms < 0)
        return "–";
    // Rounded to the nearest second: 59500 ms becomes "1:00".
    const int64_t s = (ms + 500) / 1000;
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    return buf;
}

TApproach ComputeApproach(const std::array<int32_t, 8> &position, const std::array<char, 8> &labels,
                          bool absolute, int32_t feed)
{
    TApproach a;
    std::string move = "G0";
    std::array<bool, 26> used{};
    for (int i = 0; i < 8; ++i) {
        const char c = labels[static_cast<size_t>(i)];
        // A letter addresses only the first axis that carries it.
        if (c < 'A' || c > 'Z' || c == 'F' || c == 'G' || used[static_cast<size_t>(c - 'A')])
            continue;
        used[static_cast<size_t>(c - 'A')] = true;
        a.axes.push_back({i, c, position[static_cast<size_t>(i)]});
        move += ' ';
        move += c;
        move += BlockMillimetres(position[static_cast<size_t>(i)]);
    }
    a.blocks.push_back("G90");
    if (!a.axes.empty())
        a.blocks.push_back(move);
    // The move is written in absolute coordinates and G91 afterwards brings back relative mode.
    // Example: labels X and Y at 12500 and -1 µm give "G90", "G0 X12.5 Y-0.001", then F with the
    // feed.
    if (!absolute)
        a.blocks.push_back("G91");
    a.blocks.push_back("F" + std::to_string(feed));
    return a;
}

void TBlockHistory::Add(const std::string &block)
{
    if (!block.empty() && (entries_.empty() || entries_.back() != block)) {
        if (entries_.size() == kMaxEntries)
            entries_.erase(entries_.begin());
        entries_.push_back(block);
    }
    pos_ = entries_.size();
    draft_.clear();
}

std::optional<std::string> TBlockHistory::Up(const std::string &draft)
{
    if (pos_ == 0)
        return std::nullopt;
    // The draft is saved only when browsing starts from the end, so later Up calls keep what the
    // field held first.
    if (pos_ == entries_.size())
        draft_ = draft;
    --pos_;
    return entries_[pos_];
}

std::optional<std::string> TBlockHistory::Down()
{
    if (pos_ >= entries_.size())
        return std::nullopt;
    ++pos_;
    return pos_ == entries_.size() ? draft_ : entries_[pos_];
}
