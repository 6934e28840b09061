// The register map of the simulated K418: one table (kAxisRegisters,
// kGlobalRegisters) says which registers there are, by number (the low byte
// for the per-axis ones: register = axis * 256 + low byte), with which
// access widths and whether Write2 keeps the value for Read2 to answer; the
// readers and writers below go by the register's name in that table, never
// by its number.
// Any register not in the table, or used with an access width it does not
// have, answers K418_ERR_REGISTER.
#include "sim_machine.h"

#include "k418.h"
#include "k418codes.h"
#include "sim_units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace k418sim {

namespace {

enum class Reg : uint8_t {
    // per axis
    Distance,
    Preset,
    SfFeed,
    HrMicrons,
    HrIncrements,
    AsyncMode,
    HrMode,
    JsMode,
    SetPoint,
    Actual,
    AxisFeed,
    AnalogValue,
    FollowingError,
    // global
    Execute,
    SpindleOut,
    Dwell,
    BlocksDone,
    IplFeed,
    SpindleSpeed,
    Override,
    SpindleActual,
    HrUpDown,
    Trackbar,
    Encoder,
    Analog,
};

// Access: 16-bit read and write (Read1, Write1), 32-bit read and write
// (Read2, Write2), a command (Write0); kKeeps: Write2 keeps the value and
// Read2 answers it.
enum : uint8_t { kR1 = 1, kW1 = 2, kR2 = 4, kW2 = 8, kCommand = 16, kKeeps = 32 };

struct RegisterDef {
    uint16_t number;  // low byte of a per-axis register; the first of `count`
    uint8_t count;    // consecutive registers (one per input), 1 for most
    uint8_t access;
    Reg name;
};

constexpr RegisterDef kAxisRegisters[] = {
    // distance for command 0x8001, um
    {K418_AXREG_IPL_DISTANCE, 1, kW2 | kR2 | kKeeps, Reg::Distance},
    // position preset, um (K418SetAchsReg selector 1)
    {0x01, 1, kW2, Reg::Preset},
    // joystick / handwheel feed (percent or mm/min by the mode word)
    {K418_AXREG_SF_FEED, 1, kW2 | kR2 | kKeeps, Reg::SfFeed},
    // handwheel ratio, micrometre part and increment part
    {K418_AXREG_HR_MICRONS, 1, kW2 | kR2 | kKeeps, Reg::HrMicrons},
    {K418_AXREG_HR_INCREMENTS, 1, kW2 | kR2 | kKeeps, Reg::HrIncrements},
    // asynchronous mode; 0xFFFF ends the asynchronous move
    {K418_AXREG_ASYNC_MODE, 1, kW1 | kR1, Reg::AsyncMode},
    // handwheel and joystick mode words; 0xFFFF ends the mode
    {K418_AXREG_HR_MODE, 1, kW1 | kR1, Reg::HrMode},
    {K418_AXREG_JS_MODE, 1, kW1 | kR1, Reg::JsMode},
    // set-point position, um (wrapped on modulo axes)
    {K418_SEL_POSITION, 1, kR2, Reg::SetPoint},
    // actual position, um
    {K418_SEL_ACTUAL, 1, kR2, Reg::Actual},
    // axis feed, mm/min
    {K418_SEL_AXIS_FEED, 1, kR2, Reg::AxisFeed},
    // analogue value: upper 16 bits = joystick input - 32768 for an axis in
    // joystick mode, 0 otherwise
    {K418_SEL_ANALOG, 1, kR2, Reg::AnalogValue},
    // following error, um
    {K418_SEL_FOLLOWING, 1, kR2, Reg::FollowingError},
};

constexpr RegisterDef kGlobalRegisters[] = {
    // linear move by the 0x00 distances at the feed of 0x9000
    {K418_REG_IPL_EXECUTE, 1, kCommand, Reg::Execute},
    // spindle outputs at the start (bits 16-17) and end (bits 0-1) of the
    // next block: 1 on clockwise (M03), 2 on counter-clockwise (M04), 3 off
    // (M05), 0 unchanged
    {K418_REG_SPINDLE_OUT, 1, kW2 | kR2 | kKeeps, Reg::SpindleOut},
    // remaining time of the running dwell block, ms
    {K418_REG_DWELL, 1, kR2, Reg::Dwell},
    // this library's extension: interpolation blocks (lines, arcs, command
    // 0x8001) that reached their end since the connection was opened; cut
    // short (restart, limit stop, fault, configuration) they do not count,
    // nor do dwells; no restart code resets it
    {K418_REG_BLOCKS_DONE, 1, kR2, Reg::BlocksDone},
    // feed for command 0x8001, mm/min
    {K418_REG_IPL_FEED, 1, kW2 | kR2 | kKeeps, Reg::IplFeed},
    // spindle speed, U/min, taken at the start of each block
    {K418_REG_SPINDLE_SPEED, 1, kW2 | kR2 | kKeeps, Reg::SpindleSpeed},
    // override in the upper 16 bits, 32768 = 100 %
    {K418_REG_OVERRIDE, 1, kR2, Reg::Override},
    // actual spindle speed, U/min
    {K418_REG_SPINDLE_ACTUAL, 1, kR2, Reg::SpindleActual},
    // handwheel page value (kept and read back, no motion effect)
    {K418_REG_HR_UPDOWN, 1, kW1 | kR1, Reg::HrUpDown},
    // joystick dead zone around the centre, raw counts 0..1023
    {K418_REG_TRACKBAR, 1, kW1 | kR1, Reg::Trackbar},
    // count of encoder input n (n = 0..15)
    {K418_REG_ENCODER_BASE, 16, kR1, Reg::Encoder},
    // raw value of analogue input n (0..65535, 32768 = centre)
    {K418_REG_ANALOG_BASE, 16, kR1, Reg::Analog},
};

// The per-axis registers by low byte (index into kAxisRegisters, -1: none).
constexpr std::array<int8_t, 256> kAxisByLow = [] {
    std::array<int8_t, 256> a{};
    a.fill(-1);
    for (size_t k = 0; k < std::size(kAxisRegisters); ++k)
        a[kAxisRegisters[k].number] = static_cast<int8_t>(k);
    return a;
}();

// Register `reg` as the table has it, when it has it with one of the
// accesses in `access`: its entry, the axis of a per-axis register, the
// input of a range.
struct Found {
    const RegisterDef *def = nullptr;
    int axis = 0;
    int index = 0;
    explicit operator bool() const { return def != nullptr; }
};
inline Found Find(uint16_t reg, uint8_t access)
{
    Found f;
    if (reg < 0x0800) {
        const int k = kAxisByLow[reg & 0xFF];
        if (k >= 0 && (kAxisRegisters[k].access & access)) {
            f.def = &kAxisRegisters[k];
            f.axis = reg >> 8;
        }
        return f;
    }
    for (const RegisterDef &d : kGlobalRegisters) {
        if (reg >= d.number && reg < d.number + d.count) {
            if (d.access & access) {
                f.def = &d;
                f.index = reg - d.number;
            }
            return f;
        }
    }
    return f;
}

}  // namespace

