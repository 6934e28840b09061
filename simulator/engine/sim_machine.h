// One simulated K418 machine: eight axes, the interpolation queue, the
// special functions, the spindle, inputs, faults and the register map.
// Not thread-safe by itself: the library calls it under its one mutex.
// Its code lies in files by concern (sim_machine.cpp lists them); the
// private members below are grouped the same way.
#pragma once

#include "k418sim.h"
#include "sim_config.h"
#include "sim_profile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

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

// A corner blend between two lines: the arc of radius R that leaves the
// first line at pa (its direction t) and turns by phi toward n until it
// runs along the second line, which it meets as far from the corner (d).
// Each of the two blocks runs half of it (h), the first up to its middle.
struct Blend {
    double R = 0, phi = 0;
    double d = 0;  // distance of the arc's ends from the corner
    double h = 0;  // half the arc's length
    double pa[8] = {}, t[8] = {}, n[8] = {};
    // At its middle (the angle phi / 2 from pa), where one block ends and the
    // next starts: the sine and cosine of that angle and the sine of half of it.
    double sinMid = 0, cosMid = 0, sinHalfMid = 0;
};

struct Block {
    enum Type { Linear, Arc, Dwell } type = Linear;
    double start[8] = {};
    double end[8] = {};
    bool moves[8] = {};
    double feed = 0;  // um/s, 0 = rapid
    // arc
    int px = 0, py = 1;
    double cx = 0, cy = 0, r0 = 0, r1 = 0, a0 = 0, sweep = 0;
    int32_t dwellMs = 0;
    // Set when the block is queued (again when a block starts elsewhere than
    // it was queued): the length of the programmed path (Lg), the unit
    // tangents at its ends, the path's length with the blends (L), where a
    // travel limit or switch cuts it short (sTarget), and the limits of the
    // path velocity and acceleration from the axes' limits.
    double Lg = 0, L = 0, sTarget = 0, vAxis = 0, aPath = 0;
    double dir0[8] = {}, dir1[8] = {};
    bool truncated = false;
    int endCode = 0;  // spindle output applied when the block ends (set when it starts)
    // The axes it moves, its blends' included (bit i), and the largest path
    // velocity |vs| at which none of them can exceed FEMax or FEFatal (for
    // an arc while 0 <= s <= L); negative: no such bound. vsSafe is kept
    // for the running block only (set when it starts).
    uint8_t movesMask = 0;
    double vsSafe = -1;
    // Corner blends with the block before (in) and after (out), between
    // lines only: the path runs from the middle of `in` to the middle of `out`.
    bool hasIn = false, hasOut = false;
    Blend in, out;
    // Look-ahead: the highest path velocity at the start that the corner
    // with the block before allows (0: the path stops there).
    double vJoin = 0;
};

// What the backward pass over the queue needs of a block, kept apart from
// the blocks so that the pass runs through a small array, all as squares of
// velocities (the pass then needs no square root): min(vJoin, the feeds of
// the block and the one before)^2, 2 * aPath * the length where its velocity
// may change, and the velocity planned at its start, squared.
struct Speeds {
    double vLimit2 = 0, brake2 = 0, vEntry2 = 0;
};

