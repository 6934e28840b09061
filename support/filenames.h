// File names beside the program file.
#pragma once

#include <string>

// Full path of the running program file.
std::string ProgramFileName();

// Turns a short name into a file name relative to a base file name; the
// first matching rule wins:
//   empty name                 -> base without its extension
//   name begins with a separator -> the base's drive part followed by name
//   second character is ':'    -> name unchanged
//   "." or "."+c, c not '.' and not a separator -> base with its extension
//                                 replaced by name
//   anything else              -> the base's folder followed by name
// Both '\' and '/' count as separators, so Windows-style and POSIX paths
// resolve alike; a POSIX path has an empty drive part.
std::string ResolveFileName(const std::string &base, const std::string &name);

// ResolveFileName with the program file as base (".INI" gives the settings
// file beside the program).
std::string ResolveProgramFileName(const std::string &name);
