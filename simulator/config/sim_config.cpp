// The configuration file k418.ini of the simulated controller.
//
// Layout (INI-like text, ';' or '#' begin a comment line, keys are
// case-sensitive, numbers are read without regard to the locale):
//   [General]  QueueDepth (1..100000 blocks), SpindleMaxSpeed (U/min),
//              SpindleAccel (U/min per s), JunctionDeviation (um the path
//              may pass a corner between blocks, 0 = exact stop)
//   [Axis0] .. [Axis7]
//              Letter (A-Z), LimitMin, LimitMax (um), MaxFeed (mm/min),
//              Accel (mm/s^2), RefPos (um), RefDir (+1/-1), RefFeed (mm/min),
//              RefSwitchDist (um from the start of the reference run to the
//              switch), Modulo (um, 0 = linear axis), FEMax, FEFatal (um),
//              FETime (ms, following-error time constant) or Kv (1/s).
// The ranges are those of the key table below. Rules between keys:
// LimitMin < LimitMax and FEMax <= FEFatal on every axis, and no letter on
// two axes. A file that breaks any of this answers K418_ERR_CONFIG_SYNTAX,
// and K418XmtCFG then keeps the configuration the controller had.
#include "sim_config.h"

#include "initext.h"
#include "k418.h"
#include "translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace k418sim {

namespace {

// Largest configuration file read.
constexpr size_t kMaxFileBytes = size_t{1} << 20;

}  // namespace

// ---- texts -------------------------------------------------------------------

ConfigText ConfigText::Plain(std::string s)
{
    // A plain text is not translatable and has no arguments, so Text returns it exactly as given,
    // any '%' included.
    ConfigText t;
    t.text = std::move(s);
    return t;
}

// Marks the German text as a pattern that Text first passes through the lookup and then fills with
// args; since the args are texts themselves, one translated message can nest inside another.
ConfigText ConfigText::Of(const char *german, std::vector<ConfigText> args)
{
    ConfigText t;
    t.text = german;
    t.args = std::move(args);
    t.translatable = true;
    return t;
}

// Like Of, but the pattern is never translated: it only arranges other texts, as in "%1: %2".
ConfigText ConfigText::Format(const char *format, std::vector<ConfigText> args)
{
    ConfigText t;
    t.text = format;
    t.args = std::move(args);
    return t;
}

// Builds the result depth-first: each argument is rendered with the same lookup, then k418::Filled
// puts the rendered values into the pattern. Of("Zeile %1: %2", {Plain("7"), Of("Keine Zahl")})
// without a lookup stays all German, with 7 and the inner message filled in.
std::string ConfigText::Text(const Lookup &lookup) const
{
    if (args.empty() && !translatable)
        return text;  // plain: a '%' in a name or value stays as it is
    // Without a lookup a translatable pattern stays in German.
    const std::string pattern = translatable && lookup ? lookup(text.c_str()) : text;
    std::vector<std::string> values;
    values.reserve(args.size());
    for (const ConfigText &a : args)
        values.push_back(a.Text(lookup));
    // The views point into values, which lives until Filled has returned.
    const std::vector<std::string_view> views(values.begin(), values.end());
    return k418::Filled(pattern, views);
}

// Axes default to the letters X, Y, Z, A, B, C, U, V by index, so no letter appears on two axes in
// a default configuration.
MachineConfig::MachineConfig()
{
    static const char kLetters[8] = {'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'};
    for (int i = 0; i < 8; ++i)
        axis[i].letter = kLetters[i];
}

// ---- the keys ---------------------------------------------------------------

