/*
 * Resolves file names against the program file's path. Both '\\' and '/' count as separators, and
 * a colon marks a drive, so paths from either system resolve. ProgramFileName reads the
 * executable's path from /proc.
 */
#include "filenames.h"

#include <unistd.h>
#include <climits>

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Index of the last separator or drive colon, or npos.
size_t LastDelimiter(const std::string &s)
{
    // Counting down with i-- > 0 also handles an empty string.
    for (size_t i = s.size(); i-- > 0;)
        if (IsSeparator(s[i]) || s[i] == ':')
            return i;
    return std::string::npos;
}

std::string RemoveExtension(const std::string &s)
{
    const size_t delim = LastDelimiter(s);
    const size_t dot = s.rfind('.');
    // A dot before the last delimiter belongs to a folder, so "a.b/c" stays unchanged.
    if (dot == std::string::npos || (delim != std::string::npos && dot < delim))
        return s;
    return s.substr(0, dot);
}

std::string DrivePart(const std::string &s)
{
    if (s.size() >= 2 && s[1] == ':')
        return s.substr(0, 2);
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        // \\server\share: up to, not including, the separator after the share.
        size_t i = 2;
        while (i < s.size() && !IsSeparator(s[i]))
            ++i;  // server
        if (i >= s.size())
            return s;
        ++i;
        while (i < s.size() && !IsSeparator(s[i]))
            ++i;  // share
        return s.substr(0, i);
    }
    return {};
}

std::string FolderPart(const std::string &s)
{
    const size_t delim = LastDelimiter(s);
    return delim == std::string::npos ? std::string() : s.substr(0, delim + 1);
}

}  // namespace

std::string ProgramFileName()
{
    char buf[PATH_MAX];
    // readlink does not add a terminating zero, so the returned length gives the size. On failure
    // the result is empty.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string ResolveFileName(const std::string &base, const std::string &name)
{
    if (name.empty())
        return RemoveExtension(base);
    if (IsSeparator(name[0]))
        return DrivePart(base) + name;
    if (name.size() >= 2 && name[1] == ':')
        return name;
    // With base "/opt/app/prog.bin", ".THD" gives "/opt/app/prog.THD", while "../x" gives
    // "/opt/app/../x".
    if (name[0] == '.' && (name.size() == 1 || (name[1] != '.' && !IsSeparator(name[1]))))
        return RemoveExtension(base) + name;
    return FolderPart(base) + name;
}

std::string ResolveProgramFileName(const std::string &name)
{
    return ResolveFileName(ProgramFileName(), name);
}
