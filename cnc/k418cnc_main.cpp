// k418cnc: checks a CNC program against a fresh simulated controller on the
// manual clock, without waiting in real time, and prints a short summary.
#include "k418_cnc.h"
#include "k418codes.h"
#include "k418sim.h"
#include "program_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Printed to stdout on --help or -h with exit 0, and to stderr with exit 2 on any argument it does
// not accept: --config without a value, a second program name, an argument starting with '-', an
// empty argument, or no program at all.
const char kUsage[] =
    "Aufruf: k418cnc [--trace] [--config DATEI] PROGRAMM\n"
    "\n"
    "Prüft ein CNC-Programm an einer frischen simulierten K418 (Simulationsuhr,\n"
    "Zyklus gestartet) und gibt eine Zusammenfassung aus:\n"
    "  Zeilen: N                       Zeilen der Datei\n"
    "  Sätze ausgeführt: N             Zeilen mit mindestens einem Wort, die an\n"
    "                                  den Interpreter gingen\n"
    "  Fehler: N                       danach je Fehler eine Zeile\n"
    "    Zeile L: Fehler C: TEXT       Ergebnis C eines Bibliotheksaufrufs\n"
    "    Zeile L: Maschine steht ...   Halt mit Fehler (Endschalter, Schleppfehler,\n"
    "                                  allgemeiner Fehler), L = wartende bzw. letzte Zeile\n"
    "  Warnungen: N                    danach je Warnung eine Zeile\n"
    "    Zeile L: Warnung: TEXT        Text ab ';' oder '(' ist Kommentar und\n"
    "                                  wird nicht gelesen\n"
    "  Laufzeit: S.mmm s               simulierte Zeit bis zum Stillstand\n"
    "  Verfahrbereich A: MIN .. MAX mm je Achse, kleinste und größte Sollposition\n"
    "                                  an den Ereignissen der Simulation\n"
    "Zahlen immer mit Dezimalpunkt.\n"
    "\n"
    "  --trace          zuerst die Aufrufspur (ein Bibliotheksaufruf je Zeile)\n"
    "  --config DATEI   Steuerungskonfiguration laden (sonst Voreinstellung)\n"
    "\n"
    "Exit-Status: 0 ohne Fehler (Warnungen zählen nicht), 1 bei Bibliotheksfehlern\n"
    "oder Halt der Maschine,\n"
    "2 wenn die Datei nicht geöffnet werden kann oder der Aufruf falsch ist.\n";

// The status bits that stop the machine with an error.
constexpr uint8_t kStopBits =
    k418::Status0::LimitSwitch | k418::Status0::GeneralError | k418::Status0::FollowingErrorFatal;
// Every error and warning is counted, but only the first 100 of each are kept as text. Print
// reports the rest as a count, so even a program with a huge number of faulty lines prints a
// bounded summary.
constexpr size_t kMaxListedErrors = 100;
constexpr size_t kMaxListedWarnings = 100;
// Bytes of ignored text shown in a warning.
constexpr size_t kMaxShownComment = 60;

// Calls K418GetIFCErrString twice: first without a buffer to learn the length n, then into n + 1
// bytes so a terminator fits. The text is cut at its first NUL and at n bytes. A length of zero or
// less gives an empty text.
std::string ErrorText(int32_t code)
{
    const int32_t n = K418GetIFCErrString(code, nullptr, 0);
    if (n <= 0)
        return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    K418GetIFCErrString(code, text.data(), static_cast<int32_t>(text.size()));
    text.resize(std::min(strlen(text.c_str()), static_cast<size_t>(n)));
    return text;
}

// Writes micrometres as millimetres with three decimals. The sign is written separately so that
// values between -999 and -1 keep their minus: -1500 gives "-1.500", -250 gives "-0.250", 250
// gives "0.250".
std::string Millimetres(int64_t um)
{
    char buf[48];
    const int64_t a = um < 0 ? -um : um;
    snprintf(buf, sizeof buf, "%s%lld.%03lld", um < 0 ? "-" : "", static_cast<long long>(a / 1000),
             static_cast<long long>(a % 1000));
    return buf;
}

