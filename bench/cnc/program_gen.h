// CNC programs for the benchmarks of the checker and its engine.
#pragma once

#include <string>

namespace k418bench {

// N blocks in the subset that both our dialect and RS274/NGC read the same
// way: "G21 G17", "G90", then G0/G1 moves with X, Y, Z within +-400 mm and
// occasional F words, G2/G3 arcs in XY with I/J whose start and end radii
// are exactly equal, and a last line "M2". The same N always gives the same
// text.
std::string GeneratedProgram(long blocks);

// N short blocks as a finishing program has them: "G90", a feed, then feed
// moves of 0.1 mm along rows of 200 mm, 0.5 mm apart, over a wavy Z, joined
// by half circles.
std::string ShortMovesProgram(long blocks);

}  // namespace k418bench
