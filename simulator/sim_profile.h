// Closed-form motion profiles of the simulated controller.
//
// A profile is a short list of phases of constant acceleration starting at a
// known time, place and velocity. Where a moving thing is at any later time is
// computed directly from the phases, so advancing simulated time costs the
// same for one millisecond as for one hour.
#pragma once

#include <cmath>
#include <cstdint>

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
    Phase ph[4];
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
    return p;
}

}  // namespace k418sim
