// Simulation inputs of the simulated K418 (analogue and encoder inputs, the
// override, limit and reference switches, faults) and what stops the
// machine: limit stops, following errors, halts.
#include "sim_machine.h"

#include "k418.h"
#include "k418codes.h"
#include "sim_units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace k418sim {

int32_t Machine::SetAnalog(int input, int32_t raw)
{
    // Input numbers 0 to 15 are accepted, and a raw value must fit 16 bits unsigned (0 to 65535).
    if (input < 0 || input > 15)
        return K418_ERR_ARGUMENT;
    if (raw < 0 || raw > 65535)
        return K418_ERR_ARGUMENT;
    analog_[input] = static_cast<uint16_t>(raw);
    // Joystick and async moves that read this input through a.input are planned anew from where
    // their axis is now, so the new value acts at once.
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
        // A handwheel that is ramping down to stop gains no counts, so the turns made while it
        // stops are lost.
        if (a.sf != Sf::Handwheel || a.stopping || a.input != input)
            continue;
        // The signed 16-bit difference handles wrap-around: with hwLast 65530 and a new count of
        // 4, (uint16)(4 - 65530) is 10, so hwCounts grows by 10.
        a.hwCounts += static_cast<int16_t>(static_cast<uint16_t>(c - a.hwLast));
        a.hwLast = c;
        ReplanAxis(i);
    }
    ProcessDue();
    return K418_OK;
}

int32_t Machine::SetOverride(int32_t percent)
{
    // 0 to 199 percent are accepted; the planner gets the same percent and replans its queue.
    if (percent < 0 || percent > 199)
        return K418_ERR_ARGUMENT;
    override_ = percent;
    planner_.SetOverride(now_, percent);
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
    // The axis's bit stays set while either of its limit switches is on; the reference switch
    // (which 2) plays no part.
    if (a.switchOn[0] || a.switchOn[1]) {
        limitSwitches_ = static_cast<uint8_t>(limitSwitches_ | (1u << axis));
    } else {
        limitSwitches_ = static_cast<uint8_t>(limitSwitches_ & ~(1u << axis));
    }
    // Both masks are rebuilt from every axis, so the planner always sees the whole set.
    uint8_t minus = 0, plus = 0;
    for (int i = 0; i < 8; ++i) {
        minus = static_cast<uint8_t>(minus | (ax_[i].switchOn[0] ? 1u << i : 0u));
        plus = static_cast<uint8_t>(plus | (ax_[i].switchOn[1] ? 1u << i : 0u));
    }
    planner_.SetLimitSwitches(minus, plus);
    // Turning a switch off only updates the masks; no stopped move starts again.
    if (!on)
        return K418_OK;
    if (which == 2) {
        // The reference switch ends a running reference move at once: the axis stands at refPos as
        // referenced, and Rebase makes the next block start from there.
        if (a.sf == Sf::Ref && !a.stopping) {
            HardStopAxis(axis);
            a.pos = cfg_.axis[axis].refPos;
            a.referenced = true;
            SetSf(axis, Sf::None);
            planner_.Rebase(now_);
            ProcessDue();
        }
        return K418_OK;
    }
    double x, v;
    AxisState(axis, x, v);
    // Only a switch in the direction of motion stops anything: the minus switch with v = +5 um/s
    // is ignored.
    const bool toward = which == 0 ? v < 0 : v > 0;
    if (!toward)
        return K418_OK;
    // A block that drives the axis latches the limit and empties the whole queue; a special
    // function is replanned, and ReplanAxis sees the switch and plans a stop in place.
    if (planner_.Drives(axis)) {
        LatchLimit();  // a limit stop of the running block: the queue goes
        planner_.Stop(now_);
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
    // Kind 1 only records the fault; kinds 2 and 3 halt everything.
    if (on && kind >= 2)
        HaltAll();
    planner_.SetRunning(Running());
    return K418_OK;
}

void Machine::SetIFCErr(int32_t code)
{
    ifcErr_ = code;
    // A negative code halts everything.
    if (code < 0)
        HaltAll();
    planner_.SetRunning(Running());
}

// ---- limits and faults -----------------------------------------------------

void Machine::LatchLimit()
{
    limitLatched_ = true;
    SpindleOff();
}

void Machine::HaltAll()
{
    for (int i = 0; i < 8; ++i) {
        HardStopAxis(i);
        SetSf(i, Sf::None);
        ax_[i].stopping = false;
    }
    planner_.Stop(now_);
    SetCycle(false);
    SpindleOff();
    planner_.Rebase(now_);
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
        // Only a finite positive feTime and limit give a ratio: feTime 10 and limit 5 give 10 /
        // 5000 = 0.002.
        if (c.feTime > 1e-30 && c.feTime < 1e30 && limit > 1e-30 && limit < 1e30) {
            plainFe_ = static_cast<uint8_t>(plainFe_ | (1u << i));
            feRatio_[i] = c.feTime / (1000.0 * limit);
        }
        // The error at rest is 0, so a bit is set only where feMax or feFatal lies below 0.
        const double e = std::fabs(0.0) * c.feTime / 1000.0;
        if (e > c.feMax)
            idleOver_ |= static_cast<uint16_t>(1u << i);
        if (e > c.feFatal)
            idleOver_ |= static_cast<uint16_t>(0x100u << i);
    }
}

