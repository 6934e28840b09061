// The path planner (path_planner.h explains its passes): blocks queued,
// joined and planned, started, ended and aborted.
#include "path_planner.h"

#include "k418.h"
#include "sim_units.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace k418sim {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// ---- inputs ----------------------------------------------------------------

void PathPlanner::SetOverride(int64_t t, int32_t percent)
{
    now_ = t;
    ovr_ = percent / 100.0;
    PlanBack(true);
}

// ---- queueing --------------------------------------------------------------

[[gnu::always_inline]] inline void PathPlanner::SetBlockEnds(Block &b, const double from[8],
                                                             const int32_t *pos, int32_t absolute) const
{
    for (int i = 0; i < 8; ++i) {
        b.start[i] = from[i];
        if (pos[i] == K418_NO_VALUE) {
            b.end[i] = from[i];  // b.moves[i] stays false
            continue;
        }
        if (absolute) {
            // A position on a modulo axis counts from the turn it lies in.
            const double m = lim_.axis[i].modulo;
            const double wrapped = m > 0 ? WrapModulo(m, from[i]) : from[i];
            b.end[i] = from[i] - wrapped + pos[i];
        } else {
            b.end[i] = from[i] + pos[i];
        }
        b.moves[i] = b.end[i] != b.start[i];
    }
}

[[gnu::always_inline]] inline void PathPlanner::CommitBlock(Block &b)
{
    for (int i = 0; i < 8; ++i)
        qEnd_[i] = b.end[i];
    Geometry(b);
    const bool joinedRunning = Join(b);
    SetSpeedLimits(queue_.speeds(queue_.size()), b,
                   !queue_.empty() ? &queue_.back()
                   : hasCur_       ? &Cur()
                                   : nullptr);
    queue_.Commit();
    if (observing_)
        host_.BlockQueued(b);
    const bool replanned = b.vJoin > 0 && PlanBack(false);
    if (joinedRunning && !replanned)
        Replan(now_);  // the blend changed the running block's length
    StartNext(now_);
}

void PathPlanner::QueueLine(int64_t t, const int32_t *pos, double feed, int32_t absolute)
{
    now_ = t;
    Rebase(t);
    Block &b = queue_.Prepare();
    b.type = Block::Linear;
    b.feed = feed;
    SetBlockEnds(b, qEnd_, pos, absolute);
    CommitBlock(b);
}

bool PathPlanner::QueueArc(int64_t t, bool cw, const int32_t *pos, double feed, int32_t absolute, int px,
                           int py, int32_t cx, int32_t cy)
{
    now_ = t;
    double q[8];
    if (Idle()) {
        host_.AxesAt(now_, q);
    } else {
        std::copy(qEnd_, qEnd_ + 8, q);
    }
    Block &b = queue_.Prepare();  // appended by Commit() only when the arc is valid
    b.type = Block::Arc;
    b.feed = feed;
    b.px = px;
    b.py = py;
    SetBlockEnds(b, q, pos, absolute);
    b.moves[px] = b.moves[py] = true;
    if (!SetArcShape(b, cw, q, cx, cy))
        return false;
    CommitBlock(b);
    return true;
}

bool PathPlanner::SetArcShape(Block &b, bool cw, const double q[8], int32_t cx, int32_t cy)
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

void PathPlanner::QueueDwell(int64_t t, int32_t ms)
{
    now_ = t;
    Rebase(t);
    Block b;
    b.type = Block::Dwell;
    b.dwellMs = ms;
    queue_.push_back(b);
    if (observing_) {
        std::copy(qEnd_, qEnd_ + 8, b.start);
        std::copy(qEnd_, qEnd_ + 8, b.end);
        host_.BlockQueued(b);
    }
    StartNext(now_);
}

// ---- execution -------------------------------------------------------------

void PathPlanner::RunningDue()
{
    if (Cur().type == Block::Dwell) {
        if (dwellRunning_ && dwellEnd_ <= now_)
            CompleteBlock(true);
    } else if (path_.active && path_.tEnd <= now_) {
        path_.active = false;  // Eval answers xEnd from now on
        PathEnded();
    }
}

