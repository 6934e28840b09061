// libFuzzer target for the settings-file reader TMyINIFile.
//
// Arbitrary bytes are read as a settings file; one write makes the class
// write the whole file in its own form. Reading that file again and writing
// it once more must give the same bytes, and both readings must answer every
// section and key named in the input (and a few made-up ones) alike: with
// the same existence, the same text and the same integer.
#include "fuzz_util.h"
#include "inifile.h"
#include "strconv.h"

#include <strings.h>
#include <string>
#include <vector>

namespace {

// Candidate section and key names: the text of every "[...]" line, every
// text before a "=", each trimmed, plus names that no file has.
void CollectNames(std::string_view text, std::vector<std::string> &sections, std::vector<std::string> &keys)
{
    sections = {"", "IFC", "fuzz", "Nichtda"};
    keys = {"", "IFC_ID", "IFC_NR", "probe", "nichtda"};
    size_t at = 0;
    while (at <= text.size() && sections.size() < 64 && keys.size() < 64) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            sections.push_back(line.substr(1, line.size() - 2));
        if (const size_t eq = line.find('='); eq != std::string::npos)
            keys.push_back(Trim(line.substr(0, eq)));
        at = end + 1;
    }
}

void CheckSame(const TMyINIFile &a, const TMyINIFile &b, const std::vector<std::string> &sections,
               const std::vector<std::string> &keys)
{
    const std::string none = "\x01<none>";
    for (const auto &s : sections) {
        FUZZ_CHECK(a.SectionExists(s) == b.SectionExists(s), "section [%s]", s.c_str());
        for (const auto &k : keys) {
            FUZZ_CHECK(a.ValueExists(s, k) == b.ValueExists(s, k), "[%s] %s exists", s.c_str(), k.c_str());
            FUZZ_CHECK(a.ReadString(s, k, none) == b.ReadString(s, k, none), "[%s] %s text", s.c_str(),
                       k.c_str());
            FUZZ_CHECK(a.ReadInteger(s, k, -7) == b.ReadInteger(s, k, -7), "[%s] %s integer", s.c_str(),
                       k.c_str());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string path = fuzz::ScratchFolder() + "/settings.ini";
    FUZZ_CHECK(fuzz::WriteFile(path, input), "cannot write %s", path.c_str());

    std::vector<std::string> sections, keys;
    CollectNames(input, sections, keys);

    TMyINIFile first(path);
    FUZZ_CHECK(first.FileName() == path, "file name");
    TMyINIFile firstCopy(path);  // the input as read, before any write
    first.WriteString("fuzz", "probe", "1");
    const std::string written = fuzz::ReadFile(path);

    TMyINIFile second(path);
    CheckSame(first, second, sections, keys);
    second.WriteString("fuzz", "probe", "1");
    FUZZ_CHECK(fuzz::ReadFile(path) == written, "second write differs from the first");

    // The write added or replaced only the probe.
    for (const auto &s : sections)
        for (const auto &k : keys) {
            const bool probe = s.size() == 4 && strncasecmp(s.c_str(), "fuzz", 4) == 0 && k.size() == 5 &&
                               strncasecmp(k.c_str(), "probe", 5) == 0;
            if (!probe)
                FUZZ_CHECK(firstCopy.ReadString(s, k, "\x01") == second.ReadString(s, k, "\x01"),
                           "[%s] %s changed by writing another key", s.c_str(), k.c_str());
        }
    FUZZ_CHECK(second.ReadString("fuzz", "probe", "") == "1", "probe not read back");
    return 0;
}
