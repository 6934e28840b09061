// The machine's side of the interpolation: blocks queued (lines, arcs, the
// 0x8001 command, dwells) after the machine's own checks, what the path
// planner asks of the machine and tells it (PathHost), and the observation
// of the blocks the queue accepts.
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
    if (static_cast<int64_t>(planner_.Queued()) >= cfg_.queueDepth)
        return K418_ERR_QUEUE_FULL;
    return K418_OK;
}

int32_t Machine::QueueLinear(const int32_t *pos, int32_t feed, int32_t absolute)
{
    if (const int32_t r = QueueRefusal(feed); r != K418_OK)
        return r;
    planner_.QueueLine(now_, pos, Ums(feed), absolute);
    return K418_OK;
}

int32_t Machine::QueueArc(bool cw, const int32_t *pos, int32_t feed, int32_t absolute, int px, int py,
                          int32_t cx, int32_t cy)
{
    if (px < 0 || px > 7 || py < 0 || py > 7 || px == py)
        return K418_ERR_PLANE;
    if (const int32_t r = QueueRefusal(feed); r != K418_OK)
        return r;
    return planner_.QueueArc(now_, cw, pos, Ums(feed), absolute, px, py, cx, cy) ? K418_OK : K418_ERR_RADIUS;
}

int32_t Machine::QueueDwell(int32_t ms)
{
    if (ms < 0)
        return K418_ERR_ARGUMENT;
    if (const int32_t r = QueueRefusal(ms); r != K418_OK)  // ms checked above: fault or full queue
        return r;
    planner_.QueueDwell(now_, ms);
    return K418_OK;
}

// ---- what the planner asks and tells ---------------------------------------

void Machine::OwnAxisState(int i, double &x, double &v) const
{
    const Axis &a = ax_[i];
    if (a.prof.active) {
        a.prof.Eval(now_, x, v);
        return;
    }
    x = a.pos;
    v = 0;
}

void Machine::AxesAt(int64_t, double out[8]) const
{
    // The planner asks at the machine's time (now_): OwnAxisState of every
    // axis, the profiles evaluated only where one moves.
    for (int i = 0; i < 8; ++i)
        out[i] = ax_[i].pos;
    for (unsigned busy = axisProfiles_; busy != 0; busy &= busy - 1) {
        const int i = std::countr_zero(busy);
        double v;
        ax_[i].prof.Eval(now_, out[i], v);
    }
}

void Machine::BlockStarts(Block &b)
{
    TakeSpindleSettings(b);
}

void Machine::BlockEnded(const Block &b, unsigned moved, const double at[8], bool reached)
{
    for (int i = 0; i < 8; ++i)
        if (moved & (1u << i))
            ax_[i].pos = at[i];
    if (reached && b.endCode != 0)
        ApplySpindleCode(b.endCode);
    // Only a block that ends where it was meant to has finished.
    if (reached && b.type != Block::Dwell)
        ++blocksDone_;
}

void Machine::LimitReached()
{
    LatchLimit();
}

void Machine::BlockQueued(const Block &b)
{
    NotifyBlock(b);
}

// ---- observation of the queue ----------------------------------------------

void Machine::SetBlockObserver(K418SimBlockObserver observer, void *context)
{
    observer_ = observer;
    observerContext_ = context;
    planner_.SetObserving(observer != nullptr);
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
