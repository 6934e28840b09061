// The blocks of the simulated K418's interpolation as the path planner keeps
// them: a block's programmed geometry, what the planner derives from it
// (lengths, tangents, limits, corner blends), the speeds of the backward pass,
// and the ring of slots that holds the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace k418sim {

// A corner blend between two lines: the arc of radius R that leaves the
// first line at pa (its direction t) and turns by phi toward n until it
// runs along the second line, which it meets as far from the corner (d).
// Each of the two blocks runs half of it (h), the first up to its middle.
struct Blend {
    double R = 0, phi = 0;
    double d = 0;  // distance of the arc's ends from the corner
    double h = 0;  // half the arc's length
    double pa[8] = {}, t[8] = {}, n[8] = {};
    // At its middle (the angle phi / 2 from pa), where one block ends and the
    // next starts: the sine and cosine of that angle and the sine of half of it.
    double sinMid = 0, cosMid = 0, sinHalfMid = 0;
};

struct Block {
    enum Type { Linear, Arc, Dwell } type = Linear;
    double start[8] = {};
    double end[8] = {};
    bool moves[8] = {};
    double feed = 0;  // um/s, 0 = rapid
    // arc
    int px = 0, py = 1;
    double cx = 0, cy = 0, r0 = 0, r1 = 0, a0 = 0, sweep = 0;
    int32_t dwellMs = 0;
    // Set when the block is queued (again when a block starts elsewhere than
    // it was queued): the length of the programmed path (Lg), the unit
    // tangents at its ends, the path's length with the blends (L), where a
    // travel limit or switch cuts it short (sTarget), and the limits of the
    // path velocity and acceleration from the axes' limits.
    double Lg = 0, L = 0, sTarget = 0, vAxis = 0, aPath = 0;
    double dir0[8] = {}, dir1[8] = {};
    bool truncated = false;
    int endCode = 0;  // spindle output applied when the block ends (set when it starts)
    // The axes it moves, its blends' included (bit i), and the largest path
    // velocity |vs| at which none of them can exceed FEMax or FEFatal (for
    // an arc while 0 <= s <= L); negative: no such bound. vsSafe is kept
    // for the running block only (set when it starts).
    uint8_t movesMask = 0;
    double vsSafe = -1;
    // Corner blends with the block before (in) and after (out), between
    // lines only: the path runs from the middle of `in` to the middle of `out`.
    bool hasIn = false, hasOut = false;
    Blend in, out;
    // Look-ahead: the highest path velocity at the start that the corner
    // with the block before allows (0: the path stops there).
    double vJoin = 0;
};

// What the backward pass over the queue needs of a block, kept apart from
// the blocks so that the pass runs through a small array, all as squares of
// velocities (the pass then needs no square root): min(vJoin, the feeds of
// the block and the one before)^2, 2 * aPath * the length where its velocity
// may change, and the velocity planned at its start, squared.
struct Speeds {
    double vLimit2 = 0, brake2 = 0, vEntry2 = 0;
};

// First-in first-out queue of blocks in a ring of slots that are reused, so
// queuing a block copies it once and allocates nothing once the ring has
// grown to the queue's depth. The block pop_front() took last keeps its slot
// (Prepare() never hands that one out), so the running block is used where
// it lies instead of being copied out of the ring.
class BlockQueue {
public:
    BlockQueue() : slots_(16), speeds_(16), mask_(15), taken_(&slots_[15]) {}
    // taken_ points into the own ring.
    BlockQueue(const BlockQueue &) = delete;
    BlockQueue &operator=(const BlockQueue &) = delete;
    bool empty() const { return n_ == 0; }
    size_t size() const { return n_; }
    void clear() { n_ = 0; }  // head_ stays: the slot before it is taken()
    const Block &front() const { return slots_[head_]; }
    Block &at(size_t k) { return slots_[(head_ + k) & mask_]; }
    const Block &at(size_t k) const { return slots_[(head_ + k) & mask_]; }
    // The speeds of block k (k == size(): of the prepared slot).
    Speeds &speeds(size_t k) { return speeds_[(head_ + k) & mask_]; }
    const Speeds &speeds(size_t k) const { return speeds_[(head_ + k) & mask_]; }
    Block &back() { return at(n_ - 1); }
    // The block pop_front() removed last, as it was then and as changed
    // since through this reference (before the first pop_front(): a default
    // block).
    Block &taken() { return *taken_; }
    const Block &taken() const { return *taken_; }
    // Keeps the first n blocks.
    void truncate(size_t n)
    {
        if (n < n_)
            n_ = n;
    }
    void pop_front()
    {
        taken_ = &slots_[head_];
        head_ = (head_ + 1) & mask_;
        --n_;
    }
    void push_back(const Block &b)
    {
        Prepare() = b;
        Commit();
    }
    // The slot behind the last block, reset, to be filled in place; Commit()
    // then appends it (without Commit() the queue stays as it was).
    Block &Prepare()
    {
        // One slot stays free for taken().
        if (n_ + 1 == slots_.size())
            Grow();
        const size_t k = (head_ + n_) & mask_;
        speeds_[k] = Speeds();
        // Reset in place: assigning Block() would build a fresh block aside
        // and then copy it into the slot.
        Block *b = &slots_[k];
        std::destroy_at(b);
        return *::new (b) Block;
    }
    void Commit() { ++n_; }

private:
    void Grow()
    {
        // Power-of-two sizes: the slot index is a mask, not a division.
        // Slot 0 gets the taken block, the queue follows from slot 1.
        std::vector<Block> bigger(slots_.size() * 2);
        std::vector<Speeds> biggerSpeeds(bigger.size());
        bigger[0] = taken();
        for (size_t k = 0; k < n_; ++k) {
            bigger[k + 1] = at(k);
            biggerSpeeds[k + 1] = speeds(k);
        }
        slots_.swap(bigger);
        speeds_.swap(biggerSpeeds);
        mask_ = slots_.size() - 1;
        head_ = 1;
        taken_ = &slots_[0];
    }
    std::vector<Block> slots_;
    std::vector<Speeds> speeds_;
    size_t mask_;  // slots_.size() - 1
    // &slots_[(head_ - 1) & mask_], kept rather than computed: the running
    // block is reached through it many times per block.
    Block *taken_;
    size_t head_ = 0, n_ = 0;
};

}  // namespace k418sim
