// Texts of the configuration file's checks: the library's messages stay
// German word for word, and the configuration dialog gets every sentence
// whole through its lookup, with names and values from the file left as
// they are.
#include "sim_config.h"

#include "k418.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Marks every template the lookup is asked for.
std::string Marked(const char *german)
{
    return std::string("<") + german + ">";
}

struct TextCase {
    const char *name;
    const char *file;
    const char *german;  // the problem as the library reports it
    const char *marked;  // the same with each template through Marked
};

const TextCase kCases[] = {
    {"bad value and one more", "[General]\nQueueDepth=abc\nFoo=1\n",
     "Zeile 2: ungültiger Wert für [General] QueueDepth: 'abc' (Keine ganze Zahl) (1 weiterer Fehler)",
     "<<Zeile 2: <ungültiger Wert für [General] QueueDepth: 'abc' (<Keine ganze Zahl>)>> (1 weiterer "
     "Fehler)>"},
    {"a placeholder in a value stays", "[Axis0]\nLetter=%1\n",
     "Zeile 2: ungültiger Wert für [Axis0] Letter: '%1' (Ein Buchstabe von A bis Z)",
     "<Zeile 2: <ungültiger Wert für [Axis0] Letter: '%1' (<Ein Buchstabe von A bis Z>)>>"},
    {"out of range", "[General]\nQueueDepth=0\n",
     "Zeile 2: ungültiger Wert für [General] QueueDepth: '0' (Erlaubt: 1 bis 100000)",
     "<Zeile 2: <ungültiger Wert für [General] QueueDepth: '0' (<Erlaubt: 1 bis 100000>)>>"},
    {"unknown keys", "[Axis1]\nFoo=1\n[General]\nBar=2\n[Axis2]\nBaz=3\n",
     "Zeile 2: unbekannter Schlüssel Foo in [Axis1] (2 weitere Fehler)",
     "<<Zeile 2: <unbekannter Schlüssel Foo in [Axis1]>> (2 weitere Fehler)>"},
    {"rule between two keys", "[Axis0]\nLimitMin=5\nLimitMax=1\n",
     "Zeile 3: [Axis0] LimitMax: LimitMin muss kleiner als LimitMax sein (LimitMax=1, LimitMin=5)",
     "<Zeile 3: [Axis0] LimitMax: <LimitMin muss kleiner als LimitMax sein> (LimitMax=1, LimitMin=5)>"},
    {"key outside a section", "Letter=R\n", "Zeile 1: Schlüssel Letter außerhalb eines Abschnitts",
     "<Zeile 1: <Schlüssel Letter außerhalb eines Abschnitts>>"},
};

TEST(ConfigTexts, LibraryGermanAndDialogTemplates)
{
    for (const TextCase &c : kCases) {
        SCOPED_TRACE(c.name);
        k418sim::MachineConfig cfg;
        std::string german;
        EXPECT_EQ(k418sim::ParseConfigText(c.file, cfg, german), K418_ERR_CONFIG_SYNTAX);
        EXPECT_EQ(german, c.german);
        k418sim::ConfigText text;
        EXPECT_EQ(k418sim::ParseConfigText(c.file, cfg, text), K418_ERR_CONFIG_SYNTAX);
        EXPECT_EQ(text.German(), c.german);
        EXPECT_EQ(text.Text(Marked), c.marked);
    }
}

}  // namespace
