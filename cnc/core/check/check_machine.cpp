// Driving the check's machine: opening and configuring it, setting the
// start, waiting by the program runner's rules on the machine's own clock,
// letting it finish, and the end state of a check.
#include "check_messages.h"
#include "check_session.h"
#include "k418codes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace k418check {

namespace {

// The interpreter's calls on the program's own model of the machine.
const TK418CNC::Calls kModelCalls{&k418model_GetAxLabels, &k418model_DoIPLLin,  &k418model_DoIPLCW,
                                  &k418model_DoIPLCCW,    &k418model_DoAxisRef, &k418model_SetAchsReg};

// The status bits that stop the machine with an error.
constexpr uint8_t kStopBits =
    k418::Status0::LimitSwitch | k418::Status0::GeneralError | k418::Status0::FollowingErrorFatal;

}  // namespace

Session::Session(const TProgramCheckOptions &o, TProgramCheckResult &r)
    : o_(o), r_(r), handle_(k418model_SimOpenMachine(o.traced ? 1 : 0))
{
}

Session::~Session()
{
    if (handle_ >= 0) {
        k418model_SimSetBlockObserver(handle_, nullptr, nullptr);
        k418model_IFCDone(handle_);
    }
}

// Opens the machine, loads the configuration, creates the interpreter
// (which fetches the axis letters of that configuration, as the program
// does after its connection is set up), sets the start; false when the
// machine cannot be had.
bool Session::Start()
{
    if (handle_ < 0) {
        AddError(0, NoMachineError(handle_, ErrorText(handle_)));
        return false;
    }
    k418model_SimSetBlockObserver(handle_, &Session::Observe, this);
    if (!o_.configPath.empty()) {
        const int32_t r = k418model_XmtCFG(handle_, o_.configPath.c_str());
        if (r != 0)
            AddError(0, ConfigurationError(o_.configPath, r, ErrorText(r)));
        else
            r_.configuration = o_.configPath;
    }
    cnc_.emplace(handle_, kModelCalls);
    for (int i = 0; i < 8; ++i) {
        const char label = cnc_->AxisLabel(i);
        r_.axes[static_cast<size_t>(i)].label = (label > 32 && label < 127) ? label : '?';
        axisWord_[static_cast<size_t>(i)] = (label >= 'A' && label <= 'Z') ? label - 'A' : -1;
    }
    AxisArray lo{}, hi{};
    lowest_.fill(INT64_MIN);
    highest_.fill(INT64_MAX);
    if (k418model_SimGetTravelLimits(handle_, &lo, &hi) == K418_OK) {
        for (size_t i = 0; i < 8; ++i) {
            limited_[i] = lo.Axis[i] != kNoValue && hi.Axis[i] != kNoValue;
            limitMin_[i] = lo.Axis[i];
            limitMax_[i] = hi.Axis[i];
            if (limited_[i]) {
                lowest_[i] = lo.Axis[i];
                highest_[i] = hi.Axis[i];
            }
        }
    }
    // A real machine stops at the first move that leaves the limits (the
    // block is cut short there and the queue emptied). The check finds
    // every such move itself (CheckLimits) and lets its machine go on as
    // the program says, so that the rest of the program is checked too
    // and its time counts as if the machine went on.
    k418model_SimLiftTravelLimits(handle_);
    // The MaxFeed of each axis, for the warning about a feed above it.
    AxisArray maxFeed{};
    maxFeed_.fill(INT32_MAX);
    minMaxFeed_ = INT32_MAX;
    if (k418model_SimGetMaxFeeds(handle_, &maxFeed) == K418_OK) {
        for (size_t i = 0; i < 8; ++i) {
            maxFeed_[i] = maxFeed.Axis[i];
            if (axisWord_[i] >= 0)
                minMaxFeed_ = std::min(minMaxFeed_, maxFeed_[i]);
        }
    }
    // The letters that no block uses: neither an axis's nor F, G, I, J;
    // N numbers the block and is read as such.
    foreign_.fill(UINT32_MAX);
    for (const char used : {'F', 'G', 'I', 'J', 'N'})
        foreign_[static_cast<size_t>(used - 'A')] = 0;
    for (const int w : axisWord_)
        if (w >= 0)
            foreign_[static_cast<size_t>(w)] = 0;
    for (int i = 0; i < 8; ++i) {
        const int32_t v = o_.start.position[static_cast<size_t>(i)];
        if (v == 0)
            continue;  // a fresh machine stands at 0
        const int32_t r = k418model_SetAchsReg(handle_, 1, static_cast<uint8_t>(i), v);
        if (r != 0)
            AddError(0, StartPositionError(r, ErrorText(r)));
    }
    Sample();
    // The mode and feed to start from: a block of G90 or G91 with the
    // feed, which makes no library call.
    TK418CNC::WordTable modal;
    modal.fill(kNoValue);
    modal['G' - 'A'] = o_.start.absolute ? 90 : 91;
    modal['F' - 'A'] = o_.start.feed;
    cnc_->Execute(modal);
    k418model_ZyklusStart(handle_);
    return true;
}