// First-in first-out queue of blocks in a ring of slots that are reused, so
// queuing a block copies it once and allocates nothing once the ring has
// grown to the queue's depth. The block pop_front() took last keeps its slot
// (Prepare() never hands that one out), so the running block is used where
// it lies instead of being copied out of the ring.
class BlockQueue {
public:
    BlockQueue() : slots_(16), speeds_(16), mask_(15), taken_(&slots_[15]) {}
    // taken_ points into the own ring.
    BlockQueue(const BlockQueue &) = delete;
    BlockQueue &operator=(const BlockQueue &) = delete;
    bool empty() const { return n_ == 0; }
    size_t size() const { return n_; }
    void clear() { n_ = 0; }  // head_ stays: the slot before it is taken()
    const Block &front() const { return slots_[head_]; }
    Block &at(size_t k) { return slots_[(head_ + k) & mask_]; }
    const Block &at(size_t k) const { return slots_[(head_ + k) & mask_]; }
    // The speeds of block k (k == size(): of the prepared slot).
    Speeds &speeds(size_t k) { return speeds_[(head_ + k) & mask_]; }
    const Speeds &speeds(size_t k) const { return speeds_[(head_ + k) & mask_]; }
    Block &back() { return at(n_ - 1); }
    // The block pop_front() removed last, as it was then and as changed
    // since through this reference (before the first pop_front(): a default
    // block).
    Block &taken() { return *taken_; }
    const Block &taken() const { return *taken_; }
    // Keeps the first n blocks.
    void truncate(size_t n)
    {
        if (n < n_)
            n_ = n;
    }
    void pop_front()
    {
        taken_ = &slots_[head_];
        head_ = (head_ + 1) & mask_;
        --n_;
    }
    void push_back(const Block &b)
    {
        Prepare() = b;
        Commit();
    }
    // The slot behind the last block, reset, to be filled in place; Commit()
    // then appends it (without Commit() the queue stays as it was).
    Block &Prepare()
    {
        // One slot stays free for taken().
        if (n_ + 1 == slots_.size())
            Grow();
        const size_t k = (head_ + n_) & mask_;
        speeds_[k] = Speeds();
        // Reset in place: assigning Block() would build a fresh block aside
        // and then copy it into the slot.
        Block *b = &slots_[k];
        std::destroy_at(b);
        return *::new (b) Block;
    }
    void Commit() { ++n_; }

private:
    void Grow()
    {
        // Power-of-two sizes: the slot index is a mask, not a division.
        // Slot 0 gets the taken block, the queue follows from slot 1.
        std::vector<Block> bigger(slots_.size() * 2);
        std::vector<Speeds> biggerSpeeds(bigger.size());
        bigger[0] = taken();
        for (size_t k = 0; k < n_; ++k) {
            bigger[k + 1] = at(k);
            biggerSpeeds[k + 1] = speeds(k);
        }
        slots_.swap(bigger);
        speeds_.swap(biggerSpeeds);
        mask_ = slots_.size() - 1;
        head_ = 1;
        taken_ = &slots_[0];
    }
    std::vector<Block> slots_;
    std::vector<Speeds> speeds_;
    size_t mask_;  // slots_.size() - 1
    // &slots_[(head_ - 1) & mask_], kept rather than computed: the running
    // block is reached through it many times per block.
    Block *taken_;
    size_t head_ = 0, n_ = 0;
};

class Machine {
public:
    Machine();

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
    void QueueStartPositions(double out[8]) const;
    // Restart 0xFF03: everything ramps down, the queue goes, the spindle
    // stops and forgets its settings.
    void EndEverything();
    // Restart 0xFF15: everything stops at once and back to power-on values.
    void ResetController();

    // ---- blocks queued, started, ended, aborted (sim_queue.cpp) ----
    // What refuses a new block now (K418_OK: nothing): a fault, a negative
    // feed, a full queue, in this order.
    int32_t QueueRefusal(int32_t feed) const;
    // The start `from` and the end after `pos` (absolute or relative to
    // `from`; K418_NO_VALUE keeps the axis) of a block fresh from
    // BlockQueue::Prepare(), and which axes move.
    void SetBlockEnds(Block &b, const double from[8], const int32_t *pos, int32_t absolute) const;
    // Centre, radii, start angle and sweep of an arc starting at q; false
    // when the radii to the start and the end do not agree.
    static bool SetArcShape(Block &b, bool cw, const double q[8], int32_t cx, int32_t cy);
    // Appends the prepared block `b` to the queue, whose end it now is, and
    // starts it when due.
    void CommitBlock(Block &b);
    // The running block's end when it is due (ProcessDue).
    void InterpolationDue();
    // The running block's profile ended: the block is done, goes on into
    // the next, is dropped (aborted) or stops at a limit; or it is held.
    void PathEnded();
    void StartNext();
    // Starts Cur(), in the controller's order: spindle settings, a dwell's
    // time or a line's start, a zero-length block done at once, the limit
    // switches, the profile.
    void BeginBlock();
    void StartDwell();
    void StartWhereTheAxesAre();
    void CheckSwitchesAtStart();
    // The running block ends; `carry` is the path velocity handed on to
    // the next block (0: the path stands).
    void CompleteBlock(bool applyEnd, double carry = 0);
    void ReplanBlock();
    // The profile of the running block from s at the path velocity vs.
    void ReplanPath(double s, double vs);
    void StopInterpolation();
    // Restart: drops the queued blocks and the running one: a dwell at once,
    // a move once it has braked to a stop (aborting_), through the queued
    // blocks it needs for that.
    void AbortBlocks();
    // The aborted path came to rest: drops the blocks it kept for braking.
    void DropAborted();
    void ClearQueue();
    // Hands the block just queued to the observer.
    void NotifyBlock(const Block &b);

