/*
 * Builds message text from a pattern by replacing each %1 to %9 with the matching argument; a %
 * followed by anything else, or by a number that has no argument, stays as written.
 */
#include "message_text.h"

namespace k418program {

std::string Filled(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string out;
    size_t length = pattern.size();
    for (const std::string_view a : args)
        length += a.size();
    out.reserve(length);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // For example, the pattern "%1 of %3" with the single argument "X" gives "X of %3".
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<size_t>(pattern[i + 1] - '1');
            if (n < args.size()) {
                out += args.begin()[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace k418program