// Waits by the program runner's rules, but advances the machine's clock
// instead of sleeping; a machine that stopped with an error ends the run.
// One way for a traced check and an untraced one: round by round the same
// answers at the same simulated times; only how they are fetched differs
// (FirstStatus, StepToNextEvent).
bool Session::WaitFor(uint64_t lineNo, k418program::BlockWait kind)
{
    const bool special = k418program::NeedsSpecialFunctionStatus(kind);
    ControllerStatus st{};
    SpecialFunctionStatus sf{};
    bool sfKnown = false;  // sf is the answer at the machine's time now
    bool moving = FirstStatus(kind, st);
    for (;;) {
        if (!moving) {
            AddError(lineNo, NoProgressError());
            return false;
        }
        if (st.Byte[0] & kStopBits) {
            ReportStop(lineNo, st.Byte[0], StopWhen::Waiting);
            return false;
        }
        if (special && !sfKnown)
            k418model_GetSFStatus(handle_, &sf);
        if (k418program::ControllerReady(kind, st, sf)) {
            if (kind == k418program::BlockWait::Idle && referencing_) {
                Sample();
                referencing_ = false;
                referenced_ = 0;
            }
            return true;
        }
        moving = StepToNextEvent(special, st, sf, sfKnown);
    }
}

// The status when a wait begins, asked as the runner asks it; false when
// the machine held the block back and nothing moves. Untraced, a machine
// that holds the block back steps to its next event at once, in the same
// call, and st is the status there: the step the wait's first round would
// take, without the calls a trace shows.
inline bool Session::FirstStatus(k418program::BlockWait kind, ControllerStatus &st)
{
    if (o_.traced || k418program::NeedsSpecialFunctionStatus(kind)) {
        k418model_GetStatus(handle_, &st);
        return true;
    }
    const int64_t stepped =
        k418model_SimStatusOrAdvance(handle_, k418program::BusyBits(kind), kStopBits, &st);
    if (stepped > 0)
        Advanced();
    return stepped >= 0;
}

// Advances the machine to its next event and fills st (and with `special`
// sf, then sfKnown) with the status there; false when nothing moves.
// Untraced, the answers come with the step (one lock of the library instead
// of three or four); traced, the status is asked as the runner asks it, so
// that the trace shows its calls.
inline bool Session::StepToNextEvent(bool special, ControllerStatus &st, SpecialFunctionStatus &sf,
                                     bool &sfKnown)
{
    const bool along = !o_.traced;
    if (k418model_SimAdvanceToNextEvent(handle_, along ? &st : nullptr, along && special ? &sf : nullptr) < 0)
        return false;
    Advanced();
    if (!along)
        k418model_GetStatus(handle_, &st);
    sfKnown = along && special;
    return true;
}

