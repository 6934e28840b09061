#include "inifile.h"

#include "errors.h"
#include "strconv.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

bool SameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

TMyINIFile::TMyINIFile(std::string path) : path_(std::move(path))
{
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return;
    std::string line;
    Section *current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            sections_.push_back({t.substr(1, t.size() - 2), {}});
            current = &sections_.back();
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string::npos || !current)
            continue;
        current->entries.push_back({Trim(t.substr(0, eq)), t.substr(eq + 1)});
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

void TMyINIFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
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
    std::FILE *f = std::fopen(path_.c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = (std::fclose(f) == 0) && ok;
    }
    if (!ok)
        throw EIniFileError(FormatMessage("In %s kann nicht geschrieben werden", path_));
}
