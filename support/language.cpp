/*
 * Picks German or English for display: a setting of "en" or "de" wins, otherwise the first
 * non-empty locale variable decides, and German is the fallback when nothing applies.
 */
#include "language.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

std::string Trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    // Lowercased after trimming, so "  EN " matches "en".
    std::string out(s.substr(b, e - b));
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A locale or language name that names English: "en" followed by nothing or
// by a territory, codeset or modifier.
bool NamesEnglish(std::string_view name)
{
    if (name.size() < 2 || std::tolower(static_cast<unsigned char>(name[0])) != 'e' ||
        std::tolower(static_cast<unsigned char>(name[1])) != 'n')
        return false;
    // Only a separator may follow "en", so "en_US.UTF-8" names English but "english" does not.
    return name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' || name[2] == '@';
}

}  // namespace

ShownLanguage ChooseLanguage(std::string_view setting, EnvironmentReader env)
{
    const std::string chosen = Trimmed(setting);
    if (chosen == "en")
        return ShownLanguage::English;
    if (chosen == "de")
        return ShownLanguage::German;
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A null reader acts as an empty environment, which leaves German.
        const char *value = env ? env(name) : nullptr;
        if (!value || !*value)
            continue;
        std::string_view v(value);
        if (std::string_view(name) == "LANGUAGE")
            v = v.substr(0, v.find(':'));  // a list, most wanted first
        if (v.empty())
            continue;
        // The first non-empty variable decides even when it names neither language: "C" gives
        // German without looking further.
        return NamesEnglish(v) ? ShownLanguage::English : ShownLanguage::German;
    }
    return ShownLanguage::German;
}

const char *ProcessEnvironment(const char *name)
{
    return std::getenv(name);
}

const char *LanguageCode(ShownLanguage language)
{
    return language == ShownLanguage::English ? "en" : "de";
}
