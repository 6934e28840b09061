// The path planner of the simulated K418's interpolation: it owns the block
// queue, the blocks' speeds, the running block, its path profile and the
// state of an abort. The machine hands it values (the axes' limits, the axes
// a special function holds, the limit switches, the override, whether the
// cycle runs, the time of each call) and hears from it through PathHost
// (a block starts, a block ended, the path reached a limit, a block was
// queued).
//
// Its passes:
//
// Queueing. A line, arc or dwell gets its geometry (blend_math.h: lengths,
// end tangents, the path velocity and acceleration its axes allow, the cut
// at a travel limit or limit switch) and is joined to the block before it on
// the path: at the corner between two lines the path leaves the first line
// for a circular blend that stays within [General] JunctionDeviation of the
// corner and runs along the second line again after it; the blend's radius R
// gives the corner velocity sqrt(a R), a being the acceleration across the
// path that every axis can give in the plane of the turn (the usual
// junction-deviation model: its v^2 = a * delta * sin(theta/2) /
// (1 - sin(theta/2)) is this a R). The path keeps its velocity through a
// blend, so a blend takes at most a quarter of either line: at least half of
// every line is left for speeding up and slowing down. A corner that
// involves an arc (whose ends are joined by their tangents) is passed
// without a blend, as fast as lets no axis change its velocity by more than
// its Accel gives in kCornerTime; tangent arcs thus pass at full speed. The
// path stops at a dwell, at a block whose axes a special function moves, at
// a reversal, at a block cut short at a limit, and at the end of the queue;
// with a deviation of 0 at every join of any kind (exact stop).
//
// Backward pass. From the last block (which ends at rest) every block gets
// the highest entry velocity from which it can still slow down to the next
// block's within the straight part of its path (Speeds, BackwardPass). A new
// block can only raise the entries before it (a blend is made no larger than
// the velocity already reached allows), so that the pass after queueing
// stops at the first entry that stays as it was.
//
// Forward pass. The profile of the running block (PlanPath, sim_profile.h)
// runs from the velocity the block really starts with toward the first
// queued block's entry velocity: a block starts with the velocity its
// predecessor reached. It is planned anew whenever what it depends on
// changes (hold, resume, override, abort, the pass reaching the front).
//
// Execution. Due() ends the running block when its profile (or dwell time)
// is over; StartNext() takes the next block when it may start (the cycle
// runs, or the path arrives moving into a block joined to it; none of its
// axes held). A block starts where the axes really are. An abort brakes the
// path along the blocks it needs for that and drops the rest.
#pragma once

#include "blend_math.h"
#include "path_block.h"
#include "sim_profile.h"

#include <cstddef>
#include <cstdint>

namespace k418sim {

// The configuration as the planner takes it.
struct PlannerLimits {
    AxisLimits axis[8];
    double junctionDeviation = 0;  // um; 0: exact stop
    // Axes whose following error has plain limits (bit i), and for those
    // FETime / (1000 * min(FEMax, FEFatal)): the bound Block::vsSafe.
    uint8_t plainFe = 0;
    double feRatio[8] = {};
};

// What the planner asks of the machine and tells it.
class PathHost {
public:
    // Where the axes are at time t as far as the path does not move them
    // (at rest or moved by a special function).
    virtual void AxesAt(int64_t t, double out[8]) const = 0;
    // Block b starts (not while aborting): it takes the spindle settings and
    // sets b.endCode.
    virtual void BlockStarts(Block &b) = 0;
    // Block b ended: the axes in `moved` (bit i) stand at at[i]; reached: it
    // ended where it was meant to (its end code applies, it counts as done).
    virtual void BlockEnded(const Block &b, unsigned moved, const double at[8], bool reached) = 0;
    // The running block reached a travel limit or limit switch and stops.
    virtual void LimitReached() = 0;
    // A block was queued (only while SetObserving(true)).
    virtual void BlockQueued(const Block &b) = 0;

protected:
    ~PathHost() = default;
};

class PathPlanner {
public:
    explicit PathPlanner(PathHost &host) : host_(host) {}
    PathPlanner(const PathPlanner &) = delete;
    PathPlanner &operator=(const PathPlanner &) = delete;

