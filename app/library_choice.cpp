#include "library_choice.h"

#include "filenames.h"
#include "inifile.h"
#include "k418.h"
#include "program_files.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace k418lib {

namespace {

// The path with symbolic links and ".." resolved; empty when it does not
// exist.
std::string RealPath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (path.empty() || realpath(path.c_str(), buffer) == nullptr)
        return {};
    return buffer;
}

bool IsRegularFile(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file of the controller library this program loaded: the one holding
// the interface's first function.
std::string LoadedLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&K418DLLVersion), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

}  // namespace

Choice ChooseLibrary(const std::string &setting, const std::string &programFile,
                     const std::string &loadedLibrary)
{
    Choice choice;
    if (setting.empty())
        return choice;
    // A plain name or a relative path counts from the program's folder.
    const std::string named = ResolveFileName(programFile, setting);
    const std::string real = RealPath(named);
    if (real.empty() || !IsRegularFile(real)) {
        choice.action = Choice::Action::Missing;
        choice.path = named;
        return choice;
    }
    if (real == RealPath(loadedLibrary))
        return choice;
    choice.action = Choice::Action::Preload;
    choice.path = real;
    return choice;
}

Choice PrepareControllerLibrary(char **argv)
{
    if (const char *marker = std::getenv(PreloadMarker)) {
        // The program run anew: what it starts gets the environment it
        // was started with.
        if (marker[0] == '+')
            setenv("LD_PRELOAD", marker + 1, 1);
        else
            unsetenv("LD_PRELOAD");
        unsetenv(PreloadMarker);
        return {};
    }
    const TMyINIFile settings(WritableProgramFileName(".INI"));
    const Choice choice = ChooseLibrary(settings.ReadString(LibrarySection, LibraryKey, ""),
                                        ProgramFileName(), LoadedLibrary());
    if (choice.action != Choice::Action::Preload)
        return choice;
    const char *found = std::getenv("LD_PRELOAD");
    const bool hadPreload = found != nullptr;
    const std::string preload = hadPreload ? found : "";
    const std::string before = hadPreload ? "+" + preload : std::string("-");
    // The chosen library first, so that its functions are the ones bound.
    const std::string preloads = preload.empty() ? choice.path : choice.path + " " + preload;
    setenv(PreloadMarker, before.c_str(), 1);
    setenv("LD_PRELOAD", preloads.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Not run anew: go on with the linked library, in the environment as
    // it was.
    const int error = errno;
    if (hadPreload)
        setenv("LD_PRELOAD", preload.c_str(), 1);
    else
        unsetenv("LD_PRELOAD");
    unsetenv(PreloadMarker);
    errno = error;
    return choice;
}

}  // namespace k418lib