// The warning for text a parse did not read: what follows the ';' or '(',
// on one line (control characters become blanks), without outer blanks,
// shortened without cutting a UTF-8 character in two.
std::string IgnoredTextWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d)
{
    // ignoredFrom is the position of the ';' or '(' itself, so + 1 starts the text after it.
    std::string rest(block.substr(d.ignoredFrom + 1));
    for (char &c : rest)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    const size_t first = rest.find_first_not_of(' ');
    // Nothing but blanks or control characters follows the sign: the warning names the sign and
    // shows no text.
    if (first == std::string::npos)
        return std::string("Warnung: '") + d.ignoredBy + "' ignoriert";
    rest = rest.substr(first, rest.find_last_not_of(' ') - first + 1);
    if (rest.size() > kMaxShownComment) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead byte, and
        // that character is dropped whole. For example, a two-byte 'ü' at bytes 59 and 60 makes
        // rest[60] a continuation byte, so cut becomes 59 and the 'ü' goes.
        size_t cut = kMaxShownComment;
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80)
            --cut;
        rest.resize(cut);
        rest += "...";
    }
    return std::string("Warnung: Text nach '") + d.ignoredBy + "' ignoriert: " + rest;
}

// Collects the result of one check: the blocks executed, the errors and warnings, and for each of
// the 8 axes the smallest and largest commanded position seen at every sample. Line is called for
// each line in order. Finish is called once only if no line ended the run, then Print.
class Checker {
public:
    Checker(int32_t handle, TK418CNC &cnc) : handle_(handle), cnc_(cnc)
    {
        // The extremes start at opposite ends so that the first sample sets both. The constructor
        // samples once so the position before the first block counts too.
        min_.fill(INT32_MAX);
        max_.fill(INT32_MIN);
        Sample();
    }

    void AddError(long line, std::string text)
    {
        ++errorCount_;
        if (errors_.size() < kMaxListedErrors)
            errors_.push_back("Zeile " + std::to_string(line) + ": " + text);
    }

    void AddWarning(long line, std::string text)
    {
        ++warningCount_;
        if (warnings_.size() < kMaxListedWarnings)
            warnings_.push_back("Zeile " + std::to_string(line) + ": " + text);
    }

    // Runs one line; false when the machine stopped and the run must end.
    bool Line(long lineNo, std::string_view text)
    {
        TK418CNC::ParseDiagnostics diagnostics;
        const TK418CNC::WordTable words = TK418CNC::Parse(text, diagnostics);
        // The warning is given even for a line that holds no word, such as a line that is only a
        // comment.
        if (diagnostics.IgnoredText())
            AddWarning(lineNo, IgnoredTextWarning(text, diagnostics));
        int present = 0;  // counted without a branch, so the loop vectorises
        for (const int32_t w : words)
            present += w != K418_NO_VALUE;
        // A line without any word is no block: it is neither sent to the interpreter nor counted
        // in blocks_.
        if (present == 0)
            return true;
        // The word table is indexed by letter ('G' - 'A' = 6). A block without a G word passes
        // K418_NO_VALUE to WaitKind.
        const int32_t g = words['G' - 'A'];
        const k418program::BlockWait kind = k418program::WaitKind(g);
        // A failed wait ends the run before this block is executed, so blocks_ does not count it.
        if (kind != k418program::BlockWait::None && !WaitFor(lineNo, kind))
            return false;
        // A nonzero result is recorded but does not end the run, and the block still counts as
        // executed.
        const int32_t result = cnc_.Execute(words);
        ++blocks_;
        if (result != 0)
            AddError(lineNo, "Fehler " + std::to_string(result) + ": " + ErrorText(result));
        // G92 changes the position without simulated time passing, so it is sampled here.
        // Otherwise the range would see it only at the next Advance.
        if (g == 92)
            Sample();
        return true;
    }

    // Lets the machine finish what it was given.
    void Finish(long lastLine)
    {
        // Moves simulated time forward event by event until no event is pending or the machine
        // stops with an error. Each Advance samples the positions.
        for (;;) {
            ControllerStatus st{};
            K418GetStatus(handle_, &st);
            if (st.Byte[0] & kStopBits) {
                ReportStop(lastLine, st.Byte[0], "nach dem letzten Satz");
                return;
            }
            const int64_t next = K418SimNextEventMs(handle_);
            // A negative answer means no event is pending, so the machine is at rest and the run
            // is over.
            if (next < 0)
                return;
            Advance(next);
        }
    }