namespace {

// Bound for lengths in um; 2e9 fits in int32_t (whose limit is 2147483647), so the llround and
// cast in SetConfigValue stay in range for values inside it.
constexpr double kLim = 2000000000.0;

// Converts a velocity gain in 1/s to the following-error time constant in ms: Kv 50 gives 1000 /
// 50 = 20 ms. The Kv row starts at 0.1, so a value that passed CheckConfigValue for it does not
// divide by zero.
double KvToFETime(double kv)
{
    return 1000.0 / kv;
}

// One row per key: the name in the file, the field it sets (a member of MachineConfig for
// [General], of AxisConfig for an axis), how the text is read, unit, lowest and highest value, a
// description, and for Kv a conversion applied before storing. Kv shares FETime's field;
// validating, formatting and merging skip rows with a conversion. Within a section, keys are
// written in row order.
const ConfigKey kKeys[] = {
    {"QueueDepth", &MachineConfig::queueDepth, KeyKind::Integer, K418_TRANSLATE_NOOP("SimConfig", "Sätze"), 1,
     100000, K418_TRANSLATE_NOOP("SimConfig", "Tiefe des Interpolationspuffers")},
    {"SpindleMaxSpeed", &MachineConfig::spindleMaxSpeed, KeyKind::Integer,
     K418_TRANSLATE_NOOP("SimConfig", "U/min"), 1, 1000000,
     K418_TRANSLATE_NOOP("SimConfig", "Höchstdrehzahl der Spindel")},
    {"SpindleAccel", &MachineConfig::spindleAccel, KeyKind::Real,
     K418_TRANSLATE_NOOP("SimConfig", "U/min je s"), 0.001, 1e9,
     K418_TRANSLATE_NOOP("SimConfig", "Hochlauf der Spindel")},
    {"JunctionDeviation", &MachineConfig::junctionDeviation, KeyKind::Integer, "µm", 0, 100000,
     K418_TRANSLATE_NOOP("SimConfig", "Bahnabweichung an Satzübergängen (0 = Genauhalt)")},
    {"Letter", &AxisConfig::letter, KeyKind::Letter, "", 'A', 'Z',
     K418_TRANSLATE_NOOP("SimConfig", "Achsbuchstabe")},
    {"LimitMin", &AxisConfig::limitMin, KeyKind::Integer, "µm", -kLim, kLim,
     K418_TRANSLATE_NOOP("SimConfig", "Untere Verfahrgrenze")},
    {"LimitMax", &AxisConfig::limitMax, KeyKind::Integer, "µm", -kLim, kLim,
     K418_TRANSLATE_NOOP("SimConfig", "Obere Verfahrgrenze")},
    {"MaxFeed", &AxisConfig::maxFeed, KeyKind::Real, "mm/min", 0.001, 1e7,
     K418_TRANSLATE_NOOP("SimConfig", "Höchstvorschub")},
    {"Accel", &AxisConfig::accel, KeyKind::Real, "mm/s²", 0.001, 1e7,
     K418_TRANSLATE_NOOP("SimConfig", "Beschleunigung")},
    {"RefPos", &AxisConfig::refPos, KeyKind::Integer, "µm", -kLim, kLim,
     K418_TRANSLATE_NOOP("SimConfig", "Referenzposition")},
    {"RefDir", &AxisConfig::refDir, KeyKind::Direction, "", -1, 1,
     K418_TRANSLATE_NOOP("SimConfig", "Richtung der Referenzfahrt")},
    {"RefFeed", &AxisConfig::refFeed, KeyKind::Real, "mm/min", 0.001, 1e7,
     K418_TRANSLATE_NOOP("SimConfig", "Vorschub der Referenzfahrt")},
    {"RefSwitchDist", &AxisConfig::refSwitchDist, KeyKind::Integer, "µm", 0, kLim,
     K418_TRANSLATE_NOOP("SimConfig", "Weg bis zum Referenzschalter")},
    {"Modulo", &AxisConfig::modulo, KeyKind::Integer, "µm", 0, kLim,
     K418_TRANSLATE_NOOP("SimConfig", "Modulo-Länge (0 = Linearachse)")},
    {"FEMax", &AxisConfig::feMax, KeyKind::Integer, "µm", 1, kLim,
     K418_TRANSLATE_NOOP("SimConfig", "Schleppfehler-Warngrenze")},
    {"FEFatal", &AxisConfig::feFatal, KeyKind::Integer, "µm", 1, kLim,
     K418_TRANSLATE_NOOP("SimConfig", "Schleppfehler-Abschaltgrenze")},
    {"FETime", &AxisConfig::feTime, KeyKind::Real, "ms", 0, 10000,
     K418_TRANSLATE_NOOP("SimConfig", "Schleppfehler-Zeitkonstante")},
    // FETime given as the velocity gain: 0.1 to 1000000 1/s is FETime 10000 to 0.001 ms.
    {"Kv", &AxisConfig::feTime, KeyKind::Real, "1/s", 0.1, 1e6, K418_TRANSLATE_NOOP("SimConfig", "Kv-Faktor"),
     &KvToFETime},
};

// Reads a whole decimal integer. std::from_chars takes no '+' sign, so one is stripped first:
// "+12" gives 12, while "12 ", "1.0", "+" and "" fail because a non-empty string must be consumed
// to its end.
bool ToInt(std::string_view s, int64_t &out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Same rules for a real number. from_chars also reads "inf" and "nan", which isfinite turns away,
// and "1e400" fails through ec as out of range.
bool ToDouble(std::string_view s, double &out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(out);
}

}  // namespace

// The span points into kKeys itself, so for a row taken from it, key - kKeys is the row index that
// ParseConfigText uses for lineOf.
std::span<const ConfigKey> ConfigKeys()
{
    return kKeys;
}

// Linear search by exact, case-sensitive name, among either the general rows or the per-axis rows.
// A per-axis name asked for under [General] yields nullptr, just as an unknown name does.
const ConfigKey *FindConfigKey(std::string_view name, bool perAxis)
{
    for (const ConfigKey &k : kKeys)
        if (k.PerAxis() == perAxis && name == k.name)
            return &k;
    return nullptr;
}

// Reads the field that a row names, as a double. General fields come from cfg and ignore axis; the
// others come from axis & 7, so the index lands in 0..7. A letter reads as its character code, 'X'
// as 88.
double GetConfigValue(const ConfigKey &key, const MachineConfig &cfg, int axis)
{
    const AxisConfig &a = cfg.axis[axis & 7];
    return std::visit(
        [&](auto member) -> double {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, int32_t MachineConfig::*> ||
                          std::is_same_v<M, double MachineConfig::*>)
                return cfg.*member;
            else
                return a.*member;
        },
        key.field);
}

