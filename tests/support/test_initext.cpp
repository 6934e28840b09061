// The reader of INI text: how it splits and classifies lines in each of the
// three dialects (the settings file, the controller configuration, the
// link's [Interface] section), and what its readers make of it.
#include "initext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using k418ini::Dialect;
using k418ini::Lexer;
using k418ini::Line;
using k418ini::LineKind;

// One line as a short text: "3 [name]" (closed section), "3 [name" (open
// section), "3 key=<value>", "3 ;" (comment), "3 -" (blank), "3 ?" (other).
std::string Describe(const Line &l)
{
    // The line number comes first, then one mark for the kind, so that a whole lexing result
    // compares as one vector of strings.
    std::string s = std::to_string(l.number) + " ";
    switch (l.kind) {
        case LineKind::Blank:
            return s + "-";
        case LineKind::Comment:
            return s + ";";
        case LineKind::Text:
            return s + "?";
        case LineKind::Section:
            // Only a closed section gets its ']', so "1 [Axis1" and "1 [Axis1]" keep open and
            // closed sections apart.
            return s + "[" + std::string(l.name) + (l.closed ? "]" : "");
        case LineKind::Entry:
            // The value sits between '<' and '>' so that blanks the dialect keeps stay visible:
            // the settings dialect turns "  key \t=  value  " into "key=<  value>", the others
            // into "key=<value>".
            return s + std::string(l.name) + "=<" + std::string(l.value) + ">";
    }
    // Reached only when kind holds none of the listed enumerators; the "!" then fails every
    // expectation.
    return s + "!";
}

// Runs the lexer until Next returns false, reusing one Line. Describe copies name and value into
// owned strings before the next call, so nothing kept here points into the lexer's text.
std::vector<std::string> Lex(std::string_view text, const Dialect &dialect)
{
    std::vector<std::string> lines;
    Lexer lexer(text, dialect);
    for (Line l; lexer.Next(l);)
        lines.push_back(Describe(l));
    return lines;
}

// The same text with the lines expected from each of the three dialects; an empty vector means no
// lines at all.
struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> settings;  // kSettingsDialect
    std::vector<std::string> config;    // kConfigDialect
    std::vector<std::string> link;      // kLinkDialect
};

TEST(IniText, ClassifiesLinesAsEachDialectReadsThem)
{
    // The dialects differ mostly at the edges. Settings treats only ';' as a comment, so "#k=v" is
    // an entry keyed "#k". It needs a ']' at the very end of a section line, or "[A] x" is other
    // text. It trims only ASCII control characters, which the link dialect keeps at a line's
    // start.
    const Case cases[] = {
        {"empty text", "", {}, {}, {}},
        {"one line break", "\n", {"1 -"}, {"1 -"}, {"1 -"}},
        {"last line without its end",
         "[A]\nk=v",
         {"1 [A]", "2 k=<v>"},
         {"1 [A]", "2 k=<v>"},
         {"1 [A]", "2 k=<v>"}},
        {"CR LF", "[A]\r\nk=v\r\n", {"1 [A]", "2 k=<v>"}, {"1 [A]", "2 k=<v>"}, {"1 [A]", "2 k=<v>"}},
        {"comments", "; a\n# b\n  ;c\n", {"1 ;", "2 ?", "3 ;"}, {"1 ;", "2 ;", "3 ;"}, {"1 ;", "2 ;", "3 ;"}},
        {"hash line with '='", "#k=v\n", {"1 #k=<v>"}, {"1 ;"}, {"1 ;"}},
        {"blanks around key and value",
         "  key \t=  value  \n",
         {"1 key=<  value>"},
         {"1 key=<value>"},
         {"1 key=<value>"}},
        {"only the first '=' parts", "a = b = c\n", {"1 a=< b = c>"}, {"1 a=<b = c>"}, {"1 a=<b = c>"}},
        {"empty key and value", "=\n", {"1 =<>"}, {"1 =<>"}, {"1 =<>"}},
        {"line without '='", "just text\n", {"1 ?"}, {"1 ?"}, {"1 ?"}},
        {"blanks inside brackets", "[ Axis1 ]\n", {"1 [ Axis1 ]"}, {"1 [Axis1]"}, {"1 [Axis1]"}},
        {"empty brackets", "[]\n", {"1 []"}, {"1 []"}, {"1 []"}},
        {"section without ']'", "[Axis1\n", {"1 ?"}, {"1 [Axis1"}, {"1 [Axis1"}},
        {"'[' alone", "[\n", {"1 ?"}, {"1 ["}, {"1 ["}},
        {"open section with '='", "[a=b\n", {"1 [a=<b>"}, {"1 [a=b"}, {"1 [a=b"}},
        {"text after ']'", "[A] x\n", {"1 ?"}, {"1 [A] x"}, {"1 [A] x"}},
        {"control characters around a key",
         "\fkey\v=\x01v\n",
         {"1 key=<\x01v>"},
         {"1 key=<v>"},
         {"1 \fkey\v=<\x01v>"}},
        {"CR at a line's start", "\rkey=v\n", {"1 key=<v>"}, {"1 key=<v>"}, {"1 \rkey=<v>"}},
        {"CRs at the end", "key=v \r\r\n", {"1 key=<v>"}, {"1 key=<v>"}, {"1 key=<v>"}},
        {"NUL inside a value",
         std::string("k=a\0b\n", 6),
         {std::string("1 k=<a\0b>", 9)},
         {std::string("1 k=<a\0b>", 9)},
         {std::string("1 k=<a\0b>", 9)}},
        {"bytes above 127 stay",
         "k=\xC3\xA4\xA0\n",
         {"1 k=<\xC3\xA4\xA0>"},
         {"1 k=<\xC3\xA4\xA0>"},
         {"1 k=<\xC3\xA4\xA0>"}},
        {"numbers count every line",
         "\n;\n[S]\n\nx\nk=1",
         {"1 -", "2 ;", "3 [S]", "4 -", "5 ?", "6 k=<1>"},
         {"1 -", "2 ;", "3 [S]", "4 -", "5 ?", "6 k=<1>"},
         {"1 -", "2 ;", "3 [S]", "4 -", "5 ?", "6 k=<1>"}},
    };
    // Each text goes through all three dialects, so one case shows where they part ways.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Lex(c.text, k418ini::kSettingsDialect), c.settings) << "settings";
        EXPECT_EQ(Lex(c.text, k418ini::kConfigDialect), c.config) << "config";
        EXPECT_EQ(Lex(c.text, k418ini::kLinkDialect), c.link) << "link";
    }
}