    // ---- inputs: values the machine hands over ----
    // New limits: only while nothing is queued or running (Stop() first).
    void SetLimits(const PlannerLimits &lim) { lim_ = lim; }
    const PlannerLimits &Limits() const { return lim_; }
    // Axes a special function moves (bit i): a block on them waits, and
    // starts from rest.
    void SetHeldAxes(uint8_t mask) { held_ = mask; }
    // Limit switches that are on (bit i), minus and plus.
    void SetLimitSwitches(uint8_t minus, uint8_t plus)
    {
        swMinus_ = minus;
        swPlus_ = plus;
    }
    // Whether blocks may run (the cycle is started and nothing faulted).
    // Takes effect on the running block with the next Replan().
    void SetRunning(bool on) { running_ = on; }
    // The override in percent; the queue is planned anew at once.
    void SetOverride(int64_t t, int32_t percent);
    // Whether PathHost::BlockQueued is called.
    void SetObserving(bool on) { observing_ = on; }

    // ---- queueing (the caller checked the queue's depth) ----
    // A line to pos (per axis, absolute or relative; K418_NO_VALUE keeps the
    // axis) at the feed (um/s, 0: rapid).
    void QueueLine(int64_t t, const int32_t *pos, double feed, int32_t absolute);
    // An arc in the plane (px, py) around the centre (cx, cy) relative to its
    // start; false (nothing queued) when the radii to start and end differ.
    bool QueueArc(int64_t t, bool cw, const int32_t *pos, double feed, int32_t absolute, int px, int py,
                  int32_t cx, int32_t cy);
    void QueueDwell(int64_t t, int32_t ms);

    // ---- execution ----
    // Hold and resume: SetRunning() and a new profile of the running block.
    void Hold(int64_t t)
    {
        SetRunning(false);
        Replan(t);
    }
    void Resume(int64_t t)
    {
        SetRunning(true);
        Replan(t);
    }
    // The running block's profile (a dwell's time) planned anew from now.
    void Replan(int64_t t);
    // Ends the running block when it is due at t.
    void Due(int64_t t)
    {
        now_ = t;
        if (hasCur_)
            RunningDue();
    }
    // Starts the next blocks that may start.
    void StartNext(int64_t t)
    {
        now_ = t;
        if (!hasCur_ && !queue_.empty())
            StartQueued();
    }
    // Drops the queued blocks and the running one: a dwell at once, a move
    // once it has braked to a stop, through the queued blocks it needs.
    void Abort(int64_t t);
    // Ends a running dwell at once (as reached).
    void EndDwell(int64_t t);
    // Everything stops at once where it is; the queue is emptied.
    void Stop(int64_t t);
    // A special function is about to move axis i: queued blocks that move
    // it start from rest.
    void ReleaseAxis(int64_t t, int i);
    // While nothing is queued or running: the next block starts where the
    // axes are now (they were moved by other means).
    void Rebase(int64_t t)
    {
        now_ = t;
        if (Idle())
            host_.AxesAt(now_, qEnd_);
    }

