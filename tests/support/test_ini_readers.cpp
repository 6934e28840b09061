// What the readers of INI text make of the lines: the program's settings
// file (TMyINIFile), the controller configuration that the simulated
// library reads (K418XmtCFG, its problems through K418GetIFCErrString) and
// the link's [Interface] section (K418IFCInit on COM, its problem through
// the text of K418_ERR_LINK).
#include "inifile.h"
#include "initext.h"
#include "k418.h"
#include "k418sim.h"
#include "temp_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

std::string WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class IniReaders : public ::testing::Test {
protected:
    k418test::PrivateTempDir dir;
};

TEST_F(IniReaders, SettingsFileKeepsItsOwnRules)
{
    const std::string path = WriteFile(dir.Path() + "/settings.ini",
                                       "ausserhalb=1\n"
                                       "[IFC]\n"
                                       "  IFC_ID =  7 \r\n"
                                       "#Raute=2\n"
                                       ";Kommentar=3\n"
                                       "[offen=4\n"
                                       "ohne Gleichheitszeichen\n"
                                       "[ Leer ]\n"
                                       "a=b=c\n");
    const TMyINIFile ini(path);
    struct Read {
        const char *section;
        const char *key;
        const char *text;  // "-": missing
    };
    const Read cases[] = {
        // The value as written after '=', up to the line's end.
        {"IFC", "IFC_ID", "  7"},
        {"ifc", "ifc_id", "  7"},
        // '#' begins no comment here, a '[' line without ']' no section.
        {"IFC", "#Raute", "2"},
        {"IFC", ";Kommentar", "-"},
        {"IFC", "[offen", "4"},
        // The name between the brackets as written.
        {" Leer ", "a", "b=c"},
        {"Leer", "a", "-"},
        // A key before any section belongs to none.
        {"", "ausserhalb", "-"},
    };
    for (const Read &c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "-"), c.text);
    }
    EXPECT_EQ(ini.ReadInteger("IFC", "IFC_ID", 0), 7);
    EXPECT_FALSE(ini.SectionExists("Leer"));
    EXPECT_TRUE(ini.SectionExists(" leer "));
}

TEST_F(IniReaders, ControllerConfigurationNamesTheLineOfTheFirstProblem)
{
    struct Case {
        const char *text;
        const char *problem;  // empty: read without a problem
    };
    const Case cases[] = {
        {"; k418.ini\n# auch ein Kommentar\n[General]\n  QueueDepth = 10 \r\n", ""},
        {"[ Axis1 ]\n\tLetter\t=\tW\n\n[Interface]\nTcpHost=irgendwo\n", ""},
        {"\v[General]\f\nQueueDepth=10\x01\n", ""},
        {"[General]\nfalsch\n", "Zeile 2: Zeile ohne '='"},
        {"\n\n[General\nQueueDepth=10\n", "Zeile 3: Abschnitt ohne ']'"},
        {"[]\n", "Zeile 1: unbekannter Abschnitt []"},
        {"[general]\nQueueDepth=10\n", "Zeile 1: unbekannter Abschnitt [general]"},
        {"QueueDepth=10\n[General]\n", "Zeile 1: Schlüssel QueueDepth außerhalb eines Abschnitts"},
        {"[General]\r\nqueuedepth=10\r\n", "Zeile 2: unbekannter Schlüssel queuedepth in [General]"},
        {"[Axis2]\nLetter = \n",
         "Zeile 2: ungültiger Wert für [Axis2] Letter: '' (Bitte einen Wert eingeben)"},
        {"[General]\nQueueDepth== 10\n",
         "Zeile 2: ungültiger Wert für [General] QueueDepth: '= 10' (Keine ganze Zahl)"},
        {"[General]\nx\n[Axis9]\ny=1\n", "Zeile 2: Zeile ohne '=' (1 weiterer Fehler)"},
    };
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(h, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = WriteFile(dir.Path() + "/k418.ini", c.text);
        const int32_t result = K418XmtCFG(h, path.c_str());
        if (*c.problem == '\0') {
            EXPECT_EQ(result, K418_OK);
            continue;
        }
        EXPECT_EQ(result, K418_ERR_CONFIG_SYNTAX);
        char text[512] = {};
        ASSERT_LT(K418GetIFCErrString(K418_ERR_CONFIG_SYNTAX, text, sizeof text), int32_t(sizeof text));
        EXPECT_EQ(std::string(text),
                  std::string("Konfigurationsdatei fehlerhaft, nicht übernommen: ") + c.problem);
    }
    K418IFCDone(h);
}

