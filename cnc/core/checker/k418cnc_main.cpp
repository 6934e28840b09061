// k418cnc: checks a CNC program against a simulated controller of its own on
// that controller's clock, without waiting in real time, and prints a short
// summary, or the same as one JSON object. The controller is the program's
// own model of the machine (k418model.h), as on the CNC page; k418cnc needs
// no controller library. Its human output and the texts of its JSON follow
// the language of the environment (German unless it asks for English); the
// call trace is a record and stays as it is.
#include "catalogue.h"
#include "language.h"
#include "millimetres.h"
#include "program_check.h"
#include "program_rules.h"
#include "translate.h"
#include "utf8.h"

#include "k418model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#ifndef K418_VERSION
// Printed by --version after the program name when the build supplies no K418_VERSION.
#define K418_VERSION "unbekannt"
#endif

namespace {

// Translated where it is printed (Usage).
const char kUsage[] = K418_TRANSLATE_NOOP(
    "k418cnc",
    "Aufruf: k418cnc [--trace] [--config DATEI] PROGRAMM\n"
    "        k418cnc --json [--trace] [--config DATEI] PROGRAMM\n"
    "        k418cnc --help | --version\n"
    "\n"
    "Prüft ein CNC-Programm an einer eigenen simulierten K418 (eigene Uhr,\n"
    "Zyklus gestartet) und gibt eine Zusammenfassung aus:\n"
    "  Zeilen: N                       Zeilen der Datei\n"
    "  Sätze ausgeführt: N             Zeilen mit mindestens einem Wort, die an\n"
    "                                  den Interpreter gingen\n"
    "  Fehler: N                       danach jeder Fehler in einer Zeile\n"
    "    Zeile L: Fehler C: TEXT       Ergebnis C eines Bibliotheksaufrufs\n"
    "    Zeile L: Wort W verworfen ... Wert nicht darstellbar: der Satz tut etwas\n"
    "                                  anderes, als dasteht\n"
    "    Zeile L: Maschine steht ...   Halt mit Fehler (Endschalter, Schleppfehler,\n"
    "                                  allgemeiner Fehler), L = wartende bzw. letzte Zeile\n"
    "  Grenzverletzungen: N            danach jeder Satz, der eine Verfahrgrenze der\n"
    "                                  Konfiguration überschreitet, in einer Zeile\n"
    "    Zeile L: Verfahrgrenze verletzt: ACHSE bis POS mm über|unter GRENZE mm\n"
    "  Die Maschine hielte in Zeile L an  wo eine echte Maschine stünde: beim ersten\n"
    "                                  Satz über eine Verfahrgrenze oder beim Halt mit\n"
    "                                  Fehler; die Prüfung läuft bis zum Ende weiter\n"
    "  Warnungen: N                    danach je Warnung eine Zeile\n"
    "    Zeile L: Warnung: TEXT        Text ab ';' oder '(' ist Kommentar und wird\n"
    "                                  nicht gelesen; übersprungene Zeichen; Wörter\n"
    "                                  ohne Zahl (gelten als 0); ein Buchstabe am\n"
    "                                  Satzende; Wörter ohne Wirkung (M, S, T, ...,\n"
    "                                  I und J außerhalb von G2/G3, Achsen ohne G0 bis\n"
    "                                  G3, G74, G92; N ist die Satznummer); G-Nummern,\n"
    "                                  die nicht ausgeführt werden; ein Programm ohne\n"
    "                                  G90 und G91 vor dem ersten Verfahrsatz; G1, G2,\n"
    "                                  G3 ohne Vorschub (Eilgang) oder über MaxFeed\n"
    "                                  einer Achse (je Vorschub und Achsen einmal);\n"
    "                                  G2, G3 ohne I und J; Binärdaten in der Datei\n"
    "  Laufzeit: S.mmm s               simulierte Zeit bis zum Stillstand (100 %), als\n"
    "                                  liefe die Maschine über Grenzverletzungen weiter\n"
    "  Verfahrbereich A: MIN .. MAX mm je Achse, kleinste und größte Sollposition des\n"
    "                                  ganzen Programms\n"
    "Fehler und Grenzverletzungen vollständig; Warnungen höchstens 100 Zeilen, dann\n"
    "\"... und N weitere\". Zahlen immer mit Dezimalpunkt.\n"
    "\n"
    "  --trace          zuerst die Aufrufspur (ein Bibliotheksaufruf je Zeile;\n"
    "                   mit --json auf die Fehlerausgabe)\n"
    "  --config DATEI   Steuerungskonfiguration laden (sonst Voreinstellung)\n"
    "  --json           die Zusammenfassung als ein JSON-Objekt: lines, linesRun,\n"
    "                   blocks, complete, binary, runTime (s), errorCount,\n"
    "                   warningCount, limitViolationCount, haltLine (0: keine),\n"
    "                   errors, limitViolations, warnings (je {line, text};\n"
    "                   line 0: keine Zeile; Warnungen höchstens 100000, die\n"
    "                   Zähler zählen alle),\n"
    "                   axes (je {axis, label, min, max, limitMin, limitMax}, mm;\n"
    "                   Grenzen null bei Rundachsen)\n"
    "  --help           diese Hilfe\n"
    "  --version        die Version\n"
    "\n"
    "Exit-Status: 0 ohne Fehler (Warnungen zählen nicht), 1 bei Bibliotheksfehlern,\n"
    "Halt der Maschine oder Grenzverletzungen,\n"
    "2 wenn die Datei nicht geöffnet werden kann oder der Aufruf falsch ist.\n"
    "\n"
    "Gelesen wird nur eine reguläre Datei von höchstens 1 GiB; ein Ordner, ein\n"
    "Gerät (etwa /dev/zero), eine FIFO oder eine größere Datei wird mit dem Grund\n"
    "abgelehnt (\"Datei NAME kann nicht geöffnet werden: keine reguläre Datei\").\n");

// How many warnings the human summary lists; errors and limit violations are listed whole, and the
// JSON output lists every warning the result holds.
constexpr size_t kMaxListed = 100;

using k418::Filled;
using k418program::Millimetres;

// The usage text in the language shown.
std::string Usage()
{
    // Translated each time it is printed, which in main is after InstallCatalogue has run.
    return k418::Translated("k418cnc", kUsage);
}

// A line of the summary: the translated pattern with its values, then a
// line end.
void PrintLine(const std::string &pattern, std::initializer_list<std::string_view> args)
{
    // The values go into the pattern in order, %1 first, and the whole line, end included, goes
    // out in one write.
    std::string line = Filled(pattern, args);
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
}

// Lists at most `most` entries of the list, then how many more there are.
// title is the heading's pattern ("Fehler: %1"), each entry's text goes
// into entry ("%1" or "Warnung: %1").
void PrintList(const std::string &title, uint64_t count, const std::vector<TCheckMessage> &list,
               const std::string &entry, size_t most)
{
    // Entries are indented under their heading.
    const std::string lineOf = "  " + k418::Translated("k418cnc", "Zeile %1: %2");
    // The heading carries the full count, which can be larger than the list when the check stopped
    // listing warnings at maxMessages.
    PrintLine(title, {std::to_string(count)});
    // With most SIZE_MAX every entry is shown; with kMaxListed 100 and 250 warnings, 100 are
    // printed and the line below reads "... und 150 weitere".
    const size_t shown = std::min(list.size(), most);
    for (size_t i = 0; i < shown; ++i)
        PrintLine(lineOf, {std::to_string(list[i].line), Filled(entry, {list[i].text})});
    // Compared with count rather than the list's size, so warnings counted beyond the listed ones
    // are included in the remainder.
    if (count > shown)
        PrintLine("  " + k418::Translated("k418cnc", "... und %1 weitere"), {std::to_string(count - shown)});
}

// Prints the human summary to stdout in a fixed order: line and block counts, errors, limit
// violations, the halt line, warnings, run time, then one range line per axis.
void PrintSummary(const TProgramCheckResult &r)
{
    PrintLine(k418::Translated("k418cnc", "Zeilen: %1"), {std::to_string(r.lines)});
    PrintLine(k418::Translated("k418cnc", "Sätze ausgeführt: %1"), {std::to_string(r.blocks)});
    // Errors and limit violations all and first, so that no warning hides
    // them; then where a real machine would stop; then the warnings.
    PrintList(k418::Translated("k418cnc", "Fehler: %1"), r.errorCount, r.errors, "%1", SIZE_MAX);
    PrintList(k418::Translated("k418cnc", "Grenzverletzungen: %1"), r.violationCount, r.violations, "%1",
              SIZE_MAX);
    // Only when a real machine would stop early; 0 means it would run to the end.
    if (r.haltLine != 0)
        PrintLine(k418::Translated("k418cnc", "Die Maschine hielte in Zeile %1 an"),
                  {std::to_string(r.haltLine)});
    PrintList(k418::Translated("k418cnc", "Warnungen: %1"), r.warningCount, r.warnings,
              k418::Translated("k418cnc", "Warnung: %1"), kMaxListed);
    // ms as seconds with three decimals
    PrintLine(k418::Translated("k418cnc", "Laufzeit: %1 s"), {Millimetres(r.runTimeMs)});
    const std::string range = k418::Translated("k418cnc", "Verfahrbereich %1: %2 .. %3 mm");
    // All eight axes are printed, those labelled '?' too; the label is passed as a one-character
    // view of the field itself.
    for (const TCheckAxis &a : r.axes)
        PrintLine(range, {std::string_view(&a.label, 1), Millimetres(a.min), Millimetres(a.max)});
}

// ---- JSON ------------------------------------------------------------------------

using k418text::JsonString;

// Builds a JSON array of {line, text} objects with commas only between entries; an empty list
// gives [].
std::string JsonList(const std::vector<TCheckMessage> &list)
{
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"line\":" + std::to_string(list[i].line) + ",\"text\":" + JsonString(list[i].text) + '}';
    }
    return out + ']';
}