Machine::StreamKind Machine::StreamKindOf(uint16_t reg)
{
    const Found f = Find(reg, 0xFF);
    if (!f)
        return StreamKind::Unknown;
    if (f.def->access & kCommand)
        return StreamKind::Command;
    if (f.def->access & kW2)
        return StreamKind::Write;
    if (f.def->access & kR2)
        return StreamKind::Read;
    return StreamKind::Unknown;
}

int32_t Machine::Read1(uint16_t reg, uint16_t &value) const
{
    const Found f = Find(reg, kR1);
    if (!f)
        return K418_ERR_REGISTER;
    const Axis &a = ax_[f.axis];
    switch (f.def->name) {
        case Reg::AsyncMode:
            value = a.sf == Sf::Async ? a.mode51 : 0xFFFF;
            return K418_OK;
        case Reg::HrMode:
            value = a.mode54;
            return K418_OK;
        case Reg::JsMode:
            value = a.mode56;
            return K418_OK;
        case Reg::Encoder:
            value = encoder_[f.index];
            return K418_OK;
        case Reg::Analog:
            value = analog_[f.index];
            return K418_OK;
        case Reg::HrUpDown:
            value = regD80E_;
            return K418_OK;
        case Reg::Trackbar:
            value = regD81E_;
            return K418_OK;
        default:
            return K418_ERR_REGISTER;
    }
}