TEST_F(IniReaders, LinkSettingsNameTheLineOfABadValue)
{
    struct Case {
        const char *text;
        const char *problem;  // after "<file>, "; empty: read, but COM3 not there
    };
    const Case cases[] = {
        {"[Interface]\nTcpPort=0\n", "Zeile 2: ungültiger Wert für TcpPort"},
        {"; k418.ini\n[ interface ]\n  tcpport = 70000 \r\n", "Zeile 3: ungültiger Wert für tcpport"},
        {"[General]\nTcpPort=0\n\n[INTERFACE]\nWatchdogMs=0\n", "Zeile 5: ungültiger Wert für WatchdogMs"},
        {"[Interface]\nTcpPort=\v5\n", "Zeile 2: ungültiger Wert für TcpPort"},
        {"[Interface]\nBeobachter = 2\n", "Zeile 2: ungültiger Wert für Beobachter"},
        // Not a value of [Interface]: a section without ']', comments, a
        // key with a control character before it.
        {"[Interface\nTcpPort=0\n", ""},
        {"[Interface]\n#TcpPort=0\n;TcpPort=0\n", ""},
        {"[Interface]\n\fTcpPort=0\n", ""},
        {"[Interface]\nTcpPort\n", ""},
    };
    K418SimSetLinks(1);
    char com3[] = "COM3";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = WriteFile(dir.Path() + "/interface.ini", c.text);
        K418SimSetInterfaceFile(path.c_str());
        EXPECT_EQ(K418IFCInit(K418_IFC_COM, reinterpret_cast<intptr_t>(com3)), K418_ERR_INTERFACE);
        char text[512] = {};
        ASSERT_LT(K418GetIFCErrString(K418_ERR_LINK, text, sizeof text), int32_t(sizeof text));
        const std::string expected = *c.problem != '\0'
                                         ? path + ", " + c.problem
                                         : "COM3 ist in [Interface] von " + path + " nicht eingetragen";
        const std::string said(text);
        EXPECT_EQ(said.substr(said.size() - std::min(said.size(), expected.size())), expected) << said;
    }
    // A folder in the file's place reads as an empty file.
    const std::string folder = dir.Path() + "/ordner.ini";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    K418SimSetInterfaceFile(folder.c_str());
    EXPECT_EQ(K418IFCInit(K418_IFC_COM, reinterpret_cast<intptr_t>(com3)), K418_ERR_INTERFACE);
    K418SimSetInterfaceFile(nullptr);
    K418SimSetLinks(0);
}

TEST_F(IniReaders, FileTextIsReadWholeAndAFolderReadsAsEmpty)
{
    std::string text = "alt";
    EXPECT_FALSE(k418ini::ReadFileText(dir.Path() + "/fehlt.ini", text));
    EXPECT_EQ(text, "");
    const std::string content = std::string("[A]\r\nk=\0v\n", 10) + std::string(10000, ';');
    EXPECT_TRUE(k418ini::ReadFileText(WriteFile(dir.Path() + "/da.ini", content), text));
    EXPECT_EQ(text, content);
    const std::string folder = dir.Path() + "/ordner";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    text = "alt";
    EXPECT_TRUE(k418ini::ReadFileText(folder, text));
    EXPECT_EQ(text, "");
    // The settings file on a folder has no sections.
    EXPECT_FALSE(TMyINIFile(folder).SectionExists(""));
}

}  // namespace
