// k418replay: replays a recording of controller-library calls against the
// simulated controller on its manual clock and reports where the answers
// differ from the recorded ones: a short summary, or the same as one JSON
// object. Its human output follows the language of the environment (German
// unless it asks for English); the call trace is a record and stays as it
// is.
#include "catalogue.h"
#include "language.h"
#include "reader.h"
#include "replay.h"
#include "translate.h"
#include "utf8.h"

#ifdef K418_REPLAY_VIEWER
#include "viewer.h"
#endif

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#ifndef K418_VERSION
// Printed by --version when the build defines no K418_VERSION.
#define K418_VERSION "unbekannt"
#endif

namespace {

// Translated where it is printed (Usage).
const char kUsage[] =
    K418_TRANSLATE_NOOP("k418replay",
                        "Aufruf: k418replay [OPTIONEN] DATEI\n"
                        "        k418replay --help | --version\n"
                        "\n"
                        "Spielt eine Aufzeichnung von Aufrufen der Steuerungsbibliothek an der\n"
                        "simulierten K418 nach, auf deren Uhr zu den aufgezeichneten Zeiten, und\n"
                        "vergleicht jede Antwort mit der aufgezeichneten: Ergebnisse und Statusbits\n"
                        "genau, Positionen (auch Schleppfehler) auf die Toleranz in µm je Achse,\n"
                        "Vorschübe und Drehzahlen auf die Toleranz in Prozent des aufgezeichneten\n"
                        "Werts (ein aufgezeichnetes 0 verlangt 0), alles andere, was die Bibliothek\n"
                        "schrieb (Texte, Datensätze, Puffer, Anwendungsspeicher), genau.\n"
                        "Die Dialoge der Bibliothek und hier unbekannte Funktionen werden nicht\n"
                        "nachgespielt. Ausgabe: die ersten Abweichungen mit Zeit, Aufruf, Thread\n"
                        "und beiden Antworten, dann die Zahl der Abweichungen je Art.\n"
                        "\n"
                        "  --json               die Zusammenfassung als ein JSON-Objekt: file, calls,\n"
                        "                       notReplayed, divergentCalls, lostCalls, torn,\n"
                        "                       tornBytes, endTime (s), error (null: keiner),\n"
                        "                       perKind (result, status, position, feed, memory),\n"
                        "                       divergences (je {call, time, thread, kind, what,\n"
                        "                       recorded, replayed})\n"
                        "  --until ZEIT         nur Aufrufe bis ZEIT Sekunden nach Beginn der\n"
                        "                       Aufzeichnung (z. B. 12.5)\n"
                        "  --trace DATEI        die Aufrufspur der simulierten Bibliothek in DATEI\n"
                        "                       (ein Bibliotheksaufruf je Zeile)\n"
                        "  --config DATEI       diese Steuerungskonfiguration statt jeder\n"
                        "                       aufgezeichneten senden\n"
                        "  --tolerance-um X     Toleranz der Positionen in µm (Vorgabe 1)\n"
                        "  --tolerance-percent X  Toleranz der Vorschübe in Prozent (Vorgabe 1)\n"
                        "  --max N              höchstens N Abweichungen einzeln (Vorgabe 20)\n"
                        "  --gui                die Aufzeichnung in einem Fenster zeigen\n"
                        "  --help               diese Hilfe\n"
                        "  --version            die Version\n"
                        "\n"
                        "Zahlen immer mit Dezimalpunkt.\n"
                        "Exit-Status: 0 ohne Abweichung, 1 bei Abweichungen, 2 wenn die Datei nicht\n"
                        "gelesen werden kann, beschädigt ist oder der Aufruf falsch ist.\n");

using k418::Filled;

std::string Usage()
{
    return k418::Translated("k418replay", kUsage);
}

// Fills the pattern's placeholders from args, adds the newline and writes the whole line with one
// fwrite.
void Print(FILE *to, const std::string &pattern, std::initializer_list<std::string_view> args)
{
    std::string line = Filled(pattern, args);
    line += '\n';
    fwrite(line.data(), 1, line.size(), to);
}

// Microseconds as seconds with three decimals, whatever the locale.
std::string Seconds(uint64_t us)
{
    // Rounds to the nearest millisecond before splitting. For example, 1234567 us becomes 1235 ms,
    // printed as "1.235", and 999500 us becomes "1.000". The point is written by hand, so no
    // locale setting can turn it into a comma.
    const uint64_t ms = (us + 500) / 1000;
    char frac[8];
    // Pads with zeros to three digits, so 5 ms prints as "005".
    snprintf(frac, sizeof frac, "%03u", static_cast<unsigned>(ms % 1000));
    return std::to_string(ms / 1000) + '.' + frac;
}

// A number of the command line: digits with an optional decimal point,
// never the locale's comma; finite and not negative.
bool ParseNumber(std::string_view text, double &out)
{
    // from_chars accepts a leading minus on its own, so signs are refused here. The fixed format
    // refuses exponents, and a comma stops the parse early, so "12,5" fails the end check.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::fixed);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out) && out >= 0;
}

bool ParseCount(std::string_view text, size_t &out)
{
    // For size_t, from_chars refuses a sign. A value too big for size_t yields
    // result_out_of_range, which also fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool ReadFile(const char *path, std::string &text)
{
    // Binary mode, so the configuration bytes arrive unchanged.
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    // Reaching the end of the file is success. A read error gives false, even though text may
    // already hold part of the file.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// ---- human output ---------------------------------------------------------------

void PrintSummary(const char *file, const k418rec::Reader &reader, const k418replay::Report &r)
{
    // The whole summary goes to stdout; errors are printed to stderr by main.
    Print(stdout, k418::Translated("k418replay", "Aufzeichnung: %1"), {file});
    Print(stdout, k418::Translated("k418replay", "Aufrufe nachgespielt: %1, bis %2 s"),
          {std::to_string(r.calls), Seconds(r.endUs)});
    if (r.notReplayed != 0)
        Print(stdout,
              k418::Translated("k418replay",
                               "Nicht nachgespielt: %1 (Dialoge der Bibliothek, hier unbekannte Funktionen)"),
              {std::to_string(r.notReplayed)});
    if (r.lostCalls != 0)
        Print(stdout,
              k418::Translated("k418replay", "Nicht aufgezeichnet: %1 Aufrufe (Lücken in der Aufzeichnung)"),
              {std::to_string(r.lostCalls)});
    if (r.torn)
        Print(stdout,
              k418::Translated("k418replay",
                               "Der letzte Datensatz ist abgerissen (%1 Bytes) und wurde ausgelassen."),
              {std::to_string(reader.tornBytes())});
    Print(stdout, k418::Translated("k418replay", "Abweichende Aufrufe: %1"),
          {std::to_string(r.divergentCalls)});
    // The total across all kinds shows how many divergences were left out of the individual list.
    size_t total = 0;
    for (const auto &[kind, n] : r.perKind)
        total += n;
    // The indentation stays outside the translated texts, so each catalogue entry carries only the
    // words.
    const std::string head = "  " + k418::Translated("k418replay", "%1 s, Aufruf %2, Thread %3, %4: %5");
    const std::string recorded = "    " + k418::Translated("k418replay", "aufgezeichnet: %1");
    const std::string replayed = "    " + k418::Translated("k418replay", "nachgespielt:  %1");
    for (const k418replay::Divergence &d : r.first) {
        Print(stdout, head,
              {Seconds(d.timeUs), std::to_string(d.call), std::to_string(d.thread),
               k418::Translated("k418replay", k418replay::KindName(d.kind)), d.what});
        Print(stdout, recorded, {d.recorded});
        Print(stdout, replayed, {d.replayed});
    }
    // For example, 35 divergences of which 20 are listed prints "... und 15 weitere".
    if (total > r.first.size())
        Print(stdout, "  " + k418::Translated("k418replay", "... und %1 weitere"),
              {std::to_string(total - r.first.size())});
    Print(stdout, k418::Translated("k418replay", "Abweichungen je Art:"), {});
    // Each kind value from 0 up to Memory is printed, zero counts included, so the list has the
    // same lines on every run.
    for (int k = 0; k <= static_cast<int>(k418replay::Kind::Memory); ++k) {
        const auto kind = static_cast<k418replay::Kind>(k);
        const auto it = r.perKind.find(kind);
        Print(stdout, "  " + k418::Translated("k418replay", "%1: %2"),
              {k418::Translated("k418replay", k418replay::KindName(kind)),
               std::to_string(it != r.perKind.end() ? it->second : 0)});
    }
}

// ---- JSON ------------------------------------------------------------------------

using k418text::JsonString;

// Builds the object in one string and writes it with one fwrite. Numbers come from std::to_string
// and Seconds, so they never carry a locale's comma.
void PrintJson(const char *file, const k418rec::Reader &reader, const k418replay::Report &r)
{
    const auto count = [](uint64_t n) { return std::to_string(n); };
    std::string out = "{";
    out += "\"file\":" + JsonString(file);
    out += ",\"calls\":" + count(r.calls);
    out += ",\"notReplayed\":" + count(r.notReplayed);
    out += ",\"divergentCalls\":" + count(r.divergentCalls);
    out += ",\"lostCalls\":" + count(r.lostCalls);
    out += std::string(",\"torn\":") + (r.torn ? "true" : "false");
    out += ",\"tornBytes\":" + count(reader.tornBytes());
    out += ",\"endTime\":" + Seconds(r.endUs);
    // An empty error text is written as JSON null, not as an empty string.
    out += ",\"error\":" + (r.error.empty() ? std::string("null") : JsonString(r.error));
    out += ",\"perKind\":{";
    // Every kind from 0 up to Memory gets a key, with 0 when perKind has no entry for it.
    for (int k = 0; k <= static_cast<int>(k418replay::Kind::Memory); ++k) {
        const auto kind = static_cast<k418replay::Kind>(k);
        const auto it = r.perKind.find(kind);
        if (k)
            out += ',';
        out += JsonString(k418replay::KindKey(kind)) + ':' + count(it != r.perKind.end() ? it->second : 0);
    }
    out += "},\"divergences\":[";
    for (size_t i = 0; i < r.first.size(); ++i) {
        const k418replay::Divergence &d = r.first[i];
        if (i)
            out += ',';
        out += "{\"call\":" + count(d.call) + ",\"time\":" + Seconds(d.timeUs) +
               ",\"thread\":" + count(d.thread);
        out += ",\"kind\":" + JsonString(k418replay::KindKey(d.kind)) + ",\"what\":" + JsonString(d.what);
        out += ",\"recorded\":" + JsonString(d.recorded) + ",\"replayed\":" + JsonString(d.replayed) + '}';
    }
    out += "]}\n";
    fwrite(out.data(), 1, out.size(), stdout);
}

int BadCall()
{
    // The usage goes to stderr here, unlike --help, which prints it to stdout and exits 0.
    fputs(Usage().c_str(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    // English when the environment asks for it, German otherwise.
    InstallCatalogue(ChooseLanguage("", ProcessEnvironment));
    bool json = false;
    bool gui = false;
    const char *tracePath = nullptr;
    const char *configPath = nullptr;
    const char *file = nullptr;
    k418replay::Options options;
    // An option that needs a value takes the next argument only when it is present and parses.
    // Otherwise the option falls through to the last branch and gives BadCall, because it starts
    // with '-'.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (a == "--json") {
            json = true;
        } else if (a == "--gui") {
            gui = true;
        } else if (a == "--trace" && hasValue) {
            tracePath = argv[++i];
        } else if (a == "--config" && hasValue) {
            configPath = argv[++i];
        } else if (a == "--until" && hasValue && ParseNumber(argv[i + 1], number) && number * 1e6 < 1.8e19) {
            options.untilUs = static_cast<uint64_t>(std::llround(number * 1e6));
            ++i;
        } else if (a == "--tolerance-um" && hasValue && ParseNumber(argv[i + 1], number)) {
            options.toleranceUm = number;
            ++i;
        } else if (a == "--tolerance-percent" && hasValue && ParseNumber(argv[i + 1], number)) {
            options.tolerancePercent = number;
            ++i;
        } else if (a == "--max" && hasValue && ParseCount(argv[i + 1], options.maxReported)) {
            ++i;
        } else if (a == "--help" || a == "-h") {
            fputs(Usage().c_str(), stdout);
            return 0;
        } else if (a == "--version") {
            puts("k418replay " K418_VERSION);
            return 0;
        } else if (!a.empty() && a[0] != '-' && !file) {
            file = argv[i];
        } else {
            return BadCall();
        }
    }
    if (!file)
        return BadCall();

    // Read before the --gui branch, so the viewer replays with the same configuration as the
    // command line would.
    if (configPath) {
        std::string text;
        if (!ReadFile(configPath, text)) {
            Print(stderr, k418::Translated("k418replay", "Die Konfiguration %1 lässt sich nicht lesen."),
                  {configPath});
            return 2;
        }
        options.configText = std::move(text);
    }

    if (gui) {
#ifdef K418_REPLAY_VIEWER
        // The exit code is the event loop's, not the 0/1/2 divergence status described in the
        // usage.
        return k418replay::RunViewer(argc, argv, file, options);
#else
        Print(stderr, k418::Translated("k418replay", "Dieses k418replay hat keine Bedienoberfläche (--gui)."),
              {});
        return 2;
#endif
    }

    std::string error;
    const auto reader = k418rec::Reader::Open(file, &error);
    if (!reader) {
        Print(stderr, "%1", {error});
        return 2;
    }

    FILE *trace = nullptr;
    if (tracePath) {
        // Opened before the replay starts, so an unwritable path stops the program before any work
        // is done.
        trace = std::fopen(tracePath, "w");
        if (trace == nullptr) {
            Print(stderr, k418::Translated("k418replay", "Die Aufrufspur %1 lässt sich nicht schreiben."),
                  {tracePath});
            return 2;
        }
        // The sink writes each text it gets as it is; the Replay call below fills it.
        options.traceSink = [trace](const std::string &lines) {
            fwrite(lines.data(), 1, lines.size(), trace);
        };
    }
    const k418replay::Report report = k418replay::Replay(*reader, options);
    // A failing fclose also catches buffered trace data that could not be written. It counts as an
    // error, just like a failed open.
    if (trace != nullptr && std::fclose(trace) != 0) {
        Print(stderr, k418::Translated("k418replay", "Die Aufrufspur %1 lässt sich nicht schreiben."),
              {tracePath});
        return 2;
    }

    // The report is printed even when the replay stopped with an error. The error then also goes
    // to stderr, and exit code 2 takes precedence over the divergence status.
    if (json)
        PrintJson(file, *reader, report);
    else
        PrintSummary(file, *reader, report);
    if (!report.error.empty()) {
        Print(stderr, "%1", {report.error});
        return 2;
    }
    // 1 as soon as any call diverged, otherwise 0.
    return report.divergentCalls != 0 ? 1 : 0;
}
