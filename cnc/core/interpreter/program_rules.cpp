/*
 * Reads a program file whole and splits its text into lines. OpenProgramFile checks the kind and
 * size of the file on the opened descriptor, ReadProgramFile builds on it, and every errno becomes
 * a translated reason through FileErrorReason. NextLine is the rule for where a line ends;
 * SplitLines and CountLines both walk the text with it, so a count matches the split.
 */
#include "program_rules.h"

#include "translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace k418program {

std::string FileErrorReason(int error)
{
    // ENOENT and ENOTDIR both mean a part of the path is missing or no folder, reported as not
    // found; other numbers fall through to the numbered text.
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return k418::Translated("ProgramFile", "nicht gefunden");
        case EACCES:
        case EPERM:
            return k418::Translated("ProgramFile", "keine Berechtigung");
        case EISDIR:
            return k418::Translated("ProgramFile", "keine reguläre Datei (Ordner)");
        case ENXIO:
            return k418::Translated("ProgramFile", "keine reguläre Datei");
        default:
            break;
    }
    const std::string number = std::to_string(error);
    if (const char *what = strerror(error))
        return k418::Filled(k418::Translated("ProgramFile", "Fehler %1 (%2)"), {number, what});
    return k418::Filled(k418::Translated("ProgramFile", "Fehler %1"), {number});
}

std::string TooLargeReason()
{
    return k418::Translated("ProgramFile", "größer als 1 GiB");
}

int OpenProgramFile(const std::string &path, uint64_t &size, std::string &reason)
{
    size = 0;
    // O_NONBLOCK: a FIFO without a writer would block the open forever; on
    // a regular file it changes nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = FileErrorReason(errno);
        return -1;
    }
    struct stat st {};
    // The checks run on the opened descriptor, not the path, so the type and size belong to the
    // file that is actually read.
    if (fstat(fd, &st) != 0) {
        reason = FileErrorReason(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            reason = k418::Translated("ProgramFile", "keine reguläre Datei (Ordner)");
        else if (S_ISFIFO(st.st_mode))
            reason = k418::Translated("ProgramFile", "keine reguläre Datei (FIFO)");
        else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            reason = k418::Translated("ProgramFile", "keine reguläre Datei (Gerät)");
        else
            reason = k418::Translated("ProgramFile", "keine reguläre Datei");
        close(fd);
        return -1;
    }
    // A negative st_size is ruled out first, so the unsigned cast cannot turn it into a huge size.
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxProgramBytes) {
        reason = TooLargeReason();
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool ReadProgramFile(const std::string &path, std::string &text, std::string *reason)
{
    text.clear();
    std::string why;
    uint64_t size = 0;
    const int fd = OpenProgramFile(path, size, why);
    if (fd < 0) {
        if (reason)
            *reason = std::move(why);
        return false;
    }
    // Sized once from the file's length: the memory held is the text itself
    // and no growing copy of it.
    text.reserve(static_cast<size_t>(size));
    // Reads 64 KiB at a time and appends each chunk, so a file shorter or longer than its fstat
    // size is still read until read answers 0.
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            why = FileErrorReason(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // A file that grows while it is read stops at the limit.
        if (text.size() + static_cast<size_t>(got) > kMaxProgramBytes) {
            why = TooLargeReason();
            ok = false;
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    if (!ok) {
        // shrink_to_fit also gives back the capacity reserved from the file's size, so a failed
        // read keeps no buffer of up to 1 GiB.
        text.clear();
        text.shrink_to_fit();
        if (reason)
            *reason = std::move(why);
    }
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
    // Only the part before the LF is searched for a CR. Example: "a\r\nb" and "a\rb\n" both end
    // their first line at index 1.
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
