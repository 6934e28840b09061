// The motion engine of the simulated K418.
//
// Units inside: positions in um (double, not wrapped for modulo axes),
// velocities in um/s, time in us of machine time. Every motion is a
// closed-form profile (sim_profile.h); AdvanceTo() only visits the moments
// where something changes (a block, dwell, ramp or special function ends), so
// its cost grows with those events and not with the time span.
//
// The engine is one class (Machine, sim_machine.h) in files by concern:
//   sim_machine.cpp         time, the cycle and the restart codes, readings
//   sim_queue.cpp           blocks queued, what the path planner asks of the
//                           machine and tells it, observation of the queue
//   path_planner.cpp        the path planner: block queue, corners and blends,
//                           look-ahead, running and aborting blocks
//                           (path_planner.h explains its passes)
//   blend_math.cpp          the path's geometry and corner limits as pure
//                           functions
//   sim_axis_functions.cpp  special functions (reference, jog, asynchronous,
//                           joystick, handwheel)
//   sim_registers.cpp       the register map
//   sim_spindle.cpp         spindle and outputs
//   sim_inputs.cpp          simulation inputs, limits and faults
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
// Interpolation blocks form one continuous path (look-ahead, see
// path_planner.h): corners between blocks are passed within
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
#include "sim_units.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace k418sim {

namespace {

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
    planner_.SetLimits(LimitsForPlanner());
    planner_.SetOverride(now_, override_);
    for (auto &a : analog_)
        a = 32768;
}

void Machine::ApplyConfig(const MachineConfig &cfg)
{
    // Everything stops first: new limits and feeds do not fit running profiles.
    for (int i = 0; i < 8; ++i)
        HardStopAxis(i);
    planner_.Stop(now_);
    cfg_ = cfg;
    SetIdleLimits();
    planner_.SetLimits(LimitsForPlanner());
    for (int i = 0; i < 8; ++i) {
        SetSf(i, Sf::None);
        ax_[i].stopping = false;
    }
    planner_.Rebase(now_);
}

PlannerLimits Machine::LimitsForPlanner() const
{
    PlannerLimits lim;
    for (int i = 0; i < 8; ++i) {
        const AxisConfig &c = cfg_.axis[i];
        AxisLimits &a = lim.axis[i];
        a.maxFeed = Ums(c.maxFeed);
        a.accel = UmS2(c.accel);
        a.limitMin = c.limitMin;
        a.limitMax = c.limitMax;
        a.modulo = c.modulo;
        lim.feRatio[i] = feRatio_[i];
    }
    lim.junctionDeviation = cfg_.junctionDeviation;
    lim.plainFe = plainFe_;
    return lim;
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
    return WrapModulo(m, x);
}

// ---- readings --------------------------------------------------------------

void Machine::AxisState(int i, double &x, double &v) const
{
    if (planner_.Drives(i)) {
        planner_.AxisAt(now_, i, x, v);
        return;
    }
    OwnAxisState(i, x, v);
}

int32_t Machine::SetPoint(int i) const
{
    double x, v;
    AxisState(i, x, v);
    return static_cast<int32_t>(std::llround(Wrap(i, x)));
}

