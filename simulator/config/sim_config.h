// Configuration of the simulated machine: its keys, their checks, and the
// reader and writer of the file k418.ini.
//
// The key table (ConfigKeys) is the one description of the file: the
// reader, the writer and the library's configuration dialog all take names,
// fields, kinds, units, ranges and labels from it, and all check a
// configuration with CheckConfigValue and CrossCheckConfig.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace k418sim {

struct AxisConfig {
    char letter = 'X';
    int32_t limitMin = -1000000;   // um
    int32_t limitMax = 1000000;    // um
    double maxFeed = 6000;         // mm/min
    double accel = 1000;           // mm/s^2
    int32_t refPos = 0;            // um, position set when the reference switch trips
    int32_t refDir = -1;           // +1 / -1: direction of the reference run
    double refFeed = 600;          // mm/min
    int32_t refSwitchDist = 5000;  // um travelled from the start of a reference run to the switch
    int32_t modulo = 0;            // um, 0: linear axis
    int32_t feMax = 1000;          // um, following-error warning limit (apFEMax)
    int32_t feFatal = 5000;        // um, fatal following-error limit (mpFEFatal)
    double feTime = 5;             // ms, following-error time constant (1000 / Kv)

    bool operator==(const AxisConfig &) const = default;
};

struct MachineConfig {
    int32_t queueDepth = 64;
    int32_t spindleMaxSpeed = 24000;  // U/min
    double spindleAccel = 6000;       // U/min per s
    // How far the path may pass a corner between two blocks, um; 0: it
    // stops at the end of every block (exact stop).
    int32_t junctionDeviation = 10;
    AxisConfig axis[8];

    MachineConfig();
    bool operator==(const MachineConfig &) const = default;
};

// ---- texts -------------------------------------------------------------------

// A text of the configuration for a person. Written in German: either a
// template marked for the catalogue (context "SimConfig") whose %1 to %9
// stand for its arguments, a format that only joins its arguments, or a
// plain text (a name, a number, a path, a value from the file) that is
// never translated. The library's own messages use the German text; the
// configuration dialog shows it in the user's language by passing a lookup
// of the templates, so a translator always sees whole sentences.
struct ConfigText {
    std::string text;
    std::vector<ConfigText> args;
    bool translatable = false;

    // A plain text, shown as it is.
    static ConfigText Plain(std::string s);
    // A sentence to translate, with its arguments.
    static ConfigText Of(const char *german, std::vector<ConfigText> args = {});
    // A format that is no sentence ("%1: %2"), with its arguments.
    static ConfigText Format(const char *format, std::vector<ConfigText> args);

    // Gives a template in the language shown (the German template itself
    // when the lookup has none).
    using Lookup = std::function<std::string(const char *german)>;
    // The text with every template passed through `lookup` (none: German).
    std::string Text(const Lookup &lookup) const;
    std::string German() const { return Text({}); }
};

// ---- the keys ---------------------------------------------------------------

enum class KeyKind {
    Integer,    // whole number
    Real,       // number with an optional fraction
    Letter,     // one letter A to Z (a to z taken as upper case)
    Direction,  // +1 or -1
};

// The field of MachineConfig (section [General]) or AxisConfig (sections
// [Axis0] to [Axis7]) that a key sets.
using ConfigField = std::variant<int32_t MachineConfig::*, double MachineConfig::*, int32_t AxisConfig::*,
                                 double AxisConfig::*, char AxisConfig::*>;

struct ConfigKey {
    const char *name;  // the key in the file; also part of the dialog's object names
    ConfigField field;
    KeyKind kind;
    const char *unit;   // German, empty when the value has none; marked for the catalogue ("SimConfig")
    double lo, hi;      // allowed range of the value in the file (Letter: 'A' to 'Z')
    const char *label;  // German label in the configuration dialog; marked like the unit
    // Null for a key written and shown as it is stored. Otherwise the key is
    // only read: its value v is stored in the field as toField(v) (Kv, read
    // as FETime = 1000 / Kv), and the writer and dialog use the field's own key.
    double (*toField)(double) = nullptr;

    bool PerAxis() const { return field.index() >= 2; }
    bool Integral() const { return kind != KeyKind::Real; }
};

// Every key of the file, [General] keys first, in the order of the file.
std::span<const ConfigKey> ConfigKeys();
// The key of that name in [General] (perAxis false) or an axis section; null
// when there is none.
const ConfigKey *FindConfigKey(std::string_view name, bool perAxis);

// The stored value of the key's field (axis ignored for [General] keys);
// letters as their character code.
double GetConfigValue(const ConfigKey &key, const MachineConfig &cfg, int axis);
// Stores a value that CheckConfigValue accepts (after toField, when set).
void SetConfigValue(const ConfigKey &key, MachineConfig &cfg, int axis, double value);

// ---- checks -----------------------------------------------------------------

enum class ValueProblem {
    None,
    Empty,         // nothing given
    NotInteger,    // not a whole number
    NotNumber,     // not a number
    NotLetter,     // not one letter A to Z
    NotDirection,  // neither +1 nor -1
    OutOfRange,    // outside lo to hi
};

