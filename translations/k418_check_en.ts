<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>ProgramCheck</name>
    <message>
        <source>&apos;%1&apos; ignoriert</source>
        <translation>&apos;%1&apos; ignored</translation>
    </message>
    <message>
        <source>Text nach &apos;%1&apos; ignoriert: %2</source>
        <translation>Text after &apos;%1&apos; ignored: %2</translation>
    </message>
    <message>
        <source>G%1 ohne Vorschub (F fehlt oder ist 0): Eilgang</source>
        <translation>G%1 without feed (F missing or 0): rapid</translation>
    </message>
    <message>
        <source>G%1 ohne I und J: Kreismittelpunkt fehlt</source>
        <translation>G%1 without I and J: arc centre missing</translation>
    </message>
    <message>
        <source>Zeichen %1 übersprungen: beginnt kein Wort</source>
        <translation>Character %1 skipped: starts no word</translation>
    </message>
    <message>
        <source>%1 Zeichen übersprungen, zuerst %2: beginnen kein Wort</source>
        <translation>%1 characters skipped, first %2: start no word</translation>
    </message>
    <message>
        <source>Wort %1 verworfen: Wert nicht darstellbar</source>
        <translation>Word %1 dropped: value cannot be represented</translation>
    </message>
    <message>
        <source>%1 Wörter verworfen, zuerst %2: Werte nicht darstellbar</source>
        <translation>%1 words dropped, first %2: values cannot be represented</translation>
    </message>
    <message>
        <source>Wort %1 ohne Zahl: gilt als 0</source>
        <translation>Word %1 without a number: taken as 0</translation>
    </message>
    <message>
        <source>%1 Wörter ohne Zahl, zuerst %2: gelten als 0</source>
        <translation>%1 words without a number, first %2: taken as 0</translation>
    </message>
    <message>
        <source>Buchstabe %1 am Satzende ohne Zahl: ignoriert</source>
        <translation>Letter %1 at the end of the block without a number: ignored</translation>
    </message>
    <message>
        <source>Datei enthält Binärdaten (Nullbyte)</source>
        <translation>File contains binary data (zero byte)</translation>
    </message>
    <message>
        <source>Datei enthält Binärdaten (Steuerzeichen %1, weder UTF-8 noch Latin-1)</source>
        <translation>File contains binary data (control character %1, neither UTF-8 nor Latin-1)</translation>
    </message>
    <message>
        <source>G%1 wird nicht ausgeführt (nur G0, G1, G2, G3, G74, G90, G91, G92): Satz ohne Bewegung</source>
        <translation>G%1 is not executed (only G0, G1, G2, G3, G74, G90, G91, G92): block without motion</translation>
    </message>
    <message>
        <source>Wort %1 ohne Wirkung: ignoriert</source>
        <translation>Word %1 has no effect: ignored</translation>
    </message>
    <message>
        <source>Wörter %1 ohne Wirkung: ignoriert</source>
        <translation>Words %1 have no effect: ignored</translation>
    </message>
    <message>
        <source>Satz vor dem ersten G90 oder G91: Absolutmodus aus vorherigen Sätzen</source>
        <translation>Block before the first G90 or G91: absolute mode from previous blocks</translation>
    </message>
    <message>
        <source>Satz vor dem ersten G90 oder G91: Relativmodus aus vorherigen Sätzen</source>
        <translation>Block before the first G90 or G91: relative mode from previous blocks</translation>
    </message>
    <message>
        <source>Programm setzt weder G90 noch G91: Absolutmodus aus vorherigen Sätzen</source>
        <translation>Program sets neither G90 nor G91: absolute mode from previous blocks</translation>
    </message>
    <message>
        <source>Programm setzt weder G90 noch G91: Relativmodus aus vorherigen Sätzen</source>
        <translation>Program sets neither G90 nor G91: relative mode from previous blocks</translation>
    </message>
    <message>
        <source>Fehler %1: %2</source>
        <translation>Error %1: %2</translation>
    </message>
    <message>
        <source>Simulierte Steuerung nicht verfügbar: %1</source>
        <translation>Simulated controller not available: %1</translation>
    </message>
    <message>
        <source>Konfiguration %1: %2</source>
        <translation>Configuration %1: %2</translation>
    </message>
    <message>
        <source>Startposition: %1</source>
        <translation>Start position: %1</translation>
    </message>
    <message>
        <source>, Endschalter erreicht</source>
        <translation>, limit switch reached</translation>
    </message>
    <message>
        <source>, Schleppfehler</source>
        <translation>, following error</translation>
    </message>
    <message>
        <source>, allgemeiner Fehler</source>
        <translation>, general error</translation>
    </message>
    <message>
        <source>Maschine steht (Status %1%2) beim Warten auf diesen Satz</source>
        <translation>Machine stopped (status %1%2) while waiting for this block</translation>
    </message>
    <message>
        <source>Maschine steht (Status %1%2) nach dem letzten Satz</source>
        <translation>Machine stopped (status %1%2) after the last block</translation>
    </message>
    <message>
        <source>Maschine steht, Satz wartet ohne Fortschritt</source>
        <translation>Machine stopped, block waits without progress</translation>
    </message>
    <message>
        <source>%1 bis %2 mm über %3 mm</source>
        <translation>%1 to %2 mm (above %3 mm)</translation>
    </message>
    <message>
        <source>%1 bis %2 mm unter %3 mm</source>
        <translation>%1 to %2 mm (below %3 mm)</translation>
    </message>
    <message>
        <source>Verfahrgrenze verletzt: %1</source>
        <translation>Travel limit violated: %1</translation>
    </message>
    <message>
        <source>Vorschub F%1 über MaxFeed von %2: begrenzt</source>
        <translation>Feed F%1 above MaxFeed of %2: limited</translation>
    </message>