    void Print(long lines) const
    {
        printf("Zeilen: %ld\n", lines);
        printf("Sätze ausgeführt: %ld\n", blocks_);
        printf("Fehler: %ld\n", errorCount_);
        for (const auto &e : errors_)
            printf("  %s\n", e.c_str());
        // After the kept messages, the count of those that were counted but not kept.
        if (errorCount_ > static_cast<long>(errors_.size()))
            printf("  ... und %ld weitere\n", errorCount_ - static_cast<long>(errors_.size()));
        printf("Warnungen: %ld\n", warningCount_);
        for (const auto &w : warnings_)
            printf("  %s\n", w.c_str());
        if (warningCount_ > static_cast<long>(warnings_.size()))
            printf("  ... und %ld weitere\n", warningCount_ - static_cast<long>(warnings_.size()));
        // Simulated milliseconds printed as seconds, for example 12345 prints as 12.345 s.
        const int64_t ms = K418SimTimeMs(handle_);
        printf("Laufzeit: %lld.%03lld s\n", static_cast<long long>(ms / 1000),
               static_cast<long long>(ms % 1000));
        for (int i = 0; i < 8; ++i) {
            char label = cnc_.AxisLabel(i);
            // A label outside printable ASCII (33..126) is shown as '?', so a blank or a control
            // character cannot break the line.
            if (label < 33 || label > 126)
                label = '?';
            printf("Verfahrbereich %c: %s .. %s mm\n", label, Millimetres(min_[i]).c_str(),
                   Millimetres(max_[i]).c_str());
        }
    }

    long ErrorCount() const { return errorCount_; }

private:
    // Waits by the program runner's rules, but advances simulated time
    // instead of sleeping; a machine that stopped with an error ends the run.
    bool WaitFor(long lineNo, k418program::BlockWait kind)
    {
        for (;;) {
            ControllerStatus st{};
            K418GetStatus(handle_, &st);
            // The stop bits are checked before readiness, so a stop with an error is reported even
            // when the block's condition is already met.
            if (st.Byte[0] & kStopBits) {
                ReportStop(lineNo, st.Byte[0], "beim Warten auf diesen Satz");
                return false;
            }
            SpecialFunctionStatus sf{};
            // Only kinds whose test uses the special-function status read it; otherwise sf stays
            // zeroed.
            if (k418program::NeedsSpecialFunctionStatus(kind))
                K418GetSFStatus(handle_, &sf);
            if (k418program::ControllerReady(kind, st, sf))
                return true;
            const int64_t next = K418SimNextEventMs(handle_);
            // The block is not ready and no event is pending, so simulated time cannot change the
            // status and the wait would never end. This is counted as an error for the waiting
            // line.
            if (next < 0) {
                AddError(lineNo, "Maschine steht, Satz wartet ohne Fortschritt");
                return false;
            }
            Advance(next);
        }
    }

    // The upper clamp fits K418SimAdvance's 32-bit argument, so an event further away than
    // UINT32_MAX ms is reached over several rounds. Positions are sampled after every step.
    void Advance(int64_t ms)
    {
        // At least 1 ms so that every round makes progress.
        K418SimAdvance(static_cast<uint32_t>(std::clamp<int64_t>(ms, 1, UINT32_MAX)));
        Sample();
    }

    void Sample()
    {
        AxisArray a{};
        // Reads the commanded positions of all 8 axes; a failed read leaves the ranges unchanged.
        if (K418GetAxArray(handle_, K418_SEL_POSITION, &a) != 0)
            return;
        for (int i = 0; i < 8; ++i) {
            min_[i] = std::min(min_[i], a.Axis[i]);
            max_[i] = std::max(max_[i], a.Axis[i]);
        }
    }

    // Reads like "Maschine steht (Status 0x.., Endschalter erreicht) nach dem letzten Satz". Each
    // stop bit that is set adds its name, in a fixed order.
    void ReportStop(long lineNo, uint8_t bits, const char *when)
    {
        std::string what;
        if (bits & k418::Status0::LimitSwitch)
            what += ", Endschalter erreicht";
        if (bits & k418::Status0::FollowingErrorFatal)
            what += ", Schleppfehler";
        if (bits & k418::Status0::GeneralError)
            what += ", allgemeiner Fehler";
        char hex[8];
        // "0x" plus two hex digits plus the terminator needs 5 of the 8 bytes.
        snprintf(hex, sizeof hex, "0x%02X", bits);
        AddError(lineNo, "Maschine steht (Status " + std::string(hex) + what + ") " + when);
    }

