// A settings file of sections with key=value lines. Every write goes to the
// file at once: the whole file is written anew beside the old one, flushed to
// disk and renamed over it, so a failed write leaves the old file as it was.
// In a folder where no new file can be made an existing file is written in
// place instead (cut, written, flushed to disk).
// Section and key names compare without regard to case.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TMyINIFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TMyINIFile(std::string path);

    const std::string &FileName() const { return path_; }

    // The value, or def when the key is missing or not an integer.
    int32_t ReadInteger(const std::string &section, const std::string &key, int32_t def) const;
    std::string ReadString(const std::string &section, const std::string &key, const std::string &def) const;
    bool SectionExists(const std::string &section) const;
    bool ValueExists(const std::string &section, const std::string &key) const;

    // Each raises EIniFileError "In <path> kann nicht geschrieben werden"
    // when the file cannot be written; the value is kept in memory then.
    void WriteInteger(const std::string &section, const std::string &key, int32_t value);
    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    // Several integers of one section with a single write of the file.
    void WriteIntegers(const std::string &section,
                       std::initializer_list<std::pair<std::string, int32_t>> values);
    void EraseSection(const std::string &section);

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section *Find(const std::string &section) const;
    const Entry *FindEntry(const std::string &section, const std::string &key) const;
    // Sets the value in memory only.
    void Set(const std::string &section, const std::string &key, const std::string &value);
    void Save() const;

    std::string path_;
    std::vector<Section> sections_;
};
