// Strict conversion of typed text to a signed 32-bit integer, the one
// conversion every page uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Leading blanks are skipped; then an optional sign and decimal digits, or a
// hexadecimal value introduced by "$" or "0x". Anything else (a trailing
// blank included), an empty text or a value outside the signed 32-bit range
// raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// The same rule without raising: no value when the text is not valid.
std::optional<int32_t> TryStrToInt(std::string_view text);

// Removes characters with codes 0 to 32 from both ends.
std::string Trim(std::string_view text);
