// The configuration file k418.ini of the simulated controller.
//
// Layout (INI-like text, ';' or '#' begin a comment line, keys are
// case-sensitive, numbers are read without regard to the locale):
//   [General]  QueueDepth (1..100000 blocks), SpindleMaxSpeed (U/min),
//              SpindleAccel (U/min per s)
//   [Axis0] .. [Axis7]
//              Letter (A-Z), LimitMin, LimitMax (um), MaxFeed (mm/min),
//              Accel (mm/s^2), RefPos (um), RefDir (+1/-1), RefFeed (mm/min),
//              RefSwitchDist (um from the start of the reference run to the
//              switch), Modulo (um, 0 = linear axis), FEMax, FEFatal (um),
//              FETime (ms, following-error time constant) or Kv (1/s).
// A malformed key keeps its default and the file answers
// K418_ERR_CONFIG_SYNTAX; all correct keys are taken.
#include "sim_config.h"

#include "k418.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace k418sim {

// Each axis gets its default letter by index, X Y Z A B C U V for axes 0 to 7. All other fields
// keep the initialisers of AxisConfig and MachineConfig.
MachineConfig::MachineConfig()
{
    static const char kLetters[8] = {'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'};
    for (int i = 0; i < 8; ++i)
        axis[i].letter = kLetters[i];
}

