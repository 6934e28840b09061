// Ranges and times of a check: every block the machine accepts widens the
// travel ranges, is checked against the travel limits, goes into the tool
// path and, asked for, gets the time at which it ends.
#include "check_ranges.h"
#include "check_messages.h"
#include "check_session.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace k418check {

namespace {

constexpr double kPi = 3.14159265358979323846;

ArcExtent ExtentOfArc(const K418SimBlock &b)
{
    const int px = b.PlaneX, py = b.PlaneY;
    const double cx = static_cast<double>(b.CentreX), cy = static_cast<double>(b.CentreY);
    const double sx = static_cast<double>(b.Start[px]) - cx, sy = static_cast<double>(b.Start[py]) - cy;
    const double ex = static_cast<double>(b.End[px]) - cx, ey = static_cast<double>(b.End[py]) - cy;
    const double r0 = std::hypot(sx, sy), r1 = std::hypot(ex, ey);
    const double a0 = std::atan2(sy, sx);
    const bool cw = b.Kind == K418SIM_BLOCK_CW;
    // As the controller: the sweep lies in (0, 360] degrees in the arc's
    // direction, and an arc that ends where it starts is a full circle.
    double d = cw ? a0 - std::atan2(ey, ex) : std::atan2(ey, ex) - a0;
    while (d <= 0)
        d += 2 * kPi;
    while (d > 2 * kPi)
        d -= 2 * kPi;
    if (std::hypot(ex - sx, ey - sy) < 0.5)
        d = 2 * kPi;
    const double sweep = cw ? -d : d;
    ArcExtent e;
    e.lo[0] = std::min(b.Start[px], b.End[px]);
    e.hi[0] = std::max(b.Start[px], b.End[px]);
    e.lo[1] = std::min(b.Start[py], b.End[py]);
    e.hi[1] = std::max(b.Start[py], b.End[py]);
    const double from = std::min(a0, a0 + sweep), to = std::max(a0, a0 + sweep);
    for (double k = std::ceil(from / (kPi / 2)); k * (kPi / 2) <= to; k += 1) {
        const double a = k * (kPi / 2);
        const double r = r0 + (r1 - r0) * ((a - a0) / sweep);
        const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        e.lo[0] = std::min(e.lo[0], x);
        e.hi[0] = std::max(e.hi[0], x);
        e.lo[1] = std::min(e.lo[1], y);
        e.hi[1] = std::max(e.hi[1], y);
    }
    return e;
}

}  // namespace

void Session::Observe(void *context, const K418SimBlock *block)
{
    static_cast<Session *>(context)->Accepted(*block);
}

// Called while the library is locked: no library call in here.
inline void Session::Accepted(const K418SimBlock &b)
{
    if (b.Kind == K418SIM_BLOCK_DWELL)
        return;
    const bool arc = b.Kind != K418SIM_BLOCK_LINEAR;
    ArcExtent extent{};
    if (arc)
        extent = ExtentOfArc(b);
    if (arc || OutsideLimits(b)) [[unlikely]]
        CheckLimits(b, arc ? &extent : nullptr);
    // A block starts where the one before it ended, or where a preset, a
    // reference run or the start put the axes, which are sampled.
    range_.Add(b.End);
    if (arc) {
        for (int k = 0; k < 2; ++k) {
            const int axis = k == 0 ? b.PlaneX : b.PlaneY;
            range_.Add(axis, std::llround(extent.lo[k]));
            range_.Add(axis, std::llround(extent.hi[k]));
        }
    }
    if (o_.recordPath)
        AddSegment(b, arc);
    if (o_.recordTimes)
        r_.blockLines.push_back(static_cast<uint32_t>(std::min<uint64_t>(line_ - 1, UINT32_MAX)));
}

// Whether a linear block ends outside the limits of some axis (only
// then can it leave them).
inline bool Session::OutsideLimits(const K418SimBlock &b) const
{
    bool out = false;
    for (int i = 0; i < 8; ++i)
        out |= (b.End[i] < lowest_[static_cast<size_t>(i)]) | (b.End[i] > highest_[static_cast<size_t>(i)]);
    return out;
}

void Session::CheckLimits(const K418SimBlock &b, const ArcExtent *arc)
{
    std::string found;
    for (int i = 0; i < 8; ++i) {
        if (!limited_[i])
            continue;
        double lo, hi;
        if (arc != nullptr && (i == b.PlaneX || i == b.PlaneY)) {
            const int k = i == b.PlaneX ? 0 : 1;
            lo = arc->lo[k];
            hi = arc->hi[k];
        } else if (b.End[i] > b.Start[i]) {
            lo = hi = static_cast<double>(b.End[i]);
        } else if (b.End[i] < b.Start[i]) {
            lo = hi = static_cast<double>(b.End[i]);
        } else {
            continue;  // the axis stands
        }
        // As the controller: a move counts when it goes beyond the limit
        // in its direction (an arc anywhere on its way).
        const bool up =
            arc != nullptr ? hi > limitMax_[i] + 1e-6 : b.End[i] > b.Start[i] && hi > limitMax_[i];
        const bool down =
            arc != nullptr ? lo < limitMin_[i] - 1e-6 : b.End[i] < b.Start[i] && lo < limitMin_[i];
        if (!up && !down)
            continue;
        if (!found.empty())
            found += ", ";
        const char label = r_.axes[i].label;
        if (up)
            found += BeyondLimit(label, std::llround(hi), true, limitMax_[i]);
        if (down)
            found += std::string(up ? ", " : "") + BeyondLimit(label, std::llround(lo), false, limitMin_[i]);
    }
    if (found.empty())
        return;
    // The real machine stops at the first of them.
    if (r_.haltLine == 0)
        r_.haltLine = std::max<uint64_t>(line_, 1);
    ++r_.violationCount;
    r_.violations.push_back({line_, LimitViolation(found)});
}

void Session::AddSegment(const K418SimBlock &b, bool arc)
{
    const TPathPoint from{Saturate(b.Start[0]), Saturate(b.Start[1]), Saturate(b.Start[2])};
    const TPathPoint to{Saturate(b.End[0]), Saturate(b.End[1]), Saturate(b.End[2])};
    const auto line = static_cast<uint32_t>(std::min<uint64_t>(line_ - 1, UINT32_MAX));
    if (arc && b.PlaneX == 0 && b.PlaneY == 1) {
        r_.path.Add(line, b.Kind == K418SIM_BLOCK_CW ? TMoveKind::ArcCW : TMoveKind::ArcCCW, from, to,
                    Saturate(b.CentreX), Saturate(b.CentreY));
    } else if (!(from == to)) {
        // A line (or an arc in another plane, drawn as its chord).
        r_.path.Add(line, b.Feed == 0 && !arc ? TMoveKind::Rapid : TMoveKind::Feed, from, to);
    }
}

// Gives the blocks that ended since the last advance the machine's time.
void Session::TimeBlocks()
{
    int32_t done = 0;
    if (k418model_Read2(handle_, K418_REG_BLOCKS_DONE, &done) != 0 || done < 0)
        return;
    const size_t ended = std::min(static_cast<size_t>(done), r_.blockLines.size());
    if (ended <= r_.blockEndMs.size())
        return;
    const auto now = static_cast<uint32_t>(std::clamp<int64_t>(k418model_SimTimeMs(handle_), 0, UINT32_MAX));
    r_.blockEndMs.resize(ended, now);
}

}  // namespace k418check