// Stores a value after the row's conversion (Kv 50 is stored as FETime 20). Integer fields are
// rounded half away from zero by llround, 2.5 to 3, and the char branch takes the letter's code.
// There is no range check here; ParseConfigText checks before it calls this.
void SetConfigValue(const ConfigKey &key, MachineConfig &cfg, int axis, double value)
{
    if (key.toField != nullptr)
        value = key.toField(value);
    AxisConfig &a = cfg.axis[axis & 7];
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, int32_t MachineConfig::*>)
                cfg.*member = static_cast<int32_t>(std::llround(value));
            else if constexpr (std::is_same_v<M, double MachineConfig::*>)
                cfg.*member = value;
            else if constexpr (std::is_same_v<M, int32_t AxisConfig::*>)
                a.*member = static_cast<int32_t>(std::llround(value));
            else if constexpr (std::is_same_v<M, double AxisConfig::*>)
                a.*member = value;
            else
                a.*member = static_cast<char>(value);
        },
        key.field);
}

// ---- checks -----------------------------------------------------------------

std::string PlainNumber(double value, bool integer)
{
    // Formats with to_chars, so the decimal point does not depend on the locale. With integer set
    // the value is rounded first: 2.6 gives "3".
    char buf[64];
    // Whole numbers without an exponent (10000000, not 1e+07).
    const bool whole = integer || (value == std::trunc(value) && std::fabs(value) < 1e15);
    // A real that is whole and below 1e15 in size also goes through long long, so 1e7 prints as
    // "10000000". Others print in the shortest form that reads back to the same double, 0.001 as
    // "0.001".
    const auto r = whole ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::llround(value)))
                         : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Turns the text into a number without looking at the range; that is CheckConfigValue's part, and
// a value is accepted only when both pass.
ValueProblem ParseConfigValue(const ConfigKey &key, std::string_view text, double &value)
{
    if (text.empty())
        return ValueProblem::Empty;
    switch (key.kind) {
        case KeyKind::Letter: {
            // A letter must be exactly one character; a longer text becomes '\0' and is rejected.
            const char c = text.size() == 1 ? text[0] : '\0';
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return ValueProblem::NotLetter;
            // Clearing bit 0x20 turns a lower-case ASCII letter into upper case, 'x' (0x78) into
            // 'X' (0x58), and leaves upper case as it is.
            value = static_cast<char>(c & ~0x20);
            return ValueProblem::None;
        }
        case KeyKind::Integer:
        case KeyKind::Direction: {
            // A direction is read as an integer too; CheckConfigValue decides whether it is +1 or
            // -1, so "1.0" already fails here.
            int64_t v = 0;
            if (!ToInt(text, v))
                return key.kind == KeyKind::Direction ? ValueProblem::NotDirection : ValueProblem::NotInteger;
            value = static_cast<double>(v);
            return ValueProblem::None;
        }
        case KeyKind::Real:
            return ToDouble(text, value) ? ValueProblem::None : ValueProblem::NotNumber;
    }
    // Reached only for a kind outside the enum's named values.
    return ValueProblem::NotNumber;
}

ValueProblem CheckConfigValue(const ConfigKey &key, double value)
{
    const bool inRange = value >= key.lo && value <= key.hi;  // false for NaN
    switch (key.kind) {
        case KeyKind::Letter:
            // A letter must be a whole code from 'A' (65) to 'Z' (90); a lower-case code such as
            // 120 counts as no letter.
            return inRange && value == std::trunc(value) ? ValueProblem::None : ValueProblem::NotLetter;
        case KeyKind::Direction:
            // A direction ignores lo and hi and accepts exactly 1 or -1, so 0 is rejected even
            // though it lies between them.
            return value == 1 || value == -1 ? ValueProblem::None : ValueProblem::NotDirection;
        case KeyKind::Integer:
            // An integer field holding a fraction, such as 2.5, is reported as not an integer
            // before its range is looked at.
            if (value != std::trunc(value))
                return ValueProblem::NotInteger;
            break;
        case KeyKind::Real:
            break;
    }
    return inRange ? ValueProblem::None : ValueProblem::OutOfRange;
}

// Maps a problem to a translatable message; number formats the bounds, so the caller picks the
// number format. QueueDepth out of range with PlainNumber gives the pattern filled with 1 and
// 100000. None gives an empty text.
ConfigText ValueProblemMessage(const ConfigKey &key, ValueProblem problem, const NumberText &number)
{
    switch (problem) {
        case ValueProblem::None:
            return {};
        case ValueProblem::Empty:
            return ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Bitte einen Wert eingeben"));
        case ValueProblem::NotInteger:
            return ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Keine ganze Zahl"));
        case ValueProblem::NotNumber:
            return ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Keine Zahl"));
        case ValueProblem::NotLetter:
            return ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Ein Buchstabe von A bis Z"));
        case ValueProblem::NotDirection:
            return ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "+1 oder -1"));
        case ValueProblem::OutOfRange:
            return ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Erlaubt: %1 bis %2"),
                                  {ConfigText::Plain(number(key.lo, key.Integral())),
                                   ConfigText::Plain(number(key.hi, key.Integral()))});
    }
    return {};
}