namespace {

// Strips every byte up to and including the space from both ends, so tabs and the '\r' of CRLF
// line endings go too. The cast keeps bytes above 127, such as those of UTF-8 text, in place.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// std::from_chars takes no leading '+', so one '+' is dropped first. The whole text must be used
// up, so "12 mm" fails. A value beyond int64 fails through its error code, and a lone "+" fails as
// empty.
bool ToInt(std::string_view s, int64_t &out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// As ToInt, but std::from_chars would also read "inf" and "nan", which std::isfinite turns away.
// The format does not depend on the locale, so "1.5" is read the same everywhere and "1,5" fails.
bool ToDouble(std::string_view s, double &out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(out);
}

// The value as it may appear in an error text: control bytes and bytes
// above 127 become '?', at most 40 characters.
std::string Printable(std::string_view s)
{
    std::string out;
    // At most 40 bytes, so one UTF-8 character of a key can become two or more '?'.
    for (char ch : s.substr(0, 40)) {
        const unsigned char u = static_cast<unsigned char>(ch);
        out += (u < 0x20 || u >= 0x7F) ? '?' : ch;
    }
    return out;
}

}  // namespace

// Works on a fresh default configuration, so the earlier contents of `cfg` never count. `cfg` is
// assigned on K418_ERR_SYNTAX too, holding defaults plus every accepted key. For the same key, the
// last line with a valid value wins.
int32_t ParseConfigText(const std::string &text, MachineConfig &cfg, std::string &problem)
{
    MachineConfig c;
    const MachineConfig defaults;
    int32_t result = K418_OK;
    // -3 makes later keys be skipped until the next valid header, so they never land in the
    // section before.
    int section = -2;  // -2 none yet, -1 General, 0..7 axis, -3 unknown
    int lineNo = 0;
    // Overwrites `problem` each time, so only the last problem survives. Once set, `result` never
    // goes back to K418_OK.
    auto fail = [&](const std::string &what) {
        problem = "Zeile " + std::to_string(lineNo) + ": " + what;
        result = K418_ERR_CONFIG_SYNTAX;
    };
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A header without ']' counts as an unknown section, so its keys are dropped silently
            // rather than added to the previous section.
            if (line.back() != ']') {
                fail("Abschnitt ohne ']'");
                section = -3;
                continue;
            }
            // The name is trimmed inside the brackets, so "[ Axis3 ]" selects axis 3.
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            if (name == "General") {
                section = -1;
            } else if (name.size() == 5 && name.substr(0, 4) == "Axis" && name[4] >= '0' && name[4] <= '7') {
                section = name[4] - '0';
            } else {
                fail("unbekannter Abschnitt [" + Printable(name) + "]");
                section = -3;
            }
            continue;
        }
        // Splits at the first '=', so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            fail("Zeile ohne '='");
            continue;
        }
        const std::string key(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (section == -3)
            continue;  // keys of an unknown section were reported with it
        if (section == -2) {
            fail("Schlüssel " + Printable(key) + " außerhalb eines Abschnitts");
            continue;
        }
        int64_t iv = 0;
        double dv = 0;
        // The range is checked on the 64-bit value, so the narrowing cast only sees lo..hi, all of
        // it within int32. On failure the field keeps the default or the value from an earlier
        // line.
        auto intKey = [&](int32_t &field, int64_t lo, int64_t hi) {
            if (!ToInt(value, iv) || iv < lo || iv > hi) {
                fail("ungültiger Wert für " + Printable(key) + ": '" + Printable(value) + "'");
                return;
            }
            field = static_cast<int32_t>(iv);
        };
        auto dblKey = [&](double &field, double lo, double hi) {
            if (!ToDouble(value, dv) || dv < lo || dv > hi) {
                fail("ungültiger Wert für " + Printable(key) + ": '" + Printable(value) + "'");
                return;
            }
            field = dv;
        };
        if (section == -1) {
            if (key == "QueueDepth") {
                intKey(c.queueDepth, 1, 100000);
            } else if (key == "SpindleMaxSpeed") {
                intKey(c.spindleMaxSpeed, 1, 1000000);
            } else if (key == "SpindleAccel") {
                dblKey(c.spindleAccel, 1e-3, 1e9);
            } else {
                fail("unbekannter Schlüssel " + Printable(key));
            }
            continue;
        }
        AxisConfig &a = c.axis[section];
        // ±2e9 stays inside int32, whose limit is 2147483647, so negating it cannot overflow.
        const int32_t lim = 2000000000;
        if (key == "Letter") {
            if (value.size() == 1 &&
                ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'))) {
                // Clearing bit 0x20 makes an ASCII letter upper case, so 'x' (0x78) becomes 'X'
                // (0x58).
                a.letter = static_cast<char>(value[0] & ~0x20);
            } else {
                fail("ungültiger Achsbuchstabe '" + Printable(value) + "'");
            }
        } else if (key == "LimitMin") {
            intKey(a.limitMin, -lim, lim);
        } else if (key == "LimitMax") {
            intKey(a.limitMax, -lim, lim);
        } else if (key == "MaxFeed") {
            dblKey(a.maxFeed, 1e-3, 1e7);
        } else if (key == "Accel") {
            dblKey(a.accel, 1e-3, 1e7);
        } else if (key == "RefPos") {
            intKey(a.refPos, -lim, lim);
        } else if (key == "RefDir") {
            // `d` starts as the current value, so a value that fails intKey leaves refDir as it
            // was. A value of 0 passes the range -1..1 and needs the check below.
            int32_t d = a.refDir;
            intKey(d, -1, 1);
            if (d == 0) {
                fail("RefDir muss +1 oder -1 sein");
            } else {
                a.refDir = d;
            }
        } else if (key == "RefFeed") {
            dblKey(a.refFeed, 1e-3, 1e7);
        } else if (key == "RefSwitchDist") {
            intKey(a.refSwitchDist, 0, lim);
        } else if (key == "Modulo") {
            intKey(a.modulo, 0, lim);
        } else if (key == "FEMax") {
            intKey(a.feMax, 1, lim);
        } else if (key == "FEFatal") {
            intKey(a.feFatal, 1, lim);
        } else if (key == "FETime") {
            // 0 is allowed here, but only Kv can give a value from 1000 / 1e6 up to 10000.
            // Whichever of FETime and Kv comes later in the section wins.
            dblKey(a.feTime, 0, 10000);
        } else if (key == "Kv") {
            double kv = 0;
            dblKey(kv, 0.1, 1e6);  // FETime = 1000 / Kv stays within 0 to 10000 ms
            // `kv` stays 0 when dblKey rejects the value, so feTime is then left alone. For
            // example, Kv=200 gives FETime 5 ms.
            if (kv > 0)
                a.feTime = 1000.0 / kv;
        } else {
            fail("unbekannter Schlüssel " + Printable(key));
        }
    }
    // Checked only after every line, since LimitMin and LimitMax may come in either order. A bad
    // pair falls back to both defaults, and the message carries no line number.
    for (int i = 0; i < 8; ++i) {
        AxisConfig &a = c.axis[i];
        if (a.limitMin >= a.limitMax) {
            lineNo = 0;
            problem = "Achse " + std::to_string(i) + ": LimitMin muss kleiner als LimitMax sein";
            result = K418_ERR_CONFIG_SYNTAX;
            a.limitMin = defaults.axis[i].limitMin;
            a.limitMax = defaults.axis[i].limitMax;
        }
    }
    cfg = c;
    return result;
}