</context>
<context>
    <name>ProgramFile</name>
    <message>
        <source>nicht gefunden</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>keine Berechtigung</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>keine reguläre Datei (Ordner)</source>
        <translation>not a regular file (folder)</translation>
    </message>
    <message>
        <source>keine reguläre Datei</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>Fehler %1 (%2)</source>
        <translation>error %1 (%2)</translation>
    </message>
    <message>
        <source>Fehler %1</source>
        <translation>error %1</translation>
    </message>
    <message>
        <source>größer als 1 GiB</source>
        <translation>larger than 1 GiB</translation>
    </message>
    <message>
        <source>keine reguläre Datei (FIFO)</source>
        <translation>not a regular file (FIFO)</translation>
    </message>
    <message>
        <source>keine reguläre Datei (Gerät)</source>
        <translation>not a regular file (device)</translation>
    </message>
</context>
<context>
    <name>TK418Thread</name>
    <message>
        <source>Interface-Fehler: %1 (%2)</source>
        <translation>Interface error: %1 (%2)</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht geöffnet werden</source>
        <translation>File %1 cannot be opened</translation>
    </message>
</context>
<context>
    <name>k418cnc</name>
    <message>
        <source>Aufruf: k418cnc [--trace] [--config DATEI] PROGRAMM
        k418cnc --json [--trace] [--config DATEI] PROGRAMM
        k418cnc --help | --version

