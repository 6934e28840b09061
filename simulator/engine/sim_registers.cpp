// The register map of the simulated K418.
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
#include "sim_machine.h"

#include "k418.h"
#include "k418codes.h"
#include "sim_units.h"

#include <algorithm>
#include <cmath>

namespace k418sim {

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
    if (reg < 0x0800)
        return ReadAxis2(reg >> 8, reg & 0xFF, value);
    switch (reg) {
        case K418_REG_DWELL:
            value = 0;
            if (int64_t left; planner_.DwellLeft(now_, left)) {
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

int32_t Machine::ReadAxis2(int i, int low, int32_t &value) const
{
    const Axis &a = ax_[i];
    const AxisConfig &c = cfg_.axis[i];
    double x, v;
    switch (low) {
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
                return HandMode(i, true, value);
            case 0x56:
                return HandMode(i, false, value);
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

}  // namespace k418sim
