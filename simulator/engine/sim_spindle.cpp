// Spindle and outputs of the simulated K418: the speed taken at every block
// start, the outputs of register 0x8410 at the start and end of a block, and
// the ramp of the actual speed.
#include "sim_machine.h"

#include "sim_units.h"

#include <algorithm>
#include <cmath>

namespace k418sim {

void Machine::TakeSpindleSettings(Block &b)
{
    // Spindle: the speed is taken at every block start, outputs of 0x8410 once.
    spSet_ = std::min<double>(std::max(reg9010_, 0), cfg_.spindleMaxSpeed);
    b.endCode = 0;
    if (outPending_) {
        outPending_ = false;
        ApplySpindleCode((reg8410_ >> 16) & 3);
        b.endCode = reg8410_ & 3;
    } else if (spDir_ != 0) {
        SpindleSetTarget(spSet_);
    }
}

void Machine::SpindleRampDue()
{
    if (spAct0_ != spTarget_) {
        const int64_t tr =
            spT0_ + static_cast<int64_t>(std::ceil(std::fabs(spTarget_ - spAct0_) / cfg_.spindleAccel * 1e6));
        if (tr <= now_) {
            spAct0_ = spTarget_;
            spT0_ = now_;
        }
    }
}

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

}  // namespace k418sim