std::string ValueProblemText(const ConfigKey &key, ValueProblem problem, const NumberText &number)
{
    return ValueProblemMessage(key, problem, number).German();
}

// Checks the rules between fields on all eight axes and gives one issue per broken rule. Each
// issue names the field to mark, the other field involved, a short text for the field and a
// sentence that states the rule. usable leaves out fields that should not take part; when it is
// empty, every field does.
std::vector<ConfigIssue> CrossCheckConfig(const MachineConfig &cfg,
                                          const std::function<bool(int axis, const ConfigKey &)> &usable)
{
    // All five names are per-axis rows of kKeys, so none of these lookups yields a null pointer.
    const ConfigKey &letter = *FindConfigKey("Letter", true);
    const ConfigKey &limitMin = *FindConfigKey("LimitMin", true);
    const ConfigKey &limitMax = *FindConfigKey("LimitMax", true);
    const ConfigKey &feMax = *FindConfigKey("FEMax", true);
    const ConfigKey &feFatal = *FindConfigKey("FEFatal", true);
    auto ok = [&](int axis, const ConfigKey &k) { return !usable || usable(axis, k); };
    std::vector<ConfigIssue> issues;
    for (int i = 0; i < 8; ++i) {
        const AxisConfig &a = cfg.axis[i];
        // Equal limits break this rule too: LimitMin 0 with LimitMax 0 gives an issue marked on
        // LimitMax.
        if (ok(i, limitMin) && ok(i, limitMax) && a.limitMax <= a.limitMin)
            issues.push_back({i, &limitMax, i, &limitMin,
                              ConfigText::Of(K418_TRANSLATE_NOOP(
                                  "SimConfig", "Muss größer als die untere Verfahrgrenze sein")),
                              ConfigText::Of(K418_TRANSLATE_NOOP(
                                  "SimConfig", "LimitMin muss kleiner als LimitMax sein"))});
        // Equal limits pass this rule: FEMax 500 with FEFatal 500 is accepted, while FEFatal 450
        // is not.
        if (ok(i, feMax) && ok(i, feFatal) && a.feFatal < a.feMax)
            issues.push_back({i, &feFatal, i, &feMax,
                              ConfigText::Of(K418_TRANSLATE_NOOP(
                                  "SimConfig", "Muss mindestens so groß wie die Warngrenze sein")),
                              ConfigText::Of(K418_TRANSLATE_NOOP(
                                  "SimConfig", "FEFatal muss mindestens so groß wie FEMax sein"))});
        if (!ok(i, letter))
            continue;
        // Only earlier axes are compared, and the loop stops at the first match, so each axis
        // reports at most one clash. Three axes all lettered X give axis 1 against axis 0 and axis
        // 2 against axis 0.
        for (int j = 0; j < i; ++j) {
            if (ok(j, letter) && cfg.axis[j].letter == a.letter) {
                issues.push_back(
                    {i, &letter, j, &letter,
                     ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Buchstabe schon bei Achse %1 vergeben"),
                                    {ConfigText::Plain(std::to_string(j))}),
                     ConfigText::Of(
                         K418_TRANSLATE_NOOP("SimConfig", "Achsen %1 und %2 haben beide den Buchstaben %3"),
                         {ConfigText::Plain(std::to_string(j)), ConfigText::Plain(std::to_string(i)),
                          ConfigText::Plain(std::string(1, a.letter))})});
                break;
            }
        }
    }
    return issues;
}

namespace {

// "[Axis3] FEMax" or "[General] QueueDepth".
std::string Where(int axis, const ConfigKey &key)
{
    // For a general key the axis is ignored.
    return (key.PerAxis() ? "[Axis" + std::to_string(axis) + "] " : std::string("[General] ")) + key.name;
}

// A stored value as the file writes it.
std::string ValueText(const ConfigKey &key, double value)
{
    // A letter is written as the character itself; every other kind goes through PlainNumber,
    // locale-free.
    return key.kind == KeyKind::Letter ? std::string(1, static_cast<char>(value))
                                       : PlainNumber(value, key.Integral());
}

// The rule with what it compares: "FEFatal muss ... sein (FEFatal=450, FEMax=500)";
// a rule of one key on two axes names its values itself.
ConfigText RuleText(const MachineConfig &cfg, const ConfigIssue &issue)
{
    // Both sides of a duplicate-letter issue are the same key, and its rule already names the axes
    // and the letter, so no values are appended.
    if (issue.otherKey == issue.key)
        return issue.rule;
    auto one = [&](int axis, const ConfigKey &k) {
        return ConfigText::Plain(std::string(k.name) + "=" + ValueText(k, GetConfigValue(k, cfg, axis)));
    };
    // The "%1 (%2, %3)" frame is never translated, while the rule inside it stays translatable;
    // the values are those cfg holds at the time of the call.
    return ConfigText::Format(
        "%1 (%2, %3)", {issue.rule, one(issue.axis, *issue.key), one(issue.otherAxis, *issue.otherKey)});
}

}  // namespace

