// Text analysis of a checked program: its encoding and quoted text.
#include "check_text.h"

#include "program_rules.h"
#include "utf8.h"

#include <cstdio>
#include <cstring>

namespace k418check {

namespace {

bool IsUtf8(std::string_view text)
{
    // Empty text counts as UTF-8. A run of eight bytes whose high bits are all clear is pure ASCII
    // and is skipped whole; memcpy reads the eight bytes from any alignment.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        // Otherwise one character is measured; a length of 0 means the bytes at p begin no valid
        // sequence, and the whole text is then read as Latin-1.
        const size_t n = k418text::Utf8Length(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

// A byte that plain text in Latin-1 does not hold: a C0 control character
// other than tab, line feed, form feed and carriage return, or DEL.
bool IsForeignControl(unsigned char c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
}

// Encodes in at most three bytes, enough for the values passed here (bytes up to 0xFF and U+FFFD);
// e.g. 0xE9 gives 0xC3 0xA9.
void AppendCodePoint(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

TextKind ExamineText(std::string_view text)
{
    TextKind k;
    if (const void *z = std::memchr(text.data(), '\0', text.size()))
        k.binaryAt = static_cast<size_t>(static_cast<const char *>(z) - text.data());
    k.utf8 = IsUtf8(text);
    // Control characters only mark binary data in Latin-1 text. The scan stops at a zero byte
    // already found, so binaryAt stays the earliest offending byte.
    if (!k.utf8) {
        for (size_t i = 0; i < text.size() && i < k.binaryAt; ++i)
            if (IsForeignControl(static_cast<unsigned char>(text[i]))) {
                k.binaryAt = i;
                break;
            }
    }
    return k;
}

std::string Quoted(std::string_view bytes, bool utf8)
{
    std::string out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        // Each control byte and DEL becomes one blank, which keeps the quote on one line.
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++p;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++p;
        } else if (utf8) {
            const size_t n = k418text::Utf8Length(p, end);
            if (n == 0) {
                AppendCodePoint(out, 0xFFFD);
                ++p;
            } else {
                out.append(reinterpret_cast<const char *>(p), n);
                p += n;
            }
        } else {
            // Latin-1 bytes 0x80..0x9F have no printable character and become U+FFFD.
            AppendCodePoint(out, c >= 0xA0 ? c : 0xFFFD);
            ++p;
        }
    }
    return out;
}

void Shorten(std::string &s, size_t bytes)
{
    if (s.size() <= bytes)
        return;
    // s[cut] is in range because s is longer than bytes. Stepping back over continuation bytes
    // (10xxxxxx) puts the cut at a character's first byte, e.g. "abé" cut at 3 becomes "ab...".
    // The "..." is added on top of the kept bytes.
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
    s += "...";
}

std::string Trimmed(std::string s)
{
    // Only spaces are removed, not tabs. A string of blanks alone gives "".
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string DescribeCharacter(std::string_view block, size_t at, bool utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(block.data()) + at;
    const auto *const end = reinterpret_cast<const unsigned char *>(block.data()) + block.size();
    // at must lie inside block. A space, a control byte, or a byte that starts no valid character
    // is given as hex, e.g. "0x20"; eight bytes hold "0xFF" and its terminator.
    const unsigned char c = *p;
    size_t n = 0;
    if (c > 0x20 && c < 0x7F)
        n = 1;
    else if (c >= 0x80 && utf8)
        n = k418text::Utf8Length(p, end);
    else if (c >= 0xA0 && !utf8)
        n = 1;
    if (n == 0) {
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", c);
        return hex;
    }
    std::string quoted = "'";
    quoted += Quoted(block.substr(at, n), utf8);
    quoted += '\'';
    return quoted;
}

uint64_t LineOfOffset(std::string_view text, size_t offset)
{
    uint64_t n = 0;
    // Each NextLine moves pos past the line just counted. The loop stops at the first line ending
    // beyond offset; an offset past the text gives the number of lines, and empty text gives 0.
    for (size_t pos = 0; pos < text.size();) {
        k418program::NextLine(text, pos);
        ++n;
        if (offset < pos)
            break;
    }
    return n;
}

}  // namespace k418check
