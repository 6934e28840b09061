// The program's catalogue of translations (k418_<language>.qm, built from
// the translations folder), found in the folder "translations" beside the
// program or in the installed data folder.
#pragma once

#include "language.h"

#include <string>

// Path of the catalogue for the language; empty when there is none.
std::string CatalogueFile(ShownLanguage language);

// Makes the catalogue for the language the one the program's texts are
// shown in: Qt's tr() and QCoreApplication::translate (when an application
// object exists) and k418::Translated. German needs no catalogue (its texts
// are the source); returns false and changes nothing when the language's
// catalogue is missing or unreadable. Called once, at start-up.
bool InstallCatalogue(ShownLanguage language);

// The language a program shows, made the one its texts are shown in:
// [Programm] Sprache in the settings file at settingsPath, else the
// environment (ChooseLanguage). English installs the catalogue; German (or
// English without its catalogue) installs Qt's own German translations, so
// that Qt's texts (file dialogs, standard buttons) speak German as well.
// Needs the application object; called once, at start-up.
ShownLanguage SetUpShownLanguage(const std::string &settingsPath);