// Lets the machine finish what it was given; false when it stopped with
// an error.
bool Session::Finish(uint64_t lastLine)
{
    for (;;) {
        ControllerStatus st{};
        k418model_GetStatus(handle_, &st);
        if (st.Byte[0] & kStopBits) {
            ReportStop(lastLine, st.Byte[0], StopWhen::AfterTheLastLine);
            return false;
        }
        const int64_t next = k418model_SimNextEventMs(handle_);
        if (next < 0)
            return true;
        if (o_.cancel != nullptr && o_.cancel->load(std::memory_order_relaxed)) {
            r_.cancelled = true;
            return true;
        }
        Advance(next);
    }
}

void Session::Advance(int64_t ms)
{
    // At least 1 ms so that every round makes progress.
    k418model_SimAdvanceMachine(handle_, static_cast<uint32_t>(std::clamp<int64_t>(ms, 1, UINT32_MAX)));
    Advanced();
}

// Samples and times what the machine did in the time it was advanced.
inline void Session::Advanced()
{
    if (referencing_)
        Sample();
    if (o_.recordTimes)
        TimeBlocks();
}

// Folds the set-points as they are now into the travel range.
void Session::Sample()
{
    AxisArray a{};
    if (k418model_GetAxArray(handle_, K418_SEL_POSITION, &a) != 0)
        return;
    for (int i = 0; i < 8; ++i) {
        sampled_[static_cast<size_t>(i)] = a.Axis[i];
        range_.Add(i, a.Axis[i]);
    }
}

void Session::ReportStop(uint64_t lineNo, uint8_t bits, StopWhen when)
{
    Sample();  // where it stopped
    AddError(lineNo, StopError(bits, when));
    if (r_.haltLine == 0)
        r_.haltLine = std::max<uint64_t>(lineNo, 1);
}

// The library's text for a code, asked once per code.
const std::string &Session::ErrorText(int32_t code)
{
    auto it = errorTexts_.find(code);
    if (it != errorTexts_.end())
        return it->second;
    // Asked as the program asks when the calls are traced, else without
    // a trace line.
    const auto ask = o_.traced ? &k418model_GetIFCErrString : &k418model_SimErrorText;
    std::string text;
    const int32_t n = ask(code, nullptr, 0);
    if (n > 0) {
        text.assign(static_cast<size_t>(n) + 1, '\0');
        ask(code, text.data(), static_cast<int32_t>(text.size()));
        text.resize(std::min(std::strlen(text.c_str()), static_cast<size_t>(n)));
    }
    return errorTexts_.emplace(code, std::move(text)).first->second;
}

// Fills the axes, the time and the end state.
void Session::Report()
{
    if (handle_ >= 0) {
        Sample();
        std::copy(sampled_.begin(), sampled_.end(), r_.end.position.begin());
        r_.runTimeMs = std::max<int64_t>(k418model_SimTimeMs(handle_), 0);
    }
    if (o_.recordTimes)
        r_.blockEndMs.resize(r_.blockLines.size(),
                             static_cast<uint32_t>(std::min<int64_t>(r_.runTimeMs, UINT32_MAX)));
    if (cnc_) {
        r_.end.absolute = cnc_->Absolute() != 0;
        r_.end.feed = cnc_->Feed();
    }
    for (int i = 0; i < 8; ++i) {
        TCheckAxis &ax = r_.axes[static_cast<size_t>(i)];
        const bool any = range_.min[i] <= range_.max[i];
        ax.min = any ? Saturate(range_.min[i]) : 0;
        ax.max = any ? Saturate(range_.max[i]) : 0;
        ax.hasLimits = limited_[i];
        ax.limitMin = limited_[i] ? limitMin_[i] : 0;
        ax.limitMax = limited_[i] ? limitMax_[i] : 0;
    }
    // The path was reserved for one move a line; the memory beyond its
    // moves is given back when it is much (comments, blank lines), not
    // for the last few lines, which would cost a copy of the whole path.
    if (o_.recordPath && r_.path.size() < r_.lines - r_.lines / 8)
        r_.path.ShrinkToFit();
}

}  // namespace k418check
