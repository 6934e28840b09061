// Which language the program shows, and the Qt-free texts' lookup.
#include "language.h"
#include "translate.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// An environment made of a table.
const std::map<std::string, std::string> *Environment = nullptr;

const char *FromTable(const char *name)
{
    const auto it = Environment->find(name);
    return it == Environment->end() ? nullptr : it->second.c_str();
}

TEST(Language, ChosenFromTheSettingThenTheEnvironment)
{
    const struct {
        const char *setting;
        std::map<std::string, std::string> env;
        ShownLanguage expected;
    } cases[] = {
        {"", {}, ShownLanguage::German},
        {"", {{"LANG", "C"}}, ShownLanguage::German},
        {"", {{"LANG", "C.UTF-8"}}, ShownLanguage::German},
        {"", {{"LANG", "POSIX"}}, ShownLanguage::German},
        {"", {{"LANG", "de_DE.UTF-8"}}, ShownLanguage::German},
        {"", {{"LANG", "en_US.UTF-8"}}, ShownLanguage::English},
        {"", {{"LANG", "en_GB"}}, ShownLanguage::English},
        {"", {{"LANG", "en"}}, ShownLanguage::English},
        {"", {{"LANG", "en@shaw"}}, ShownLanguage::English},
        // Words that merely begin with "en" name no English.
        {"", {{"LANG", "eng"}}, ShownLanguage::German},
        {"", {{"LANG", "es_ES.UTF-8"}}, ShownLanguage::German},
        // LANGUAGE, a list, comes first; its first entry counts.
        {"", {{"LANGUAGE", "en_US:de"}, {"LANG", "de_DE.UTF-8"}}, ShownLanguage::English},
        {"", {{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}}, ShownLanguage::German},
        {"", {{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, ShownLanguage::English},
        {"", {{"LANGUAGE", ":"}, {"LANG", "en_US.UTF-8"}}, ShownLanguage::English},
        // LC_ALL before LC_MESSAGES before LANG.
        {"", {{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}}, ShownLanguage::German},
        {"", {{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, ShownLanguage::English},
        {"", {{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}}, ShownLanguage::English},
        // The setting decides over the environment.
        {"en", {}, ShownLanguage::English},
        {" EN ", {{"LANG", "C.UTF-8"}}, ShownLanguage::English},
        {"de", {{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}}, ShownLanguage::German},
        // An unknown setting leaves it to the environment.
        {"fr", {{"LANG", "en_US.UTF-8"}}, ShownLanguage::English},
        {"englisch", {}, ShownLanguage::German},
    };
    for (const auto &c : cases) {
        Environment = &c.env;
        std::string env;
        for (const auto &[k, v] : c.env)
            env += k + "=" + v + " ";
        EXPECT_EQ(ChooseLanguage(c.setting, FromTable), c.expected)
            << "setting \"" << c.setting << "\", " << env;
    }
    Environment = nullptr;
    EXPECT_STREQ(LanguageCode(ShownLanguage::German), "de");
    EXPECT_STREQ(LanguageCode(ShownLanguage::English), "en");
}

std::string Lookup(const char *context, const char *text)
{
    if (std::string(context) == "Ctx" && std::string(text) == "Zeile")
        return "Line";
    return {};
}

TEST(Language, TranslatedTextsComeFromTheInstalledLookup)
{
    EXPECT_EQ(k418::Translated("Ctx", "Zeile"), "Zeile");  // no lookup: German
    k418::SetTextLookup(&Lookup);
    EXPECT_EQ(k418::Translated("Ctx", "Zeile"), "Line");
    // A text the lookup does not know, or knows in another context, stays.
    EXPECT_EQ(k418::Translated("Ctx", "Fehler"), "Fehler");
    EXPECT_EQ(k418::Translated("Other", "Zeile"), "Zeile");
    k418::SetTextLookup(nullptr);
    EXPECT_EQ(k418::Translated("Ctx", "Zeile"), "Zeile");
}

// A message's values go where its (translated) sentence has their places,
// each once: a value's own text is not searched for places again.
TEST(Language, FilledPutsTheValuesInTheirPlaces)
{
    const struct {
        const char *pattern;
        const char *first;
        const char *second;
        const char *filled;
    } cases[] = {
        {"Zeile %1: %2", "4", "Text", "Zeile 4: Text"},
        {"%2 before %1", "a", "b", "b before a"},
        {"G%1 ohne I und J", "2", "", "G2 ohne I und J"},
        {"%1%2", "0x01", ", Schleppfehler", "0x01, Schleppfehler"},
        {"%1 and %1", "x", "", "x and x"},
        {"Text: %1", "%2 %1 stays", "y", "Text: %2 %1 stays"},  // not searched again
        {"100 % of %1", "F", "", "100 % of F"},                 // a % before no digit
        {"%0 %a %", "x", "y", "%0 %a %"},
        {"%1 and %3", "x", "y", "x and %3"},  // a place without a value stays
        {"", "x", "y", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(k418::Filled(c.pattern, {c.first, c.second}), c.filled) << c.pattern;
    EXPECT_EQ(k418::Filled("%9%1", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}), "nine1");
}

}  // namespace
