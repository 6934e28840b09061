// The queue of the simulated K418: blocks queued (lines, arcs, the 0x8001
// command, dwells), started in turn, ended, and aborted; the observation of
// the blocks the queue accepts.
#include "sim_machine.h"

#include "k418.h"
#include "k418codes.h"
#include "sim_units.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace k418sim {

[[gnu::always_inline]] inline int32_t Machine::QueueRefusal(int32_t feed) const
{
    if (Faulted())
        return K418_ERR_FAULT;
    if (feed < 0)
        return K418_ERR_ARGUMENT;
    if (static_cast<int64_t>(queue_.size()) >= cfg_.queueDepth)
        return K418_ERR_QUEUE_FULL;
    return K418_OK;
}

[[gnu::always_inline]] inline void Machine::SetBlockEnds(Block &b, const double from[8], const int32_t *pos,
                                                         int32_t absolute) const
{
    for (int i = 0; i < 8; ++i) {
        b.start[i] = from[i];
        if (pos[i] == K418_NO_VALUE) {
            b.end[i] = from[i];  // b.moves[i] stays false
            continue;
        }
        if (absolute) {
            // Wrap answers x itself on an axis without a modulo length.
            const double wrapped = (moduloAxes_ & (1u << i)) ? Wrap(i, from[i]) : from[i];
            b.end[i] = from[i] - wrapped + pos[i];
        } else {
            b.end[i] = from[i] + pos[i];
        }
        b.moves[i] = b.end[i] != b.start[i];
    }
}

[[gnu::always_inline]] inline void Machine::CommitBlock(Block &b)
{
    for (int i = 0; i < 8; ++i)
        qEnd_[i] = b.end[i];
    Geometry(b);
    const bool joinedRunning = Join(b);
    SetLimits(queue_.speeds(queue_.size()), b, !queue_.empty() ? &queue_.back() : hasCur_ ? &Cur() : nullptr);
    queue_.Commit();
    if (observer_ != nullptr)
        NotifyBlock(b);
    const bool replanned = b.vJoin > 0 && PlanBack(false);
    if (joinedRunning && !replanned)
        ReplanBlock();  // the blend changed the running block's length
    StartNext();
}

int32_t Machine::QueueLinear(const int32_t *pos, int32_t feed, int32_t absolute)
{
    if (const int32_t r = QueueRefusal(feed); r != K418_OK)
        return r;
    if (queue_.empty() && !hasCur_)
        QueueStartPositions(qEnd_);
    Block &b = queue_.Prepare();
    b.type = Block::Linear;
    b.feed = Ums(feed);
    SetBlockEnds(b, qEnd_, pos, absolute);
    CommitBlock(b);
    return K418_OK;
}

int32_t Machine::QueueArc(bool cw, const int32_t *pos, int32_t feed, int32_t absolute, int px, int py,
                          int32_t cx, int32_t cy)
{
    if (px < 0 || px > 7 || py < 0 || py > 7 || px == py)
        return K418_ERR_PLANE;
    if (const int32_t r = QueueRefusal(feed); r != K418_OK)
        return r;
    double q[8];
    if (queue_.empty() && !hasCur_) {
        QueueStartPositions(q);
    } else {
        std::copy(qEnd_, qEnd_ + 8, q);
    }
    Block &b = queue_.Prepare();  // appended by Commit() only when the arc is valid
    b.type = Block::Arc;
    b.feed = Ums(feed);
    b.px = px;
    b.py = py;
    SetBlockEnds(b, q, pos, absolute);
    b.moves[px] = b.moves[py] = true;
    if (!SetArcShape(b, cw, q, cx, cy))
        return K418_ERR_RADIUS;
    CommitBlock(b);
    return K418_OK;
}

