// Texts of the Qt-free parts (the CNC check's findings, the checker's
// report) in the language the program shows. The texts are written in
// German; a catalogue, when one is installed, gives them in another
// language. The catalogue tool collects every k418::Translated call and
// every K418_TRANSLATE_NOOP mark as the texts to translate.
#pragma once

#include <string>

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

}  // namespace k418

// Marks a text in a table for the catalogue without translating it there;
// the table's user passes it through k418::Translated with the same context.
#define K418_TRANSLATE_NOOP(context, text) text
