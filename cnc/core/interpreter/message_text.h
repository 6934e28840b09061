// Messages of the CNC core built from a translated pattern: the pattern is a
// whole sentence with the places %1 .. %9 for its values, so that a
// translation may put them where its language wants them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace k418program {

// The pattern with each %1 .. %9 replaced by that argument (in one pass: an
// argument's own text is not searched again). A % before anything else, or
// a place without an argument, stays as written.
std::string Filled(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace k418program