Prüft ein CNC-Programm an einer eigenen simulierten K418 (eigene Uhr,
Zyklus gestartet) und gibt eine Zusammenfassung aus:
  Zeilen: N                       Zeilen der Datei
  Sätze ausgeführt: N             Zeilen mit mindestens einem Wort, die an
                                  den Interpreter gingen
  Fehler: N                       danach jeder Fehler in einer Zeile
    Zeile L: Fehler C: TEXT       Ergebnis C eines Bibliotheksaufrufs
    Zeile L: Wort W verworfen ... Wert nicht darstellbar: der Satz tut etwas
                                  anderes, als dasteht
    Zeile L: Maschine steht ...   Halt mit Fehler (Endschalter, Schleppfehler,
                                  allgemeiner Fehler), L = wartende bzw. letzte Zeile
  Grenzverletzungen: N            danach jeder Satz, der eine Verfahrgrenze der
                                  Konfiguration überschreitet, in einer Zeile
    Zeile L: Verfahrgrenze verletzt: ACHSE bis POS mm über|unter GRENZE mm
  Die Maschine hielte in Zeile L an  wo eine echte Maschine stünde: beim ersten
                                  Satz über eine Verfahrgrenze oder beim Halt mit
                                  Fehler; die Prüfung läuft bis zum Ende weiter
  Warnungen: N                    danach je Warnung eine Zeile
    Zeile L: Warnung: TEXT        Text ab &apos;;&apos; oder &apos;(&apos; ist Kommentar und wird
                                  nicht gelesen; übersprungene Zeichen; Wörter
                                  ohne Zahl (gelten als 0); ein Buchstabe am
                                  Satzende; Wörter ohne Wirkung (M, S, T, ...,
                                  I und J außerhalb von G2/G3, Achsen ohne G0 bis
                                  G3, G74, G92; N ist die Satznummer); G-Nummern,
                                  die nicht ausgeführt werden; ein Programm ohne
                                  G90 und G91 vor dem ersten Verfahrsatz; G1, G2,
                                  G3 ohne Vorschub (Eilgang) oder über MaxFeed
                                  einer Achse (je Vorschub und Achsen einmal);
                                  G2, G3 ohne I und J; Binärdaten in der Datei
  Laufzeit: S.mmm s               simulierte Zeit bis zum Stillstand (100 %), als
                                  liefe die Maschine über Grenzverletzungen weiter
  Verfahrbereich A: MIN .. MAX mm je Achse, kleinste und größte Sollposition des
                                  ganzen Programms
Fehler und Grenzverletzungen vollständig; Warnungen höchstens 100 Zeilen, dann
&quot;... und N weitere&quot;. Zahlen immer mit Dezimalpunkt.

  --trace          zuerst die Aufrufspur (ein Bibliotheksaufruf je Zeile;
                   mit --json auf die Fehlerausgabe)
  --config DATEI   Steuerungskonfiguration laden (sonst Voreinstellung)
  --json           die Zusammenfassung als ein JSON-Objekt: lines, linesRun,
                   blocks, complete, binary, runTime (s), errorCount,
                   warningCount, limitViolationCount, haltLine (0: keine),
                   errors, limitViolations, warnings (je {line, text};
                   line 0: keine Zeile; Warnungen höchstens 100000, die
                   Zähler zählen alle),
                   axes (je {axis, label, min, max, limitMin, limitMax}, mm;
                   Grenzen null bei Rundachsen)
  --help           diese Hilfe
  --version        die Version

Exit-Status: 0 ohne Fehler (Warnungen zählen nicht), 1 bei Bibliotheksfehlern,
Halt der Maschine oder Grenzverletzungen,
2 wenn die Datei nicht geöffnet werden kann oder der Aufruf falsch ist.

Gelesen wird nur eine reguläre Datei von höchstens 1 GiB; ein Ordner, ein
Gerät (etwa /dev/zero), eine FIFO oder eine größere Datei wird mit dem Grund
abgelehnt (&quot;Datei NAME kann nicht geöffnet werden: keine reguläre Datei&quot;).
</source>
        <translation>Usage: k418cnc [--trace] [--config FILE] PROGRAM
       k418cnc --json [--trace] [--config FILE] PROGRAM
       k418cnc --help | --version

Checks a CNC program on a simulated K418 of its own (its own clock, cycle
started) and prints a summary:
  Lines: N                        lines of the file
  Blocks executed: N              lines with at least one word that went to
                                  the interpreter
  Errors: N                       then each error on a line of its own
    Line L: Error C: TEXT         result C of a library call
    Line L: Word W dropped ...    value cannot be represented: the block does
                                  something other than it says
    Line L: Machine stopped ...   stop with an error (limit switch, following
                                  error, general error), L = the waiting or
                                  the last line
  Limit violations: N             then each block that exceeds a travel limit
                                  of the configuration, on a line of its own
    Line L: Travel limit violated: AXIS to POS mm (above|below LIMIT mm)
  The machine would stop at line L  where a real machine would stop: at the
                                  first block beyond a travel limit or at a
                                  stop with an error; the check still runs
                                  to the end
  Warnings: N                     then one line per warning
    Line L: Warning: TEXT         text from &apos;;&apos; or &apos;(&apos; on is a comment and is
                                  not read; skipped characters; words without
                                  a number (taken as 0); a letter at the end
                                  of a block; words without effect (M, S, T,
                                  ..., I and J outside G2/G3, axes without G0
                                  to G3, G74, G92; N is the block number);
                                  G numbers that are not executed; a program
                                  without G90 and G91 before the first motion
                                  block; G1, G2, G3 without feed (rapid) or
                                  above the MaxFeed of an axis (once for each
                                  feed and its axes); G2, G3 without I and J;
                                  binary data in the file
  Run time: S.mmm s               simulated time until standstill (100 %), as
                                  if the machine went on past limit violations
  Travel range A: MIN .. MAX mm   for each axis, the smallest and largest set
                                  position of the whole program
Errors and limit violations in full; warnings at most 100 lines, then
&quot;... and N more&quot;. Numbers always with a decimal point.

  --trace          the call trace first (one library call per line;
                   with --json on standard error)
  --config FILE    load this controller configuration (else the default)
  --json           the summary as one JSON object: lines, linesRun,
                   blocks, complete, binary, runTime (s), errorCount,
                   warningCount, limitViolationCount, haltLine (0: none),
                   errors, limitViolations, warnings (each {line, text};
                   line 0: no line; at most 100000 warnings, the
                   counts count them all),
                   axes (each {axis, label, min, max, limitMin, limitMax}, mm;
                   limits null for rotary axes)
  --help           this help
  --version        the version

Exit status: 0 without errors (warnings do not count), 1 on library errors,
a stop of the machine or limit violations,
2 if the file cannot be opened or the call is wrong.

Only a regular file of at most 1 GiB is read; a folder, a device (such as
/dev/zero), a FIFO or a larger file is refused with the reason
(&quot;File NAME cannot be opened: not a regular file&quot;).
</translation>
    </message>
    <message>
        <source>Zeile %1: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>... und %1 weitere</source>
        <translation>... and %1 more</translation>
    </message>
    <message>
        <source>Zeilen: %1</source>
        <translation>Lines: %1</translation>
    </message>
    <message>
        <source>Sätze ausgeführt: %1</source>
        <translation>Blocks executed: %1</translation>
    </message>
    <message>
        <source>Fehler: %1</source>
        <translation>Errors: %1</translation>
    </message>
    <message>
        <source>Grenzverletzungen: %1</source>
        <translation>Limit violations: %1</translation>
    </message>
    <message>
        <source>Die Maschine hielte in Zeile %1 an</source>
        <translation>The machine would stop at line %1</translation>
    </message>
    <message>
        <source>Warnungen: %1</source>
        <translation>Warnings: %1</translation>
    </message>
    <message>
        <source>Warnung: %1</source>
        <translation>Warning: %1</translation>
    </message>
    <message>
        <source>Laufzeit: %1 s</source>
        <translation>Run time: %1 s</translation>
    </message>
    <message>
        <source>Verfahrbereich %1: %2 .. %3 mm</source>
        <translation>Travel range %1: %2 .. %3 mm</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht geöffnet werden: %2</source>
        <translation>File %1 cannot be opened: %2</translation>
    </message>
</context>
</TS>
