// Special functions of the simulated K418: reference runs, jogs,
// asynchronous moves, joystick and handwheel modes, each a closed-form
// profile of its axis (sim_profile.h), and the position preset.
#include "sim_machine.h"

#include "k418.h"
#include "k418codes.h"
#include "sim_units.h"

#include <algorithm>
#include <cmath>

namespace k418sim {

namespace {
constexpr double kFar = 1e12;  // target of an endless jog on a modulo axis, um
}  // namespace

bool Machine::AxisBusy(int i) const
{
    return planner_.Drives(i) || ax_[i].sf != Sf::None || (planner_.ContourAxes() & (1u << i));
}

double Machine::AxisFeedUms(const AxisConfig &c, int32_t feed, uint16_t mode, int32_t &err) const
{
    // Percent of the axis's MaxFeed or mm/min; a feed above MaxFeed (more
    // than 100 %) is limited to it and keeps its sign.
    err = K418_OK;
    const double vMax = Ums(c.maxFeed);
    double v;
    switch (mode & 3) {
        case 3:
            v = vMax * feed / 100.0;
            break;
        case 1:
            v = Ums(static_cast<double>(feed));
            break;
        default:
            err = K418_ERR_ARGUMENT;
            return 0;
    }
    return std::clamp(v, -vMax, vMax);
}

void Machine::HardStopAxis(int i)
{
    Axis &a = ax_[i];
    if (a.prof.active) {
        double x, v;
        a.prof.Eval(now_, x, v);
        a.pos = x;
        SetProfileActive(i, false);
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
    double x, v;
    AxisState(i, x, v);
    const double acc = UmS2(cfg_.axis[i].accel);
    double target = x, vmax = 0;
    if (!a.stopping) {
        SfTarget(i, x, target, vmax);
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
            SetProfileActive(i, true);
            return;
        }
    }
    a.prof = Plan(now_, x, v, target, vmax, acc);
    SetProfileActive(i, true);  // Plan answers an active profile
}

void Machine::SfTarget(int i, double x, double &target, double &vmax)
{
    Axis &a = ax_[i];
    const AxisConfig &c = cfg_.axis[i];
    const bool linear = c.modulo <= 0;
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
    // The override and the potentiometer scale a feed that is already held
    // to MaxFeed; what they give is held to it again.
    vmax = std::min(vmax, Ums(c.maxFeed));
}

void Machine::AxisProfileEnded(int i)
{
    Axis &a = ax_[i];
    const AxisConfig &c = cfg_.axis[i];
    const bool reached = a.prof.reaches;
    a.pos = a.prof.xEnd;
    SetProfileActive(i, false);
    if (a.stopping) {
        a.stopping = false;
        SetSf(i, Sf::None);
        return;
    }
    if (!reached)
        return;  // held: resumes on the next cycle start
    const bool reportLimits = !(a.options & K418_MODE_LIMIT_ERRORS_OFF);
    switch (a.sf) {
        case Sf::Ref:
            a.pos = c.refPos;
            a.referenced = true;
            SetSf(i, Sf::None);
            break;
        case Sf::Async:
            if (a.limitTrunc && reportLimits)
                LatchLimit();
            SetSf(i, Sf::None);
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
    planner_.ReleaseAxis(now_, axis);
    double x, v;
    AxisState(axis, x, v);
    const AxisConfig &c = cfg_.axis[axis];
    SetSf(axis, Sf::Ref);
    a.stopping = false;
    a.options = 0;
    a.referenced = false;
    a.target = x + c.refDir * static_cast<double>(c.refSwitchDist);
    if (a.switchOn[2]) {
        a.pos = c.refPos;
        a.referenced = true;
        SetSf(axis, Sf::None);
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
    planner_.ReleaseAxis(now_, axis);
    SetSf(axis, Sf::Jog);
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
    int32_t err;
    const double f = AxisFeedUms(cfg_.axis[axis], feed, options, err);
    if (err)
        return err;
    planner_.ReleaseAxis(now_, axis);
    double x, v;
    AxisState(axis, x, v);
    a.limitTrunc = false;
    const double target = AsyncTarget(axis, x, position, options);
    SetSf(axis, Sf::Async);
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

double Machine::AsyncTarget(int axis, double x, int32_t position, uint16_t options)
{
    const AxisConfig &c = cfg_.axis[axis];
    if (c.modulo <= 0) {
        // A linear axis: the target, cut at the travel limits.
        const double target = (options & K418_ASYNC_ABSOLUTE) ? static_cast<double>(position) : x + position;
        ax_[axis].limitTrunc = target > c.limitMax || target < c.limitMin;
        return std::clamp<double>(target, c.limitMin, c.limitMax);
    }
    if (!(options & K418_ASYNC_ABSOLUTE))
        return x + position;
    // A modulo axis to an absolute position: the way the options choose.
    const double m = c.modulo;
    const double w = Wrap(axis, x);
    double t = std::fmod(static_cast<double>(position), m);
    if (t < 0)
        t += m;
    double d;
    switch ((options >> K418_ASYNC_MODULO_SHIFT) & 3) {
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
    return x + d;
}

int32_t Machine::HandMode(int i, bool hand, uint16_t value)
{
    // The handwheel (mode word 0x54) or joystick mode (0x56) of axis i;
    // 0xFFFF ends it.
    Axis &a = ax_[i];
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
    planner_.ReleaseAxis(now_, i);
    double x, v;
    AxisState(i, x, v);
    SetSf(i, kind);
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

int32_t Machine::Preset(int axis, int32_t value)
{
    if (axis < 0 || axis > 7)
        return K418_ERR_AXIS;
    if (AxisBusy(axis) || !planner_.Idle())
        return K418_ERR_NOT_REFERENCED;
    ax_[axis].pos = value;
    planner_.Rebase(now_);
    return K418_OK;
}

}  // namespace k418sim
