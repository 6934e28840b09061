/*
 * Turns a length in micrometres into millimetre text: Millimetres writes three decimals from the
 * magnitude's thousands and remainder, and BlockMillimetres trims that same text for blocks.
 */
#include "millimetres.h"

#include <charconv>

namespace k418program {

std::string Millimetres(int64_t um)
{
    // The magnitude as unsigned, so that INT64_MIN has one too.
    const uint64_t a = um < 0 ? 0 - static_cast<uint64_t>(um) : static_cast<uint64_t>(um);
    char digits[24];
    const char *const end = std::to_chars(digits, digits + sizeof digits, a / 1000).ptr;
    std::string text;
    text.reserve(static_cast<size_t>(end - digits) + 5);
    if (um < 0)
        text += '-';
    text.append(digits, static_cast<size_t>(end - digits));
    // The remainder always gives three digits: -1 µm has magnitude 1, integer part "0" and
    // fraction 1, so "-0.001".
    const auto frac = static_cast<unsigned>(a % 1000);
    text += '.';
    text += static_cast<char>('0' + frac / 100);
    text += static_cast<char>('0' + frac / 10 % 10);
    text += static_cast<char>('0' + frac % 10);
    return text;
}

std::string BlockMillimetres(int64_t um)
{
    std::string text = Millimetres(um);
    // The point stops the zero loop, so integer zeros stay: "10.000" becomes "10" and "0.000"
    // becomes "0".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

}  // namespace k418program
