// Where the program finds the files it ships with and where it writes files
// of its own. A program run from its build folder has everything beside
// itself; an installed one finds its shipped files in the data folder
// <prefix>/share/k418 beside its bin folder and, when it may not write
// beside itself, keeps its settings and thread log in the user's
// configuration folder.
#pragma once

#include <string>
#include <vector>

// The data folder of an installation, relative to the program's folder.
inline constexpr const char *InstalledDataFolder = "../share/k418/";

// The folders searched for a shipped file, in order: the program's folder,
// then the installed data folder (both ending in '/').
std::vector<std::string> ShippedFileFolders(const std::string &programFolder);

// The first of ShippedFileFolders(programFolder) that holds name (a regular
// file), one in the data folder by its plain path (symbolic links and ".."
// resolved); the path in programFolder when none does.
std::string FindShippedFileIn(const std::string &programFolder, const std::string &name);

// FindShippedFileIn the running program's folder.
std::string FindShippedFile(const std::string &name);

// The user's configuration folder for this program: $XDG_CONFIG_HOME/k418/
// when that is an absolute path, otherwise $HOME/.config/k418/; empty when
// neither can be told.
std::string UserConfigFolder();

// Where a file of the program's own is written. besideProgram: its path
// beside the program; it is used when the file exists and may be written, or
// does not exist and its folder may be written. Otherwise the file of the
// same name in configFolder, which is created (with its parents) when
// missing; when configFolder is empty or cannot be created, besideProgram
// after all (the write then fails where it always did, and says so).
std::string WritableFileName(const std::string &besideProgram, const std::string &configFolder);

// WritableFileName for a name as ResolveProgramFileName takes it (".INI" the
// settings, ".THD" the thread log) and the user's configuration folder.
std::string WritableProgramFileName(const std::string &name);