    const int32_t handle_;
    TK418CNC &cnc_;
    long blocks_ = 0;
    long errorCount_ = 0;
    std::vector<std::string> errors_;
    long warningCount_ = 0;
    std::vector<std::string> warnings_;
    std::array<int32_t, 8> min_{};
    std::array<int32_t, 8> max_{};
};

void PrintTrace()
{
    // Uses the same two-step read as ErrorText. The count actually read is clamped to 0..n, so the
    // resize stays within the text that was filled.
    const int32_t n = K418SimTraceRead(nullptr, 0);
    if (n <= 0)
        return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    const int32_t got = K418SimTraceRead(text.data(), static_cast<int32_t>(text.size()));
    text.resize(static_cast<size_t>(std::clamp(got, 0, n)));
    fwrite(text.data(), 1, text.size(), stdout);
    // Adds a newline when the trace lacks a final one, so the summary starts on its own line.
    if (!text.empty() && text.back() != '\n')
        fputc('\n', stdout);
}

}  // namespace

// Reads the arguments and the whole file, then opens a freshly reset simulation on the manual
// clock. It feeds the lines to Checker until the file ends or the machine stops, lets the machine
// finish, and prints the summary.
int main(int argc, char **argv)
{
    bool trace = false;
    const char *config = nullptr;
    const char *program = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--trace") {
            trace = true;
        } else if (a == "--config" && i + 1 < argc) {
            config = argv[++i];
        } else if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && !program) {
            program = argv[i];
        } else {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!program) {
        fputs(kUsage, stderr);
        return 2;
    }

    std::string text;
    if (!k418program::ReadProgramFile(program, text)) {
        fprintf(stderr, "Datei %s kann nicht geöffnet werden\n", program);
        return 2;
    }

    // The reset and the manual clock come before the interface is opened, so the check starts from
    // a fresh controller whose time moves through K418SimAdvance.
    K418SimReset();
    K418SimSetManualClock(1);
    if (trace) {
        // The trace is cleared before it is enabled, so only this run's calls are printed.
        K418SimTraceClear();
        K418SimTraceEnable(1);
    }
    // A negative handle is an error code and is printed with its text.
    const int32_t handle = K418IFCInit(K418_IFC_PCI, 0);
    if (handle < 0) {
        fprintf(stderr, "Simulierte Steuerung nicht verfügbar: Fehler %d: %s\n", handle,
                ErrorText(handle).c_str());
        return 1;
    }
    TK418CNC cnc(handle);
    Checker checker(handle, cnc);
    if (config) {
        // A configuration that fails to load is recorded as an error, making the exit status 1,
        // but the check still runs.
        const int32_t r = K418XmtCFG(handle, config);
        if (r != 0)
            checker.AddError(0, std::string("Konfiguration ") + config + ": Fehler " + std::to_string(r) +
                                    ": " + ErrorText(r));
    }
    K418ZyklusStart(handle);

    // Lines as the runner splits them; after a stop they are only counted.
    long lineNo = 0;
    long lines = 0;
    bool running = true;
    // NextLine moves pos past the line end (CR LF, LF or CR), so the loop stops exactly at the end
    // of the text. A last line without an end still counts, and an empty file has 0 lines.
    for (size_t pos = 0; pos < text.size();) {
        const std::string_view line = k418program::NextLine(text, pos);
        ++lines;
        if (running) {
            // lineNo keeps the last line handed to the checker. Finish reports a stop after the
            // last block against it.
            lineNo = lines;
            running = checker.Line(lineNo, line);
        }
    }
    // Finish is called only when no line ended the run. After a stop, the later lines are counted
    // but not run.
    if (running)
        checker.Finish(lineNo);

    if (trace)
        PrintTrace();
    checker.Print(lines);
    // Any counted error gives exit status 1, including a failed configuration and a machine stop;
    // warnings do not.
    return checker.ErrorCount() > 0 ? 1 : 0;
}
