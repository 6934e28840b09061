// The motion engine of the simulated K418.
//
// Units inside: positions in um (double, not wrapped for modulo axes),
// velocities in um/s, time in us of machine time. Every motion is a
// closed-form profile (sim_profile.h); AdvanceTo() only visits the moments
// where something changes (a block, dwell, ramp or special function ends), so
// its cost grows with those events and not with the time span.
//
// Register map (register = axis * 256 + low byte for the per-axis ones):
//   per axis  0x00  Write2/Read2  distance for command 0x8001, um
//             0x01  Write2        position preset, um (K418SetAchsReg selector 1)
//             0x11  Write2/Read2  joystick / handwheel feed (percent or mm/min by the mode word)
//             0x12  Write2/Read2  handwheel ratio, micrometre part
//             0x13  Write2/Read2  handwheel ratio, increment part
//             0x51  Write1/Read1  asynchronous mode; 0xFFFF ends the asynchronous move
//             0x54  Write1/Read1  handwheel mode word; 0xFFFF ends the handwheel mode
//             0x56  Write1/Read1  joystick mode word; 0xFFFF ends the joystick mode
//             0x81  Read2         set-point position, um (wrapped on modulo axes)
//             0x85  Read2         actual position, um
//             0x91  Read2         axis feed, mm/min
//             0x93  Read2         analogue value: upper 16 bits = joystick input - 32768
//                                 for an axis in joystick mode, 0 otherwise
//             0xA2  Read2         following error, um
//   global    0x8001 Write0       linear move by the 0x00 distances at the feed of 0x9000
//             0x8410 Write2/Read2 spindle outputs at the start (bits 16-17) and end
//                                 (bits 0-1) of the next block: 1 on clockwise (M03),
//                                 2 on counter-clockwise (M04), 3 off (M05), 0 unchanged
//             0x8481 Read2        remaining time of the running dwell block, ms
//             0x8482 Read2        this library's extension: interpolation blocks (lines, arcs,
//                                 command 0x8001) that reached their end since the
//                                 connection was opened; cut short (restart, limit
//                                 stop, fault, configuration) they do not count, nor
//                                 do dwells; no restart code resets it
//             0x9000 Write2/Read2 feed for command 0x8001, mm/min
//             0x9010 Write2/Read2 spindle speed, U/min, taken at the start of each block
//             0x9084 Read2        override in the upper 16 bits, 32768 = 100 %
//             0x9091 Read2        actual spindle speed, U/min
//             0xD80E Write1/Read1 handwheel page value (kept and read back, no motion effect)
//             0xD81E Write1/Read1 joystick dead zone around the centre, raw counts 0..1023
//             0xD880+n Read1      count of encoder input n (n = 0..15)
//             0xD890+n Read1      raw value of analogue input n (0..65535, 32768 = centre)
// Any other register, or a register used with another access width, answers
// K418_ERR_REGISTER.
//
// Restart codes (K418Restart). Every code listed also ends the cycle as
// K418ZyklusStop does: what still moves ramps down (except where the code
// stops it at once), and nothing moves again until the next K418ZyklusStart.
//   0xFF01 reset errors: latched limit stop and fatal following error
//   0xFF02 as 0xFF01, and every axis loses its referenced flag
//   0xFF03 end everything (every page sends it when it closes): all motion and
//          special functions ramp down, the queue is emptied, the spindle is
//          switched off (it ramps down to 0) and its settings are forgotten as
//          by 0xFF14, so that nothing a closed page left pending reaches a later
//          block (clears a latched limit stop)
//   0xFF05 end the interpolation only: ramp down, empty the queue
//   0xFF11 end all special functions (reference runs, jogs, asynchronous,
//          joystick and handwheel modes) with a ramp
//   0xFF12 switch the spindle off (it ramps down to 0)
//   0xFF13 end a running dwell block at once
//   0xFF14 forget the spindle settings: speed register 0x9010 and pending outputs of 0x8410
//          (the spindle keeps turning as it does)
//   0xFF15 controller reset: everything stops at once, queue emptied, errors and
//          referenced flags cleared, registers back to power-on values
//          (positions are kept)
// Other codes answer K418_ERR_ARGUMENT and change nothing.
//
// Status byte 1 bit 0x10 ("Start Interpolation") shows the cycle: set from
// a K418ZyklusStart that is not refused until K418ZyklusStop, a restart code
// or a fault that halts the machine.
//
// Special functions (reference run, jog, asynchronous move, joystick,
// handwheel) and interpolation blocks move only while the cycle is started;
// K418ZyklusStop ramps everything down and K418ZyklusStart resumes it. The
// override applies to interpolation, jog and joystick (unless "Poti aus");
// an asynchronous move is scaled by its potentiometer input instead
// (raw / 32768: the centre is 100 %) unless "Poti aus". An interpolation
// block waits to start while one of its axes runs a special function.
//
// Interpolation blocks form one continuous path (look-ahead, see the
// interpolation section): corners between blocks are passed within
// [General] JunctionDeviation without stopping, the path stops only where it
// must (a dwell, the end of the queue, a block that waits). A special
// function is refused, as on an axis the running block moves, on an axis
// that the path moves without a stop from the running block on; one on an
// axis of a later block makes that block start from rest. K418ZyklusStop
// and the restart codes that end the interpolation brake along the path,
// through as many blocks as braking takes.
// The following error of an axis is its velocity times FETime; it is
// compared with FEFatal whenever the library is called and at every event.
// A fatal following error halts everything. A limit stop latches the limit
// bit: a block stopped at a limit switch or travel limit (the queue is then
// emptied), or a special function stopped there with limit errors reported.
// Both switch the spindle off; it ramps down to 0.
#include "sim_machine.h"

#include "k418.h"
#include "k418codes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace k418sim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kFar = 1e12;  // target of an endless jog on a modulo axis, um
double Ums(double mmPerMin)
{
    return mmPerMin * 1000.0 / 60.0;
}
double UmS2(double mmPerS2)
{
    return mmPerS2 * 1000.0;
}
// std::llround without the library call where the answer is plain: below
// 2^52 the integer part t is exact and so is x - t, so the halfway test is
// exact too. NaN and large values go to std::llround.
long long RoundHalfAway(double x)
{
    if (std::fabs(x) < 4503599627370496.0) {
        const long long t = static_cast<long long>(x);
        const double frac = x - static_cast<double>(t);
        if (frac >= 0.5)
            return t + 1;
        if (frac <= -0.5)
            return t - 1;
        return t;
    }
    return std::llround(x);
}
}  // namespace

Machine::Machine()
{
    SetIdleLimits();
    for (auto &a : analog_)
        a = 32768;
}

void Machine::ApplyConfig(const MachineConfig &cfg)
{
    // Everything stops first: new limits and feeds do not fit running profiles.
    for (int i = 0; i < 8; ++i)
        HardStopAxis(i);
    if (hasCur_)
        StopInterpolation();
    ClearQueue();
    hasCur_ = false;
    carry_ = 0;
    cfg_ = cfg;
    SetIdleLimits();
    for (int i = 0; i < 8; ++i) {
        ax_[i].sf = Sf::None;
        ax_[i].stopping = false;
    }
    QueueStartPositions(qEnd_);
}

// ---- helpers ---------------------------------------------------------------

bool Machine::Faulted() const
{
    return ifcErr_ < 0 || simFault_[2] || simFault_[3] || fatalLatched_;
}

double Machine::Override(uint16_t options) const
{
    return (options & K418_MODE_OVERRIDE_OFF) ? 1.0 : override_ / 100.0;
}

double Machine::PotScale(const Axis &a) const
{
    if (a.options & K418_MODE_OVERRIDE_OFF)
        return 1.0;
    return analog_[a.input & 15] / 32768.0;
}

double Machine::JoystickFraction(int input) const
{
    const int d = static_cast<int>(analog_[input & 15]) - 32768;
    if (std::abs(d) <= static_cast<int>(regD81E_))
        return 0;
    return d / 32768.0;
}

double Machine::Wrap(int i, double x) const
{
    const double m = cfg_.axis[i].modulo;
    if (m <= 0)
        return x;
    double w = std::fmod(x, m);
    if (w < 0)
        w += m;
    if (w >= m)
        w = 0;
    return w;
}

bool Machine::BlockDrives(int i) const
{
    return hasCur_ && cur_.type != Block::Dwell && (cur_.movesMask & (1u << i));
}

void Machine::BlockAxis(int i, double s, double vs, double &x, double &v) const
{
    x = BlockPos(i, s);
    v = BlockVel(i, s, vs);
}

namespace {

// A point of a corner blend at the angle al from its start pa, and the unit
// direction of the path there. 1 - cos al is written 2 sin^2(al / 2) so that
// a wide blend loses nothing to cancellation.
inline double BlendPos(const Blend &c, int i, double al)
{
    const double h = std::sin(al / 2);
    return c.pa[i] + c.R * (std::sin(al) * c.t[i] + 2 * h * h * c.n[i]);
}
inline double BlendDir(const Blend &c, int i, double al)
{
    return std::cos(al) * c.t[i] + std::sin(al) * c.n[i];
}

}  // namespace