// The German texts of ValidateConfigTexts, in the same order.
std::vector<std::string> ValidateConfig(const MachineConfig &cfg)
{
    std::vector<std::string> problems;
    for (const ConfigText &t : ValidateConfigTexts(cfg))
        problems.push_back(t.German());
    return problems;
}

// Checks each general field once and each per-axis field on all eight axes, in table order, then
// the rules between fields; an empty result means cfg passes. An entry reads, for example,
// "[Axis2] MaxFeed=0: " followed by the range message with 0.001 and 10000000.
std::vector<ConfigText> ValidateConfigTexts(const MachineConfig &cfg)
{
    std::vector<ConfigText> problems;
    for (const ConfigKey &k : kKeys) {
        if (k.toField != nullptr)
            continue;  // checked as the field's own key
        for (int i = 0; i < (k.PerAxis() ? 8 : 1); ++i) {
            const double v = GetConfigValue(k, cfg, i);
            const ValueProblem p = CheckConfigValue(k, v);
            if (p != ValueProblem::None)
                problems.push_back(ConfigText::Format(
                    "%1=%2: %3", {ConfigText::Plain(Where(i, k)), ConfigText::Plain(ValueText(k, v)),
                                  ValueProblemMessage(k, p, PlainNumber)}));
        }
    }
    for (const ConfigIssue &issue : CrossCheckConfig(cfg))
        problems.push_back(ConfigText::Format(
            "%1: %2", {ConfigText::Plain(Where(issue.axis, *issue.key)), RuleText(cfg, issue)}));
    return problems;
}

// ---- the file ---------------------------------------------------------------

namespace {

// Nothing but white space.
bool Blank(std::string_view s)
{
    // Trims with the same dialect the lexer uses, so blank here means the same as a blank line in
    // the file.
    return k418ini::Trim(s, k418ini::kConfigDialect).empty();
}

// The value as it may appear in an error text: control bytes and bytes
// above 127 become '?', at most 40 characters.
std::string Printable(std::string_view s)
{
    // The cut at 40 counts bytes, and each byte of a multi-byte UTF-8 character becomes its own
    // '?'.
    std::string out;
    for (char ch : s.substr(0, 40)) {
        const unsigned char u = static_cast<unsigned char>(ch);
        out += (u < 0x20 || u >= 0x7F) ? '?' : ch;
    }
    return out;
}

}  // namespace

// For callers that want the German text; problem is written only when the parse fails.
int32_t ParseConfigText(const std::string &text, MachineConfig &cfg, std::string &problem)
{
    ConfigText p;
    const int32_t r = ParseConfigText(text, cfg, p);
    if (r != K418_OK)
        problem = p.German();
    return r;
}

