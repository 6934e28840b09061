// Text analysis of a checked program: how its bytes are read (UTF-8 when
// they are valid UTF-8, else Latin-1), where binary data begins, and program
// text quoted in a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace k418check {

// How the check reads the text: UTF-8 when it is valid UTF-8, else Latin-1;
// and where binary data begins (a zero byte anywhere, or a control character
// that neither encoding explains), npos when there is none.
struct TextKind {
    bool utf8 = true;
    size_t binaryAt = std::string_view::npos;
};

TextKind ExamineText(std::string_view text);

// Program text quoted in a message, as UTF-8 on one line: control characters
// become blanks; Latin-1 bytes are converted (0x80..0x9F, which Latin-1 does
// not print, become U+FFFD), as is anything a UTF-8 text does not hold.
std::string Quoted(std::string_view bytes, bool utf8);

// Cuts UTF-8 text to at most `bytes` bytes without parting a character;
// "..." marks the cut.
void Shorten(std::string &s, size_t bytes);

// Without the blanks at either end.
std::string Trimmed(std::string s);

// The character at `at`, for a message: 'c' when it shows, else its code.
std::string DescribeCharacter(std::string_view block, size_t at, bool utf8);

// The 1-based line that holds the byte at `offset`.
uint64_t LineOfOffset(std::string_view text, size_t offset);

}  // namespace k418check
