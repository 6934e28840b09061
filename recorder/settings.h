// What the recorder library reads before it forwards its first call: which
// controller library it puts itself in front of and where the recording
// goes, from its configuration file k418rec.ini.
#pragma once

#include <string>

namespace k418rec {

struct Settings {
    std::string iniPath;      // the configuration file that was read
    std::string libraryPath;  // [Aufzeichnung] Bibliothek=, from the ini's folder when relative
    std::string recordPath;   // [Aufzeichnung] Datei=, from the ini's folder; empty: the default name
};

// The configuration file: the one the environment variable K418REC_CONFIG
// names, otherwise k418rec.ini in libraryFolder (the recorder's own folder).
std::string SettingsPath(const std::string &libraryFolder);

// Reads the configuration file. False and a German message (naming the
// file) when it cannot be read or names no library.
bool ReadSettings(const std::string &iniPath, Settings &out, std::string *error);

// The name of a new recording when the configuration names none:
// k418-<YYYYMMDD>-<HHMMSS>.k418rec (local time) beside the program, or in
// the user's configuration folder when the program's folder may not be
// written.
std::string DefaultRecordPath(const std::string &programPath, long long unixSeconds);

// path with "-<number>" before the extension of its file name ("x.k418rec"
// -> "x-2.k418rec"); number 0 or 1: path itself.
std::string NumberedPath(const std::string &path, unsigned number);

// The folder of a path, with its '/' ("./" for a bare name).
std::string FolderOfPath(const std::string &path);

}  // namespace k418rec