bool Machine::SetArcShape(Block &b, bool cw, const double q[8], int32_t cx, int32_t cy)
{
    // Centre (relative to the start q), both radii, which must agree, the
    // start angle and the sweep; an arc back to its start is a full circle.
    const int px = b.px, py = b.py;
    const double ox = cx == K418_NO_VALUE ? 0 : cx;
    const double oy = cy == K418_NO_VALUE ? 0 : cy;
    b.cx = q[px] + ox;
    b.cy = q[py] + oy;
    b.r0 = std::hypot(ox, oy);
    b.r1 = std::hypot(b.end[px] - b.cx, b.end[py] - b.cy);
    const double tol = std::max(5.0, b.r0 * 1e-5);
    if (b.r0 < 0.5 || std::fabs(b.r0 - b.r1) > tol)
        return false;
    b.a0 = std::atan2(q[py] - b.cy, q[px] - b.cx);
    const double a1 = std::atan2(b.end[py] - b.cy, b.end[px] - b.cx);
    const bool full = std::hypot(b.end[px] - q[px], b.end[py] - q[py]) < 0.5;
    double d = cw ? b.a0 - a1 : a1 - b.a0;
    while (d <= 0)
        d += 2 * kPi;
    while (d > 2 * kPi)
        d -= 2 * kPi;
    if (full)
        d = 2 * kPi;
    b.sweep = cw ? -d : d;
    return true;
}

int32_t Machine::QueueDwell(int32_t ms)
{
    if (ms < 0)
        return K418_ERR_ARGUMENT;
    if (const int32_t r = QueueRefusal(ms); r != K418_OK)  // ms checked above: fault or full queue
        return r;
    if (queue_.empty() && !hasCur_)
        QueueStartPositions(qEnd_);
    Block b;
    b.type = Block::Dwell;
    b.dwellMs = ms;
    queue_.push_back(b);
    if (observer_ != nullptr) {
        std::copy(qEnd_, qEnd_ + 8, b.start);
        std::copy(qEnd_, qEnd_ + 8, b.end);
        NotifyBlock(b);
    }
    StartNext();
    return K418_OK;
}

// ---- running the blocks ----------------------------------------------------

void Machine::InterpolationDue()
{
    if (!hasCur_)
        return;
    if (Cur().type == Block::Dwell) {
        if (dwellRunning_ && dwellEnd_ <= now_)
            CompleteBlock(true);
    } else if (path_.active && path_.tEnd <= now_) {
        path_.active = false;  // Eval answers xEnd from now on
        PathEnded();
    }
}

void Machine::PathEnded()
{
    if (path_.reaches) {
        if (aborting_) {
            // An aborted path may brake on through the blocks it kept.
            if (path_.vEnd > 0 && abortKeep_ > 0) {
                CompleteBlock(false, path_.vEnd);
            } else {
                CompleteBlock(false);
                DropAborted();
            }
        } else if (Cur().truncated) {
            LimitStop();
        } else {
            CompleteBlock(true, path_.vEnd);
        }
    } else if (aborting_) {
        CompleteBlock(false);
        DropAborted();
    }
    // Otherwise held: it goes on with the next cycle start.
}

void Machine::StartNext()
{
    while (!hasCur_ && !queue_.empty()) {
        const Block &next = queue_.front();
        // A path that arrives moving goes on into a block joined to it, also
        // while held or aborted (it brakes along the path); anything else
        // starts from rest, and only while the cycle runs.
        if (!(carry_ > 0 && next.type != Block::Dwell && next.vJoin > 0)) {
            carry_ = 0;
            if (!Running())
                return;
        }
        if (next.type != Block::Dwell && (next.movesMask & sfAxes_) != 0) {
            carry_ = 0;
            return;  // waits for the special function
        }
        queue_.pop_front();  // the block runs where it lies: Cur() is its slot
        if (Cur().type != Block::Dwell)
            SetSafeVelocity(Cur());
        hasCur_ = true;
        aborting_ = abortKeep_ > 0;
        if (aborting_)
            --abortKeep_;
        BeginBlock();
    }
}

void Machine::BeginBlock()
{
    if (!aborting_)
        TakeSpindleSettings();
    if (Cur().type == Block::Dwell) {
        StartDwell();
        return;
    }
    // At rest at the start until planned: an inactive profile answers xEnd
    // and no velocity (Eval); its other fields are read only once ReplanPath
    // has set them (a block of no length ends before that).
    path_.active = false;
    path_.xEnd = 0;
    if (Cur().type == Block::Linear)
        StartWhereTheAxesAre();
    if (Cur().Lg < 1e-6) {
        CompleteBlock(true, carry_);
        return;
    }
    CheckSwitchesAtStart();
    const double v0 = carry_;
    carry_ = 0;
    ReplanPath(0, v0);
}

