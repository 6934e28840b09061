#include "inifile.h"

#include "errors.h"
#include "initext.h"
#include "strconv.h"
#include "translate.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

bool SameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates a new file beside target that no one else has opened and answers
// its descriptor, or -1 when none can be made.
int CreateTemporary(const std::string &target, std::string &name)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the text over an existing file itself: opened for writing, cut to
// nothing, written and flushed to disk. For a folder in which no new file
// can be made; the file keeps its inode, owner and permissions.
bool OverwriteInPlace(const std::string &target, const std::string &text)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// Replaces the file with the text without ever leaving it half written: the
// text goes to a temporary file in the same folder, which is flushed to disk
// and then renamed over the file. On failure the old file stays as it was.
// Where the folder allows no temporary file (or no rename over the file) an
// existing regular file is written in place instead.
bool ReplaceFile(const std::string &path, const std::string &text)
{
    // A symbolic link stays a link; the file it names is replaced.
    std::string target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto real = std::filesystem::canonical(path, ec);
        if (!ec)
            target = real.string();
    }
    // An existing file that may not be written stays read-only, as it did
    // when it was written in place.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;

    const bool inPlacePossible = exists && S_ISREG(old.st_mode);
    std::string temporary;
    const int fd = CreateTemporary(target, temporary);
    if (fd < 0)
        return inPlacePossible && OverwriteInPlace(target, text);
    bool ok = true;
    if (exists && S_ISREG(old.st_mode)) {
        // Keep the old file's permissions, and its owner where that is
        // allowed (root writing another user's file); a file that cannot
        // keep its owner is still written, as it was in place.
        const bool sameOwner = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        static_cast<void>(sameOwner);
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        // A file that may not be replaced (one mounted onto its place, say)
        // is written in place.
        ::unlink(temporary.c_str());
        return inPlacePossible && OverwriteInPlace(target, text);
    }
    // Make the rename itself durable; the new file is complete either way.
    const std::string folder = std::filesystem::path(target).parent_path().string();
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

TMyINIFile::TMyINIFile(std::string path) : path_(std::move(path))
{
    std::string text;
    if (!k418ini::ReadFileText(path_, text))
        return;
    k418ini::Lexer lexer(text, k418ini::kSettingsDialect);
    Section *current = nullptr;
    for (k418ini::Line line; lexer.Next(line);) {
        if (line.kind == k418ini::LineKind::Section) {
            sections_.push_back({std::string(line.name), {}});
            current = &sections_.back();
        } else if (line.kind == k418ini::LineKind::Entry && current) {
            current->entries.push_back({std::string(line.name), std::string(line.value)});
        }
    }
}

const TMyINIFile::Section *TMyINIFile::Find(const std::string &section) const
{
    for (const auto &s : sections_)
        if (SameName(s.name, section))
            return &s;
    return nullptr;
}

const TMyINIFile::Entry *TMyINIFile::FindEntry(const std::string &section, const std::string &key) const
{
    const Section *s = Find(section);
    if (!s)
        return nullptr;
    for (const auto &e : s->entries)
        if (SameName(e.key, key))
            return &e;
    return nullptr;
}

bool TMyINIFile::SectionExists(const std::string &section) const
{
    return Find(section) != nullptr;
}

bool TMyINIFile::ValueExists(const std::string &section, const std::string &key) const
{
    return FindEntry(section, key) != nullptr;
}

std::string TMyINIFile::ReadString(const std::string &section, const std::string &key,
                                   const std::string &def) const
{
    const Entry *e = FindEntry(section, key);
    return e ? e->value : def;
}

int32_t TMyINIFile::ReadInteger(const std::string &section, const std::string &key, int32_t def) const
{
    const Entry *e = FindEntry(section, key);
    if (!e)
        return def;
    return TryStrToInt(Trim(e->value)).value_or(def);
}

void TMyINIFile::Set(const std::string &section, const std::string &key, const std::string &value)
{
    auto s = std::find_if(sections_.begin(), sections_.end(),
                          [&](const Section &x) { return SameName(x.name, section); });
    if (s == sections_.end()) {
        sections_.push_back({section, {}});
        s = sections_.end() - 1;
    }
    auto e = std::find_if(s->entries.begin(), s->entries.end(),
                          [&](const Entry &x) { return SameName(x.key, key); });
    if (e == s->entries.end())
        s->entries.push_back({key, value});
    else
        e->value = value;
}

void TMyINIFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    Set(section, key, value);
    Save();
}

void TMyINIFile::WriteIntegers(const std::string &section,
                               std::initializer_list<std::pair<std::string, int32_t>> values)
{
    for (const auto &[key, value] : values)
        Set(section, key, std::to_string(value));
    Save();
}

void TMyINIFile::WriteInteger(const std::string &section, const std::string &key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TMyINIFile::EraseSection(const std::string &section)
{
    const auto before = sections_.size();
    std::erase_if(sections_, [&](const Section &x) { return SameName(x.name, section); });
    if (sections_.size() != before)
        Save();
}

void TMyINIFile::Save() const
{
    std::string text;
    for (const auto &s : sections_) {
        text += '[' + s.name + "]\n";
        for (const auto &e : s.entries)
            text += e.key + '=' + e.value + '\n';
        text += '\n';
    }
    if (!ReplaceFile(path_, text))
        throw EIniFileError(
            FormatMessage(k418::Translated("TMyINIFile", "In %s kann nicht geschrieben werden"), path_));
}