const int32_t *Machine::Stored(uint16_t reg) const
{
    const Found f = Find(reg, kKeeps);
    if (!f)
        return nullptr;
    const Axis &a = ax_[f.axis];
    switch (f.def->name) {
        case Reg::Distance:
            return &a.reg00;
        case Reg::SfFeed:
            return &a.reg11;
        case Reg::HrMicrons:
            return &a.reg12;
        case Reg::HrIncrements:
            return &a.reg13;
        case Reg::SpindleOut:
            return &reg8410_;
        case Reg::IplFeed:
            return &reg9000_;
        case Reg::SpindleSpeed:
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
    const Found f = Find(reg, kR2);
    if (!f)
        return K418_ERR_REGISTER;
    switch (f.def->name) {
        case Reg::Dwell:
            value = 0;
            if (int64_t left; planner_.DwellLeft(now_, left)) {
                value = static_cast<int32_t>((std::max<int64_t>(left, 0) + 999) / 1000);
            }
            return K418_OK;
        case Reg::BlocksDone:
            value = static_cast<int32_t>(blocksDone_);
            return K418_OK;
        case Reg::Override: {
            // Rounded up so that the monitor's truncating percent shows the set value.
            const uint32_t upper =
                std::min<uint32_t>((static_cast<uint32_t>(override_) * 32768u + 99u) / 100u, 65535u);
            value = static_cast<int32_t>(upper << 16);
            return K418_OK;
        }
        case Reg::SpindleActual:
            value = static_cast<int32_t>(std::llround(SpindleActual()));
            return K418_OK;
        default:
            break;
    }
    // The per-axis readings.
    const int i = f.axis;
    const Axis &a = ax_[i];
    const AxisConfig &c = cfg_.axis[i];
    double x, v;
    switch (f.def->name) {
        case Reg::SetPoint:
            value = SetPoint(i);
            return K418_OK;
        case Reg::Actual:
            AxisState(i, x, v);
            value = static_cast<int32_t>(std::llround(Wrap(i, x - v * c.feTime / 1000.0)));
            return K418_OK;
        case Reg::FollowingError:
            AxisState(i, x, v);
            value = static_cast<int32_t>(std::llround(v * c.feTime / 1000.0));
            return K418_OK;
        case Reg::AxisFeed:
            AxisState(i, x, v);
            value = static_cast<int32_t>(std::llround(std::fabs(v) * 0.06));
            return K418_OK;
        case Reg::AnalogValue: {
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
    const Found f = Find(reg, kCommand);
    if (!f || f.def->name != Reg::Execute)
        return K418_ERR_REGISTER;
    int32_t pos[8];
    for (int i = 0; i < 8; ++i)
        pos[i] = ax_[i].reg00;
    return QueueLinear(pos, reg9000_, 0);
}

int32_t Machine::Write1(uint16_t reg, uint16_t value)
{
    const Found f = Find(reg, kW1);
    if (!f)
        return K418_ERR_REGISTER;
    const int i = f.axis;
    switch (f.def->name) {
        case Reg::AsyncMode:
            if (value == 0xFFFF) {
                if (ax_[i].sf == Sf::Async)
                    EndSf(i);
                ProcessDue();
            }
            return K418_OK;
        case Reg::HrMode:
            return HandMode(i, true, value);
        case Reg::JsMode:
            return HandMode(i, false, value);
        case Reg::HrUpDown:
            regD80E_ = value;
            return K418_OK;
        case Reg::Trackbar:
            if (value > 1023)
                return K418_ERR_ARGUMENT;
            regD81E_ = value;
            for (int k = 0; k < 8; ++k)
                if (ax_[k].sf == Sf::Joystick)
                    ReplanAxis(k);
            ProcessDue();
            return K418_OK;
        default:
            return K418_ERR_REGISTER;
    }
}

int32_t Machine::Write2(uint16_t reg, int32_t value)
{
    const Found f = Find(reg, kW2);
    if (!f)
        return K418_ERR_REGISTER;
    if (f.def->name == Reg::Preset)
        return Preset(f.axis, value);
    int32_t *stored = Stored(reg);
    if (stored == nullptr)
        return K418_ERR_REGISTER;
    *stored = value;
    if (f.def->name == Reg::SpindleOut)
        outPending_ = true;
    return K418_OK;
}

}  // namespace k418sim