    // ---- the path and the look-ahead (sim_planner.cpp) ----
    bool BlockDrives(int i) const;
    void BlockAxis(int i, double s, double vs, double &x, double &v) const;
    // The two halves of BlockAxis, with the same formulas (PathPos and
    // PathVel of the running block).
    double BlockPos(int i, double s) const { return PathPos(Cur(), i, s); }
    double BlockVel(int i, double s, double vs) const { return PathVel(Cur(), i, s, vs); }
    // Where the path of block b puts axis i at s, and its velocity there at
    // the path velocity vs.
    static double PathPos(const Block &b, int i, double s);
    // PathPos of each axis in `axes` (bit i) into out[i], a blend's sines
    // evaluated once for all of them.
    static void PathPoint(const Block &b, double s, unsigned axes, double out[8]);
    static double PathVel(const Block &b, int i, double s, double vs);
    // Block::vsSafe of block b.
    void SetSafeVelocity(Block &b) const;
    // After a change of block b's geometry: its vsSafe when it is running.
    void SafeVelocityChanged(Block &b) const;
    // Lengths, tangents, limits and the cut at a travel limit or switch of
    // a block about to be queued (or starting elsewhere than queued), in
    // steps: Block::Lg (answers the arc's length in its plane), vAxis and
    // aPath, the unit tangents at the ends.
    void Geometry(Block &b) const;
    static double ProgrammedLength(Block &b);
    void PathLimits(Block &b, double arcLen) const;
    static void EndTangents(Block &b);
    void Truncate(Block &b) const;
    void TruncateLine(Block &b) const;
    void TruncateArc(Block &b) const;
    // Whether the path of b at s lies beyond a travel limit or runs into
    // a limit switch that is on.
    bool OutsideAt(const Block &b, double s) const;
    bool ArcInsideLimits(const Block &b) const;
    // The highest path velocity of a block with the override as it is.
    double Cap(const Block &b) const;
    // The part of a block's path where its velocity may change.
    static double StraightLength(const Block &b);
    // Block::L and sTarget from the length and the blends.
    static void SetLength(Block &b);
    // Block::movesMask: the axes a block and its blends move.
    static uint8_t MovedAxes(const Block &b);
    // Plans the corner between block b, about to be queued, and the block
    // before it on the path; answers whether that is the running block
    // (whose length the blend changed). Its steps: the block before
    // (running: the running one; passCap: the feeds of zero-length blocks
    // between), the velocity of a corner without a blend, the plane of a
    // blend with the acceleration aN and velocity vN across it that all
    // axes allow, its radius (0: none fits), putting it into both blocks.
    bool Join(Block &b);
    // (index: of a queued block before, -1 for the running one).
    Block *BlockBefore(double &passCap, long &index);
    double CornerVelocity(const Block &a, const Block &b) const;
    // (c: gets t and n; axes: those the blend moves, MovedAxes' test of
    // its t and n.)
    void BlendPlane(const Block &a, const Block &b, double cosPhi, Blend &c, double &aN, double &vN,
                    uint8_t &axes) const;
    // ve: the velocity the path has (running) or plans (queued) at D before
    // the corner along a.
    void Committed(const Block &a, long index, double &ve, double &D) const;
    // (cosHalf, tanHalf: cos(phi / 2), tan(phi / 2).)
    double BlendRadius(const Block &a, const Block &b, double ve, double D, double cosHalf, double tanHalf,
                       double aN, double cap) const;
    // Completes the blend b.in of radius R (its ends and middle) and puts it
    // between a and b; a's and b's movesMask must be up to date, blendAxes
    // are the axes the blend moves (BlendPlane).
    void PutBlend(Block &a, Block &b, double tanHalf, uint8_t blendAxes) const;
    // Makes the corner between a and the next block b a stop again.
    void Unjoin(Block &a, Block &b) const;
    // Speeds::vLimit2 and brake2 of block b; `before` is the block before it
    // (queued or running), null when there is none.
    void SetLimits(Speeds &sp, const Block &b, const Block *before) const;
    // Backward pass over the queue (see sim_planner.cpp); `all` visits every
    // block and takes its limits anew (after a change of the override).
    // Answers whether it gave the running block a new profile.
    bool PlanBack(bool all);
    // The velocity with which the running block hands over to the next.
    double ExitVelocity() const;
    // Axes that the path moves without a stop from the running block on.
    uint8_t ContourAxes() const;
    // A special function is about to move axis i: queued blocks that move
    // it start from rest.
    void ReleaseAxis(int i);
    // Queued blocks that an aborted path needs to brake to rest.
    size_t BrakingBlocks() const;

