// Texts of the Qt-free parts (the CNC check's findings, the checker's
// report) in the language the program shows. The texts are written in
// German; a catalogue, when one is installed, gives them in another
// language. The catalogue tool collects every k418::Translated call and
// every K418_TRANSLATE_NOOP mark as the texts to translate.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace k418 {

// The text in the language shown: the catalogue's translation, or the text
// itself when no catalogue is installed or the catalogue has none for it.
// context groups the texts (like a class name for Qt's tr()).
std::string Translated(const char *context, const char *text);

// Looks a text up in a catalogue; returns an empty string when the catalogue
// has no translation for it.
using TextLookup = std::string (*)(const char *context, const char *text);

// Installs the lookup Translated uses (null: none, the German texts). Called
// once at start-up, before other threads translate.
void SetTextLookup(TextLookup lookup);

// A translated sentence with its values: the pattern with each %1 .. %9
// replaced by that argument, in one pass (an argument's own text is not
// searched again, so a value may hold "%1"). A % before anything else, or a
// place without an argument, stays as written. Inline, so that the
// controller library, which compiles its own copy of what it uses, needs
// only this header.
inline std::string Filled(std::string_view pattern, std::span<const std::string_view> args)
{
    std::string out;
    size_t length = pattern.size();
    for (const std::string_view a : args)
        length += a.size();
    out.reserve(length);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<size_t>(pattern[i + 1] - '1');
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

inline std::string Filled(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    return Filled(pattern, std::span<const std::string_view>(args.begin(), args.size()));
}

}  // namespace k418

// Marks a text in a table for the catalogue without translating it there;
// the table's user passes it through k418::Translated with the same context.
#define K418_TRANSLATE_NOOP(context, text) text
