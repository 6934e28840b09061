// Units of the simulated K418's engine: positions in um, velocities in um/s,
// accelerations in um/s^2, and the conversions from the units of the
// configuration.
#pragma once

#include <cmath>

namespace k418sim {

constexpr double kPi = 3.14159265358979323846;

// mm/min to um/s.
inline double Ums(double mmPerMin)
{
    return mmPerMin * 1000.0 / 60.0;
}

// mm/s^2 to um/s^2.
inline double UmS2(double mmPerS2)
{
    return mmPerS2 * 1000.0;
}

// x on an axis of the modulo length m > 0, within [0, m).
inline double WrapModulo(double m, double x)
{
    double w = std::fmod(x, m);
    if (w < 0)
        w += m;
    if (w >= m)
        w = 0;
    return w;
}

}  // namespace k418sim