// Writes the whole result as one JSON object on a single line to stdout, built in memory first and
// written at once.
void PrintJson(const char *program, const TProgramCheckResult &r)
{
    const auto count = [](uint64_t n) { return std::to_string(n); };
    std::string out = "{";
    out += "\"program\":" + JsonString(program);
    out += ",\"lines\":" + count(r.lines);
    out += ",\"linesRun\":" + count(r.linesRun);
    out += ",\"blocks\":" + count(r.blocks);
    // False when the check was cancelled or the machine stopped; limit violations alone leave it
    // true, since the check goes on past them.
    out += std::string(",\"complete\":") + (r.stopped || r.cancelled ? "false" : "true");
    out += std::string(",\"binary\":") + (r.binary ? "true" : "false");
    out += ",\"runTime\":" + Millimetres(r.runTimeMs);  // ms as seconds with three decimals
    out += ",\"errorCount\":" + count(r.errorCount);
    out += ",\"warningCount\":" + count(r.warningCount);
    out += ",\"limitViolationCount\":" + count(r.violationCount);
    out += ",\"haltLine\":" + count(r.haltLine);
    out += ",\"errors\":" + JsonList(r.errors);
    out += ",\"limitViolations\":" + JsonList(r.violations);
    out += ",\"warnings\":" + JsonList(r.warnings);
    out += ",\"axes\":[";
    for (size_t i = 0; i < r.axes.size(); ++i) {
        const TCheckAxis &a = r.axes[i];
        if (i)
            out += ',';
        // axis is the array index 0 to 7, so an axis keeps its place even when its label is '?'.
        out += "{\"axis\":" + std::to_string(i) + ",\"label\":" + JsonString(std::string(1, a.label));
        out += ",\"min\":" + Millimetres(a.min) + ",\"max\":" + Millimetres(a.max);
        // Both limits are null on an axis without limits.
        out += ",\"limitMin\":" + (a.hasLimits ? Millimetres(a.limitMin) : std::string("null"));
        out += ",\"limitMax\":" + (a.hasLimits ? Millimetres(a.limitMax) : std::string("null")) + '}';
    }
    out += "]}\n";
    fwrite(out.data(), 1, out.size(), stdout);
}