void Machine::StartDwell()
{
    dwellLeft_ = static_cast<int64_t>(Cur().dwellMs) * 1000;
    dwellRunning_ = true;
    dwellEnd_ = now_ + dwellLeft_;
}

void Machine::StartWhereTheAxesAre()
{
    // A linear block starts where the axes really are (what AxisState
    // answers while no block runs). Where its path was planned to start
    // there (always when the path arrives moving), it keeps its geometry;
    // otherwise (an axis moved while it waited) it runs straight from there
    // and its corners become stops.
    Block &b = Cur();
    double at[8];
    bool moved = false;
    const bool arrives = carry_ > 0;
    for (int i = 0; i < 8; ++i)
        at[i] = ax_[i].pos;
    for (unsigned busy = axisProfiles_; busy != 0; busy &= busy - 1) {
        const int i = std::countr_zero(busy);
        double v;
        ax_[i].prof.Eval(now_, at[i], v);
    }
    for (int i = 0; !arrives && i < 8; ++i)
        if ((b.movesMask & (1u << i)) && std::fabs(at[i] - PathPos(b, i, 0)) > 1e-6)
            moved = true;
    if (!moved) {
        for (int i = 0; i < 8; ++i)
            if (!(b.movesMask & (1u << i)))
                b.start[i] = b.end[i] = at[i];
        return;
    }
    for (int i = 0; i < 8; ++i) {
        b.start[i] = at[i];
        if (!b.moves[i])
            b.end[i] = b.start[i];
    }
    if (b.hasOut && !queue_.empty())
        Unjoin(b, queue_.at(0));
    Geometry(b);
    PlanBack(true);
}

void Machine::CheckSwitchesAtStart()
{
    // The travel limits were checked when the block was queued; a switch
    // that is on now (or was then) is checked again.
    if (!Cur().truncated && limitSwitches_ == 0)
        return;
    Truncate(Cur());
    if (Cur().truncated && Cur().hasOut && !queue_.empty()) {
        Unjoin(Cur(), queue_.at(0));
        Truncate(Cur());
        PlanBack(true);
    }
}

void Machine::ReplanBlock()
{
    if (!hasCur_)
        return;
    if (Cur().type == Block::Dwell) {
        const bool run = Running() && !aborting_;
        if (run && !dwellRunning_) {
            dwellRunning_ = true;
            dwellEnd_ = now_ + dwellLeft_;
        } else if (!run && dwellRunning_) {
            dwellRunning_ = false;
            dwellLeft_ = std::max<int64_t>(0, dwellEnd_ - now_);
        }
        return;
    }
    double s, vs;
    path_.Eval(now_, s, vs);
    ReplanPath(s, vs);
}

void Machine::ReplanPath(double s, double vs)
{
    const double vmax = Running() && !aborting_ ? Cap(Cur()) : 0;
    const double zoneIn = Cur().hasIn ? Cur().in.h : 0;
    const double zoneOut = Cur().hasOut ? Cur().L - Cur().out.h : Cur().sTarget;
    PlanPath(path_, now_, s, vs, Cur().sTarget, vmax, Cur().aPath, ExitVelocity(), zoneIn, zoneOut);
}

void Machine::CompleteBlock(bool applyEnd, double carry)
{
    if (!hasCur_)
        return;
    if (Cur().type != Block::Dwell) {
        double s, vs;
        path_.Eval(now_, s, vs);
        double at[8];
        PathPoint(Cur(), s, Cur().movesMask, at);
        for (int i = 0; i < 8; ++i)
            if (Cur().movesMask & (1u << i))
                ax_[i].pos = at[i];
    }
    if (applyEnd && Cur().endCode != 0)
        ApplySpindleCode(Cur().endCode);
    // Only a block that ends where it was meant to (applyEnd) has finished.
    if (applyEnd && Cur().type != Block::Dwell)
        ++blocksDone_;
    hasCur_ = false;
    aborting_ = false;
    dwellRunning_ = false;
    path_.active = false;
    carry_ = carry;
    if (queue_.empty())
        QueueStartPositions(qEnd_);
}