void Machine::SetPoints(int32_t out[8]) const
{
    const bool block = planner_.HasBlock() && planner_.Current().type != Block::Dwell;
    const unsigned driven = block ? planner_.Current().movesMask : 0u;
    // The running block's path evaluated once for all its axes.
    double onPath[8];
    if (driven != 0)
        planner_.Positions(now_, driven, onPath);
    for (int i = 0; i < 8; ++i) {
        double x, v;
        if (driven & (1u << i)) {
            x = onPath[i];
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

void Machine::Status(uint8_t out[4]) const
{
    uint8_t b0 = 0, b1 = 0;
    if (limitSwitches_ != 0 || limitLatched_)
        b0 |= k418::Status0::LimitSwitch;
    if (simFault_[3] || simFault_[2] || fatalLatched_)
        b0 |= k418::Status0::GeneralError;
    if (static_cast<int64_t>(planner_.Queued()) >= cfg_.queueDepth)
        b0 |= k418::Status0::QueueFull;
    if (simFault_[1] || (settled_ && feMaxKnown_ ? feMaxOver_ : (FollowingFlags() & kOverMax) != 0))
        b0 |= k418::Status0::FollowingError;
    if (!planner_.Idle())
        b0 |= k418::Status0::BlocksPresent;
    if (simFault_[2] || fatalLatched_)
        b0 |= k418::Status0::FollowingErrorFatal;
    if (sfAxes_ != 0)  // SFBits() != 0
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
    return sfAxes_;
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
    if (planner_.HasBlock() && planner_.Current().type != Block::Dwell) {
        double s, vs;
        planner_.Path().Eval(now_, s, vs);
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

// ---- time ------------------------------------------------------------------

int64_t Machine::NextEvent() const
{
    int64_t best = -1;
    auto take = [&](int64_t t) {
        if (best < 0 || t < best)
            best = t;
    };
    if (const int64_t path = planner_.NextEvent(); path >= 0)
        take(path);
    for (unsigned busy = axisProfiles_; busy != 0; busy &= busy - 1)
        take(ax_[std::countr_zero(busy)].prof.tEnd);
    // A spindle that started its ramp at its target is there (SpindleActual
    // answers spTarget_ without a look at the time).
    if (spAct0_ != spTarget_ && SpindleActual() != spTarget_) {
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
    SpindleRampDue();
    // The mask is read afresh for every axis: an ended profile may start others.
    for (int i = 0; i < 8 && (axisProfiles_ >> i) != 0; ++i)
        if ((axisProfiles_ & (1u << i)) && ax_[i].prof.tEnd <= now_)
            AxisProfileEnded(i);
    planner_.Due(now_);
    planner_.StartNext(now_);
}

// ---- cycle and restart -----------------------------------------------------

int32_t Machine::CycleStart()
{
    if (Faulted())
        return K418_ERR_FAULT;
    SetCycle(true);
    ReplanAll();
    planner_.StartNext(now_);
    return K418_OK;
}

int32_t Machine::CycleStop()
{
    SetCycle(false);
    ReplanAll();
    return K418_OK;
}

void Machine::ReplanAll()
{
    planner_.Replan(now_);
    for (int i = 0; i < 8; ++i)
        ReplanAxis(i);
    ProcessDue();
}

int32_t Machine::Restart(int32_t code)
{
    namespace rc = k418::RestartCode;
    if (std::find(std::begin(rc::All), std::end(rc::All), code) == std::end(rc::All))
        return K418_ERR_ARGUMENT;
    // Ended first, so that nothing the code lets go of (the block behind an
    // ended dwell) starts before the next K418ZyklusStart.
    SetCycle(false);
    switch (code) {
        case rc::ClearErrors:
        case rc::ClearErrorsAndReferences:
            limitLatched_ = false;
            fatalLatched_ = false;
            if (code == rc::ClearErrorsAndReferences)
                for (Axis &a : ax_)
                    a.referenced = false;
            break;
        case rc::EndAll:
            EndEverything();
            break;
        case rc::EndInterpolation:
            planner_.Abort(now_);
            break;
        case rc::EndSpecialFunctions:
            for (int i = 0; i < 8; ++i)
                EndSf(i);
            break;
        case rc::SpindleOff:
            SpindleOff();
            break;
        case rc::EndDwell:
            planner_.EndDwell(now_);
            break;
        case rc::ForgetSpindle:
            ForgetSpindleSettings();
            break;
        case rc::Reset:
            ResetController();
            break;
    }
    // With the cycle ended, the running block and the special functions
    // still on ramp down and hold (ended ones end, an aborted block drops).
    ReplanAll();
    return K418_OK;
}

void Machine::EndEverything()
{
    limitLatched_ = false;
    planner_.Abort(now_);
    for (int i = 0; i < 8; ++i)
        if (ax_[i].sf != Sf::None)
            ax_[i].stopping = true;
    SpindleOff();
    ForgetSpindleSettings();
}

void Machine::ResetController()
{
    HaltAll();
    limitLatched_ = fatalLatched_ = false;
    // HaltAll ended every profile and special function (SetProfileActive,
    // SetSf), so the fresh axes agree with axisProfiles_ and sfAxes_.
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
    planner_.Rebase(now_);
}

}  // namespace k418sim
