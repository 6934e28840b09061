// Where a program run is, and what the CNC page needs around it: which
// program line each interpolation block of a run came from (recorded by the
// runner), which line the machine carries out from the controller's count of
// finished blocks, how long the rest takes by the check's estimate, the
// approach of a run that starts at a given line, and the history of blocks
// typed into the page's edit field.
//
// Free of Qt and of library calls: the runner and the page hand in what they
// read.
#pragma once

#include "millimetres.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The blocks of the current run, written by the runner's thread and read by
// the page once per tick.
class TRunBlockLog {
public:
    // A run begins; the blocks of the run before are forgotten.
    // blocksDone: the controller's count of finished blocks, read before the
    // run was started (nullopt: not read). The run's first block is the
    // count's next one unless blocks of the run before were still waiting
    // then: those come first.
    void BeginRun(std::optional<uint32_t> blocksDone = std::nullopt);
    // The runner handed line `line` (0-based) to the interpreter; `block`:
    // the controller took an interpolation block from it.
    void Sent(uint32_t line, bool block);
    // A block typed on the page outside the program became an interpolation
    // block: it takes its place among the blocks of the run begun last
    // (while that run sends, the runner's block beside it may be logged in
    // either order), with the line of the block before it. Before the first
    // run there is nothing to count it in.
    void Typed();

    struct State {
        uint64_t run = 0;       // counts the runs begun, 0 before the first
        uint64_t blocks = 0;    // interpolation blocks of this run
        int64_t lastSent = -1;  // the last line handed over, -1 none
        // The count at which this run's blocks begin (nullopt: the count
        // was not read when the run began).
        std::optional<uint32_t> base;
    };
    State Now() const;
    // The line of block k of run `run`; -1 when that run has no such block.
    int64_t LineOfBlock(uint64_t run, uint64_t k) const;

private:
    // A typed block before any block of the run: no line.
    static constexpr uint32_t kNoLine = UINT32_MAX;
    mutable std::mutex mutex_;
    uint64_t run_ = 0;
    std::vector<uint32_t> lines_;
    int64_t lastSent_ = -1;
    std::optional<uint32_t> base_;
};

// The line a run has reached.
struct TRunPlace {
    // 0-based line; -1 while nothing of the run has been handed over.
    int64_t line = -1;
    // True: the line whose block the machine carries out, from the count of
    // finished blocks; false: only the last line sent is known.
    bool counted = false;
    // Blocks of this run that have ended (counted only).
    uint64_t done = 0;
    // Blocks of the runs before that still wait or run ahead of this run's
    // (counted only): a run started again while the blocks of the last one
    // were queued.
    uint64_t earlier = 0;
};

// Follows a run tick by tick. The controller's count runs since the
// connection was opened; a run's blocks begin at the base its log took when
// it began. When a tick finds the machine standing while the count is still
// below that base, the blocks it waited for were dropped (a stop empties the
// queue): every block of the run sent so far has ended. A run whose start
// did not read the count takes the count at its first tick: all blocks sent
// had ended when the machine stood still then, otherwise none.
class TRunFollower {
public:
    // counter: the controller's count of finished blocks, nullopt when the
    // library does not answer it. blocksPresent: the status shows blocks
    // waiting or running.
    TRunPlace Update(const TRunBlockLog &log, std::optional<uint32_t> counter, bool blocksPresent);
    void Reset() { run_ = 0, haveBase_ = false; }

private:
    uint64_t run_ = 0;
    bool haveBase_ = false;
    uint32_t base_ = 0;
};

// The check's estimate of when each line begins.
class TRunTimeline {
public:
    TRunTimeline() = default;
    // blockLines (non-decreasing) and blockEndMs as the check recorded them;
    // totalMs: the whole program.
    TRunTimeline(std::vector<uint32_t> blockLines, std::vector<uint32_t> blockEndMs, int64_t totalMs);

    bool Empty() const { return totalMs_ <= 0; }
    int64_t TotalMs() const { return totalMs_; }
    // When the block of line `line` (0-based) begins: the end of the block
    // before it.
    int64_t StartMs(int64_t line) const;
    // The time from the start of `line` to the end at `overridePercent`
    // (100 = as programmed); -1 when there is no estimate or the override
    // stands at 0.
    int64_t RemainingMs(int64_t line, int overridePercent) const;
    size_t MemoryBytes() const;

private:
    std::vector<uint32_t> lines_;
    std::vector<uint32_t> endMs_;
    int64_t totalMs_ = 0;
};

// "m:ss" or "h:mm:ss" for a duration; "–" for a negative one.
std::string FormatDuration(int64_t ms);

// The approach of a run that starts at a line: a rapid move in absolute
// coordinates to where the line begins, then the modal state of that place.
struct TApproachAxis {
    int axis = 0;
    char label = '?';
    int32_t target = 0;  // µm
};
struct TApproach {
    std::vector<TApproachAxis> axes;
    // The blocks the runner executes before the line, in this order.
    std::vector<std::string> blocks;
};
// labels: the letter addressing each axis ('?' or another non-letter: the
// axis cannot be programmed and is left out). F and G never address an axis
// in a block, so axes with those letters are left out too.
TApproach ComputeApproach(const std::array<int32_t, 8> &position, const std::array<char, 8> &labels,
                          bool absolute, int32_t feed);
// A length in µm as a block's millimetres: "12.5", "-0.001", "0".
using k418program::BlockMillimetres;

// The blocks typed into the edit field, for the up and down keys.
class TBlockHistory {
public:
    static constexpr size_t kMaxEntries = 100;

    // An executed block: appended unless empty or the same as the last one;
    // browsing starts again at the end.
    void Add(const std::string &block);
    // The previous block (Up) or the next one (Down). `draft` is what the
    // field holds: kept when browsing starts and given back by Down past the
    // last entry. nullopt: nothing further in that direction.
    std::optional<std::string> Up(const std::string &draft);
    std::optional<std::string> Down();
    size_t Size() const { return entries_.size(); }
    const std::vector<std::string> &Entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
    size_t pos_ = 0;  // entries_.size(): not browsing
    std::string draft_;
};
