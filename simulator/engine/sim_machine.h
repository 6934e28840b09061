// One simulated K418 machine: it coordinates the path planner (the
// interpolation queue, path_planner.h), the special functions of the eight
// axes, the spindle, inputs, faults and the register map.
// Not thread-safe by itself: the library calls it under its one mutex.
// Its code lies in files by concern (sim_machine.cpp lists them); the
// private members below are grouped the same way.
#pragma once

#include "k418sim.h"
#include "path_planner.h"
#include "sim_config.h"
#include "sim_profile.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace k418sim {

enum class Sf { None, Ref, Jog, Async, Joystick, Handwheel };

struct Axis {
    double pos = 0;  // set-point position while no profile moves it (um, not wrapped)
    Profile prof;    // special-function motion
    Sf sf = Sf::None;
    bool stopping = false;  // the special function ramps down and then ends
    bool referenced = false;
    bool limitTrunc = false;  // the target was cut at a travel limit (jog, joystick: is the limit)
    int32_t reg00 = 0, reg11 = 0, reg12 = 1, reg13 = 1;
    uint16_t mode51 = 0xFFFF, mode54 = 0xFFFF, mode56 = 0xFFFF;
    uint16_t options = 0;  // mode word of the running special function
    double feed = 0;       // um/s of the running special function
    double target = 0;     // async / reference target (um, not wrapped)
    double vTarget = 0;    // jog velocity, um/s signed
    int input = 0;         // analogue (joystick, async) or encoder (handwheel) input
    uint16_t hwLast = 0;
    int64_t hwCounts = 0;
    double hwBase = 0;
    bool switchOn[3] = {false, false, false};  // minus limit, plus limit, reference
};

class Machine : private PathHost {
public:
    Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Time, us since the machine was created.
    int64_t Now() const { return now_; }
    // Brings the machine to time t (an earlier t is ignored). What it finds
    // at an instant is kept (settled_) until time moves on or WillChange()
    // is called: a second call for the same instant then has nothing to do.
    void AdvanceTo(int64_t t);
    // Forgets what AdvanceTo found at this instant, so that the next call
    // looks again. The library calls it in one place: where it hands the
    // machine to a call that may change it (reads get a const machine).
    void WillChange() { settled_ = false; }
    int64_t NextEvent() const;  // absolute us, -1 when nothing is due to change

    // Configuration.
    const MachineConfig &Config() const { return cfg_; }
    void ApplyConfig(const MachineConfig &cfg);

    // Motion commands: answer a K418 result code.
    int32_t QueueLinear(const int32_t *pos, int32_t feed, int32_t absolute);
    int32_t QueueArc(bool cw, const int32_t *pos, int32_t feed, int32_t absolute, int px, int py, int32_t cx,
                     int32_t cy);
    int32_t QueueDwell(int32_t ms);
    int32_t Reference(int axis);
    int32_t Jog(int axis, int32_t feed, uint16_t mode);
    int32_t Async(int axis, int32_t position, int32_t feed, uint16_t options);
    int32_t CycleStart();
    int32_t CycleStop();
    int32_t Restart(int32_t code);
    int32_t Preset(int axis, int32_t value);
    // Register 0x8482 back to 0 (a connection to the machine was opened).
    void ResetBlockCount() { blocksDone_ = 0; }

    // Registers.
    int32_t Read1(uint16_t reg, uint16_t &value) const;
    int32_t Read2(uint16_t reg, int32_t &value) const;
    int32_t Write0(uint16_t reg);
    int32_t Write1(uint16_t reg, uint16_t value);
    int32_t Write2(uint16_t reg, int32_t value);
    // How a register is carried in a word stream.
    enum class StreamKind { Unknown, Command, Write, Read };
    static StreamKind StreamKindOf(uint16_t reg);

    // Readings.
    void Status(uint8_t out[4]) const;
    uint16_t SFBits() const;
    uint16_t RefMask() const;
    int32_t PathFeed() const;
    void Labels(char out[8]) const;
    void AxisState(int i, double &x, double &v) const;
    int32_t SetPoint(int i) const;
    // SetPoint of all eight axes at once (the running block's path is
    // evaluated once instead of once per axis).
    void SetPoints(int32_t out[8]) const;

    // Simulation inputs.
    int32_t SetAnalog(int input, int32_t raw);
    int32_t SetEncoder(int input, int32_t count);
    int32_t SetOverride(int32_t percent);
    int32_t SetSwitch(int axis, int which, bool on);
    int32_t SetFault(int kind, bool on);
    void SetIFCErr(int32_t code);
    int32_t IFCErr() const { return ifcErr_; }
    // Read-only views of the inputs for the library's dialogs.
    bool SwitchOn(int axis, int which) const
    {
        return ax_[axis & 7].switchOn[which < 0 || which > 2 ? 0 : which];
    }
    int32_t OverridePercent() const { return override_; }

