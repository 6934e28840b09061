// Which language the program shows. German is the program's language and the
// source of every text; English is shown when the user asks for it.
#pragma once

#include <string_view>

enum class ShownLanguage { German, English };

// Reads an environment variable; null when unset.
using EnvironmentReader = const char *(*)(const char *name);

// setting: the value of [Programm] Sprache in the program's settings ("" when
// unset). "en" or "de" (any case, surrounding blanks ignored) decides;
// anything else leaves it to the environment: the first set and non-empty of
// LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG gives English when
// it names English ("en", "en_GB.UTF-8", "en@...", ...), German otherwise,
// also for "C", "C.UTF-8" and "POSIX".
ShownLanguage ChooseLanguage(std::string_view setting, EnvironmentReader env);

// std::getenv, as an EnvironmentReader.
const char *ProcessEnvironment(const char *name);

// "de" or "en": the language's code in file names and settings.
const char *LanguageCode(ShownLanguage language);