// Copies the model's call trace to `to` and ends it with a line break if it lacks one; nothing is
// written when the first call answers zero or less.
void PrintTrace(FILE *to)
{
    const int32_t n = k418model_SimTraceRead(nullptr, 0);
    if (n <= 0)
        return;
    // The first call's answer is taken as the trace's length n, and the buffer gets one byte more
    // than that.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    const int32_t got = k418model_SimTraceRead(text.data(), static_cast<int32_t>(text.size()));
    // The length read is clamped to 0..n, so a negative or larger answer never makes the string
    // grow or go below empty.
    text.resize(static_cast<size_t>(std::clamp(got, 0, n)));
    fwrite(text.data(), 1, text.size(), to);
    if (!text.empty() && text.back() != '\n')
        fputc('\n', to);
}

}  // namespace

int main(int argc, char **argv)
{
    // English when the environment asks for it, German otherwise.
    InstallCatalogue(ChooseLanguage("", ProcessEnvironment));
    bool trace = false;
    bool json = false;
    const char *config = nullptr;
    const char *program = nullptr;
    // Options may come before or after the program name; a second name, an unknown option, a lone
    // "-", an empty argument or a --config without a value prints the usage to stderr with exit
    // status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--trace") {
            trace = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--config" && i + 1 < argc) {
            // The value is consumed here and never taken as the program name: k418cnc --config
            // x.ini prog.nc checks prog.nc.
            config = argv[++i];
        } else if (a == "--help" || a == "-h") {
            // Help and version end the run at once with status 0; arguments after them are not
            // looked at.
            fputs(Usage().c_str(), stdout);
            return 0;
        } else if (a == "--version") {
            puts("k418cnc " K418_VERSION);
            return 0;
        } else if (!a.empty() && a[0] != '-' && !program) {
            // Only the first name is kept; the !program test sends a second one to the usage
            // branch.
            program = argv[i];
        } else {
            fputs(Usage().c_str(), stderr);
            return 2;
        }
    }
    // Without a program name, even after valid options, the usage goes to stderr and the exit
    // status is 2.
    if (!program) {
        fputs(Usage().c_str(), stderr);
        return 2;
    }

    std::string text;
    std::string reason;
    // The reason from ReadProgramFile goes into the message; exit status 2 keeps an unreadable
    // file apart from a program that fails its check.
    if (!k418program::ReadProgramFile(program, text, &reason)) {
        const std::string line =
            Filled(k418::Translated("k418cnc", "Datei %1 kann nicht geöffnet werden: %2"),
                   {program, reason}) +
            '\n';
        fputs(line.c_str(), stderr);
        return 2;
    }

    // The trace is cleared and switched on before the check, so it holds only the calls of this
    // run; options.traced lets the check's calls appear in it.
    if (trace) {
        k418model_SimTraceClear();
        k418model_SimTraceEnable(1);
    }
    TProgramCheckOptions options;
    if (config)
        options.configPath = config;
    options.traced = trace;
    options.recordPath = false;  // the summary shows no path
    // The whole check finishes here, before anything of the trace or summary is printed.
    const TProgramCheckResult result = TProgramCheck(options).Run(text);

    // With --json the trace goes to stderr, so that stdout holds the JSON object alone.
    if (trace)
        PrintTrace(json ? stderr : stdout);
    if (json)
        PrintJson(program, result);
    else
        PrintSummary(result);
    // Warnings never change the status: only errors or limit violations give 1.
    return result.Failed() ? 1 : 0;
}