double Machine::PathPos(const Block &b, int i, double s)
{
    if (b.type == Block::Arc && (i == b.px || i == b.py)) {
        const double f = b.L > 0 ? s / b.L : 1.0;
        if (f >= 1.0)
            return b.end[i];
        const double th = b.a0 + b.sweep * f;
        const double r = b.r0 + (b.r1 - b.r0) * f;
        return i == b.px ? b.cx + r * std::cos(th) : b.cy + r * std::sin(th);
    }
    double along = s;  // distance from the start point along the line
    if (b.hasIn | b.hasOut) {
        if (b.hasIn) {
            if (s < b.in.h)
                return BlendPos(b.in, i, b.in.phi / 2 + s / b.in.R);
            along = s - b.in.h + b.in.d;
        }
        if (b.hasOut && along > b.Lg - b.out.d)
            return BlendPos(b.out, i, std::min((along - (b.Lg - b.out.d)) / b.out.R, b.out.phi / 2));
    }
    const double f = b.Lg > 0 ? along / b.Lg : 1.0;
    const double d = b.end[i] - b.start[i];
    return f >= 1.0 ? b.end[i] : b.start[i] + d * f;
}

double Machine::PathVel(const Block &b, int i, double s, double vs)
{
    if (b.type == Block::Arc && (i == b.px || i == b.py)) {
        const double f = b.L > 0 ? s / b.L : 1.0;
        const double th = b.a0 + b.sweep * f;
        const double r = b.r0 + (b.r1 - b.r0) * f;
        const double dth = b.L > 0 ? b.sweep / b.L : 0;
        const double dr = b.L > 0 ? (b.r1 - b.r0) / b.L : 0;
        if (i == b.px)
            return (dr * std::cos(th) - r * std::sin(th) * dth) * vs;
        return (dr * std::sin(th) + r * std::cos(th) * dth) * vs;
    }
    if (b.hasIn | b.hasOut) {
        double along = s;
        if (b.hasIn) {
            if (s < b.in.h)
                return BlendDir(b.in, i, b.in.phi / 2 + s / b.in.R) * vs;
            along = s - b.in.h + b.in.d;
        }
        if (b.hasOut && along > b.Lg - b.out.d)
            return BlendDir(b.out, i, std::min((along - (b.Lg - b.out.d)) / b.out.R, b.out.phi / 2)) * vs;
    }
    const double d = b.end[i] - b.start[i];
    return b.Lg > 0 ? d / b.Lg * vs : 0;
}

void Machine::SetIdleLimits()
{
    idleOver_ = 0;
    plainFe_ = 0;
    moduloAxes_ = 0;
    for (int i = 0; i < 8; ++i) {
        const AxisConfig &c = cfg_.axis[i];
        if (!(c.modulo <= 0))  // Wrap changes nothing on the others
            moduloAxes_ = static_cast<uint8_t>(moduloAxes_ | (1u << i));
        const double limit = std::min(c.feMax, c.feFatal);
        feRatio_[i] = 0;
        if (c.feTime > 1e-30 && c.feTime < 1e30 && limit > 1e-30 && limit < 1e30) {
            plainFe_ = static_cast<uint8_t>(plainFe_ | (1u << i));
            feRatio_[i] = c.feTime / (1000.0 * limit);
        }
        const double e = std::fabs(0.0) * c.feTime / 1000.0;
        if (e > c.feMax)
            idleOver_ |= static_cast<uint16_t>(1u << i);
        if (e > c.feFatal)
            idleOver_ |= static_cast<uint16_t>(0x100u << i);
    }
}

void Machine::SetSafeVelocity(Block &b) const
{
    double worst = 0;  // largest k * FETime / (1000 * limit) of the moving axes
    for (int i = 0; i < 8; ++i) {
        if (!(b.movesMask & (1u << i)))
            continue;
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
        if (!(plainFe_ & (1u << i)) || !(k < 1e100) || (k != 0 && k < 1e-100)) {
            b.vsSafe = -1;
            return;
        }
        worst = std::max(worst, k * feRatio_[i]);
    }
    // |vs| <= 1 / worst keeps every |v| * FETime / 1000 within its limits;
    // the margin lies far above the few roundings of PathVel, of this bound
    // and of the comparison itself.
    b.vsSafe = worst > 0 ? (1 - 1e-6) / worst : std::numeric_limits<double>::infinity();
}

int Machine::FollowingFlags() const
{
    unsigned busy = 0;  // axes that a special-function profile moves
    for (int i = 0; i < 8; ++i)
        if (ax_[i].prof.active)
            busy |= 1u << i;
    const bool block = hasCur_ && cur_.type != Block::Dwell;
    const unsigned driven = block ? cur_.movesMask : 0u;
    busy &= ~driven;  // the block's motion is what AxisState answers for these
    // Standing still: the comparisons of velocity 0, made once per configuration.
    const unsigned idle = ~(busy | driven) & 0xFFu;
    int flags = 0;
    if (idleOver_ & idle)
        flags |= kOverMax;
    if ((idleOver_ >> 8) & idle)
        flags |= kOverFatal;
    auto compare = [&](const AxisConfig &c, double v) {
        const double e = std::fabs(v) * c.feTime / 1000.0;
        if (e > c.feMax)
            flags |= kOverMax;
        if (e > c.feFatal)
            flags |= kOverFatal;
    };
    if (driven != 0) {
        const Block &b = cur_;
        double s, vs;
        path_.Eval(now_, s, vs);
        const bool bounded = std::fabs(vs) <= b.vsSafe && (b.type != Block::Arc || (s >= 0 && s <= b.L));
        if (!bounded) {
            for (int i = 0; i < 8; ++i)
                if (driven & (1u << i))
                    compare(cfg_.axis[i], BlockVel(i, s, vs));
        }
    }
    for (int i = 0; busy != 0 && i < 8; ++i) {
        if (busy & (1u << i)) {
            double x, v;
            ax_[i].prof.Eval(now_, x, v);
            compare(cfg_.axis[i], v);
        }
    }
    return flags;
}

void Machine::AxisState(int i, double &x, double &v) const
{
    if (BlockDrives(i)) {
        double s, vs;
        path_.Eval(now_, s, vs);
        BlockAxis(i, s, vs, x, v);
        return;
    }
    const Axis &a = ax_[i];
    if (a.prof.active) {
        a.prof.Eval(now_, x, v);
        return;
    }
    x = a.pos;
    v = 0;
}

int32_t Machine::SetPoint(int i) const
{
    double x, v;
    AxisState(i, x, v);
    return static_cast<int32_t>(std::llround(Wrap(i, x)));
}

void Machine::SetPoints(int32_t out[8]) const
{
    const bool block = hasCur_ && cur_.type != Block::Dwell;
    double s = 0, vs = 0;
    if (block)
        path_.Eval(now_, s, vs);
    const unsigned driven = block ? cur_.movesMask : 0u;
    for (int i = 0; i < 8; ++i) {
        double x, v;
        if (driven & (1u << i)) {
            x = BlockPos(i, s);
        } else if (ax_[i].prof.active) {
            ax_[i].prof.Eval(now_, x, v);
        } else {
            x = ax_[i].pos;
        }
        if (moduloAxes_ & (1u << i))
            x = Wrap(i, x);
        out[i] = static_cast<int32_t>(RoundHalfAway(x));
    }
}

bool Machine::AxisBusy(int i) const
{
    return BlockDrives(i) || ax_[i].sf != Sf::None || (ContourAxes() & (1u << i));
}

void Machine::QueueStartPositions(double out[8]) const
{
    for (int i = 0; i < 8; ++i) {
        double v;
        AxisState(i, out[i], v);
    }
}

double Machine::AxisFeedUms(const AxisConfig &c, int32_t feed, uint16_t mode, int32_t &err) const
{
    err = K418_OK;
    const int m = mode & 3;
    if (m == 3)
        return Ums(c.maxFeed) * feed / 100.0;
    if (m == 1)
        return Ums(static_cast<double>(feed));
    err = K418_ERR_ARGUMENT;
    return 0;
}

// ---- time ------------------------------------------------------------------

int64_t Machine::NextEvent() const
{
    int64_t best = -1;
    auto take = [&](int64_t t) {
        if (best < 0 || t < best)
            best = t;
    };
    if (hasCur_) {
        if (cur_.type == Block::Dwell) {
            if (dwellRunning_)
                take(dwellEnd_);
        } else if (path_.active) {
            take(path_.tEnd);
        }
    }
    for (const Axis &a : ax_)
        if (a.prof.active)
            take(a.prof.tEnd);
    if (SpindleActual() != spTarget_) {
        const double rate = cfg_.spindleAccel;
        take(spT0_ + static_cast<int64_t>(std::ceil(std::fabs(spTarget_ - spAct0_) / rate * 1e6)));
    }
    return best;
}