    // Overrides of what reads answer (for display tests).
    bool statusOverride = false;
    uint8_t statusValue[4] = {};
    bool sfOverride = false;
    uint16_t sfValue = 0;
    bool refOverride = false;
    uint16_t refValue = 0;
    std::unordered_map<uint16_t, int32_t> readOverride;

private:
    // ---- the machine as a whole (sim_machine.cpp) ----
    bool Faulted() const;
    bool Running() const { return cycleOn_ && !Faulted(); }
    double Override(uint16_t options) const;
    double PotScale(const Axis &a) const;
    double JoystickFraction(int input) const;
    double Wrap(int i, double x) const;
    // What is due now, in this order: the spindle ramp, special functions
    // that reached their end, the running block, the next block.
    void ProcessDue();
    void ReplanAll();
    // cycleOn_ = on, and whether blocks may run to the planner.
    void SetCycle(bool on)
    {
        cycleOn_ = on;
        planner_.SetRunning(Running());
    }
    // The configuration as the planner takes it.
    PlannerLimits LimitsForPlanner() const;
    // Restart 0xFF03: everything ramps down, the queue goes, the spindle
    // stops and forgets its settings.
    void EndEverything();
    // Restart 0xFF15: everything stops at once and back to power-on values.
    void ResetController();

    // ---- the planner's host (sim_queue.cpp) ----
    // What refuses a new block now (K418_OK: nothing): a fault, a negative
    // feed, a full queue, in this order.
    int32_t QueueRefusal(int32_t feed) const;
    void AxesAt(int64_t t, double out[8]) const override;
    void BlockStarts(Block &b) override;
    void BlockEnded(const Block &b, unsigned moved, const double at[8], bool reached) override;
    void LimitReached() override;
    void BlockQueued(const Block &b) override;
    // Where axis i is and moves as far as the path does not move it.
    void OwnAxisState(int i, double &x, double &v) const;

    // ---- special functions (sim_axis_functions.cpp) ----
    bool AxisBusy(int i) const;
    // ax_[i].sf = kind, and sfAxes_ with it (the planner's held axes).
    void SetSf(int i, Sf kind)
    {
        ax_[i].sf = kind;
        sfAxes_ = static_cast<uint8_t>(kind != Sf::None ? sfAxes_ | (1u << i) : sfAxes_ & ~(1u << i));
        planner_.SetHeldAxes(sfAxes_);
    }
    // ax_[i].prof.active = on, and axisProfiles_ with it.
    void SetProfileActive(int i, bool on)
    {
        ax_[i].prof.active = on;
        axisProfiles_ = static_cast<uint8_t>(on ? axisProfiles_ | (1u << i) : axisProfiles_ & ~(1u << i));
    }
    double AxisFeedUms(const AxisConfig &c, int32_t feed, uint16_t mode, int32_t &err) const;
    void HardStopAxis(int i);
    void EndSf(int i);
    // A new profile for the special function of axis i, toward the target
    // and at the velocity SfTarget gives (x: where the axis is now).
    void ReplanAxis(int i);
    void SfTarget(int i, double x, double &target, double &vmax);
    void AxisProfileEnded(int i);
    // The target of an asynchronous move from x (cut at the travel limits
    // of a linear axis, the chosen way round a modulo axis).
    double AsyncTarget(int axis, double x, int32_t position, uint16_t options);
    // Handwheel (hand) or joystick mode word of axis i (Write1 0x54, 0x56).
    int32_t HandMode(int i, bool hand, uint16_t value);

    // ---- registers (sim_registers.cpp) ----
    // The register that keeps what Write2 puts there, for Read2 to answer
    // (kKeeps in the register table); null for any other register.
    const int32_t *Stored(uint16_t reg) const;
    int32_t *Stored(uint16_t reg)
    {
        return const_cast<int32_t *>(static_cast<const Machine *>(this)->Stored(reg));
    }

    // ---- spindle and outputs (sim_spindle.cpp) ----
    // Block start: the speed of 0x9010, the pending outputs of 0x8410 (the
    // end code into b).
    void TakeSpindleSettings(Block &b);
    void SpindleRampDue();
    void SpindleSetTarget(double target);
    double SpindleActual() const;
    void ApplySpindleCode(int code);
    // The spindle ramps down to 0 and stays off until outputs switch it on.
    void SpindleOff();
    // Speed register 0x9010 and the pending outputs of 0x8410 back to 0.
    void ForgetSpindleSettings();

