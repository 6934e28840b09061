// Closed-form motion profiles of the simulated controller.
//
// A profile is a short list of phases of constant acceleration starting at a
// known time, place and velocity. Where a moving thing is at any later time is
// computed directly from the phases, so advancing simulated time costs the
// same for one millisecond as for one hour.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace k418sim {

struct Phase {
    double dur = 0;  // s
    double acc = 0;  // units/s^2
};

struct Profile {
    int64_t t0 = 0;    // start, us of machine time
    int64_t tEnd = 0;  // end, us (rounded up)
    double x0 = 0;     // place at t0
    double v0 = 0;     // velocity at t0, units/s
    double xEnd = 0;   // place at the end (exactly the target when `reaches`)
    double vEnd = 0;   // velocity with which it reaches the target (PlanPath; 0 for Plan)
    // The largest |v| that Eval answers at any time (infinite when some
    // velocity is not a number): |v0| and the velocities at the phases'
    // ends, summed as Eval sums them; between two of them Eval's velocity
    // lies between theirs, as rounding keeps its order.
    double vPeak = 0;
    Phase ph[6];
    int n = 0;
    bool reaches = false;  // ends on the target (false: stops short, held)
    bool active = false;

    void Eval(int64_t t, double &x, double &v) const
    {
        if (!active || t >= tEnd) {
            x = xEnd;
            v = 0;
            return;
        }
        double dt = static_cast<double>(t - t0) * 1e-6;
        x = x0;
        v = v0;
        for (int i = 0; i < n && dt > 0; ++i) {
            const double d = dt < ph[i].dur ? dt : ph[i].dur;
            x += v * d + 0.5 * ph[i].acc * d * d;
            v += ph[i].acc * d;
            dt -= d;
        }
    }

    // Sets vPeak once the phases are planned.
    void SetPeak()
    {
        double v = v0;
        double peak = std::fabs(v);
        for (int i = 0; i < n; ++i) {
            v += ph[i].acc * ph[i].dur;
            peak = std::max(peak, std::fabs(v));
        }
        // A velocity that is not a number stays one to the end.
        vPeak = std::isnan(v) ? std::numeric_limits<double>::infinity() : peak;
    }
};

// Plans a move from (x0, v0) at t0 to `target` with at most `vmax` and the
// acceleration `acc`, ending at rest. vmax <= 0 plans the quickest stop
// instead (a held move, an override of 0 %). A start velocity that would run
// past the target or points away from it is first ramped down to rest.
inline Profile Plan(int64_t t0, double x0, double v0, double target, double vmax, double acc)
{
    Profile p;
    p.t0 = t0;
    p.x0 = x0;
    p.v0 = v0;
    p.active = true;
    if (!(acc > 0))
        acc = 1.0;
    double x = x0, v = v0, total = 0;
    auto add = [&](double dur, double a) {
        if (!(dur > 0))
            return;
        p.ph[p.n++] = Phase{dur, a};
        x += v * dur + 0.5 * a * dur * dur;
        v += a * dur;
        total += dur;
    };
    const double eps = 1e-9;
    if (!(vmax > 0)) {
        if (v != 0)
            add(std::fabs(v) / acc, v > 0 ? -acc : acc);
        p.reaches = std::fabs(x - target) <= 1e-6;
        if (p.reaches)
            x = target;
    } else {
        double d = target - x;
        const double stop = v * v / (2 * acc);
        if ((v > 0 && (d < 0 || stop > d + eps)) || (v < 0 && (d > 0 || stop > -d + eps))) {
            add(std::fabs(v) / acc, v > 0 ? -acc : acc);
            v = 0;
            d = target - x;
        }
        if (std::fabs(d) > eps) {
            const double dir = d > 0 ? 1.0 : -1.0;
            const double dist = std::fabs(d);
            const double u = std::fabs(v);
            if (u > vmax) {
                add((u - vmax) / acc, -dir * acc);
                const double cruise = dist - (u * u - vmax * vmax) / (2 * acc) - vmax * vmax / (2 * acc);
                add(cruise / vmax, 0);
                add(vmax / acc, -dir * acc);
            } else {
                const double vp = std::sqrt(acc * dist + u * u / 2);
                if (vp > vmax) {
                    add((vmax - u) / acc, dir * acc);
                    const double cruise = dist - (vmax * vmax - u * u) / (2 * acc) - vmax * vmax / (2 * acc);
                    add(cruise / vmax, 0);
                    add(vmax / acc, -dir * acc);
                } else {
                    add((vp - u) / acc, dir * acc);
                    add(vp / acc, -dir * acc);
                }
            }
        }
        p.reaches = true;
        x = target;
    }
    p.xEnd = x;
    p.tEnd = t0 + static_cast<int64_t>(std::ceil(total * 1e6));
    p.SetPeak();
    return p;
}