// Parses a whole file into a fresh default configuration, so keys the text leaves out get their
// defaults, not cfg's old values. Parsing goes on past a bad line and gathers every problem with
// its line number. cfg then takes the result, and the return is K418_OK only when nothing was
// found.
int32_t ParseConfigText(const std::string &text, MachineConfig &cfg, ConfigText &problem)
{
    MachineConfig c;
    std::vector<std::pair<int, ConfigText>> problems;  // line, text
    // Line of each field in the file (0: not given), for the rules between fields.
    int lineOf[8][std::size(kKeys)] = {};
    int section = -2;  // -2 none yet, -1 General, 0..7 axis, -3 unknown, -4 [Interface]
    int lineNo = 0;
    // Records a problem under the current lineNo with the prefix "Zeile N: "; the loop over the
    // rules between fields sets lineNo before each call.
    auto fail = [&](ConfigText what) {
        problems.emplace_back(lineNo,
                              ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Zeile %1: %2"),
                                             {ConfigText::Plain(std::to_string(lineNo)), std::move(what)}));
    };
    k418ini::Lexer lexer(text, k418ini::kConfigDialect);
    for (k418ini::Line line; lexer.Next(line);) {
        lineNo = static_cast<int>(line.number);
        if (line.kind == k418ini::LineKind::Blank || line.kind == k418ini::LineKind::Comment)
            continue;
        if (line.kind == k418ini::LineKind::Section) {
            // An unclosed header counts as an unknown section, so its keys are skipped rather than
            // each being reported as well.
            if (!line.closed) {
                fail(ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Abschnitt ohne ']'")));
                section = -3;
                continue;
            }
            const std::string_view name = line.name;
            // Section names are case-sensitive, and of the Axis names only "Axis0" to "Axis7" are
            // accepted; "Axis8" or "axis0" is reported as unknown.
            if (name == "General") {
                section = -1;
            } else if (name.size() == 5 && name.substr(0, 4) == "Axis" && name[4] >= '0' && name[4] <= '7') {
                section = name[4] - '0';
            } else if (name == "Interface") {
                section = -4;  // the link's settings (TcpHost, COMn, ...), not the machine's
            } else {
                fail(ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "unbekannter Abschnitt [%1]"),
                                    {ConfigText::Plain(Printable(name))}));
                section = -3;
            }
            continue;
        }
        // Any other kind of line is reported, even inside an unknown section or [Interface],
        // because this check comes before the section is looked at.
        if (line.kind != k418ini::LineKind::Entry) {
            fail(ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Zeile ohne '='")));
            continue;
        }
        const std::string_view key = line.name;
        const std::string_view value = line.value;
        if (section == -3 || section == -4)
            continue;  // keys of an unknown section were reported with it; [Interface] is not the machine's
        // An entry before the first header is an error.
        if (section == -2) {
            fail(ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Schlüssel %1 außerhalb eines Abschnitts"),
                                {ConfigText::Plain(Printable(key))}));
            continue;
        }
        // [General] looks only at general rows, and [AxisN] only at per-axis rows.
        const ConfigKey *k = FindConfigKey(key, section >= 0);
        if (k == nullptr) {
            fail(ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "unbekannter Schlüssel %1 in %2"),
                                {ConfigText::Plain(Printable(key)),
                                 ConfigText::Plain(section >= 0 ? "[Axis" + std::to_string(section) + "]"
                                                                : std::string("[General]"))}));
            continue;
        }
        // General keys use axis 0, which GetConfigValue ignores for them, and row 0 of lineOf.
        const int axis = section >= 0 ? section : 0;
        double v = 0;
        // Parse first, then the range check; a value that fails either is reported and not stored.
        ValueProblem p = ParseConfigValue(*k, value, v);
        if (p == ValueProblem::None)
            p = CheckConfigValue(*k, v);
        if (p != ValueProblem::None) {
            fail(ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "ungültiger Wert für %1: '%2' (%3)"),
                                {ConfigText::Plain(Where(axis, *k)), ConfigText::Plain(Printable(value)),
                                 ValueProblemMessage(*k, p, PlainNumber)}));
            continue;
        }
        // A key given twice keeps its later value, and lineOf then holds the later line.
        SetConfigValue(*k, c, axis, v);
        // Kv and FETime set the same field: the line counts for FETime too.
        for (size_t n = 0; n < std::size(kKeys); ++n)
            if (kKeys[n].field == k->field)
                lineOf[axis][n] = lineNo;
    }
    // Rules between fields, reported at the later of the two lines in the file.
    for (const ConfigIssue &issue : CrossCheckConfig(c)) {
        const int a = lineOf[issue.axis][issue.key - kKeys];
        const int b = lineOf[issue.otherAxis][issue.otherKey - kKeys];
        const bool first = a >= b;
        lineNo = std::max(a, b);
        fail(ConfigText::Format("%1: %2", {ConfigText::Plain(Where(first ? issue.axis : issue.otherAxis,
                                                                   first ? *issue.key : *issue.otherKey)),
                                           RuleText(c, issue)}));
    }
    // cfg is overwritten even when problems were found, and then holds every line that passed.
    cfg = c;
    if (problems.empty())
        return K418_OK;
    // The first problem in the file, and how many more there are.
    problem = std::min_element(problems.begin(), problems.end(), [](const auto &x, const auto &y) {
                  return x.first < y.first;
              })->second;
    // Three problems show the first followed by "(2 weitere Fehler)".
    if (problems.size() == 2)
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "%1 (1 weiterer Fehler)"), {problem});
    else if (problems.size() > 2)
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "%1 (%2 weitere Fehler)"),
                                 {problem, ConfigText::Plain(std::to_string(problems.size() - 1))});
    return K418_ERR_CONFIG_SYNTAX;
}

// Writes a complete file from scratch: a short header, then [General] and [Axis0] to [Axis7], each
// with its keys in table order. Kv is skipped, so the time constant is always written as FETime.
std::string FormatConfigText(const MachineConfig &cfg)
{
    std::string s =
        "; Configuration of the simulated K418 controller.\n"
        "; Lengths in micrometres, feeds in mm/min, accelerations in mm/s^2.\n"
        "[General]\n";
    auto put = [&](const ConfigKey &k, int axis) {
        const double v = GetConfigValue(k, cfg, axis);
        s += k.name;
        s += '=';
        s += ValueText(k, v);
        s += '\n';
    };
    for (const ConfigKey &k : kKeys)
        if (!k.PerAxis() && k.toField == nullptr)
            put(k, 0);
    for (int i = 0; i < 8; ++i) {
        s += "\n[Axis";
        // '0' + i gives the single digit for axes 0 to 7.
        s += static_cast<char>('0' + i);
        s += "]\n";
        for (const ConfigKey &k : kKeys)
            if (k.PerAxis() && k.toField == nullptr)
                put(k, i);
    }
    return s;
}