    // ---- limits and faults (sim_inputs.cpp) ----
    // A limit error: the limit bit is latched and the spindle switched off.
    void LatchLimit();
    void HaltAll();
    // Whether the following error |v| * FETime of some axis exceeds its
    // FEMax (kOverMax) or FEFatal (kOverFatal) limit now.
    static constexpr int kOverMax = 1, kOverFatal = 2;
    int FollowingFlags() const;
    // Its comparisons of moving axes: those of the running block (driven;
    // its path evaluated now) and of special-function profiles (busy).
    int MovingFlags(unsigned driven, unsigned busy) const;
    // From the configuration: the comparisons of a standing axis (velocity 0)
    // with its limits, plainFe_, feRatio_ and moduloAxes_.
    void SetIdleLimits();
    int CheckFatal();  // answers FollowingFlags() (0 when already latched)

    // Each cached value below names its one writer: nothing else assigns it.
    MachineConfig cfg_;  // writer: ApplyConfig
    int64_t now_ = 0;    // writer: AdvanceTo
    Axis ax_[8];
    // Bit i: ax_[i].prof.active. Writer: SetProfileActive, the one place
    // where an axis profile starts or ends, so that the time path
    // (NextEvent, ProcessDue, FollowingFlags) passes over the axes no
    // special function moves.
    uint8_t axisProfiles_ = 0;
    // Bit i: axis i runs a special function (ax_[i].sf != Sf::None).
    // Writer: SetSf, which every change of a special function goes through;
    // it hands the mask to the planner as its held axes.
    uint8_t sfAxes_ = 0;
    // Bit i: a limit switch of axis i is on (switchOn[0] or [1]). Writer:
    // SetSwitch, the one place that changes a switch; it hands the switches
    // to the planner.
    uint8_t limitSwitches_ = 0;
    // The interpolation: block queue, running block, path, abort.
    PathPlanner planner_{*this};
    // True after AdvanceTo until WillChange(): another AdvanceTo to the same
    // moment would find no event due and the same following errors, so it
    // has nothing to do. Writers: AdvanceTo, WillChange.
    bool settled_ = false;
    // While settled_: whether FollowingFlags() has kOverMax, known when
    // feMaxKnown_ (the last AdvanceTo found it). Writer: AdvanceTo.
    bool feMaxKnown_ = false, feMaxOver_ = false;
    // From the configuration, writer SetIdleLimits: bits 0-7: a standing
    // axis i exceeds FEMax; bits 8-15: FEFatal.
    uint16_t idleOver_ = 0;
    // Axes whose FETime and limits are plain magnitudes (bit i), and for them
    // FETime / (1000 * min(FEMax, FEFatal)), for Block::vsSafe; axes with a
    // modulo length (bit i). Writer: SetIdleLimits.
    uint8_t plainFe_ = 0;
    uint8_t moduloAxes_ = 0;
    double feRatio_[8] = {};
    // Writer: SetCycle, which hands Running() to the planner.
    bool cycleOn_ = false;
    // Interpolation blocks that reached their end (register 0x8482; counts
    // modulo 2^32). Writers: BlockEnded, ResetBlockCount.
    uint32_t blocksDone_ = 0;
    // Writer: SetOverride, which hands it to the planner.
    int32_t override_ = 100;
    uint16_t analog_[16];
    uint16_t encoder_[16] = {};
    uint16_t regD80E_ = 0, regD81E_ = 0;
    int32_t reg9000_ = 0, reg9010_ = 0, reg8410_ = 0;
    bool outPending_ = false;
    int32_t ifcErr_ = 0;
    bool simFault_[4] = {};
    bool fatalLatched_ = false, limitLatched_ = false;
    // spindle
    int spDir_ = 0;  // 0 off, 1 clockwise, 2 counter-clockwise
    double spSet_ = 0, spAct0_ = 0, spTarget_ = 0;
    int64_t spT0_ = 0;

    // Observation of the blocks the queue accepts (k418sim.h).
public:
    // Null removes the observer.
    void SetBlockObserver(K418SimBlockObserver observer, void *context);

private:
    // Hands the block just queued to the observer.
    void NotifyBlock(const Block &b);
    K418SimBlockObserver observer_ = nullptr;
    void *observerContext_ = nullptr;
    // The end positions of the block last handed to the observer and what
    // they round to, for the next block's start (at first 0, which rounds
    // to 0).
    double notifiedEnd_[8] = {};
    int64_t notifiedEndRounded_[8] = {};
};

}  // namespace k418sim
