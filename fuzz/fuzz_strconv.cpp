// libFuzzer target for the strict integer conversion (TryStrToInt,
// StrToInt) and Trim.
//
// Properties: an accepted text lies within the signed 32-bit range and has
// the value an independent reading of its digits gives; the accepted value
// formatted back (decimal, "$" and "0x" hexadecimal) converts to the same
// value; StrToInt agrees with TryStrToInt and raises the prescribed message
// for a rejected text; Trim leaves no character of code 0 to 32 at either
// end and is idempotent.
#include "errors.h"
#include "fuzz_util.h"
#include "strconv.h"

#include <cinttypes>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The text's value by the rule, worked out with wide arithmetic: blanks,
// a sign, "$" or "0x", then at least one digit and nothing else. No value
// for any other text; an out-of-range value is reported as it is (clamped
// far beyond the 32-bit range) so the caller can see it.
std::optional<__int128> Reference(std::string_view t)
{
    size_t i = t.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    bool neg = false;
    if (t[i] == '+' || t[i] == '-') {
        neg = t[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size())
        return std::nullopt;
    __int128 v = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * base + d;
        if (v > (static_cast<__int128>(1) << 40))
            v = static_cast<__int128>(1) << 40;  // far out of range; stays there
    }
    return neg ? -v : v;
}

void CheckFormatsBack(int32_t v)
{
    const std::string dec = std::to_string(v);
    FUZZ_CHECK(TryStrToInt(dec) == v, "decimal %s", dec.c_str());
    char hex[32];
    const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    std::snprintf(hex, sizeof hex, "%s$%" PRIX32, v < 0 ? "-" : "", mag);
    FUZZ_CHECK(TryStrToInt(hex) == v, "hex %s", hex);
    std::snprintf(hex, sizeof hex, "%s0x%" PRIx32, v < 0 ? "-" : "", mag);
    FUZZ_CHECK(TryStrToInt(hex) == v, "hex %s", hex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<int32_t> got = TryStrToInt(text);
    const std::optional<__int128> want = Reference(text);

    const bool inRange = want && *want >= INT32_MIN && *want <= INT32_MAX;
    FUZZ_CHECK(got.has_value() == inRange, "accepted %d, reference %d", got.has_value(), inRange);
    if (got) {
        FUZZ_CHECK(static_cast<__int128>(*got) == *want, "value %" PRId32, *got);
        CheckFormatsBack(*got);
        FUZZ_CHECK(StrToInt(text) == *got, "StrToInt differs");
    } else {
        bool raised = false;
        try {
            StrToInt(text);
        } catch (const EConvertError &e) {
            raised = true;
            const std::string msg = "'" + std::string(text) + "' is not a valid integer value";
            // Compared as C texts: what() ends at a zero byte of the input.
            FUZZ_CHECK(std::strcmp(e.what(), msg.c_str()) == 0, "message '%s'", e.what());
        }
        FUZZ_CHECK(raised, "StrToInt accepted a rejected text");
    }

    const std::string trimmed = Trim(text);
    FUZZ_CHECK(trimmed.empty() || (static_cast<unsigned char>(trimmed.front()) > 32 &&
                                   static_cast<unsigned char>(trimmed.back()) > 32),
               "Trim left a blank");
    FUZZ_CHECK(text.find(trimmed) != std::string_view::npos, "Trim is no part of the text");
    FUZZ_CHECK(Trim(trimmed) == trimmed, "Trim not idempotent");
    return 0;
}
