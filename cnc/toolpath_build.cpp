/*
 * Follows a program's blocks without a controller to record the moves of axes 0..2 as a tool path.
 * BuildToolPath keeps a current position and an absolute/relative mode across lines and parses
 * each line with the interpreter's parser. G0/G1 become line moves, and G2/G3 become arcs when
 * ArcAccepted agrees. G74 and G92 only set the position, so the next move starts as a jump.
 */
#include "toolpath_build.h"

#include "k418_cnc.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative sums are formed in 64 bits and clamped: 2,147,483,000 + 1,000 gives INT32_MAX instead
// of wrapping.
int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Axis 0 is x, axis 1 is y, and any other index is z.
int32_t &Coord(TPathPoint &p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

int32_t Coord(const TPathPoint &p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// The controller's test of an arc: a radius of at least half a micrometre
// and an end on the circle within 5 µm or 10 ppm of the radius.
bool ArcAccepted(const TPathPoint &start, const TPathPoint &end, double cx, double cy)
{
    const double r0 = std::hypot(start.x - cx, start.y - cy);
    const double r1 = std::hypot(end.x - cx, end.y - cy);
    // The tolerance is 5 µm up to a radius of 0.5 m, then grows with it: r0 = 1,000,000 µm allows
    // 10 µm.
    return r0 >= 0.5 && std::fabs(r0 - r1) <= std::max(5.0, r0 * 1e-5);
}

}  // namespace

TToolPath BuildToolPath(const TProgramText &program, const TToolPathBuildOptions &options)
{
    // Word index of the letters of axes 0..2; -1 for a label that is no letter.
    int wordOf[3];
    for (int a = 0; a < 3; ++a) {
        const char c = options.axisLabels[a];
        // Lower case labels address the same word as upper case ('x' reads word 23). A label such
        // as '1' gives -1, so that axis is never read.
        const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        wordOf[a] = (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
    }
    TToolPath path;
    // Each line gives at most one move.
    path.Reserve(program.LineCount());
    TPathPoint pos = options.start;
    bool absolute = options.absolute;
    // Lines are stored as uint32_t indices, so only the first UINT32_MAX lines are followed.
    const size_t lines = std::min<size_t>(program.LineCount(), UINT32_MAX);
    for (size_t n = 0; n < lines; ++n) {
        const TK418CNC::WordTable w = TK418CNC::Parse(program.Line(n));
        const int32_t g = TK418CNC::Word(w, 'G');
        int32_t value[3];
        for (int a = 0; a < 3; ++a)
            value[a] = wordOf[a] >= 0 ? w[wordOf[a]] : K418_NO_VALUE;
        const auto line = static_cast<uint32_t>(n);
        switch (g) {
            case 0:
            case 1:
            case 2:
            case 3: {
                TPathPoint to = pos;
                for (int a = 0; a < 3; ++a) {
                    // Axes without a word keep their value. In relative mode the word is an
                    // offset: x = 1000 with X-250 gives 750.
                    if (value[a] != K418_NO_VALUE)
                        Coord(to, a) = absolute ? value[a] : Saturate(int64_t{Coord(pos, a)} + value[a]);
                }
                if (g <= 1) {
                    // A G0 or G1 that does not move records nothing, but pos is still set to the
                    // target.
                    if (!(to == pos))
                        path.Add(line, g == 0 ? TMoveKind::Rapid : TMoveKind::Feed, pos, to);
                } else {
                    const int32_t i = TK418CNC::Word(w, 'I'), j = TK418CNC::Word(w, 'J');
                    const int64_t cx = int64_t{pos.x} + (i == K418_NO_VALUE ? 0 : i);
                    const int64_t cy = int64_t{pos.y} + (j == K418_NO_VALUE ? 0 : j);
                    if (!ArcAccepted(pos, to, static_cast<double>(cx), static_cast<double>(cy)))
                        break;  // refused: the axes stay
                    path.Add(line, g == 2 ? TMoveKind::ArcCW : TMoveKind::ArcCCW, pos, to, Saturate(cx),
                             Saturate(cy));
                }
                pos = to;
                break;
            }
            case 74:
                for (int a = 0; a < 3; ++a) {
                    // Only axes with a word are referenced, and the word's value itself is
                    // ignored.
                    if (value[a] != K418_NO_VALUE)
                        Coord(pos, a) = Coord(options.referencePosition, a);
                }
                break;
            case 90:
                absolute = true;
                break;
            case 91:
                absolute = false;
                break;
            case 92:
                for (int a = 0; a < 3; ++a) {
                    // In either mode the word becomes the new position.
                    if (value[a] != K418_NO_VALUE)
                        Coord(pos, a) = value[a];
                }
                break;
            default:
                break;
        }
    }
    // Memory was reserved for one move per line, and far fewer lines usually move.
    path.ShrinkToFit();
    return path;
}
