/*
 * Holds the strict text-to-integer parser, its throwing wrapper, the message substitution that
 * wrapper uses, and a byte-level trim. TryStrToInt does the work and StrToInt turns a missing
 * value into EConvertError.
 */
#include "strconv.h"

#include "errors.h"

// Only the first "%s" is replaced; a pattern without one comes back unchanged.
std::string FormatMessage(const std::string &pattern, const std::string &text)
{
    std::string out = pattern;
    const auto at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, text);
    return out;
}

namespace {

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> TryStrToInt(std::string_view text)
{
    size_t i = 0;
    // Only spaces are skipped, not tabs.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    // Decimal and hexadecimal values alike must lie within the signed range:
    // "$FFFFFFFF" is 4294967295, not the bit pattern of -1.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], hex);
        if (d < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + d;
        // Checked after each digit, so value stays at most the limit times 16 plus 15 and cannot
        // overflow int64_t.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t StrToInt(std::string_view text)
{
    if (auto v = TryStrToInt(text))
        return *v;
    throw EConvertError(FormatMessage("'%s' is not a valid integer value", std::string(text)));
}

std::string Trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    // Bytes are compared unsigned, so UTF-8 bytes above 127 are kept; text of only blanks gives an
    // empty string.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return std::string(text.substr(b, e - b));
}
