/*
 * Finds files shipped with the program and picks where the program's own files are written, using
 * plain POSIX calls. Shipped files are looked up first in the program's folder, then in the
 * installed data folder beside it. A file to be written stays beside the program when that place
 * is writable. Otherwise it moves into the user's configuration folder, which is created on
 * demand.
 */
#include "program_files.h"

#include "filenames.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool IsRegularFile(const std::string &path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // The result keeps its trailing slash; a path without one gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates folder and its parents (mode 0700 for new ones, as for a user's
// configuration); true when it exists as a folder afterwards.
bool MakeFolders(const std::string &folder)
{
    std::string path;
    // Each prefix ending before a '/', and the full path at the end, is created in turn. The empty
    // prefix before the leading '/' of an absolute path is skipped.
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (i < folder.size())
            path += folder[i];
    }
    struct stat st {};
    // EEXIST is also returned for an existing plain file, so this final stat decides.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> ShippedFileFolders(const std::string &programFolder)
{
    std::string folder = programFolder;
    // An empty folder stays empty, so both folders are relative to the working directory.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return {folder, folder + InstalledDataFolder};
}

std::string FindShippedFile(const std::string &name)
{
    return FindShippedFileIn(FolderOf(ProgramFileName()), name);
}

std::string FindShippedFileIn(const std::string &programFolder, const std::string &name)
{
    const std::vector<std::string> folders = ShippedFileFolders(programFolder);
    for (const std::string &folder : folders)
        if (IsRegularFile(folder + name)) {
            if (folder == folders.front())
                return folder + name;
            // The installed file by its plain path, without "bin/..": it is
            // shown to the user ("checked with the configuration ...").
            char plain[PATH_MAX];
            // When realpath fails, the unresolved path with ".." is returned.
            return ::realpath((folder + name).c_str(), plain) ? std::string(plain) : folder + name;
        }
    // When nothing is found, the path in the program folder is returned, so messages name the
    // primary place.
    return folders.front() + name;
}

std::string UserConfigFolder()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/k418/";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/k418/";
    return {};
}

std::string WritableFileName(const std::string &besideProgram, const std::string &configFolder)
{
    const bool exists = ::access(besideProgram.c_str(), F_OK) == 0;
    // A missing file counts as writable when its folder is.
    if (exists ? ::access(besideProgram.c_str(), W_OK) == 0
               : ::access(FolderOf(besideProgram).c_str(), W_OK) == 0)
        return besideProgram;
    if (configFolder.empty() || !MakeFolders(configFolder))
        return besideProgram;
    std::string folder = configFolder;
    // configFolder is non-empty here, so back() is valid.
    if (folder.back() != '/')
        folder += '/';
    return folder + BaseNameOf(besideProgram);
}

std::string WritableProgramFileName(const std::string &name)
{
    return WritableFileName(ResolveProgramFileName(name), UserConfigFolder());
}
