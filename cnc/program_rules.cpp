#include "program_rules.h"

#include <sys/stat.h>

#include <cstdio>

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

}  // namespace k418program
