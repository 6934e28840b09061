// Lengths in µm written as millimetres: with a point whatever the locale,
// the sign in front, no digit grouping. The one way the checker, the check's
// messages and the run from a line write a length as text.
#pragma once

#include <cstdint>
#include <string>

namespace k418program {

// With three decimals: "12.500", "-0.001", "0.000" (also ms as seconds).
std::string Millimetres(int64_t um);
// As a block writes it, without trailing zeros: "12.5", "-0.001", "0"; the
// interpreter reads it back to the same value.
std::string BlockMillimetres(int64_t um);

}  // namespace k418program