    // ---- special functions (sim_axis_functions.cpp) ----
    bool AxisBusy(int i) const;
    // ax_[i].sf = kind, and sfAxes_ with it.
    void SetSf(int i, Sf kind)
    {
        ax_[i].sf = kind;
        sfAxes_ = static_cast<uint8_t>(kind != Sf::None ? sfAxes_ | (1u << i) : sfAxes_ & ~(1u << i));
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
    // Read2 of the per-axis register `low` of axis i.
    int32_t ReadAxis2(int i, int low, int32_t &value) const;
    // The register that keeps what Write2 puts there, for Read2 to answer
    // (an axis's 0x00, 0x11, 0x12, 0x13; spindle output, interpolation feed,
    // spindle speed); null for any other register.
    const int32_t *Stored(uint16_t reg) const;
    int32_t *Stored(uint16_t reg)
    {
        return const_cast<int32_t *>(static_cast<const Machine *>(this)->Stored(reg));
    }

    // ---- spindle and outputs (sim_spindle.cpp) ----
    // Block start: the speed of 0x9010, the pending outputs of 0x8410.
    void TakeSpindleSettings();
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
    // A limit stop of the running block: LatchLimit(), the queue emptied.
    void LimitStop();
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

    MachineConfig cfg_;
    int64_t now_ = 0;
    Axis ax_[8];
    // Bit i: ax_[i].prof.active. Kept wherever an axis profile starts or
    // ends, so that the time path (NextEvent, ProcessDue, FollowingFlags)
    // passes over the axes no special function moves.
    uint8_t axisProfiles_ = 0;
    // Bit i: axis i runs a special function (ax_[i].sf != Sf::None); kept by
    // SetSf, which every change of a special function goes through.
    uint8_t sfAxes_ = 0;
    // Bit i: a limit switch of axis i is on (switchOn[0] or [1]); kept by
    // SetSwitch, the one place that changes a switch.
    uint8_t limitSwitches_ = 0;
    BlockQueue queue_;
    // True after AdvanceTo until WillChange(): another AdvanceTo to the same
    // moment would find no event due and the same following errors, so it
    // has nothing to do.
    bool settled_ = false;
    // While settled_: whether FollowingFlags() has kOverMax, known when
    // feMaxKnown_ (the last AdvanceTo found it).
    bool feMaxKnown_ = false, feMaxOver_ = false;
    // Bits 0-7: a standing axis i exceeds FEMax; bits 8-15: FEFatal.
    uint16_t idleOver_ = 0;
    // Axes whose FETime and limits are plain magnitudes (bit i), and for them
    // FETime / (1000 * min(FEMax, FEFatal)), for Block::vsSafe.
    uint8_t plainFe_ = 0;
    uint8_t moduloAxes_ = 0;  // axes with a modulo length (bit i)
    double feRatio_[8] = {};
    bool hasCur_ = false;
    // The running block (while hasCur_): the one StartNext took from the
    // queue, in its slot there.
    Block &Cur() { return queue_.taken(); }
    const Block &Cur() const { return queue_.taken(); }
    Profile path_;
    bool aborting_ = false;
    // Path velocity a block ended with, for the next one to start with.
    double carry_ = 0;
    // Queued blocks (from the front) that belong to an aborted path still
    // braking through them.
    size_t abortKeep_ = 0;
    bool dwellRunning_ = false;
    int64_t dwellEnd_ = 0, dwellLeft_ = 0;
    double qEnd_[8] = {};  // end of the last queued block
    bool cycleOn_ = false;
    // Interpolation blocks that reached their end (register 0x8482; counts
    // modulo 2^32).
    uint32_t blocksDone_ = 0;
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
    K418SimBlockObserver observer_ = nullptr;
    void *observerContext_ = nullptr;
    // The end positions of the block last handed to the observer and what
    // they round to, for the next block's start (at first 0, which rounds
    // to 0).
    double notifiedEnd_[8] = {};
    int64_t notifiedEndRounded_[8] = {};
};

}  // namespace k418sim
