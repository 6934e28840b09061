#include "program_gen.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace k418bench {
namespace {

uint64_t state = 0x9E3779B97F4A7C15ull;

uint32_t Next()
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
}

// Uniform in [lo, hi] micrometres.
int32_t Range(int32_t lo, int32_t hi)
{
    return lo + static_cast<int32_t>(Next() % static_cast<uint32_t>(hi - lo + 1));
}

// Micrometres as millimetres with three decimals, locale-free.
void Mm(std::string &out, char letter, int32_t um)
{
    out += ' ';
    out += letter;
    if (um < 0)
        out += '-';
    const int32_t a = um < 0 ? -um : um;
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, a / 1000);
    out.append(buf, static_cast<size_t>(r.ptr - buf));
    out += '.';
    const int32_t frac = a % 1000;
    out += static_cast<char>('0' + frac / 100);
    out += static_cast<char>('0' + frac / 10 % 10);
    out += static_cast<char>('0' + frac % 10);
}

}  // namespace

std::string GeneratedProgram(long blocks)
{
    state = 0x9E3779B97F4A7C15ull;
    std::string out;
    out.reserve(static_cast<size_t>(blocks) * 34);
    out += "G21 G17\nG90\n";
    std::string line;
    line.reserve(128);
    int32_t x = 0, y = 0;
    for (long i = 0; i < blocks - 3; ++i) {
        line.clear();
        const uint32_t kind = Next() % 10;
        if (kind < 2 && std::abs(x) <= 279000 && std::abs(y) <= 279000) {
            // Arc: centre offset (I, J) from the start; the end is the start
            // vector turned by a quarter, half or three quarters around the
            // centre, in whole micrometres, so both radii are exactly equal.
            // Centre within 329 mm and radius below 71 mm keep the whole arc
            // within 400 mm.
            int32_t ci, cj;
            do {
                ci = Range(-50000, 50000);
                cj = Range(-50000, 50000);
            } while (ci == 0 && cj == 0);
            const int32_t vx = -ci, vy = -cj;  // centre to start
            int32_t ex, ey;
            switch (Next() % 3) {
                case 0:
                    ex = -vy, ey = vx;
                    break;
                case 1:
                    ex = -vx, ey = -vy;
                    break;
                default:
                    ex = vy, ey = -vx;
                    break;
            }
            line += (Next() & 1) ? "G2" : "G3";
            x = x + ci + ex;
            y = y + cj + ey;
            Mm(line, 'X', x);
            Mm(line, 'Y', y);
            Mm(line, 'I', ci);
            Mm(line, 'J', cj);
        } else {
            line += kind < 4 ? "G0" : "G1";
            x = Range(-400000, 400000);
            y = Range(-400000, 400000);
            Mm(line, 'X', x);
            Mm(line, 'Y', y);
            if (Next() % 2)
                Mm(line, 'Z', Range(-400000, 400000));
        }
        // The first block carries a feed (G1/G2/G3 need one), later ones now and then.
        if (i == 0 || Next() % 8 == 0) {
            line += " F";
            line += std::to_string(500 + static_cast<int>(Next() % 9500));
        }
        line += '\n';
        out += line;
    }
    out += "M2\n";
    return out;
}

std::string ShortMovesProgram(long blocks)
{
    std::string out;
    out.reserve(static_cast<size_t>(blocks) * 30);
    out += "G90\nF3000\n";
    const long perRow = 2000;  // 200 mm in steps of 0.1 mm
    std::string line;
    long row = 0, k = 0;
    for (long n = 2; n < blocks; ++n) {
        line = "G1";
        const int32_t y = static_cast<int32_t>(row * 500);
        if (k == perRow) {
            // Half circle of 0.5 mm diameter to the next row, on the side
            // where the row ended.
            line = row % 2 == 0 ? "G3" : "G2";
            Mm(line, 'Y', y + 500);
            Mm(line, 'I', 0);
            Mm(line, 'J', 250);
            ++row;
            k = 0;
        } else {
            ++k;
            const int32_t x = static_cast<int32_t>(row % 2 == 0 ? k * 100 : (perRow - k) * 100);
            const int32_t z = static_cast<int32_t>(
                std::lround(-2000 + 1500 * std::sin(x / 17000.0) * std::cos(y / 23000.0)));
            Mm(line, 'X', x);
            Mm(line, 'Y', y);
            Mm(line, 'Z', z);
        }
        line += '\n';
        out += line;
    }
    return out;
}

}  // namespace k418bench