// Rewrites an old file with cfg's values and keeps everything else: comments, blank lines, unknown
// keys and sections, and the order of lines. Machine keys are replaced in place, keys a section
// lacks are added after its last entry, and absent machine sections are appended. A blank old text
// gives FormatConfigText's output.
std::string MergeConfigText(const std::string &old, const MachineConfig &cfg)
{
    if (Blank(old))
        return FormatConfigText(cfg);
    // Sections: 0 [General], 1 to 8 [Axis0] to [Axis7].
    constexpr int kSections = 9;
    std::vector<std::string> out;
    bool written[kSections][std::size(kKeys)] = {};
    bool seen[kSections] = {};
    // Where the keys a section lacks go: after its last key line.
    size_t insertAt[kSections] = {};
    // If any line of the old text ended in CRLF, every output line gets CRLF; otherwise every line
    // gets '\n'.
    const std::string eol = old.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // Section 0 reads the general fields (axis 0, ignored); section s from 1 up reads axis s - 1.
    auto keyLine = [&](const ConfigKey &k, int section) {
        return std::string(k.name) + "=" +
               ValueText(k, GetConfigValue(k, cfg, section - 1 < 0 ? 0 : section - 1));
    };
    // Maps a key to the row that owns its field: Kv maps to FETime, and a row without a conversion
    // maps to itself.
    auto ownKey = [](const ConfigKey &k) -> size_t {
        for (size_t n = 0; n < std::size(kKeys); ++n)
            if (kKeys[n].toField == nullptr && kKeys[n].field == k.field)
                return n;
        return std::size(kKeys);
    };
    int section = -1;  // -1: outside the machine's sections
    k418ini::Lexer lexer(old, k418ini::kConfigDialect);
    for (k418ini::Line line; lexer.Next(line);) {
        const std::string raw(line.text);
        if (line.kind == k418ini::LineKind::Section) {
            // An unclosed header matches no name, so the lines after it are kept untouched until
            // the next header.
            const std::string_view name = line.closed ? line.name : std::string_view();
            section = -1;
            if (name == "General")
                section = 0;
            else if (name.size() == 5 && name.substr(0, 4) == "Axis" && name[4] >= '0' && name[4] <= '7')
                section = name[4] - '0' + 1;
            out.push_back(raw);
            // Keys a section lacks go right after its first header until an entry moves the place;
            // a later header of the same section does not reset it.
            if (section >= 0 && !seen[section]) {
                seen[section] = true;
                insertAt[section] = out.size();
            }
            continue;
        }
        // Comments, blank lines and lines outside the machine's sections are copied unchanged and
        // do not move insertAt, so added keys land after the last entry and before any trailing
        // comments.
        if (section < 0 || line.kind != k418ini::LineKind::Entry) {
            out.push_back(raw);
            continue;
        }
        const ConfigKey *k = FindConfigKey(line.name, section > 0);
        if (k == nullptr) {
            out.push_back(raw);  // not the machine's: kept as it is
        } else {
            // A key read into a field of another key (Kv) gives way to that
            // key; each field is written once, at its first line.
            const size_t n = ownKey(*k);
            // A second line for the same field is dropped. A Kv line is rewritten as FETime if it
            // comes first, in which case a later FETime line is dropped, and is dropped if it
            // comes after FETime.
            if (n < std::size(kKeys) && !written[section][n]) {
                written[section][n] = true;
                out.push_back(keyLine(kKeys[n], section));
            }
        }
        // Moves past every entry line of the section, whether it was rewritten, dropped or
        // unknown.
        if (section >= 0 && seen[section])
            insertAt[section] = out.size();
    }
    // The missing keys of the sections there are, from the last section up
    // so that the earlier places stay valid.
    std::vector<int> order;
    for (int sec = 0; sec < kSections; ++sec)
        if (seen[sec])
            order.push_back(sec);
    // Inserting from the highest index down keeps the lower indexes valid: with [General] at 3 and
    // [Axis0] at 10, the lines at 10 go in first.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return insertAt[a] > insertAt[b]; });
    for (int sec : order) {
        std::vector<std::string> add;
        for (size_t n = 0; n < std::size(kKeys); ++n)
            if (kKeys[n].toField == nullptr && kKeys[n].PerAxis() == (sec > 0) && !written[sec][n])
                add.push_back(keyLine(kKeys[n], sec));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt[sec]), add.begin(), add.end());
    }
    // Sections that are not there at all, at the end.
    for (int sec = 0; sec < kSections; ++sec) {
        if (seen[sec])
            continue;
        // A blank line separates each appended section from the text before it.
        if (!out.empty() && !Blank(out.back()))
            out.emplace_back();
        out.push_back(sec == 0 ? std::string("[General]") : "[Axis" + std::to_string(sec - 1) + "]");
        for (const ConfigKey &k : kKeys)
            if (k.toField == nullptr && k.PerAxis() == (sec > 0))
                out.push_back(keyLine(k, sec));
    }
    std::string text;
    for (const std::string &l : out) {
        text += l;
        text += eol;
    }
    return text;
}