    // ---- readings ----
    bool Idle() const { return !hasCur_ && queue_.empty(); }
    size_t Queued() const { return queue_.size(); }
    bool HasBlock() const { return hasCur_; }
    // The running block (while HasBlock()).
    const Block &Current() const { return queue_.taken(); }
    // Its path profile: s and the path velocity over time.
    const Profile &Path() const { return path_; }
    // Whether the running block moves axis i.
    bool Drives(int i) const
    {
        return hasCur_ && Current().type != Block::Dwell && (Current().movesMask & (1u << i));
    }
    // The axes in `axes` (bit i) that the running block moves, at time t.
    void Positions(int64_t t, unsigned axes, double out[8]) const;
    // Axis i of the running block at time t (position and velocity).
    void AxisAt(int64_t t, int i, double &x, double &v) const;
    // The next time something ends (absolute us), -1: nothing due.
    int64_t NextEvent() const
    {
        if (!hasCur_)
            return -1;
        if (Current().type == Block::Dwell)
            return dwellRunning_ ? dwellEnd_ : -1;
        return path_.active ? path_.tEnd : -1;
    }
    // The running dwell's time left at t (us; false: no dwell runs).
    bool DwellLeft(int64_t t, int64_t &left) const
    {
        if (!hasCur_ || Current().type != Block::Dwell)
            return false;
        left = dwellRunning_ ? dwellEnd_ - t : dwellLeft_;
        return true;
    }
    // Axes that the path moves without a stop from the running block on.
    uint8_t ContourAxes() const;

private:
    // The highest path velocity of a block with the override as it is.
    double CapOf(const Block &b) const { return Cap(b, ovr_); }
    void SetBlockEnds(Block &b, const double from[8], const int32_t *pos, int32_t absolute) const;
    static bool SetArcShape(Block &b, bool cw, const double q[8], int32_t cx, int32_t cy);
    void CommitBlock(Block &b);
    void RunningDue();
    void StartQueued();
    void PathEnded();
    void BeginBlock();
    void StartDwell();
    void StartWhereTheAxesAre();
    void CheckSwitchesAtStart();
    void CompleteBlock(bool reached, double carry = 0);
    void ReplanPath(double s, double vs);
    void StopInterpolation();
    void DropAborted();
    void ClearQueue();
    size_t BrakingBlocks() const;

    // Geometry with the limits and switches as they are.
    void SetSafeVelocity(Block &b) const;
    void SafeVelocityChanged(Block &b) const;
    void Geometry(Block &b) const;
    void Truncate(Block &b) const;
    void TruncateLine(Block &b) const;
    void TruncateArc(Block &b) const;
    bool OutsideAt(const Block &b, double s) const;
    bool ArcInsideLimits(const Block &b) const;

    // Corners and the backward pass.
    bool Join(Block &b);
    Block *BlockBefore(double &passCap, long &index);
    void Committed(const Block &a, long index, double &ve, double &D) const;
    void PutBlend(Block &a, Block &b, double tanHalf, uint8_t blendAxes) const;
    void Unjoin(Block &a, Block &b) const;
    void SetSpeedLimits(Speeds &sp, const Block &b, const Block *before) const;
    bool PlanBack(bool all);
    double ExitVelocity() const;

    Block &Cur() { return queue_.taken(); }
    const Block &Cur() const { return queue_.taken(); }

    PathHost &host_;
    PlannerLimits lim_;
    uint8_t held_ = 0;                  // SetHeldAxes
    uint8_t swMinus_ = 0, swPlus_ = 0;  // SetLimitSwitches
    double ovr_ = 1.0;                  // SetOverride, as a factor
    bool running_ = false;              // SetRunning
    bool observing_ = false;            // SetObserving
    int64_t now_ = 0;                   // the time of the call being served

    BlockQueue queue_;
    // The running block (while hasCur_): the one StartNext took from the
    // queue, in its slot there (queue_.taken()).
    bool hasCur_ = false;
    Profile path_;
    bool aborting_ = false;
    // Path velocity a block ended with, for the next one to start with.
    double carry_ = 0;
    // Queued blocks (from the front) that belong to an aborted path still
    // braking through them.
    size_t abortKeep_ = 0;
    bool dwellRunning_ = false;
    int64_t dwellEnd_ = 0, dwellLeft_ = 0;
    double qEnd_[8] = {};  // end of the last queued block
};

}  // namespace k418sim
