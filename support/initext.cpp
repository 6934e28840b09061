/*
 * Splits INI text into classified lines for the shared readers. Lexer::Next walks the text one
 * '\n'-ended line at a time, drops a '\r' before the '\n', trims by the dialect's white space
 * rules, then tests in turn for blank, comment, section and entry, with anything left as Text.
 * Trim, SameName and ReadFileText are free helpers that the readers use beside the lexer.
 */
#include "initext.h"

#include <fstream>

namespace k418ini {

namespace {

bool IsSpaceAtStart(char c, Dialect::Space space)
{
    if (space == Dialect::Space::Controls)
        return static_cast<unsigned char>(c) <= ' ';
    return c == ' ' || c == '\t';
}

bool IsSpaceAtEnd(char c, Dialect::Space space)
{
    // Under Blanks a '\r' counts only at the end, so "key\r" loses it but "\rkey" keeps it;
    // Controls already covers '\r' as a byte up to ' '.
    return IsSpaceAtStart(c, space) || (space == Dialect::Space::Blanks && c == '\r');
}

}  // namespace

std::string_view Trim(std::string_view text, const Dialect &dialect)
{
    while (!text.empty() && IsSpaceAtStart(text.front(), dialect.space))
        text.remove_prefix(1);
    while (!text.empty() && IsSpaceAtEnd(text.back(), dialect.space))
        text.remove_suffix(1);
    return text;
}

bool ReadFileText(const std::string &path, std::string &text)
{
    text.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // istream::read turns a failing read (EISDIR on a folder) into badbit;
    // a stream buffer iterator would throw.
    char chunk[4096];
    // The last, short chunk makes read fail but leaves its size in gcount, so it is still
    // appended; 5000 bytes give 4096 and then 904.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        text.append(chunk, static_cast<size_t>(in.gcount()));
    return true;
}

bool SameName(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool Lexer::Next(Line &line)
{
    if (pos_ >= text_.size())
        return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos)
        end = text_.size();
    std::string_view raw = text_.substr(pos_, end - pos_);
    // After a final '\n' pos_ lands exactly on the size, so text ending in '\n' yields no empty
    // extra line; without one it goes one past the size, and the check at the top ends the walk
    // either way.
    pos_ = end + 1;
    // Both kinds of white space end at a '\r', so the line's own end does
    // not change what is trimmed.
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);

    line = Line{};
    line.number = ++number_;
    line.text = raw;
    const std::string_view t = Trim(raw, dialect_);
    if (t.empty()) {
        line.kind = LineKind::Blank;
        return true;
    }
    if (t.front() == ';' || (dialect_.hashComments && t.front() == '#')) {
        line.kind = LineKind::Comment;
        return true;
    }
    if (t.front() == '[') {
        // The size check keeps a lone "[" from counting as both brackets.
        line.closed = t.size() >= 2 && t.back() == ']';
        if (line.closed || dialect_.openSections) {
            line.kind = LineKind::Section;
            // A closed line drops both brackets, an open one only the '['; "[Main]" and "[Main"
            // both give "Main".
            line.name = t.substr(1, t.size() - (line.closed ? 2 : 1));
            if (dialect_.trimSectionNames)
                line.name = Trim(line.name, dialect_);
            return true;
        }
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        line.kind = LineKind::Text;
        return true;
    }
    line.kind = LineKind::Entry;
    // The key ends at the first '=', so "a=b=c" gives key "a" and value "b=c".
    line.name = Trim(t.substr(0, eq), dialect_);
    line.value = t.substr(eq + 1);
    if (dialect_.trimValueStart)
        line.value = Trim(line.value, dialect_);
    return true;
}

}  // namespace k418ini