// For callers that want the German text; problem is written only when writing fails.
bool WriteConfigFile(const char *path, const MachineConfig &cfg, std::string &problem)
{
    ConfigText p;
    const bool ok = WriteConfigFile(path, cfg, p);
    if (!ok)
        problem = p.German();
    return ok;
}

// Refuses a configuration that ValidateConfigTexts rejects, naming its first problem. Otherwise it
// merges cfg into the file's current text and rewrites the whole file.
bool WriteConfigFile(const char *path, const MachineConfig &cfg, ConfigText &problem)
{
    if (path == nullptr || *path == '\0') {
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "kein Dateiname"));
        return false;
    }
    if (const std::vector<ConfigText> invalid = ValidateConfigTexts(cfg); !invalid.empty()) {
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "ungültige Konfiguration: %1"),
                                 {invalid.front()});
        return false;
    }
    // What the file holds beyond the machine's keys stays as it is.
    // A FIFO or device there is left alone (opening it for writing could
    // wait for a reader).
    std::string before;
    // An existing path is read first. ReadConfigFileText turns away anything that is not a regular
    // file or is over 1 MiB, and then nothing is written.
    if (struct stat st{}; ::stat(path, &st) == 0) {
        if (const int32_t r = ReadConfigFileText(path, before, problem); r != K418_OK)
            return false;
    }
    const std::string text = MergeConfigText(before, cfg);
    // Opening for appending first finds a read-only file or folder without
    // truncating what is there.
    if (FILE *probe = std::fopen(path, "ab")) {
        std::fclose(probe);
    } else {
        problem = ConfigText::Of(
            K418_TRANSLATE_NOOP("SimConfig", "Datei kann nicht zum Schreiben geöffnet werden"));
        return false;
    }
    // Only here is the file truncated, then written in one piece.
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr) {
        problem = ConfigText::Of(
            K418_TRANSLATE_NOOP("SimConfig", "Datei kann nicht zum Schreiben geöffnet werden"));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose is checked as well, since buffered data is written out there and that can fail.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Schreibfehler (Datenträger voll?)"));
        return false;
    }
    return true;
}

// For callers that want the German text; problem is written only on failure.
int32_t ReadConfigFileText(const char *path, std::string &text, std::string &problem)
{
    ConfigText p;
    const int32_t r = ReadConfigFileText(path, text, p);
    if (r != K418_OK)
        problem = p.German();
    return r;
}

// Reads a regular file of at most 1 MiB into text, and text is empty after every failure. Open,
// stat and read failures return K418_ERR_CONFIG_FILE with the path as problem; a file that is too
// large returns K418_ERR_CONFIG_SYNTAX.
int32_t ReadConfigFileText(const char *path, std::string &text, ConfigText &problem)
{
    text.clear();
    if (path == nullptr || *path == '\0') {
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "kein Dateiname"));
        return K418_ERR_CONFIG_FILE;
    }
    // Opened without waiting: a FIFO opens at once and is then turned away
    // as no regular file, instead of blocking until a writer comes.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = ConfigText::Plain(path);
        return K418_ERR_CONFIG_FILE;
    }
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = ConfigText::Plain(path);
        return K418_ERR_CONFIG_FILE;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "%1 (keine reguläre Datei)"),
                                 {ConfigText::Plain(path)});
        return K418_ERR_CONFIG_FILE;
    }
    // Checked before reading, so an oversized file is turned away without allocating for it.
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Datei größer als 1 MiB"));
        return K418_ERR_CONFIG_SYNTAX;
    }
    // One byte more than allowed tells a file that grew meanwhile.
    text.resize(kMaxFileBytes + 1);
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            text.clear();
            problem = ConfigText::Plain(path);
            return K418_ERR_CONFIG_FILE;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    // got exceeds the limit only when the file grew after fstat; that text is turned away the same
    // way.
    if (got > kMaxFileBytes) {
        text.clear();
        problem = ConfigText::Of(K418_TRANSLATE_NOOP("SimConfig", "Datei größer als 1 MiB"));
        return K418_ERR_CONFIG_SYNTAX;
    }
    return K418_OK;
}

// For callers that want the German text; problem is written only on failure.
int32_t ReadConfigFile(const char *path, MachineConfig &cfg, std::string &problem)
{
    ConfigText p;
    const int32_t r = ReadConfigFile(path, cfg, p);
    if (r != K418_OK)
        problem = p.German();
    return r;
}

// A file too large resets cfg to the defaults; an open or read failure leaves cfg as it was;
// otherwise ParseConfigText replaces cfg with what it parsed.
int32_t ReadConfigFile(const char *path, MachineConfig &cfg, ConfigText &problem)
{
    std::string text;
    const int32_t r = ReadConfigFileText(path, text, problem);
    if (r == K418_ERR_CONFIG_SYNTAX)
        cfg = MachineConfig();
    if (r != K418_OK)
        return r;
    return ParseConfigText(text, cfg, problem);
}

}  // namespace k418sim