// Plans the path of one block from (x0, v0 >= 0) at t0 forward to `target`,
// which it passes with the velocity vEnd (0: it comes to rest there), at most
// vmax, with the acceleration acc. A start velocity too high to come down to
// vEnd in time brakes all the way and passes the target faster; one too low
// to reach vEnd accelerates all the way. Before zoneIn and after zoneOut the
// path runs through a corner blend: it keeps the velocity it enters them
// with (when that is not 0), so that the turn is not also a change of speed.
// vmax <= 0 plans the quickest stop; a stop that does not fit before the
// target passes it with the velocity left (Profile::vEnd), and the path goes
// on braking in the next block. With vEnd 0 and no blends the profile is
// exactly the one Plan gives. Written into p (the path a block runs, planned
// anew in place: no profile is built aside and copied); of its phases only
// the first p.n are read, so those after them are left as they were.
inline void PlanPath(Profile &p, int64_t t0, double x0, double v0, double target, double vmax, double acc,
                     double vEnd, double zoneIn, double zoneOut)
{
    // Below this velocity (um/s) a blend does not hold the velocity: the path
    // accelerates there from rest.
    constexpr double kMoving = 1e-3;
    const double eps = 1e-9;
    p.t0 = t0;
    p.x0 = x0;
    p.v0 = v0;
    p.vEnd = 0;
    p.n = 0;
    p.reaches = false;
    p.active = true;
    if (!(acc > 0))
        acc = 1.0;
    double x = x0, v = v0 > 0 ? v0 : 0, total = 0;
    // One phase more. The place x goes along only where it is read next
    // (track: a stop that may end short of the target); everywhere else
    // the caller sets it to the end of a zone or the target.
    auto add = [&](double dur, double a, bool track = false) {
        if (!(dur > 0))
            return;
        p.ph[p.n++] = Phase{dur, a};
        if (track)
            x += v * dur + 0.5 * a * dur * dur;
        v += a * dur;
        total += dur;
    };
    // From x to `to`: at most vmax, toward ve; leaves x = to and v the
    // velocity reached there.
    auto ramp = [&](double to, double ve) {
        const double dist = to - x;
        if (dist > eps) {
            const double u = v;
            if (u * u - ve * ve >= 2 * acc * dist) {
                const double vf = std::sqrt(std::max(0.0, u * u - 2 * acc * dist));
                add((u - vf) / acc, -acc);
                v = vf;
            } else if (u > vmax) {
                add((u - vmax) / acc, -acc);
                const double cruise =
                    dist - (u * u - vmax * vmax) / (2 * acc) - (vmax * vmax - ve * ve) / (2 * acc);
                add(cruise / vmax, 0);
                add((vmax - ve) / acc, -acc);
                v = ve;
            } else {
                const double vp = std::sqrt(acc * dist + (u * u + ve * ve) / 2);
                if (vp > vmax) {
                    add((vmax - u) / acc, acc);
                    const double cruise =
                        dist - (vmax * vmax - u * u) / (2 * acc) - (vmax * vmax - ve * ve) / (2 * acc);
                    add(cruise / vmax, 0);
                    add((vmax - ve) / acc, -acc);
                    v = ve;
                } else if (vp < ve) {
                    const double vf = std::sqrt(u * u + 2 * acc * dist);
                    add((vf - u) / acc, acc);
                    v = vf;
                } else {
                    add((vp - u) / acc, acc);
                    add((vp - ve) / acc, -acc);
                    v = ve;
                }
            }
        }
        x = to;
    };
    if (!(vmax > 0)) {
        const double dist = std::max(0.0, target - x);
        if (v > 0 && v * v > 2 * acc * dist) {
            const double vf = std::sqrt(std::max(0.0, v * v - 2 * acc * dist));
            add((v - vf) / acc, -acc);
            p.vEnd = vf;
            p.reaches = true;
            x = target;
        } else {
            if (v != 0)
                add(v / acc, -acc, true);
            p.reaches = std::fabs(x - target) <= 1e-6;
            if (p.reaches)
                x = target;
        }
    } else {
        const double ve = std::max(0.0, std::min(vEnd, vmax));
        if (x < zoneIn && v > kMoving) {
            add((zoneIn - x) / v, 0);
            x = zoneIn;
        }
        const bool outZone = zoneOut < target && ve > kMoving;
        if (outZone && x >= zoneOut && v > kMoving) {
            add((target - x) / v, 0);
            x = target;
        } else if (outZone && x < zoneOut) {
            ramp(zoneOut, ve);
            if (v > kMoving) {
                add((target - x) / v, 0);
                x = target;
            } else {
                ramp(target, ve);
            }
        } else {
            ramp(target, ve);
        }
        p.vEnd = v > 0 ? v : 0;
        p.reaches = true;
        x = target;
    }
    p.xEnd = x;
    p.tEnd = t0 + static_cast<int64_t>(std::ceil(total * 1e6));
    p.SetPeak();
}

}  // namespace k418sim
