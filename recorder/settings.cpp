/*
 * Finds the recorder's configuration file, reads its [Aufzeichnung] section into a Settings, and
 * builds the names of recording files. SettingsPath picks the file, and the K418REC_CONFIG
 * environment variable wins over the folder. ReadSettings turns relative Bibliothek= and Datei=
 * values into paths from the ini's folder through FolderOfPath. DefaultRecordPath builds a
 * timestamped name beside the program, and NumberedPath puts a number before a file name's
 * extension.
 */
#include "settings.h"

#include "initext.h"
#include "program_files.h"

#include <cstdlib>
#include <ctime>

namespace k418rec {

namespace {

constexpr const char *kSection = "Aufzeichnung";

// A path from the configuration: an absolute one as written, a relative one
// from the configuration file's folder.
std::string FromIniFolder(const std::string &iniPath, std::string_view value)
{
    // Only a leading '/' counts as absolute, so "./lib.so" is also joined to the ini's folder.
    if (!value.empty() && value.front() == '/')
        return std::string(value);
    // Example: iniPath "/etc/k418rec.ini" with value "lib/k.so" gives "/etc/lib/k.so"; a bare
    // iniPath "k418rec.ini" gives "./lib/k.so".
    return FolderOfPath(iniPath) + std::string(value);
}

}  // namespace

std::string FolderOfPath(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // Keeps the trailing slash so a name can be appended directly: "/a/b.ini" gives "/a/",
    // "/b.ini" gives "/".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string SettingsPath(const std::string &libraryFolder)
{
    const char *named = std::getenv("K418REC_CONFIG");
    // A variable that is set but empty counts as unset.
    if (named != nullptr && *named != '\0')
        return named;
    std::string folder = libraryFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "k418rec.ini";
}

bool ReadSettings(const std::string &iniPath, Settings &out, std::string *error)
{
    // Resets out first, so nothing from an earlier read survives and a failure leaves only iniPath
    // filled.
    out = Settings{};
    out.iniPath = iniPath;
    std::string text;
    if (!k418ini::ReadFileText(iniPath, text)) {
        if (error != nullptr)
            *error = "Aufzeichnung: Die Konfiguration " + iniPath +
                     " lässt sich nicht lesen; sie nennt im Abschnitt [Aufzeichnung] mit Bibliothek= "
                     "die Steuerungsbibliothek.";
        return false;
    }
    k418ini::Lexer lexer(text, k418ini::kLinkDialect);
    k418ini::Line line;
    bool inSection = false;
    bool haveLibrary = false;
    while (lexer.Next(line)) {
        if (line.kind == k418ini::LineKind::Section) {
            // Any other section header switches reading off until the next [Aufzeichnung] header,
            // so entries before the first header are ignored.
            inSection = k418ini::SameName(line.name, kSection);
            continue;
        }
        if (!inSection || line.kind != k418ini::LineKind::Entry)
            continue;
        const std::string_view value = k418ini::Trim(line.value, k418ini::kLinkDialect);
        // Empty values are skipped, and a later entry of the same name overwrites an earlier one.
        if (k418ini::SameName(line.name, "Bibliothek") && !value.empty()) {
            out.libraryPath = FromIniFolder(iniPath, value);
            haveLibrary = true;
        } else if (k418ini::SameName(line.name, "Datei") && !value.empty()) {
            out.recordPath = FromIniFolder(iniPath, value);
        }
    }
    // Datei= is optional and leaves recordPath empty, while only a non-empty Bibliothek= makes the
    // read succeed.
    if (!haveLibrary) {
        if (error != nullptr)
            *error = "Aufzeichnung: In " + iniPath +
                     " fehlt im Abschnitt [Aufzeichnung] der Eintrag Bibliothek= mit der "
                     "Steuerungsbibliothek, an die die Aufrufe gehen.";
        return false;
    }
    return true;
}

std::string DefaultRecordPath(const std::string &programPath, long long unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    // The pattern has a fixed length that fits in the 64-byte buffer.
    std::strftime(name, sizeof name, "k418-%Y%m%d-%H%M%S.k418rec", &local);
    // The name beside the program goes to WritableFileName, with UserConfigFolder as the other
    // folder.
    return WritableFileName(FolderOfPath(programPath) + name, UserConfigFolder());
}

std::string NumberedPath(const std::string &path, unsigned number)
{
    if (number < 2)
        return path;
    // The number goes before the extension of the file's name (not a dot in
    // a folder's name).
    const size_t slash = path.rfind('/');
    // Examples: "x.k418rec" with 2 gives "x-2.k418rec", "/d/run.v2/out" gives "/d/run.v2/out-2"
    // because the dot lies before the slash, and "/d/.hidden" gives "/d/.hidden-2" because a
    // leading dot is no extension.
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        dot = path.size();
    return path.substr(0, dot) + '-' + std::to_string(number) + path.substr(dot);
}

}  // namespace k418rec