void Machine::AdvanceTo(int64_t t)
{
    if (t < now_ || (t == now_ && settled_))
        return;
    for (;;) {
        const int64_t ev = NextEvent();
        if (ev < 0 || ev > t)
            break;
        if (ev > now_)
            now_ = ev;
        ProcessDue();
        CheckFatal();
    }
    now_ = t;
    const bool latched = fatalLatched_;
    const int flags = CheckFatal();
    // A halt for a fatal following error changes the state: the next call
    // checks again, as it did before it had nothing to do. Otherwise the
    // comparison with FEMax made here holds for Status() until then.
    settled_ = latched == fatalLatched_;
    feMaxKnown_ = settled_ && !latched;
    feMaxOver_ = (flags & kOverMax) != 0;
}

void Machine::ProcessDue()
{
    // Spindle ramp.
    if (spAct0_ != spTarget_) {
        const int64_t tr =
            spT0_ + static_cast<int64_t>(std::ceil(std::fabs(spTarget_ - spAct0_) / cfg_.spindleAccel * 1e6));
        if (tr <= now_) {
            spAct0_ = spTarget_;
            spT0_ = now_;
        }
    }
    // Special functions.
    for (int i = 0; i < 8; ++i)
        if (ax_[i].prof.active && ax_[i].prof.tEnd <= now_)
            AxisProfileEnded(i);
    // Interpolation.
    if (hasCur_) {
        if (cur_.type == Block::Dwell) {
            if (dwellRunning_ && dwellEnd_ <= now_)
                CompleteBlock(true);
        } else if (path_.active && path_.tEnd <= now_) {
            path_.active = false;  // Eval answers xEnd from now on
            if (path_.reaches) {
                if (aborting_) {
                    // An aborted path may brake on through the blocks it kept.
                    if (path_.vEnd > 0 && abortKeep_ > 0) {
                        CompleteBlock(false, path_.vEnd);
                    } else {
                        CompleteBlock(false);
                        DropAborted();
                    }
                } else if (cur_.truncated) {
                    LimitStop();
                } else {
                    CompleteBlock(true, path_.vEnd);
                }
            } else if (aborting_) {
                CompleteBlock(false);
                DropAborted();
            }
        }
    }
    StartNext();
}

int Machine::CheckFatal()
{
    if (fatalLatched_)
        return 0;
    const int flags = FollowingFlags();
    if (flags & kOverFatal) {
        fatalLatched_ = true;
        HaltAll();
    }
    return flags;
}

// ---- interpolation ----------------------------------------------------------
//
// Look-ahead. Every interpolation block gets its geometry when it is queued
// and is joined to the block before it on the path: at the corner between
// two lines the path leaves the first line for a circular blend that stays
// within [General] JunctionDeviation of the corner and runs along the second
// line again after it; the blend's radius R gives the corner velocity
// sqrt(a R), a being the acceleration across the path that every axis can
// give in the plane of the turn (the usual junction-deviation model: its
// v^2 = a * delta * sin(theta/2) / (1 - sin(theta/2)) is this a R). The path
// keeps its velocity through a blend, so a blend takes at most a quarter of
// either line: at least half of every line is left for speeding up and
// slowing down. A corner that involves an arc (whose
// ends are joined by their tangents) is passed without a blend, as fast as
// lets no axis change its velocity by more than its Accel gives in
// kCornerTime; tangent arcs thus pass at full speed. The path stops at a
// dwell, at a block whose axes a special function moves, at a reversal, at
// a block cut short at a limit, and at the end of the queue; with a
// deviation of 0 at every corner (exact stop).
//
// A backward pass from the last block (which ends at rest) gives every
// block the highest entry velocity from which it can still slow down to the
// next block's within the straight part of its path; the profile of the
// running block (PlanPath) then runs toward the first queued block's entry
// velocity, which makes the forward pass: a block starts with the velocity
// its predecessor really reached. A new block can only raise the entries
// before it (a blend is made no larger than the velocity already reached
// allows), so that the pass after queueing stops at the first entry that
// stays as it was.

