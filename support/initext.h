// The lines of INI text: section headers, key=value entries, comments and
// blank lines, each with its line number. One reader for every INI file the
// program and the controller library read: the program's settings file
// (TMyINIFile), the controller configuration k418.ini (the machine's
// sections, and the link's [Interface] section).
//
// It only splits and classifies; what a line means (a known section, a key
// outside any section, a line without '=') is the caller's to decide and to
// report. Free of Qt; the lexer allocates nothing: the lines are views into
// the text, which must outlive them. Part of the controller library's sources
// too (compiled in with its hidden symbols), so it depends on nothing but
// the standard library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace k418ini {

// How a reader treats white space, comments and section lines. The readers
// grew apart before they shared this one; each keeps its rules.
struct Dialect {
    enum class Space {
        // Every byte up to ' ' (control characters and the space).
        Controls,
        // ' ' and '\t' on both sides, and '\r' at the end.
        Blanks,
    };
    Space space = Space::Controls;
    // '#' begins a comment line as ';' does.
    bool hashComments = true;
    // A line that begins with '[' is a section line even when it does not
    // end with ']' (Line::closed tells); otherwise it is read as any other
    // line (an entry when it holds '=').
    bool openSections = true;
    // The section name without the white space inside the brackets.
    bool trimSectionNames = true;
    // The value without the white space after '=' (the white space at its
    // end goes with the line's).
    bool trimValueStart = true;
};

// The program's settings file: only ';' comments, "[name]" is a section
// only with its ']', names and values as written between '[', ']' and
// after '='.
inline constexpr Dialect kSettingsDialect{Dialect::Space::Controls, false, false, false, false};
// The controller configuration k418.ini as the machine reads it.
inline constexpr Dialect kConfigDialect{};
// The [Interface] section of k418.ini as the link reads it.
inline constexpr Dialect kLinkDialect{Dialect::Space::Blanks, true, true, true, true};

enum class LineKind {
    Blank,    // nothing but white space
    Comment,  // begins with ';' (or '#', as the dialect says)
    Section,  // begins with '[': name, closed
    Entry,    // holds '=': key (before the first '='), value (after it)
    Text,     // anything else
};

struct Line {
    // 1-based.
    std::size_t number = 0;
    // The line as written, without its '\n' and a '\r' before it.
    std::string_view text;
    LineKind kind = LineKind::Blank;
    // Section: the text between '[' and ']' (or up to the line's end when
    // it is not closed). Entry: the key, without white space around it.
    std::string_view name;
    // Entry: the text after the first '='.
    std::string_view value;
    // Section: the line ends with ']'.
    bool closed = false;
};

// The text without white space at its start and end, as the dialect counts it.
std::string_view Trim(std::string_view text, const Dialect &dialect);
// Names compared without regard to the case of the letters A to Z (other
// bytes as they are, in every locale).
bool SameName(std::string_view a, std::string_view b);

// The whole file into text; false when it cannot be opened. A read that
// fails part-way ends the text there (a folder reads as empty); it never
// throws.
bool ReadFileText(const std::string &path, std::string &text);

// Reads INI text line by line. Lines end with '\n'; a last line without
// one counts, an empty text has no lines (as std::getline reads them).
class Lexer {
public:
    explicit Lexer(std::string_view text, const Dialect &dialect = kConfigDialect)
        : text_(text), dialect_(dialect)
    {
    }
    // The next line; false after the last.
    bool Next(Line &line);

private:
    std::string_view text_;
    Dialect dialect_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

}  // namespace k418ini