void Machine::StopInterpolation()
{
    // Freezes the running block where it is now.
    if (!hasCur_)
        return;
    if (Cur().type != Block::Dwell) {
        double s, vs;
        path_.Eval(now_, s, vs);
        path_.active = false;
        path_.xEnd = s;
    }
    CompleteBlock(false);
}

void Machine::AbortBlocks()
{
    // A moving path brakes along the blocks it needs for that; the others go.
    const size_t keep = !hasCur_ || Cur().type == Block::Dwell ? 0 : aborting_ ? abortKeep_ : BrakingBlocks();
    queue_.truncate(keep);
    abortKeep_ = keep;
    if (hasCur_) {
        if (Cur().type == Block::Dwell) {
            CompleteBlock(false);
        } else {
            aborting_ = true;
        }
    }
}

void Machine::DropAborted()
{
    for (; abortKeep_ > 0 && !queue_.empty(); --abortKeep_)
        queue_.pop_front();
    abortKeep_ = 0;
    if (queue_.empty() && !hasCur_)
        QueueStartPositions(qEnd_);
}

void Machine::ClearQueue()
{
    queue_.clear();
    abortKeep_ = 0;
}

// ---- observation of the queue ----------------------------------------------

void Machine::SetBlockObserver(K418SimBlockObserver observer, void *context)
{
    observer_ = observer;
    observerContext_ = context;
}

namespace {

// RoundHalfAway without branches for the plain case, as the observer gets
// sixteen positions per block.
inline long long RoundPosition(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0))
        return std::llround(x);
    const long long t = static_cast<long long>(x);
    const double frac = x - static_cast<double>(t);
    return t + (frac >= 0.5) - (frac <= -0.5);
}

}  // namespace

void Machine::NotifyBlock(const Block &b)
{
    K418SimBlock out;
    // A block mostly starts where the one before ended and leaves most axes
    // where they are: a position equal to one rounded before takes its
    // result (equal values round alike, so the memo never goes stale).
    if (std::memcmp(b.start, notifiedEnd_, sizeof notifiedEnd_) != 0) {
        for (int i = 0; i < 8; ++i) {
            if (!(b.start[i] == notifiedEnd_[i])) {
                notifiedEnd_[i] = b.start[i];
                notifiedEndRounded_[i] = RoundPosition(b.start[i]);
            }
        }
    }
    std::memcpy(out.Start, notifiedEndRounded_, sizeof out.Start);
    // An axis that does not move (moves[i] false) ends where it starts.
    for (int i = 0; i < 8; ++i) {
        if (b.moves[i]) {
            notifiedEnd_[i] = b.end[i];
            notifiedEndRounded_[i] = RoundPosition(b.end[i]);
        }
    }
    std::memcpy(out.End, notifiedEndRounded_, sizeof out.End);
    out.PlaneX = out.PlaneY = 0;
    out.CentreX = out.CentreY = 0;
    switch (b.type) {
        case Block::Linear:
            out.Kind = K418SIM_BLOCK_LINEAR;
            break;
        case Block::Arc:
            out.Kind = b.sweep < 0 ? K418SIM_BLOCK_CW : K418SIM_BLOCK_CCW;
            out.PlaneX = b.px;
            out.PlaneY = b.py;
            out.CentreX = RoundPosition(b.cx);
            out.CentreY = RoundPosition(b.cy);
            break;
        case Block::Dwell:
            out.Kind = K418SIM_BLOCK_DWELL;
            break;
    }
    // The feed back in mm/min (queued as um/s); a dwell's time.
    out.Feed =
        b.type == Block::Dwell ? b.dwellMs : static_cast<int32_t>(RoundPosition(b.feed * 60.0 / 1000.0));
    observer_(observerContext_, &out);
}

}  // namespace k418sim
