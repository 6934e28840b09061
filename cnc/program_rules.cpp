#include "program_rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace k418program {

bool ReadProgramFile(const std::string &path, std::string &text)
{
    text.clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // A directory opens for reading on some systems; it is no program.
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        return false;
    }
    // Sized once from the file's length: the memory held is the text itself
    // and no growing copy of it.
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, got);
    const bool ok = !ferror(f);
    fclose(f);
    if (!ok)
        text.clear();
    return ok;
}

std::string_view NextLine(std::string_view text, std::size_t &pos)
{
    const char *const begin = text.data() + pos;
    const char *const end = text.data() + text.size();
    // The first LF, then the first CR before it (both searched by memchr,
    // which matters for the checker's programs of a million lines).
    const char *e = static_cast<const char *>(memchr(begin, '\n', static_cast<size_t>(end - begin)));
    if (e == nullptr)
        e = end;
    if (const void *cr = memchr(begin, '\r', static_cast<size_t>(e - begin)))
        e = static_cast<const char *>(cr);
    const char *next = e;
    if (next < end)
        next += (*next == '\r' && next + 1 < end && next[1] == '\n') ? 2 : 1;
    pos = static_cast<std::size_t>(next - text.data());
    return std::string_view(begin, static_cast<std::size_t>(e - begin));
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();)
        lines.push_back(NextLine(text, pos));
    return lines;
}

std::size_t CountLines(std::string_view text)
{
    if (text.empty())
        return 0;
    // Without a CR every line ends with LF: counted in one pass.
    if (memchr(text.data(), '\r', text.size()) == nullptr)
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() != '\n');
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n)
        NextLine(text, pos);
    return n;
}

}  // namespace k418program