int Machine::FollowingFlags() const
{
    // Axes moved by both a profile and the block count as driven. Axes that neither moves take the
    // precomputed rest flags: the low byte of idleOver_ gives kOverMax and the high byte gives
    // kOverFatal.
    unsigned busy = axisProfiles_;  // axes that a special-function profile moves
    const bool block = planner_.HasBlock() && planner_.Current().type != Block::Dwell;
    unsigned driven = block ? planner_.Current().movesMask : 0u;
    busy &= ~driven;  // the block's motion is what AxisState answers for these
    // Standing still: the comparisons of velocity 0, made once per configuration.
    const unsigned idle = ~(busy | driven) & 0xFFu;
    int flags = 0;
    if (idleOver_ & idle)
        flags |= kOverMax;
    if ((idleOver_ >> 8) & idle)
        flags |= kOverFatal;
    // A line's path velocity never exceeds its profile's peak: when that
    // is within vsSafe, no axis of the block is over a limit at any time.
    if (driven != 0 && planner_.Current().type != Block::Arc &&
        planner_.Path().vPeak <= planner_.Current().vsSafe)
        driven = 0;
    if ((driven | busy) != 0)
        flags |= MovingFlags(driven, busy);
    return flags;
}

int Machine::MovingFlags(unsigned driven, unsigned busy) const
{
    int flags = 0;
    auto compare = [&](const AxisConfig &c, double v) {
        // The error is |v| times feTime / 1000: v = 2000 um/s with feTime 10 gives 20.
        const double e = std::fabs(v) * c.feTime / 1000.0;
        if (e > c.feMax)
            flags |= kOverMax;
        if (e > c.feFatal)
            flags |= kOverFatal;
    };
    if (driven != 0) {
        const Block &b = planner_.Current();
        double s, vs;
        planner_.Path().Eval(now_, s, vs);
        // Within vsSafe, and for an arc with s inside [0, L], no axis can be over its limit, so
        // the per-axis check is skipped.
        const bool bounded = std::fabs(vs) <= b.vsSafe && (b.type != Block::Arc || (s >= 0 && s <= b.L));
        if (!bounded) {
            for (int i = 0; i < 8; ++i)
                if (driven & (1u << i))
                    compare(cfg_.axis[i], PathVel(b, i, s, vs));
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

int Machine::CheckFatal()
{
    // Once the fatal error is latched, the call returns 0 and checks nothing more.
    if (fatalLatched_)
        return 0;
    const int flags = FollowingFlags();
    if (flags & kOverFatal) {
        fatalLatched_ = true;
        HaltAll();
        // HaltAll has cleared the cycle, so the planner is told again whether blocks may run.
        planner_.SetRunning(Running());
    }
    return flags;
}

}  // namespace k418sim