// Shows a number of a message: `integer` for whole-number keys.
using NumberText = std::function<std::string(double value, bool integer)>;
// Numbers as the file has them: locale-free, shortest exact form.
std::string PlainNumber(double value, bool integer);

// Reads a value as the file has it (locale-free; blanks around it are the
// caller's). Answers ValueProblem::None with `value` set, or the problem.
ValueProblem ParseConfigValue(const ConfigKey &key, std::string_view text, double &value);
// Checks a value that has the key's kind (as the file gives it, before toField).
ValueProblem CheckConfigValue(const ConfigKey &key, double value);
// The message for a problem of the key, as the dialog shows it beside the
// field ("Erlaubt: %1 bis %2" with the numbers); empty for None.
ConfigText ValueProblemMessage(const ConfigKey &key, ValueProblem problem, const NumberText &number);
// The same in German ("Erlaubt: 1 bis 100000").
std::string ValueProblemText(const ConfigKey &key, ValueProblem problem, const NumberText &number);

// A rule between two fields that a configuration breaks.
struct ConfigIssue {
    int axis = -1;                   // of `key`; -1 for [General]
    const ConfigKey *key = nullptr;  // the field the message belongs to
    int otherAxis = -1;              // the other field of the rule
    const ConfigKey *otherKey = nullptr;
    ConfigText message;  // for beside `key` in the dialog
    ConfigText rule;     // naming both keys (for file messages)
};

// The rules between fields: LimitMin below LimitMax, FEFatal at least FEMax,
// each axis letter used once (the later axis is named). `usable` (when given)
// tells which fields hold a value of their own; rules with another field are
// skipped. Issues in the order of the axes.
std::vector<ConfigIssue> CrossCheckConfig(
    const MachineConfig &cfg, const std::function<bool(int axis, const ConfigKey &)> &usable = {});

// Every problem of a whole configuration as one German text each: every
// field against its key, then the rules between fields. Empty: valid.
std::vector<std::string> ValidateConfig(const MachineConfig &cfg);
// The same problems as texts for a person.
std::vector<ConfigText> ValidateConfigTexts(const MachineConfig &cfg);

// ---- the file ---------------------------------------------------------------

// Reads a configuration file. Starts from the default configuration; every
// key that is read correctly is taken, a bad key keeps its default.
// Answers K418_OK, K418_ERR_CONFIG_FILE (file missing; `cfg` untouched) or
// K418_ERR_CONFIG_SYNTAX with `problem` describing the first problem found
// (with its line number and key). A configuration that breaks a rule between
// fields is returned as read, so that the dialog can show where.
// Only a regular file is read, and opening never waits (see
// ReadConfigFileText).
int32_t ReadConfigFile(const char *path, MachineConfig &cfg, std::string &problem);
// The same with the problem as a text for a person (the German of it is
// the `problem` above).
int32_t ReadConfigFile(const char *path, MachineConfig &cfg, ConfigText &problem);

// The text of a configuration file as ReadConfigFile takes it, read without
// ever waiting: only a regular file of at most 1 MiB. Answers K418_OK;
// K418_ERR_CONFIG_FILE for a file that is missing, cannot be read or is no
// regular file (a FIFO, a device, a folder), `problem` naming it; or
// K418_ERR_CONFIG_SYNTAX for a file over 1 MiB (`text` empty then).
int32_t ReadConfigFileText(const char *path, std::string &text, std::string &problem);
int32_t ReadConfigFileText(const char *path, std::string &text, ConfigText &problem);

// Parses configuration text (the file's contents); answers K418_OK or
// K418_ERR_CONFIG_SYNTAX.
int32_t ParseConfigText(const std::string &text, MachineConfig &cfg, std::string &problem);
int32_t ParseConfigText(const std::string &text, MachineConfig &cfg, ConfigText &problem);

// The configuration as file text in the layout ParseConfigText reads back
// to the same values (numbers locale-free, shortest exact form).
std::string FormatConfigText(const MachineConfig &cfg);

// The text of a configuration file with the values of `cfg`: every key of
// the machine in [General] and [Axis0] to [Axis7] gets its value where it
// stands (a key read into another key's field, Kv, gives way to that key);
// keys the file lacks follow the section's last key, sections it lacks come
// at the end. Everything else (other sections such as [Interface], foreign
// keys, comments, blank lines) stays as it was. For an empty `old`
// FormatConfigText(cfg).
std::string MergeConfigText(const std::string &old, const MachineConfig &cfg);

// Writes MergeConfigText(the file as it is, cfg) to the file (a missing
// file: FormatConfigText(cfg)). Answers false with `problem` (German, or
// as a text for a person) when the configuration is not valid (nothing is written), or
// when the file cannot be opened or written; an existing file that cannot be
// opened for writing is left as it was.
bool WriteConfigFile(const char *path, const MachineConfig &cfg, std::string &problem);
bool WriteConfigFile(const char *path, const MachineConfig &cfg, ConfigText &problem);

}  // namespace k418sim
