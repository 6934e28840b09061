// The controller library the program uses. The program is linked against
// libk418.so; the setting [Programm] Bibliothek=<file> in its settings file
// names another one (a file name or a path relative to the program's folder,
// for instance a recording library). At start the program then runs itself
// anew with that library loaded in front of libk418.so, so that every
// interface call reaches it.
#pragma once

#include <string>

namespace k418lib {

// The settings key, in the program's settings section.
inline constexpr const char *LibrarySection = "Programm";
inline constexpr const char *LibraryKey = "Bibliothek";
// Set in the environment of the program run anew; it carries the
// LD_PRELOAD the program found ("+" and its value, or "-" when there was
// none), which the run anew puts back at once.
inline constexpr const char *PreloadMarker = "K418DEMO_PRELOADED";

struct Choice {
    enum class Action {
        KeepLinked,  // no library named, or the one already loaded
        Preload,     // run anew with `path` preloaded
        Missing,     // the named library does not exist: `path` says where it was looked for
    };
    Action action = Action::KeepLinked;
    std::string path;  // absolute, symbolic links resolved when it exists
};

// What to do for the setting's value: programFile is the running program's
// path (the base of a relative name), loadedLibrary the path of the
// controller library the program has loaded.
Choice ChooseLibrary(const std::string &setting, const std::string &programFile,
                     const std::string &loadedLibrary);

// Called first in main(). In a program run anew: takes the preload and the
// marker out of the environment (so that programs it starts inherit
// neither) and returns KeepLinked. Otherwise reads [Programm] Bibliothek
// from the program's settings file and, for another library, runs the
// program anew with it preloaded; this call then does not return. Returned
// for the caller to report: Missing for a named library that does not
// exist, Preload when the program could not be run anew (errno tells why).
Choice PrepareControllerLibrary(char **argv);

}  // namespace k418lib