TEST(IniText, LineTextIsTheLineWithoutItsEnd)
{
    // The '\r' inside "[S]\rx" does not end the line. The last '\n' ends an empty third line, and
    // no fourth line follows it.
    Lexer lexer("  a = b \r\n[S]\rx\n\n", k418ini::kConfigDialect);
    std::vector<std::string> texts;
    for (Line l; lexer.Next(l);)
        texts.push_back(std::string(l.text));
    // Only '\n' ends a line; a '\r' counts as its end only right before it.
    EXPECT_EQ(texts, (std::vector<std::string>{"  a = b ", "[S]\rx", ""}));
}

// The configuration dialect trims every control character from 0x01 to 0x1F and blanks. The link
// dialect trims spaces and tabs, plus a '\r' only at the end, so "\ra\r" keeps its leading '\r'.
// Bytes above 127, such as 0xA0, stay in both.
TEST(IniText, TrimFollowsTheDialect)
{
    struct TrimCase {
        const char *text;
        const char *controls;
        const char *blanks;
    };
    const TrimCase cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {" a b ", "a b", "a b"},
        {"\ta\t", "a", "a"},
        {"\ra\r", "a", "\ra"},
        {"\va\f", "a", "\va\f"},
        {"\x01"
         "a\x1F",
         "a",
         "\x01"
         "a\x1F"},
        {"\xA0"
         "a\xA0",
         "\xA0"
         "a\xA0",
         "\xA0"
         "a\xA0"},
    };
    for (const TrimCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(k418ini::Trim(c.text, k418ini::kConfigDialect), c.controls);
        EXPECT_EQ(k418ini::Trim(c.text, k418ini::kLinkDialect), c.blanks);
    }
}

// Only ASCII letters match across case. '[' and '{', '@' and '`', and the two bytes above 127 each
// differ by 0x20, as letter pairs do, yet count as different names.
TEST(IniText, SameNameIgnoresTheCaseOfAsciiLettersOnly)
{
    struct NameCase {
        const char *a;
        const char *b;
        bool same;
    };
    const NameCase cases[] = {
        {"Interface", "interface", true},
        {"TCPPORT", "TcpPort", true},
        {"", "", true},
        {"COM1", "com1", true},
        {"Com1", "Com2", false},
        {"a", "ab", false},
        {"\xC4", "\xE4", false},
        {"[", "{", false},
        {"@", "`", false},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(k418ini::SameName(c.a, c.b), c.same);
    }
}

}  // namespace