namespace {
// The time within which the velocity of an axis may jump at a corner without
// a blend, s: a jump of at most Accel * kCornerTime.
constexpr double kCornerTime = 1e-3;
// Below this turn (rad) two lines are one straight line and above
// pi - kReversal the path reverses; neither gets a blend.
constexpr double kStraight = 1e-4;
constexpr double kReversal = 1e-6;
// Blends below this radius (um) are not worth it: the path stops instead.
constexpr double kMinRadius = 1e-3;
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

double Machine::Cap(const Block &b) const
{
    const double ovr = override_ / 100.0;
    return b.feed > 0 ? std::min(b.feed * ovr, b.vAxis) : b.vAxis * std::min(ovr, 1.0);
}

double Machine::StraightLength(const Block &b)
{
    if (b.type != Block::Linear || !(b.hasIn | b.hasOut))
        return b.sTarget;
    return (b.hasOut ? b.L - b.out.h : b.sTarget) - (b.hasIn ? b.in.h : 0);
}

void Machine::SetLength(Block &b)
{
    b.L = b.Lg;
    if (b.hasIn)
        b.L += b.in.h - b.in.d;
    if (b.hasOut)
        b.L += b.out.h - b.out.d;
    if (!b.truncated)
        b.sTarget = b.L;
}

void Machine::Geometry(Block &b) const
{
    b.hasIn = b.hasOut = false;
    b.movesMask = MovedAxes(b);
    double arcLen = 0;
    double sum = 0;
    if (b.type == Block::Linear) {
        for (int i = 0; i < 8; ++i) {
            const double d = b.end[i] - b.start[i];
            sum += d * d;
        }
    } else {
        arcLen = std::fabs(b.sweep) * (b.r0 + b.r1) / 2;
        sum = arcLen * arcLen;
        for (int i = 0; i < 8; ++i) {
            if (i == b.px || i == b.py || !b.moves[i])
                continue;
            const double d = b.end[i] - b.start[i];
            sum += d * d;
        }
    }
    b.Lg = std::sqrt(sum);
    b.L = b.sTarget = b.Lg;
    b.truncated = false;
    // Velocity and acceleration limits of the path from the axes' limits.
    double vAx = 1e300, aAx = 1e300;
    if (b.Lg >= 1e-6) {
        for (int i = 0; i < 8; ++i) {
            if (!b.moves[i])
                continue;
            double share;
            if (b.type == Block::Arc && (i == b.px || i == b.py)) {
                share = arcLen / b.L;
            } else {
                share = std::fabs(b.end[i] - b.start[i]) / b.L;
            }
            if (share <= 1e-12)
                continue;
            vAx = std::min(vAx, Ums(cfg_.axis[i].maxFeed) / share);
            aAx = std::min(aAx, UmS2(cfg_.axis[i].accel) / share);
        }
        if (b.type == Block::Arc && arcLen > 0) {
            // Centripetal acceleration v^2 / r stays within the plane axes' acceleration.
            const double aPlane = std::min(UmS2(cfg_.axis[b.px].accel), UmS2(cfg_.axis[b.py].accel));
            const double r = std::max(std::min(b.r0, b.r1), 1.0);
            vAx = std::min(vAx, std::sqrt(aPlane * r) * b.L / arcLen);
        }
        // Unit tangents at both ends (an arc's from PathVel at path velocity 1).
        double n0 = 0, n1 = 0;
        for (int i = 0; i < 8; ++i) {
            b.dir0[i] = PathVel(b, i, 0, 1);
            b.dir1[i] = PathVel(b, i, b.L, 1);
            n0 += b.dir0[i] * b.dir0[i];
            n1 += b.dir1[i] * b.dir1[i];
        }
        n0 = std::sqrt(n0);
        n1 = std::sqrt(n1);
        for (int i = 0; i < 8; ++i) {
            b.dir0[i] = n0 > 0 ? b.dir0[i] / n0 : 0;
            b.dir1[i] = n1 > 0 ? b.dir1[i] / n1 : 0;
        }
    }
    if (vAx > 1e299)
        vAx = Ums(cfg_.axis[0].maxFeed);
    if (aAx > 1e299)
        aAx = UmS2(cfg_.axis[0].accel);
    b.vAxis = vAx;
    b.aPath = aAx;
    if (b.Lg >= 1e-6)
        Truncate(b);
    SetSafeVelocity(b);
}

void Machine::Truncate(Block &b) const
{
    // Travel limits: a linear axis that would leave them cuts the block short.
    b.sTarget = b.L;
    b.truncated = false;
    auto outside = [&](double s) {
        for (int i = 0; i < 8; ++i) {
            if (!b.moves[i] || cfg_.axis[i].modulo > 0)
                continue;
            const double x = PathPos(b, i, s);
            if (x < cfg_.axis[i].limitMin - 1e-6 || x > cfg_.axis[i].limitMax + 1e-6)
                return true;
            const bool minusSw = ax_[i].switchOn[0] && b.end[i] < b.start[i];
            const bool plusSw = ax_[i].switchOn[1] && b.end[i] > b.start[i];
            if ((minusSw || plusSw) && s > 0)
                return true;
        }
        return false;
    };
    if (b.type == Block::Linear) {
        for (int i = 0; i < 8; ++i) {
            if (!b.moves[i] || cfg_.axis[i].modulo > 0)
                continue;
            const double d = b.end[i] - b.start[i];
            if (d == 0)
                continue;
            double lim = d > 0 ? cfg_.axis[i].limitMax : cfg_.axis[i].limitMin;
            if (ax_[i].switchOn[d > 0 ? 1 : 0])
                lim = b.start[i];
            if ((d > 0 && b.end[i] > lim) || (d < 0 && b.end[i] < lim)) {
                const double s = std::max(0.0, (lim - b.start[i]) / d * b.Lg);
                if (s < b.sTarget) {
                    b.sTarget = s;
                    b.truncated = true;
                }
            }
        }
    } else if (!ArcInsideLimits(b) && (outside(b.L) || [&] {
                   for (int k = 1; k < 64; ++k)
                       if (outside(b.L * k / 64))
                           return true;
                   return false;
               }())) {
        double lo = 0, hi = b.L;
        for (int k = 1; k <= 64; ++k) {
            if (outside(b.L * k / 64)) {
                hi = b.L * k / 64;
                break;
            }
            lo = b.L * k / 64;
        }
        for (int it = 0; it < 40; ++it) {
            const double mid = (lo + hi) / 2;
            (outside(mid) ? hi : lo) = mid;
        }
        b.sTarget = lo;
        b.truncated = true;
    }
}

bool Machine::Join(Block &b)
{
    b.vJoin = b.vEntry = 0;
    if (b.type == Block::Dwell || cfg_.junctionDeviation <= 0 || aborting_ || abortKeep_ > 0)
        return false;
    // The block before on the path: queued zero-length blocks joined to
    // theirs pass the path on; their feeds still bound the corner velocity.
    Block *a = nullptr;
    double passCap = kInf;
    for (size_t k = queue_.size(); k-- > 0;) {
        Block &q = queue_.at(k);
        if (q.type == Block::Linear && q.Lg < 1e-6 && q.vJoin > 0) {
            passCap = std::min(passCap, Cap(q));
            continue;
        }
        a = &q;
        break;
    }
    const bool running = a == nullptr;
    if (running) {
        if (!hasCur_)
            return false;
        a = &cur_;
    }
    if (a->type == Block::Dwell || a->truncated || a->Lg < 1e-6 || b.truncated)
        return false;
    if (b.Lg < 1e-6) {
        // Passes the path on to the next block (a line that only sets a feed).
        b.vJoin = b.type == Block::Linear ? kInf : 0;
        return false;
    }
    // A block that waits for a special function starts from rest.
    for (int i = 0; i < 8; ++i)
        if ((b.movesMask & (1u << i)) && ax_[i].sf != Sf::None)
            return false;
    double cosPhi = 0;
    for (int i = 0; i < 8; ++i)
        cosPhi += a->dir1[i] * b.dir0[i];
    const double phi = std::acos(std::clamp(cosPhi, -1.0, 1.0));
    if (phi > kPi - kReversal)
        return false;
    if (a->type != Block::Linear || b.type != Block::Linear || phi < kStraight) {
        // A corner without a blend: each axis's velocity jumps by v |dir1 - dir0|.
        double v = kInf;
        for (int i = 0; i < 8; ++i) {
            const double jump = std::fabs(b.dir0[i] - a->dir1[i]);
            if (jump > 1e-12)
                v = std::min(v, UmS2(cfg_.axis[i].accel) * kCornerTime / jump);
        }
        b.vJoin = v;
        return false;
    }
    // The blend lies in the plane of the two directions: t along the first
    // line, n across it toward the second. Its acceleration v^2 / R and its
    // velocity share at most |(t_i, n_i)| of every axis's limits.
    Blend c;
    double nn = 0;
    for (int i = 0; i < 8; ++i) {
        c.t[i] = a->dir1[i];
        c.n[i] = b.dir0[i] - cosPhi * a->dir1[i];
        nn += c.n[i] * c.n[i];
    }
    nn = std::sqrt(nn);
    double aN = kInf, vN = kInf;
    for (int i = 0; i < 8; ++i) {
        c.n[i] /= nn;
        const double share = std::sqrt(c.t[i] * c.t[i] + c.n[i] * c.n[i]);
        if (share > 1e-12) {
            aN = std::min(aN, UmS2(cfg_.axis[i].accel) / share);
            vN = std::min(vN, Ums(cfg_.axis[i].maxFeed) / share);
        }
    }
    const double half = std::cos(phi / 2), tanHalf = std::tan(phi / 2);
    double R = cfg_.junctionDeviation * half / (1 - half);
    // The velocity ve that the path has (running) or plans (queued) at D
    // before the corner along the first line: the blend must begin after
    // there and must not ask for a slower corner than braking from ve allows.
    double ve, D;
    if (running) {
        double s, vs;
        path_.Eval(now_, s, vs);
        ve = vs;
        double along = s;
        if (a->hasIn)
            along = s < a->in.h ? a->in.d : s - a->in.h + a->in.d;
        D = a->Lg - along;
    } else {
        ve = a->vEntry;
        D = a->Lg - (a->hasIn ? a->in.d : 0);
    }
    R = std::min(R, std::min({a->Lg / 4, b.Lg / 4, D}) / tanHalf);
    // With ve braked at a->aPath over D - d (d = R tan(phi/2)), the corner
    // velocity v = min(sqrt(aN R), caps, what b can brake from to its end)
    // must be reachable: each of three linear conditions in R.
    const double aA = a->aPath;
    // K = 0: the path brakes to rest at the corner, as planned before b came
    // (a running block may be on that curve already); roundings below 0
    // are taken as that.
    double K = 2 * aA * D - ve * ve;
    if (K < 0 && K > -1e-6 * (ve * ve + 1))
        K = 0;
    const double cap = std::min({Cap(*a), Cap(b), passCap, vN});
    const double conds[3][2] = {
        {K, aN - 2 * aA * tanHalf},                               // corner velocity sqrt(aN R)
        {cap * cap + K, -2 * aA * tanHalf},                       // the feeds
        {2 * b.aPath * b.Lg + K, -2 * tanHalf * (aA + b.aPath)},  // b brakes to rest after the blend
    };
    for (const auto &cond : conds) {
        if (cond[0] < 0)
            return false;
        if (cond[1] < 0)
            R = std::min(R, cond[0] / -cond[1] * (1 - 1e-9));
    }
    if (!(R >= kMinRadius))
        return false;
    c.R = R;
    c.phi = phi;
    c.d = R * tanHalf;
    c.h = R * phi / 2;
    for (int i = 0; i < 8; ++i)
        c.pa[i] = b.start[i] - c.d * c.t[i];
    a->out = c;
    a->hasOut = true;
    b.in = c;
    b.hasIn = true;
    a->movesMask = MovedAxes(*a);
    b.movesMask = MovedAxes(b);
    SetLength(*a);
    SetLength(b);
    a->brake2 = 2 * a->aPath * StraightLength(*a);
    SetSafeVelocity(*a);
    SetSafeVelocity(b);
    b.vJoin = std::min(std::sqrt(aN * R), vN);
    return running;
}

uint8_t Machine::MovedAxes(const Block &b)
{
    uint8_t m = 0;
    for (int i = 0; i < 8; ++i) {
        bool on = b.moves[i];
        if (b.hasIn)
            on |= b.in.t[i] != 0 || b.in.n[i] != 0;
        if (b.hasOut)
            on |= b.out.t[i] != 0 || b.out.n[i] != 0;
        if (on)
            m = static_cast<uint8_t>(m | (1u << i));
    }
    return m;
}

void Machine::Unjoin(Block &a, Block &b) const
{
    a.hasOut = b.hasIn = false;
    b.vJoin = b.vEntry = 0;
    a.movesMask = MovedAxes(a);
    b.movesMask = MovedAxes(b);
    SetLength(a);
    SetLength(b);
    a.brake2 = 2 * a.aPath * StraightLength(a);
    b.brake2 = 2 * b.aPath * StraightLength(b);
    b.vLimit = 0;
    SetSafeVelocity(a);
    SetSafeVelocity(b);
}

void Machine::SetLimits(Block &b, const Block *before) const
{
    b.vLimit = b.vJoin > 0 && before != nullptr ? std::min({b.vJoin, Cap(b), Cap(*before)}) : 0;
    b.brake2 = 2 * b.aPath * StraightLength(b);
}

bool Machine::PlanBack(bool all)
{
    double exit = 0;  // entry of the block after: the last block ends at rest
    bool changedFront = true;
    for (size_t k = queue_.size(); k-- > 0;) {
        Block &b = queue_.at(k);
        if (all)
            SetLimits(b, k > 0 ? &queue_.at(k - 1) : hasCur_ ? &cur_ : nullptr);
        const double e = b.vLimit > 0 ? std::min(b.vLimit, std::sqrt(exit * exit + b.brake2)) : 0;
        if (!all && e == b.vEntry) {
            changedFront = false;
            break;
        }
        b.vEntry = e;
        exit = e;
    }
    if (!changedFront || !hasCur_)
        return false;
    ReplanBlock();
    return true;
}

double Machine::ExitVelocity() const
{
    if (aborting_ || queue_.empty())
        return 0;
    const Block &next = queue_.front();
    return next.vJoin > 0 ? next.vEntry : 0;
}

uint8_t Machine::ContourAxes() const
{
    if (!hasCur_ || cur_.type == Block::Dwell)
        return 0;
    uint8_t mask = 0;
    for (size_t k = 0; k < queue_.size() && queue_.at(k).vJoin > 0; ++k)
        mask = static_cast<uint8_t>(mask | queue_.at(k).movesMask);
    return mask;
}

void Machine::ReleaseAxis(int i)
{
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

size_t Machine::BrakingBlocks() const
{
    double s, vs;
    path_.Eval(now_, s, vs);
    double v2 = vs * vs - 2 * cur_.aPath * (cur_.sTarget - s);
    size_t k = 0;
    while (v2 > 0 && k < queue_.size() && queue_.at(k).vJoin > 0) {
        const Block &b = queue_.at(k++);
        v2 -= 2 * b.aPath * b.sTarget;
    }
    return k;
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
        if (next.type != Block::Dwell)
            for (int i = 0; i < 8; ++i)
                if ((next.movesMask & (1u << i)) && ax_[i].sf != Sf::None) {
                    carry_ = 0;
                    return;  // waits for the special function
                }
        cur_ = next;
        queue_.pop_front();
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
    if (cur_.type == Block::Dwell) {
        StartDwell();
        return;
    }
    path_ = Profile();  // at rest at the start until planned
    if (cur_.type == Block::Linear)
        StartWhereTheAxesAre();
    if (cur_.Lg < 1e-6) {
        CompleteBlock(true, carry_);
        return;
    }
    CheckSwitchesAtStart();
    const double v0 = carry_;
    carry_ = 0;
    ReplanPath(0, v0);
}

void Machine::TakeSpindleSettings()
{
    // Spindle: the speed is taken at every block start, outputs of 0x8410 once.
    spSet_ = std::min<double>(std::max(reg9010_, 0), cfg_.spindleMaxSpeed);
    cur_.endCode = 0;
    if (outPending_) {
        outPending_ = false;
        ApplySpindleCode((reg8410_ >> 16) & 3);
        cur_.endCode = reg8410_ & 3;
    } else if (spDir_ != 0) {
        SpindleSetTarget(spSet_);
    }
}

void Machine::StartDwell()
{
    dwellLeft_ = static_cast<int64_t>(cur_.dwellMs) * 1000;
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
    Block &b = cur_;
    double at[8];
    bool moved = false;
    const bool arrives = carry_ > 0;
    for (int i = 0; i < 8; ++i) {
        const Axis &a = ax_[i];
        if (a.prof.active) {
            double v;
            a.prof.Eval(now_, at[i], v);
        } else {
            at[i] = a.pos;
        }
        if (!arrives && (b.movesMask & (1u << i)) && std::fabs(at[i] - PathPos(b, i, 0)) > 1e-6)
            moved = true;
    }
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
    bool any = cur_.truncated;
    for (const Axis &a : ax_)
        any |= a.switchOn[0] | a.switchOn[1];
    if (!any)
        return;
    Truncate(cur_);
    if (cur_.truncated && cur_.hasOut && !queue_.empty()) {
        Unjoin(cur_, queue_.at(0));
        Truncate(cur_);
        PlanBack(true);
    }
}

bool Machine::ArcInsideLimits(const Block &b) const
{
    // Cheap test first: the whole circle's bounding box and the end points of
    // the other axes lie inside the limits, and no limit switch is on.
    const double r = std::max(b.r0, b.r1);
    const double lo[2] = {b.cx - r, b.cy - r}, hi[2] = {b.cx + r, b.cy + r};
    const int plane[2] = {b.px, b.py};
    for (int k = 0; k < 2; ++k) {
        const AxisConfig &c = cfg_.axis[plane[k]];
        if (c.modulo > 0)
            continue;
        if (lo[k] < c.limitMin || hi[k] > c.limitMax)
            return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (ax_[i].switchOn[0] || ax_[i].switchOn[1])
            return false;
        if (!b.moves[i] || i == b.px || i == b.py || cfg_.axis[i].modulo > 0)
            continue;
        const AxisConfig &c = cfg_.axis[i];
        if (std::min(b.start[i], b.end[i]) < c.limitMin || std::max(b.start[i], b.end[i]) > c.limitMax)
            return false;
    }
    return true;
}

void Machine::ReplanBlock()
{
    if (!hasCur_)
        return;
    if (cur_.type == Block::Dwell) {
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
    const double vmax = Running() && !aborting_ ? Cap(cur_) : 0;
    const double zoneIn = cur_.hasIn ? cur_.in.h : 0;
    const double zoneOut = cur_.hasOut ? cur_.L - cur_.out.h : cur_.sTarget;
    path_ = PlanPath(now_, s, vs, cur_.sTarget, vmax, cur_.aPath, ExitVelocity(), zoneIn, zoneOut);
}

void Machine::CompleteBlock(bool applyEnd, double carry)
{
    if (!hasCur_)
        return;
    if (cur_.type != Block::Dwell) {
        double s, vs;
        path_.Eval(now_, s, vs);
        for (int i = 0; i < 8; ++i) {
            if (!(cur_.movesMask & (1u << i)))
                continue;
            ax_[i].pos = BlockPos(i, s);
        }
    }
    if (applyEnd && cur_.endCode != 0)
        ApplySpindleCode(cur_.endCode);
    // Only a block that ends where it was meant to (applyEnd) has finished.
    if (applyEnd && cur_.type != Block::Dwell)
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
    if (cur_.type != Block::Dwell) {
        double s, vs;
        path_.Eval(now_, s, vs);
        path_.active = false;
        path_.xEnd = s;
    }
    CompleteBlock(false);
}

void Machine::LatchLimit()
{
    limitLatched_ = true;
    SpindleOff();
}

void Machine::LimitStop()
{
    LatchLimit();
    ClearQueue();
    StopInterpolation();
    QueueStartPositions(qEnd_);
}

void Machine::HaltAll()
{
    for (int i = 0; i < 8; ++i) {
        HardStopAxis(i);
        ax_[i].sf = Sf::None;
        ax_[i].stopping = false;
    }
    ClearQueue();
    StopInterpolation();
    cycleOn_ = false;
    SpindleOff();
    QueueStartPositions(qEnd_);
}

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
            b.end[i] = from[i] - Wrap(i, from[i]) + pos[i];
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
    SetLimits(b, !queue_.empty() ? &queue_.back() : hasCur_ ? &cur_ : nullptr);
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
    const double ox = cx == K418_NO_VALUE ? 0 : cx;
    const double oy = cy == K418_NO_VALUE ? 0 : cy;
    b.cx = q[px] + ox;
    b.cy = q[py] + oy;
    b.r0 = std::hypot(ox, oy);
    b.r1 = std::hypot(b.end[px] - b.cx, b.end[py] - b.cy);
    const double tol = std::max(5.0, b.r0 * 1e-5);
    if (b.r0 < 0.5 || std::fabs(b.r0 - b.r1) > tol)
        return K418_ERR_RADIUS;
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
    CommitBlock(b);
    return K418_OK;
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

// ---- special functions -------------------------------------------------------

void Machine::HardStopAxis(int i)
{
    Axis &a = ax_[i];
    if (a.prof.active) {
        double x, v;
        a.prof.Eval(now_, x, v);
        a.pos = x;
        a.prof.active = false;
        a.prof.xEnd = x;
    }
}

void Machine::EndSf(int i)
{
    Axis &a = ax_[i];
    if (a.sf == Sf::None)
        return;
    a.stopping = true;
    ReplanAxis(i);
}

void Machine::ReplanAxis(int i)
{
    Axis &a = ax_[i];
    if (a.sf == Sf::None)
        return;
    const AxisConfig &c = cfg_.axis[i];
    double x, v;
    AxisState(i, x, v);
    const double acc = UmS2(c.accel);
    const bool linear = c.modulo <= 0;
    double target = x, vmax = 0;
    if (!a.stopping) {
        switch (a.sf) {
            case Sf::Ref:
                target = a.target;
                vmax = Ums(c.refFeed);
                break;
            case Sf::Async:
                target = a.target;
                vmax = a.feed * PotScale(a);
                break;
            case Sf::Jog:
            case Sf::Joystick: {
                const double vel = a.sf == Sf::Jog ? a.vTarget * Override(a.options)
                                                   : JoystickFraction(a.input) * a.feed * Override(a.options);
                vmax = std::fabs(vel);
                if (vel > 0) {
                    target = linear ? c.limitMax : x + kFar;
                } else if (vel < 0) {
                    target = linear ? c.limitMin : x - kFar;
                } else {
                    vmax = 0;
                }
                // Only a move toward a travel limit ends there; standing
                // still (no deflection, released) reaches no limit.
                a.limitTrunc = linear && vel != 0;
                break;
            }
            case Sf::Handwheel: {
                const double um = a.reg12, inc = a.reg13 != 0 ? a.reg13 : 1;
                target = a.hwBase + static_cast<double>(a.hwCounts) * um / inc;
                a.limitTrunc = false;
                if (linear && target > c.limitMax) {
                    target = c.limitMax;
                    a.limitTrunc = true;
                } else if (linear && target < c.limitMin) {
                    target = c.limitMin;
                    a.limitTrunc = true;
                }
                vmax = a.feed * Override(a.options);
                break;
            }
            case Sf::None:
                break;
        }
        // Special functions move only while the cycle runs: otherwise they
        // ramp down and keep their target.
        if (!Running())
            vmax = 0;
        // A limit switch in the direction of travel blocks the move at once.
        if (vmax > 0 && ((target > x && a.switchOn[1]) || (target < x && a.switchOn[0]))) {
            if (!(a.options & K418_MODE_LIMIT_ERRORS_OFF) || a.sf == Sf::Ref)
                LatchLimit();
            a.pos = x;
            a.prof = Plan(now_, x, 0, x, 0, acc);
            a.prof.active = true;
            return;
        }
    }
    a.prof = Plan(now_, x, v, target, vmax, acc);
}

void Machine::AxisProfileEnded(int i)
{
    Axis &a = ax_[i];
    const AxisConfig &c = cfg_.axis[i];
    const bool reached = a.prof.reaches;
    a.pos = a.prof.xEnd;
    a.prof.active = false;
    if (a.stopping) {
        a.stopping = false;
        a.sf = Sf::None;
        return;
    }
    if (!reached)
        return;  // held: resumes on the next cycle start
    const bool reportLimits = !(a.options & K418_MODE_LIMIT_ERRORS_OFF);
    switch (a.sf) {
        case Sf::Ref:
            a.pos = c.refPos;
            a.referenced = true;
            a.sf = Sf::None;
            break;
        case Sf::Async:
            if (a.limitTrunc && reportLimits)
                LatchLimit();
            a.sf = Sf::None;
            break;
        case Sf::Jog:
        case Sf::Joystick:
            // The travel limit: the function stays on, the axis stands.
            if (a.limitTrunc && reportLimits)
                LatchLimit();
            break;
        case Sf::Handwheel:
            if (a.limitTrunc && reportLimits)
                LatchLimit();
            break;
        case Sf::None:
            break;
    }
}

void Machine::ReplanAll()
{
    ReplanBlock();
    for (int i = 0; i < 8; ++i)
        ReplanAxis(i);
    ProcessDue();
}

int32_t Machine::Reference(int axis)
{
    if (axis < 0 || axis > 7)
        return K418_ERR_AXIS;
    if (Faulted())
        return K418_ERR_FAULT;
    Axis &a = ax_[axis];
    if (a.sf == Sf::Ref && !a.stopping)
        return K418_OK;
    if (AxisBusy(axis))
        return K418_ERR_NOT_REFERENCED;
    ReleaseAxis(axis);
    double x, v;
    AxisState(axis, x, v);
    const AxisConfig &c = cfg_.axis[axis];
    a.sf = Sf::Ref;
    a.stopping = false;
    a.options = 0;
    a.referenced = false;
    a.target = x + c.refDir * static_cast<double>(c.refSwitchDist);
    if (a.switchOn[2]) {
        a.pos = c.refPos;
        a.referenced = true;
        a.sf = Sf::None;
        return K418_OK;
    }
    ReplanAxis(axis);
    ProcessDue();
    return K418_OK;
}

int32_t Machine::Jog(int axis, int32_t feed, uint16_t mode)
{
    if (axis < 0 || axis > 7)
        return K418_ERR_AXIS;
    Axis &a = ax_[axis];
    if (mode == K418_MODE_OFF || feed == 0) {
        if (a.sf == Sf::Jog)
            EndSf(axis);
        ProcessDue();
        return K418_OK;
    }
    if (Faulted())
        return K418_ERR_FAULT;
    if (a.sf != Sf::Jog && AxisBusy(axis))
        return K418_ERR_NOT_REFERENCED;
    int32_t err;
    const double v = AxisFeedUms(cfg_.axis[axis], feed, mode, err);
    if (err)
        return err;
    ReleaseAxis(axis);
    a.sf = Sf::Jog;
    a.stopping = false;
    a.options = mode;
    a.vTarget = v;
    ReplanAxis(axis);
    ProcessDue();
    return K418_OK;
}

int32_t Machine::Async(int axis, int32_t position, int32_t feed, uint16_t options)
{
    if (axis < 0 || axis > 7)
        return K418_ERR_AXIS;
    if (options == K418_MODE_OFF || feed <= 0)
        return K418_ERR_ARGUMENT;
    if (Faulted())
        return K418_ERR_FAULT;
    Axis &a = ax_[axis];
    if (a.sf != Sf::Async && AxisBusy(axis))
        return K418_ERR_NOT_REFERENCED;
    const AxisConfig &c = cfg_.axis[axis];
    int32_t err;
    const double f = AxisFeedUms(c, feed, options, err);
    if (err)
        return err;
    ReleaseAxis(axis);
    double x, v;
    AxisState(axis, x, v);
    double target;
    a.limitTrunc = false;
    if (c.modulo > 0) {
        const double m = c.modulo;
        const double w = Wrap(axis, x);
        if (options & K418_ASYNC_ABSOLUTE) {
            double t = std::fmod(static_cast<double>(position), m);
            if (t < 0)
                t += m;
            const int opt = (options >> K418_ASYNC_MODULO_SHIFT) & 3;
            double d;
            switch (opt) {
                case 1:  // shortest way in plus direction
                    d = std::fmod(t - w + m, m);
                    break;
                case 2:  // shortest way
                    d = std::fmod(t - w + m, m);
                    if (d > m / 2)
                        d -= m;
                    break;
                case 3:  // shortest way in minus direction
                    d = -std::fmod(w - t + m, m);
                    break;
                default:  // as entered: straight from the wrapped position
                    d = t - w;
                    break;
            }
            target = x + d;
        } else {
            target = x + position;
        }
    } else {
        target = (options & K418_ASYNC_ABSOLUTE) ? static_cast<double>(position) : x + position;
        if (target > c.limitMax) {
            target = c.limitMax;
            a.limitTrunc = true;
        } else if (target < c.limitMin) {
            target = c.limitMin;
            a.limitTrunc = true;
        }
    }
    a.sf = Sf::Async;
    a.stopping = false;
    a.options = options;
    a.feed = f;
    a.target = target;
    a.input = ((options >> K418_ASYNC_INPUT_SHIFT) & 7) | ((options & K418_ASYNC_INPUT_HIGH) ? 8 : 0);
    a.mode51 = options;
    ReplanAxis(axis);
    ProcessDue();
    return K418_OK;
}

int32_t Machine::Preset(int axis, int32_t value)
{
    if (axis < 0 || axis > 7)
        return K418_ERR_AXIS;
    if (AxisBusy(axis) || hasCur_ || !queue_.empty())
        return K418_ERR_NOT_REFERENCED;
    ax_[axis].pos = value;
    QueueStartPositions(qEnd_);
    return K418_OK;
}

// ---- cycle and restart -----------------------------------------------------

int32_t Machine::CycleStart()
{
    if (Faulted())
        return K418_ERR_FAULT;
    cycleOn_ = true;
    ReplanAll();
    StartNext();
    return K418_OK;
}

int32_t Machine::CycleStop()
{
    cycleOn_ = false;
    ReplanAll();
    return K418_OK;
}

void Machine::AbortBlocks()
{
    // A moving path brakes along the blocks it needs for that; the others go.
    const size_t keep = !hasCur_ || cur_.type == Block::Dwell ? 0 : aborting_ ? abortKeep_ : BrakingBlocks();
    queue_.truncate(keep);
    abortKeep_ = keep;
    if (hasCur_) {
        if (cur_.type == Block::Dwell) {
            CompleteBlock(false);
        } else {
            aborting_ = true;
        }
    }
}

int32_t Machine::Restart(int32_t code)
{
    constexpr int32_t kKnown[] = {0xFF01, 0xFF02, 0xFF03, 0xFF05, 0xFF11, 0xFF12, 0xFF13, 0xFF14, 0xFF15};
    if (std::find(std::begin(kKnown), std::end(kKnown), code) == std::end(kKnown))
        return K418_ERR_ARGUMENT;
    // Ended first, so that nothing the code lets go of (the block behind an
    // ended dwell) starts before the next K418ZyklusStart.
    cycleOn_ = false;
    switch (code) {
        case 0xFF01:
            limitLatched_ = false;
            fatalLatched_ = false;
            break;
        case 0xFF02:
            limitLatched_ = false;
            fatalLatched_ = false;
            for (Axis &a : ax_)
                a.referenced = false;
            break;
        case 0xFF03:
            limitLatched_ = false;
            AbortBlocks();
            for (int i = 0; i < 8; ++i)
                if (ax_[i].sf != Sf::None)
                    ax_[i].stopping = true;
            SpindleOff();
            ForgetSpindleSettings();
            break;
        case 0xFF05:
            AbortBlocks();
            break;
        case 0xFF11:
            for (int i = 0; i < 8; ++i)
                EndSf(i);
            break;
        case 0xFF12:
            SpindleOff();
            break;
        case 0xFF13:
            if (hasCur_ && cur_.type == Block::Dwell)
                CompleteBlock(true);
            break;
        case 0xFF14:
            ForgetSpindleSettings();
            break;
        case 0xFF15:
            HaltAll();
            limitLatched_ = fatalLatched_ = false;
            for (int i = 0; i < 8; ++i) {
                const double p = ax_[i].pos;
                bool sw[3] = {ax_[i].switchOn[0], ax_[i].switchOn[1], ax_[i].switchOn[2]};
                ax_[i] = Axis();
                ax_[i].pos = p;
                std::copy(sw, sw + 3, ax_[i].switchOn);
            }
            reg9000_ = 0;
            ForgetSpindleSettings();
            regD80E_ = regD81E_ = 0;
            QueueStartPositions(qEnd_);
            break;
    }
    // With the cycle ended, the running block and the special functions
    // still on ramp down and hold (ended ones end, an aborted block drops).
    ReplanAll();
    return K418_OK;
}

// ---- spindle ---------------------------------------------------------------

double Machine::SpindleActual() const
{
    if (spAct0_ == spTarget_)
        return spTarget_;
    const double dt = static_cast<double>(now_ - spT0_) * 1e-6;
    const double step = cfg_.spindleAccel * dt;
    if (spAct0_ < spTarget_)
        return std::min(spTarget_, spAct0_ + step);
    return std::max(spTarget_, spAct0_ - step);
}

void Machine::SpindleSetTarget(double target)
{
    spAct0_ = SpindleActual();
    spT0_ = now_;
    spTarget_ = target;
}

void Machine::ApplySpindleCode(int code)
{
    if (code == 1 || code == 2) {
        spDir_ = code;
        SpindleSetTarget(spSet_);
    } else if (code == 3) {
        SpindleOff();
    }
}

void Machine::SpindleOff()
{
    spDir_ = 0;
    SpindleSetTarget(0);
}

void Machine::ForgetSpindleSettings()
{
    reg9010_ = 0;
    reg8410_ = 0;
    outPending_ = false;
}

// ---- registers -------------------------------------------------------------

Machine::StreamKind Machine::StreamKindOf(uint16_t reg)
{
    if (reg < 0x0800) {
        switch (reg & 0xFF) {
            case 0x00:
            case 0x01:
            case 0x11:
            case 0x12:
            case 0x13:
                return StreamKind::Write;
            case 0x81:
            case 0x85:
            case 0x91:
            case 0x93:
            case 0xA2:
                return StreamKind::Read;
            default:
                return StreamKind::Unknown;
        }
    }
    switch (reg) {
        case K418_REG_IPL_EXECUTE:
            return StreamKind::Command;
        case K418_REG_SPINDLE_OUT:
        case K418_REG_IPL_FEED:
        case K418_REG_SPINDLE_SPEED:
            return StreamKind::Write;
        case K418_REG_DWELL:
        case K418_REG_BLOCKS_DONE:
        case K418_REG_OVERRIDE:
        case K418_REG_SPINDLE_ACTUAL:
            return StreamKind::Read;
        default:
            return StreamKind::Unknown;
    }
}

int32_t Machine::Read1(uint16_t reg, uint16_t &value) const
{
    if (reg < 0x0800) {
        const Axis &a = ax_[reg >> 8];
        switch (reg & 0xFF) {
            case 0x51:
                value = a.sf == Sf::Async ? a.mode51 : 0xFFFF;
                return K418_OK;
            case 0x54:
                value = a.mode54;
                return K418_OK;
            case 0x56:
                value = a.mode56;
                return K418_OK;
            default:
                return K418_ERR_REGISTER;
        }
    }
    if (reg >= K418_REG_ENCODER_BASE && reg < K418_REG_ENCODER_BASE + 16) {
        value = encoder_[reg - K418_REG_ENCODER_BASE];
        return K418_OK;
    }
    if (reg >= K418_REG_ANALOG_BASE && reg < K418_REG_ANALOG_BASE + 16) {
        value = analog_[reg - K418_REG_ANALOG_BASE];
        return K418_OK;
    }
    if (reg == K418_REG_HR_UPDOWN) {
        value = regD80E_;
        return K418_OK;
    }
    if (reg == K418_REG_TRACKBAR) {
        value = regD81E_;
        return K418_OK;
    }
    return K418_ERR_REGISTER;
}

const int32_t *Machine::Stored(uint16_t reg) const
{
    if (reg < 0x0800) {
        const Axis &a = ax_[reg >> 8];
        switch (reg & 0xFF) {
            case 0x00:
                return &a.reg00;
            case 0x11:
                return &a.reg11;
            case 0x12:
                return &a.reg12;
            case 0x13:
                return &a.reg13;
            default:
                return nullptr;
        }
    }
    switch (reg) {
        case K418_REG_SPINDLE_OUT:
            return &reg8410_;
        case K418_REG_IPL_FEED:
            return &reg9000_;
        case K418_REG_SPINDLE_SPEED:
            return &reg9010_;
        default:
            return nullptr;
    }
}

int32_t Machine::Read2(uint16_t reg, int32_t &value) const
{
    if (const int32_t *stored = Stored(reg)) {
        value = *stored;
        return K418_OK;
    }
    if (reg < 0x0800) {
        const int i = reg >> 8;
        const Axis &a = ax_[i];
        const AxisConfig &c = cfg_.axis[i];
        double x, v;
        switch (reg & 0xFF) {
            case 0x81:
                value = SetPoint(i);
                return K418_OK;
            case 0x85:
                AxisState(i, x, v);
                value = static_cast<int32_t>(std::llround(Wrap(i, x - v * c.feTime / 1000.0)));
                return K418_OK;
            case 0xA2:
                AxisState(i, x, v);
                value = static_cast<int32_t>(std::llround(v * c.feTime / 1000.0));
                return K418_OK;
            case 0x91:
                AxisState(i, x, v);
                value = static_cast<int32_t>(std::llround(std::fabs(v) * 0.06));
                return K418_OK;
            case 0x93: {
                int32_t s = 0;
                if (a.sf == Sf::Joystick && !a.stopping)
                    s = static_cast<int32_t>(analog_[a.input & 15]) - 32768;
                value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(s)) << 16);
                return K418_OK;
            }
            default:
                return K418_ERR_REGISTER;
        }
    }
    switch (reg) {
        case K418_REG_DWELL:
            value = 0;
            if (hasCur_ && cur_.type == Block::Dwell) {
                const int64_t left = dwellRunning_ ? dwellEnd_ - now_ : dwellLeft_;
                value = static_cast<int32_t>((std::max<int64_t>(left, 0) + 999) / 1000);
            }
            return K418_OK;
        case K418_REG_BLOCKS_DONE:
            value = static_cast<int32_t>(blocksDone_);
            return K418_OK;
        case K418_REG_OVERRIDE: {
            // Rounded up so that the monitor's truncating percent shows the set value.
            const uint32_t upper =
                std::min<uint32_t>((static_cast<uint32_t>(override_) * 32768u + 99u) / 100u, 65535u);
            value = static_cast<int32_t>(upper << 16);
            return K418_OK;
        }
        case K418_REG_SPINDLE_ACTUAL:
            value = static_cast<int32_t>(std::llround(SpindleActual()));
            return K418_OK;
        default:
            return K418_ERR_REGISTER;
    }
}

int32_t Machine::Write0(uint16_t reg)
{
    if (reg != K418_REG_IPL_EXECUTE)
        return K418_ERR_REGISTER;
    int32_t pos[8];
    for (int i = 0; i < 8; ++i)
        pos[i] = ax_[i].reg00;
    return QueueLinear(pos, reg9000_, 0);
}

int32_t Machine::Write1(uint16_t reg, uint16_t value)
{
    if (reg < 0x0800) {
        const int i = reg >> 8;
        Axis &a = ax_[i];
        switch (reg & 0xFF) {
            case 0x51:
                if (value == 0xFFFF) {
                    if (a.sf == Sf::Async)
                        EndSf(i);
                    ProcessDue();
                }
                return K418_OK;
            case 0x54:
            case 0x56: {
                const bool hand = (reg & 0xFF) == 0x54;
                const Sf kind = hand ? Sf::Handwheel : Sf::Joystick;
                if (value == 0xFFFF) {
                    (hand ? a.mode54 : a.mode56) = value;
                    if (a.sf == kind)
                        EndSf(i);
                    ProcessDue();
                    return K418_OK;
                }
                if ((value & 3) != 1 && (value & 3) != 3)
                    return K418_ERR_ARGUMENT;
                if (Faulted())
                    return K418_ERR_FAULT;
                if (a.sf != kind && AxisBusy(i))
                    return K418_ERR_NOT_REFERENCED;
                int32_t err;
                double f = AxisFeedUms(cfg_.axis[i], a.reg11, value, err);
                if (hand) {
                    if (a.reg13 == 0)
                        return K418_ERR_ARGUMENT;
                    f = std::fabs(f);
                    if (f <= 0)
                        f = Ums(cfg_.axis[i].maxFeed);
                }
                (hand ? a.mode54 : a.mode56) = value;
                ReleaseAxis(i);
                double x, v;
                AxisState(i, x, v);
                a.sf = kind;
                a.stopping = false;
                a.options = value;
                a.feed = f;
                a.input = (value >> 8) & 15;
                if (hand) {
                    a.hwLast = encoder_[a.input];
                    a.hwCounts = 0;
                    a.hwBase = x;
                }
                ReplanAxis(i);
                ProcessDue();
                return K418_OK;
            }
            default:
                return K418_ERR_REGISTER;
        }
    }
    if (reg == K418_REG_HR_UPDOWN) {
        regD80E_ = value;
        return K418_OK;
    }
    if (reg == K418_REG_TRACKBAR) {
        if (value > 1023)
            return K418_ERR_ARGUMENT;
        regD81E_ = value;
        for (int i = 0; i < 8; ++i)
            if (ax_[i].sf == Sf::Joystick)
                ReplanAxis(i);
        ProcessDue();
        return K418_OK;
    }
    return K418_ERR_REGISTER;
}

int32_t Machine::Write2(uint16_t reg, int32_t value)
{
    if (reg < 0x0800 && (reg & 0xFF) == 0x01)
        return Preset(reg >> 8, value);
    int32_t *stored = Stored(reg);
    if (stored == nullptr)
        return K418_ERR_REGISTER;
    *stored = value;
    if (reg == K418_REG_SPINDLE_OUT)
        outPending_ = true;
    return K418_OK;
}

// ---- readings --------------------------------------------------------------

void Machine::Status(uint8_t out[4]) const
{
    uint8_t b0 = 0, b1 = 0;
    bool sw = false, sf = false;
    for (const Axis &a : ax_) {
        sw |= a.switchOn[0] | a.switchOn[1];
        sf |= a.sf != Sf::None;
    }
    if (sw || limitLatched_)
        b0 |= k418::Status0::LimitSwitch;
    if (simFault_[3] || simFault_[2] || fatalLatched_)
        b0 |= k418::Status0::GeneralError;
    if (static_cast<int64_t>(queue_.size()) >= cfg_.queueDepth)
        b0 |= k418::Status0::QueueFull;
    if (simFault_[1] || (settled_ && feMaxKnown_ ? feMaxOver_ : (FollowingFlags() & kOverMax) != 0))
        b0 |= k418::Status0::FollowingError;
    if (hasCur_ || !queue_.empty())
        b0 |= k418::Status0::BlocksPresent;
    if (simFault_[2] || fatalLatched_)
        b0 |= k418::Status0::FollowingErrorFatal;
    if (sf)  // SFBits() != 0
        b1 |= k418::Status1::SpecialFunction;
    if (cycleOn_)
        b1 |= k418::Status1::Interpolation;
    out[0] = b0;
    out[1] = b1;
    out[2] = 0;
    out[3] = 0;
}

uint16_t Machine::SFBits() const
{
    uint16_t bits = 0;
    for (int i = 0; i < 8; ++i)
        if (ax_[i].sf != Sf::None)
            bits |= static_cast<uint16_t>(1u << i);
    return bits;
}

uint16_t Machine::RefMask() const
{
    uint16_t bits = 0;
    for (int i = 0; i < 8; ++i)
        if (ax_[i].referenced)
            bits |= static_cast<uint16_t>(1u << i);
    return bits;
}

int32_t Machine::PathFeed() const
{
    if (hasCur_ && cur_.type != Block::Dwell) {
        double s, vs;
        path_.Eval(now_, s, vs);
        return static_cast<int32_t>(std::llround(std::fabs(vs) * 0.06));
    }
    double best = 0;
    for (int i = 0; i < 8; ++i) {
        double x, v;
        AxisState(i, x, v);
        best = std::max(best, std::fabs(v));
    }
    return static_cast<int32_t>(std::llround(best * 0.06));
}

void Machine::Labels(char out[8]) const
{
    for (int i = 0; i < 8; ++i)
        out[i] = cfg_.axis[i].letter;
}

// ---- simulation inputs -----------------------------------------------------

int32_t Machine::SetAnalog(int input, int32_t raw)
{
    if (input < 0 || input > 15)
        return K418_ERR_ARGUMENT;
    if (raw < 0 || raw > 65535)
        return K418_ERR_ARGUMENT;
    analog_[input] = static_cast<uint16_t>(raw);
    for (int i = 0; i < 8; ++i)
        if ((ax_[i].sf == Sf::Joystick || ax_[i].sf == Sf::Async) && ax_[i].input == input)
            ReplanAxis(i);
    ProcessDue();
    return K418_OK;
}

int32_t Machine::SetEncoder(int input, int32_t count)
{
    if (input < 0 || input > 15)
        return K418_ERR_ARGUMENT;
    const uint16_t c = static_cast<uint16_t>(count);
    encoder_[input] = c;
    for (int i = 0; i < 8; ++i) {
        Axis &a = ax_[i];
        if (a.sf != Sf::Handwheel || a.stopping || a.input != input)
            continue;
        a.hwCounts += static_cast<int16_t>(static_cast<uint16_t>(c - a.hwLast));
        a.hwLast = c;
        ReplanAxis(i);
    }
    ProcessDue();
    return K418_OK;
}

int32_t Machine::SetOverride(int32_t percent)
{
    if (percent < 0 || percent > 199)
        return K418_ERR_ARGUMENT;
    override_ = percent;
    PlanBack(true);
    ReplanAll();
    return K418_OK;
}

int32_t Machine::SetSwitch(int axis, int which, bool on)
{
    if (axis < 0 || axis > 7)
        return K418_ERR_AXIS;
    if (which < 0 || which > 2)
        return K418_ERR_ARGUMENT;
    Axis &a = ax_[axis];
    a.switchOn[which] = on;
    if (!on)
        return K418_OK;
    if (which == 2) {
        if (a.sf == Sf::Ref && !a.stopping) {
            HardStopAxis(axis);
            a.pos = cfg_.axis[axis].refPos;
            a.referenced = true;
            a.sf = Sf::None;
            if (queue_.empty() && !hasCur_)
                QueueStartPositions(qEnd_);
            ProcessDue();
        }
        return K418_OK;
    }
    double x, v;
    AxisState(axis, x, v);
    const bool toward = which == 0 ? v < 0 : v > 0;
    if (!toward)
        return K418_OK;
    if (BlockDrives(axis)) {
        LimitStop();
    } else if (a.sf != Sf::None) {
        ReplanAxis(axis);  // blocks the move at once
    }
    ProcessDue();
    return K418_OK;
}

int32_t Machine::SetFault(int kind, bool on)
{
    if (kind < 1 || kind > 3)
        return K418_ERR_ARGUMENT;
    simFault_[kind] = on;
    if (on && kind >= 2)
        HaltAll();
    return K418_OK;
}

void Machine::SetIFCErr(int32_t code)
{
    ifcErr_ = code;
    if (code < 0)
        HaltAll();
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

void Machine::NotifyBlock(const Block &b) const
{
    K418SimBlock out{};
    for (int i = 0; i < 8; ++i) {
        out.Start[i] = RoundPosition(b.start[i]);
        out.End[i] = RoundPosition(b.end[i]);
    }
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