namespace {

void PutInt(std::string &s, const char *key, int64_t v)
{
    // 24 bytes hold any int64, which is at most 20 characters with its sign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s += key;
    s += '=';
    s.append(buf, r.ptr);
    s += '\n';
}

void PutDouble(std::string &s, const char *key, double v)
{
    char buf[64];
    // std::to_chars without a precision writes the shortest text that reads back to the same
    // double through std::from_chars, with no locale involved. 64 bytes hold any such form.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s += key;
    s += '=';
    s.append(buf, r.ptr);
    s += '\n';
}

}  // namespace

// The header lines start with ';' so the parser skips them. Kv is never written, only the FETime
// it would give, so a written file reads back to the same values.
std::string FormatConfigText(const MachineConfig &cfg)
{
    std::string s =
        "; Configuration of the simulated K418 controller.\n"
        "; Lengths in micrometres, feeds in mm/min, accelerations in mm/s^2.\n"
        "[General]\n";
    PutInt(s, "QueueDepth", cfg.queueDepth);
    PutInt(s, "SpindleMaxSpeed", cfg.spindleMaxSpeed);
    PutDouble(s, "SpindleAccel", cfg.spindleAccel);
    for (int i = 0; i < 8; ++i) {
        const AxisConfig &a = cfg.axis[i];
        s += "\n[Axis";
        // One digit is enough, since only axes 0 to 7 exist.
        s += static_cast<char>('0' + i);
        s += "]\nLetter=";
        s += a.letter;
        s += '\n';
        PutInt(s, "LimitMin", a.limitMin);
        PutInt(s, "LimitMax", a.limitMax);
        PutDouble(s, "MaxFeed", a.maxFeed);
        PutDouble(s, "Accel", a.accel);
        PutInt(s, "RefPos", a.refPos);
        PutInt(s, "RefDir", a.refDir);
        PutDouble(s, "RefFeed", a.refFeed);
        PutInt(s, "RefSwitchDist", a.refSwitchDist);
        PutInt(s, "Modulo", a.modulo);
        PutInt(s, "FEMax", a.feMax);
        PutInt(s, "FEFatal", a.feFatal);
        PutDouble(s, "FETime", a.feTime);
    }
    return s;
}

bool WriteConfigFile(const char *path, const MachineConfig &cfg, std::string &problem)
{
    if (path == nullptr || *path == '\0') {
        problem = "kein Dateiname";
        return false;
    }
    const std::string text = FormatConfigText(cfg);
    // Opening for appending first finds a read-only file or folder without
    // truncating what is there.
    if (FILE *probe = std::fopen(path, "ab")) {
        std::fclose(probe);
    } else {
        problem = "Datei kann nicht zum Schreiben geöffnet werden";
        return false;
    }
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr) {
        problem = "Datei kann nicht zum Schreiben geöffnet werden";
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose is checked as well, since buffered data may only reach the disk at close, and a full
    // disk may show only there.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        problem = "Schreibfehler (Datenträger voll?)";
        return false;
    }
    return true;
}

int32_t ReadConfigFile(const char *path, MachineConfig &cfg, std::string &problem)
{
    if (path == nullptr || *path == '\0') {
        problem = "kein Dateiname";
        return K418_ERR_CONFIG_FILE;
    }
    // Binary mode reads the bytes unchanged. Trim later removes the '\r' of CRLF lines.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        // The problem text is the path itself. `cfg` is not touched on this path.
        problem = path;
        return K418_ERR_CONFIG_FILE;
    }
    std::string text;
    char buf[4096];
    // The last chunk is short, so read() fails, yet gcount() is above 0 and the chunk is still
    // added. The loop ends once a read yields nothing.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text.append(buf, static_cast<size_t>(f.gcount()));
        // Checked after each 4 KiB chunk. A file too large resets `cfg` to defaults and answers
        // K418_ERR_SYNTAX, not K418_ERR_CONFIG_FILE.
        if (text.size() > (1u << 20)) {
            problem = "Datei größer als 1 MiB";
            cfg = MachineConfig();
            return K418_ERR_CONFIG_SYNTAX;
        }
    }
    return ParseConfigText(text, cfg, problem);
}

}  // namespace k418sim