void PathPlanner::PathEnded()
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
            host_.LimitReached();
            Stop(now_);
        } else {
            CompleteBlock(true, path_.vEnd);
        }
    } else if (aborting_) {
        CompleteBlock(false);
        DropAborted();
    }
    // Otherwise held: it goes on when it runs again.
}

void PathPlanner::StartQueued()
{
    while (!hasCur_ && !queue_.empty()) {
        const Block &next = queue_.front();
        // A path that arrives moving goes on into a block joined to it, also
        // while held or aborted (it brakes along the path); anything else
        // starts from rest, and only while blocks may run.
        if (!(carry_ > 0 && next.type != Block::Dwell && next.vJoin > 0)) {
            carry_ = 0;
            if (!running_)
                return;
        }
        if (next.type != Block::Dwell && (next.movesMask & held_) != 0) {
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

void PathPlanner::BeginBlock()
{
    // In the controller's order: spindle settings, a dwell's time or a
    // line's start, a zero-length block done at once, the limit switches,
    // the profile.
    if (!aborting_)
        host_.BlockStarts(Cur());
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

void PathPlanner::StartDwell()
{
    dwellLeft_ = static_cast<int64_t>(Cur().dwellMs) * 1000;
    dwellRunning_ = true;
    dwellEnd_ = now_ + dwellLeft_;
}

void PathPlanner::StartWhereTheAxesAre()
{
    // A linear block starts where the axes really are. Where its path was
    // planned to start there (always when the path arrives moving), it keeps
    // its geometry; otherwise (an axis moved while it waited) it runs
    // straight from there and its corners become stops.
    Block &b = Cur();
    double at[8];
    bool moved = false;
    const bool arrives = carry_ > 0;
    host_.AxesAt(now_, at);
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

void PathPlanner::CheckSwitchesAtStart()
{
    // The travel limits were checked when the block was queued; a switch
    // that is on now (or was then) is checked again.
    if (!Cur().truncated && (swMinus_ | swPlus_) == 0)
        return;
    Truncate(Cur());
    if (Cur().truncated && Cur().hasOut && !queue_.empty()) {
        Unjoin(Cur(), queue_.at(0));
        Truncate(Cur());
        PlanBack(true);
    }
}

void PathPlanner::Replan(int64_t t)
{
    now_ = t;
    if (!hasCur_)
        return;
    if (Cur().type == Block::Dwell) {
        const bool run = running_ && !aborting_;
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

void PathPlanner::ReplanPath(double s, double vs)
{
    const double vmax = running_ && !aborting_ ? CapOf(Cur()) : 0;
    const double zoneIn = Cur().hasIn ? Cur().in.h : 0;
    const double zoneOut = Cur().hasOut ? Cur().L - Cur().out.h : Cur().sTarget;
    PlanPath(path_, now_, s, vs, Cur().sTarget, vmax, Cur().aPath, ExitVelocity(), zoneIn, zoneOut);
}

void PathPlanner::CompleteBlock(bool reached, double carry)
{
    if (!hasCur_)
        return;
    double at[8];
    unsigned moved = 0;
    if (Cur().type != Block::Dwell) {
        double s, vs;
        path_.Eval(now_, s, vs);
        moved = Cur().movesMask;
        PathPoint(Cur(), s, moved, at);
    }
    host_.BlockEnded(Cur(), moved, at, reached);
    hasCur_ = false;
    aborting_ = false;
    dwellRunning_ = false;
    path_.active = false;
    carry_ = carry;
    Rebase(now_);
}

void PathPlanner::StopInterpolation()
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

void PathPlanner::Stop(int64_t t)
{
    now_ = t;
    ClearQueue();
    StopInterpolation();
    carry_ = 0;
    Rebase(t);
}

void PathPlanner::Abort(int64_t t)
{
    now_ = t;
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

void PathPlanner::EndDwell(int64_t t)
{
    now_ = t;
    if (hasCur_ && Cur().type == Block::Dwell)
        CompleteBlock(true);
}

void PathPlanner::DropAborted()
{
    for (; abortKeep_ > 0 && !queue_.empty(); --abortKeep_)
        queue_.pop_front();
    abortKeep_ = 0;
    Rebase(now_);
}

void PathPlanner::ClearQueue()
{
    queue_.clear();
    abortKeep_ = 0;
}

size_t PathPlanner::BrakingBlocks() const
{
    double s, vs;
    path_.Eval(now_, s, vs);
    double v2 = vs * vs - 2 * Cur().aPath * (Cur().sTarget - s);
    size_t k = 0;
    while (v2 > 0 && k < queue_.size() && queue_.at(k).vJoin > 0) {
        const Block &b = queue_.at(k++);
        v2 -= 2 * b.aPath * b.sTarget;
    }
    return k;
}

// ---- readings --------------------------------------------------------------

void PathPlanner::Positions(int64_t t, unsigned axes, double out[8]) const
{
    double s, vs;
    path_.Eval(t, s, vs);
    PathPoint(Current(), s, axes, out);
}

void PathPlanner::AxisAt(int64_t t, int i, double &x, double &v) const
{
    double s, vs;
    path_.Eval(t, s, vs);
    x = PathPos(Current(), i, s);
    v = PathVel(Current(), i, s, vs);
}

uint8_t PathPlanner::ContourAxes() const
{
    if (!hasCur_ || Cur().type == Block::Dwell)
        return 0;
    uint8_t mask = 0;
    for (size_t k = 0; k < queue_.size() && queue_.at(k).vJoin > 0; ++k)
        mask = static_cast<uint8_t>(mask | queue_.at(k).movesMask);
    return mask;
}

void PathPlanner::ReleaseAxis(int64_t t, int i)
{
    now_ = t;
    bool changed = false;
    for (size_t k = 1; k < queue_.size(); ++k) {
        Block &b = queue_.at(k);
        if (b.vJoin > 0 && (b.movesMask & (1u << i))) {
            Unjoin(queue_.at(k - 1), b);
            changed = true;
        }
    }
    if (changed)
        PlanBack(true);
}

// ---- geometry with the limits and switches ---------------------------------

void PathPlanner::SetSafeVelocity(Block &b) const
{
    double worst = 0;  // largest k * FETime / (1000 * limit) of the moving axes
    for (unsigned moving = b.movesMask; moving != 0; moving &= moving - 1) {
        const int i = std::countr_zero(moving);
        // |v| <= k |vs|: k = |d| / Lg on a straight axis (PathVel's d / Lg);
        // on an arc's plane axis k = |dr| + max(r0, r1) |dth|, since sine and
        // cosine stay within 1 and r stays between r0 and r1 while 0 <= s <= L;
        // in a blend k = |(t, n)|, the largest share of a direction in its plane.
        double k;
        if (b.type == Block::Arc && (i == b.px || i == b.py)) {
            const double dth = b.sweep / b.L;
            const double dr = (b.r1 - b.r0) / b.L;
            k = std::fabs(dr) + std::max(std::fabs(b.r0), std::fabs(b.r1)) * std::fabs(dth);
        } else {
            k = std::fabs(b.end[i] - b.start[i]) / b.Lg;
        }
        if (b.hasIn)
            k = std::max(k, std::sqrt(b.in.t[i] * b.in.t[i] + b.in.n[i] * b.in.n[i]));
        if (b.hasOut)
            k = std::max(k, std::sqrt(b.out.t[i] * b.out.t[i] + b.out.n[i] * b.out.n[i]));
        // Only plain magnitudes get a bound; anything else is compared exactly.
        if (!(lim_.plainFe & (1u << i)) || !(k < 1e100) || (k != 0 && k < 1e-100)) {
            b.vsSafe = -1;
            return;
        }
        worst = std::max(worst, k * lim_.feRatio[i]);
    }
    // |vs| <= 1 / worst keeps every |v| * FETime / 1000 within its limits;
    // the margin lies far above the few roundings of PathVel, of this bound
    // and of the comparison itself.
    b.vsSafe = worst > 0 ? (1 - 1e-6) / worst : std::numeric_limits<double>::infinity();
}

void PathPlanner::SafeVelocityChanged(Block &b) const
{
    // Only the running block's vsSafe is read (the following error); a
    // queued block gets it when it starts (StartNext), from its geometry as
    // it is then and the limits, which stay while blocks are queued.
    if (&b == &Cur())
        SetSafeVelocity(b);
}

void PathPlanner::Geometry(Block &b) const
{
    // Lengths, limits, the unit tangents at the ends, the cut at a travel
    // limit or switch of a block about to be queued (or starting elsewhere
    // than queued).
    b.hasIn = b.hasOut = false;
    b.movesMask = MovedAxes(b);
    const double arcLen = ProgrammedLength(b);
    b.L = b.sTarget = b.Lg;
    b.truncated = false;
    PathLimits(b, arcLen, lim_.axis);
    if (b.Lg >= 1e-6) {
        EndTangents(b);
        Truncate(b);
    }
    SafeVelocityChanged(b);
}

void PathPlanner::Truncate(Block &b) const
{
    // Travel limits and limit switches cut a block short.
    b.sTarget = b.L;
    b.truncated = false;
    if (b.type == Block::Linear) {
        TruncateLine(b);
    } else if (!ArcInsideLimits(b)) {
        TruncateArc(b);
    }
}

void PathPlanner::TruncateLine(Block &b) const
{
    // Where the first linear axis reaches its limit (the switch in the
    // direction of travel: at once). movesMask holds every axis that
    // moves[] holds.
    for (unsigned moving = b.movesMask; moving != 0; moving &= moving - 1) {
        const int i = std::countr_zero(moving);
        const AxisLimits &c = lim_.axis[i];
        if (!b.moves[i] || c.modulo > 0)
            continue;
        const double d = b.end[i] - b.start[i];
        if (d == 0)
            continue;
        double lim = d > 0 ? c.limitMax : c.limitMin;
        if (((d > 0 ? swPlus_ : swMinus_) >> i) & 1u)
            lim = b.start[i];
        if ((d > 0 && b.end[i] > lim) || (d < 0 && b.end[i] < lim)) {
            const double s = std::max(0.0, (lim - b.start[i]) / d * b.Lg);
            if (s < b.sTarget) {
                b.sTarget = s;
                b.truncated = true;
            }
        }
    }
}

bool PathPlanner::OutsideAt(const Block &b, double s) const
{
    // Whether the path of b at s lies beyond a travel limit or runs into a
    // limit switch that is on.
    for (int i = 0; i < 8; ++i) {
        const AxisLimits &c = lim_.axis[i];
        if (!b.moves[i] || c.modulo > 0)
            continue;
        const double x = PathPos(b, i, s);
        if (x < c.limitMin - 1e-6 || x > c.limitMax + 1e-6)
            return true;
        const bool minusSw = ((swMinus_ >> i) & 1u) && b.end[i] < b.start[i];
        const bool plusSw = ((swPlus_ >> i) & 1u) && b.end[i] > b.start[i];
        if ((minusSw || plusSw) && s > 0)
            return true;
    }
    return false;
}

void PathPlanner::TruncateArc(Block &b) const
{
    // The end and 63 points along the arc find whether it leaves the limits;
    // the first point outside, refined by bisection, is where it stops.
    bool leaves = OutsideAt(b, b.L);
    for (int k = 1; k < 64 && !leaves; ++k)
        leaves = OutsideAt(b, b.L * k / 64);
    if (!leaves)
        return;
    double lo = 0, hi = b.L;
    for (int k = 1; k <= 64; ++k) {
        if (OutsideAt(b, b.L * k / 64)) {
            hi = b.L * k / 64;
            break;
        }
        lo = b.L * k / 64;
    }
    for (int it = 0; it < 40; ++it) {
        const double mid = (lo + hi) / 2;
        (OutsideAt(b, mid) ? hi : lo) = mid;
    }
    b.sTarget = lo;
    b.truncated = true;
}

bool PathPlanner::ArcInsideLimits(const Block &b) const
{
    // Cheap test first: the whole circle's bounding box and the end points of
    // the other axes lie inside the limits, and no limit switch is on.
    const double r = std::max(b.r0, b.r1);
    const double lo[2] = {b.cx - r, b.cy - r}, hi[2] = {b.cx + r, b.cy + r};
    const int plane[2] = {b.px, b.py};
    for (int k = 0; k < 2; ++k) {
        const AxisLimits &c = lim_.axis[plane[k]];
        if (c.modulo > 0)
            continue;
        if (lo[k] < c.limitMin || hi[k] > c.limitMax)
            return false;
    }
    if ((swMinus_ | swPlus_) != 0)
        return false;
    for (int i = 0; i < 8; ++i) {
        const AxisLimits &c = lim_.axis[i];
        if (!b.moves[i] || i == b.px || i == b.py || c.modulo > 0)
            continue;
        if (std::min(b.start[i], b.end[i]) < c.limitMin || std::max(b.start[i], b.end[i]) > c.limitMax)
            return false;
    }
    return true;
}

// ---- corners and the backward pass -----------------------------------------

bool PathPlanner::Join(Block &b)
{
    // Plans the corner between block b, about to be queued, and the block
    // before it on the path; answers whether that is the running block
    // (whose length the blend changed).
    b.vJoin = 0;
    if (b.type == Block::Dwell || ExactStop(lim_.junctionDeviation) || aborting_ || abortKeep_ > 0)
        return false;
    double passCap = kInf;
    long index = -1;
    Block *a = BlockBefore(passCap, index);
    if (a == nullptr || a->type == Block::Dwell || a->truncated || a->Lg < 1e-6 || b.truncated)
        return false;
    if (b.Lg < 1e-6) {
        // Passes the path on to the next block (a line that only sets a feed).
        b.vJoin = b.type == Block::Linear ? kInf : 0;
        return false;
    }
    // A block that waits for a special function starts from rest.
    if ((b.movesMask & held_) != 0)
        return false;
    double cosPhi = 0;
    for (int i = 0; i < 8; ++i)
        cosPhi += a->dir1[i] * b.dir0[i];
    const double phi = std::acos(std::clamp(cosPhi, -1.0, 1.0));
    if (phi > kPi - kReversal)
        return false;
    if (a->type != Block::Linear || b.type != Block::Linear || phi < kStraight) {
        b.vJoin = CornerVelocity(a->dir1, b.dir0, lim_.axis);
        return false;
    }
    // The blend is built where b keeps it: b.in is read only once b.hasIn
    // is set (PutBlend), so a corner that gets none leaves it unused.
    Blend &c = b.in;
    const BlendAllowance w = BlendPlane(a->dir1, b.dir0, cosPhi, lim_.axis, c);
    c.phi = phi;
    c.cosMid = std::cos(phi / 2);
    BlendCase k;
    Committed(*a, index, k.ve, k.D);
    k.deviation = lim_.junctionDeviation;
    k.cosHalf = c.cosMid;
    k.tanHalf = std::tan(phi / 2);
    k.lenA = a->Lg;
    k.lenB = b.Lg;
    k.aA = a->aPath;
    k.aB = b.aPath;
    k.aN = w.aN;
    k.cap = std::min({CapOf(*a), CapOf(b), passCap, w.vN});
    c.R = BlendRadius(k);
    if (!(c.R >= kMinRadius))
        return false;
    PutBlend(*a, b, k.tanHalf, w.axes);
    if (index >= 0)
        queue_.speeds(static_cast<size_t>(index)).brake2 = 2 * a->aPath * StraightLength(*a);
    b.vJoin = CornerSpeed(w.aN, c.R, w.vN);
    return index < 0;
}

[[gnu::always_inline]] inline Block *PathPlanner::BlockBefore(double &passCap, long &index)
{
    // The block before on the path (index: of a queued block, -1 for the
    // running one). Queued zero-length blocks joined to theirs pass the path
    // on; their feeds still bound the corner velocity.
    for (size_t k = queue_.size(); k-- > 0;) {
        Block &q = queue_.at(k);
        if (q.type == Block::Linear && q.Lg < 1e-6 && q.vJoin > 0) {
            passCap = std::min(passCap, CapOf(q));
            continue;
        }
        index = static_cast<long>(k);
        return &q;
    }
    index = -1;
    return hasCur_ ? &Cur() : nullptr;
}

[[gnu::always_inline]] inline void PathPlanner::Committed(const Block &a, long index, double &ve,
                                                          double &D) const
{
    // ve: the velocity the path has (running) or plans (queued) at D before
    // the corner along a.
    if (index < 0) {
        double s, vs;
        path_.Eval(now_, s, vs);
        ve = vs;
        const LineSpot p = LocateOnLine(a, s);
        // Within its blend in, the path is where that blend ends on the line.
        D = a.Lg - (p.blend == &a.in ? a.in.d : p.along);
    } else {
        ve = std::sqrt(queue_.speeds(static_cast<size_t>(index)).vEntry2);
        D = a.Lg - (a.hasIn ? a.in.d : 0);
    }
}

[[gnu::always_inline]] inline void PathPlanner::PutBlend(Block &a, Block &b, double tanHalf,
                                                         uint8_t blendAxes) const
{
    // Completes the blend b.in (its ends and middle) and puts it between a
    // and b.
    Blend &c = b.in;
    PutBlendShape(c, b.start, tanHalf);
    // Without a blend on that side before, the axes moved are those the
    // block moved and the blend's; else MovedAxes looks at both blends.
    const bool aAdds = !a.hasOut, bAdds = !b.hasIn;
    a.out = c;
    a.hasOut = true;
    b.hasIn = true;
    a.movesMask = aAdds ? static_cast<uint8_t>(a.movesMask | blendAxes) : MovedAxes(a);
    b.movesMask = bAdds ? static_cast<uint8_t>(b.movesMask | blendAxes) : MovedAxes(b);
    SetLength(a);
    SetLength(b);
    SafeVelocityChanged(a);
    SafeVelocityChanged(b);
}

void PathPlanner::Unjoin(Block &a, Block &b) const
{
    // Makes the corner between a and the next block b a stop again; the
    // caller plans the queue anew (PlanBack(true)).
    a.hasOut = b.hasIn = false;
    b.vJoin = 0;
    a.movesMask = MovedAxes(a);
    b.movesMask = MovedAxes(b);
    SetLength(a);
    SetLength(b);
    SafeVelocityChanged(a);
    SafeVelocityChanged(b);
}

void PathPlanner::SetSpeedLimits(Speeds &sp, const Block &b, const Block *before) const
{
    // `before` is the block before b (queued or running), null when there
    // is none.
    const double v = b.vJoin > 0 && before != nullptr ? std::min({b.vJoin, CapOf(b), CapOf(*before)}) : 0;
    sp.vLimit2 = v * v;
    sp.brake2 = 2 * b.aPath * StraightLength(b);
}

bool PathPlanner::PlanBack(bool all)
{
    // `all` visits every block and takes its limits anew (after a change of
    // the override or of a join). Answers whether it gave the running block
    // a new profile.
    if (all)
        for (size_t k = queue_.size(); k-- > 0;)
            SetSpeedLimits(queue_.speeds(k), queue_.at(k),
                           k > 0     ? &queue_.at(k - 1)
                           : hasCur_ ? &Cur()
                                     : nullptr);
    const bool changedFront = BackwardPass(
        queue_.size(), [this](size_t k) -> Speeds & { return queue_.speeds(k); }, all);
    if (!changedFront || !hasCur_)
        return false;
    Replan(now_);
    return true;
}

double PathPlanner::ExitVelocity() const
{
    // The velocity with which the running block hands over to the next.
    if (aborting_ || queue_.empty())
        return 0;
    return queue_.front().vJoin > 0 ? std::sqrt(queue_.speeds(0).vEntry2) : 0;
}

}  // namespace k418sim
