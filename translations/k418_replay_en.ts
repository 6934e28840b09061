<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>k418rec</name>
    <message>
        <source>Lückenvermerk unvollständig</source>
        <translation>gap record incomplete</translation>
    </message>
    <message>
        <source>unbekannte Art von Datensatz</source>
        <translation>unknown kind of record</translation>
    </message>
    <message>
        <source>Funktionsnummer außerhalb der Liste im Dateikopf</source>
        <translation>function number outside the list in the file header</translation>
    </message>
    <message>
        <source>unbekannte Art von Speicherblock</source>
        <translation>unknown kind of memory block</translation>
    </message>
    <message>
        <source>Speicherblock zu lang</source>
        <translation>memory block too long</translation>
    </message>
    <message>
        <source>Aufruf unvollständig</source>
        <translation>call incomplete</translation>
    </message>
    <message>
        <source>Die Aufzeichnung %1 lässt sich nicht lesen: %2</source>
        <translation>The recording %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>Die Aufzeichnung %1 lässt sich nicht lesen.</source>
        <translation>The recording %1 cannot be read.</translation>
    </message>
    <message>
        <source>Das ist keine Aufzeichnung von Steuerungsaufrufen.</source>
        <translation>This is not a recording of controller calls.</translation>
    </message>
    <message>
        <source>Die Aufzeichnung endet im Dateikopf.</source>
        <translation>The recording ends within its file header.</translation>
    </message>
    <message>
        <source>Die Aufzeichnung hat das Format %1; dieses Programm liest Format %2.</source>
        <translation>The recording has format %1; this program reads format %2.</translation>
    </message>
    <message>
        <source>Der Dateikopf der Aufzeichnung ist beschädigt.</source>
        <translation>The recording's file header is damaged.</translation>
    </message>
    <message>
        <source>Datensatz %1 (Byte %2) hat eine unmögliche Länge.</source>
        <translation>Record %1 (byte %2) has an impossible length.</translation>
    </message>
    <message>
        <source>Datensatz %1 (Byte %2) ist beschädigt: die Prüfsumme stimmt nicht.</source>
        <translation>Record %1 (byte %2) is damaged: its checksum does not match.</translation>
    </message>
    <message>
        <source>Datensatz %1 (Byte %2) ist unlesbar: %3.</source>
        <translation>Record %1 (byte %2) cannot be read: %3.</translation>
    </message>
</context>
<context>
    <name>k418replay</name>
    <message>
        <source>Aufruf: k418replay [OPTIONEN] DATEI
        k418replay --help | --version

Spielt eine Aufzeichnung von Aufrufen der Steuerungsbibliothek an der
simulierten K418 nach, auf deren Uhr zu den aufgezeichneten Zeiten, und
vergleicht jede Antwort mit der aufgezeichneten: Ergebnisse und Statusbits
genau, Positionen (auch Schleppfehler) auf die Toleranz in µm je Achse,
Vorschübe und Drehzahlen auf die Toleranz in Prozent des aufgezeichneten
Werts (ein aufgezeichnetes 0 verlangt 0), alles andere, was die Bibliothek
schrieb (Texte, Datensätze, Puffer, Anwendungsspeicher), genau.
Die Dialoge der Bibliothek und hier unbekannte Funktionen werden nicht
nachgespielt. Ausgabe: die ersten Abweichungen mit Zeit, Aufruf, Thread
und beiden Antworten, dann die Zahl der Abweichungen je Art.

  --json               die Zusammenfassung als ein JSON-Objekt: file, calls,
                       notReplayed, divergentCalls, lostCalls, torn,
                       tornBytes, endTime (s), error (null: keiner),
                       perKind (result, status, position, feed, memory),
                       divergences (je {call, time, thread, kind, what,
                       recorded, replayed})
  --until ZEIT         nur Aufrufe bis ZEIT Sekunden nach Beginn der
                       Aufzeichnung (z. B. 12.5)
  --trace DATEI        die Aufrufspur der simulierten Bibliothek in DATEI
                       (ein Bibliotheksaufruf je Zeile)
  --config DATEI       diese Steuerungskonfiguration statt jeder
                       aufgezeichneten senden
  --tolerance-um X     Toleranz der Positionen in µm (Vorgabe 1)
  --tolerance-percent X  Toleranz der Vorschübe in Prozent (Vorgabe 1)
  --max N              höchstens N Abweichungen einzeln (Vorgabe 20)
  --gui                die Aufzeichnung in einem Fenster zeigen
  --help               diese Hilfe
  --version            die Version

Zahlen immer mit Dezimalpunkt.
Exit-Status: 0 ohne Abweichung, 1 bei Abweichungen, 2 wenn die Datei nicht
gelesen werden kann, beschädigt ist oder der Aufruf falsch ist.
</source>
        <translation>Usage: k418replay [OPTIONS] FILE
       k418replay --help | --version

Replays a recording of controller-library calls on the simulated K418, on
its clock at the recorded times, and compares every answer with the
recorded one: results and status bits exactly, positions (following errors
too) within the tolerance in µm per axis, feeds and speeds within the
tolerance in percent of the recorded value (a recorded 0 requires 0),
everything else the library wrote (texts, records, buffers, application
memory) exactly.
The library&apos;s dialogs and functions unknown here are not replayed.
Output: the first divergences with time, call, thread and both answers,
then the number of divergences per kind.

  --json               the summary as one JSON object: file, calls,
                       notReplayed, divergentCalls, lostCalls, torn,
                       tornBytes, endTime (s), error (null: none),
                       perKind (result, status, position, feed, memory),
                       divergences (each {call, time, thread, kind, what,
                       recorded, replayed})
  --until TIME         only calls up to TIME seconds after the recording
                       began (e.g. 12.5)
  --trace FILE         the simulated library&apos;s call trace into FILE
                       (one library call per line)
  --config FILE        send this controller configuration instead of each
                       recorded one
  --tolerance-um X     tolerance of positions in µm (default 1)
  --tolerance-percent X  tolerance of feeds in percent (default 1)
  --max N              at most N divergences in detail (default 20)
  --gui                show the recording in a window
  --help               this help
  --version            the version

Numbers always with a decimal point.
Exit status: 0 without divergence, 1 on divergences, 2 when the file cannot
be read, is damaged or the call is wrong.
</translation>
    </message>
    <message>
        <source>Ergebnis</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Vorschub</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Speicher</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>Aufzeichnung: %1</source>
        <translation>Recording: %1</translation>
    </message>
    <message>
        <source>Aufrufe nachgespielt: %1, bis %2 s</source>
        <translation>Calls replayed: %1, up to %2 s</translation>
    </message>
    <message>
        <source>Nicht nachgespielt: %1 (Dialoge der Bibliothek, hier unbekannte Funktionen)</source>
        <translation>Not replayed: %1 (the library&apos;s dialogs, functions unknown here)</translation>
    </message>
    <message>
        <source>Nicht aufgezeichnet: %1 Aufrufe (Lücken in der Aufzeichnung)</source>
        <translation>Not recorded: %1 calls (gaps in the recording)</translation>
    </message>
    <message>
        <source>Der letzte Datensatz ist abgerissen (%1 Bytes) und wurde ausgelassen.</source>
        <translation>The last record is torn (%1 bytes) and was left out.</translation>
    </message>
    <message>
        <source>Abweichende Aufrufe: %1</source>
        <translation>Divergent calls: %1</translation>
    </message>
    <message>
        <source>%1 s, Aufruf %2, Thread %3, %4: %5</source>
        <translation>%1 s, call %2, thread %3, %4: %5</translation>
    </message>
    <message>
        <source>aufgezeichnet: %1</source>
        <translation>recorded: %1</translation>
    </message>
    <message>
        <source>nachgespielt:  %1</source>
        <translation>replayed: %1</translation>
    </message>
    <message>
        <source>... und %1 weitere</source>
        <translation>... and %1 more</translation>
    </message>
    <message>
        <source>Abweichungen je Art:</source>
        <translation>Divergences per kind:</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Die Konfiguration %1 lässt sich nicht lesen.</source>
        <translation>The configuration %1 cannot be read.</translation>
    </message>
    <message>
        <source>Dieses k418replay hat keine Bedienoberfläche (--gui).</source>
        <translation>This k418replay has no user interface (--gui).</translation>
    </message>
    <message>
        <source>Die Aufrufspur %1 lässt sich nicht schreiben.</source>
        <translation>The call trace %1 cannot be written.</translation>
    </message>
    <message>
        <source>%1 µm</source>
        <translation>%1 µm</translation>
    </message>
    <message>
        <source>ab Byte %1: %2</source>
        <translation>from byte %1: %2</translation>
    </message>
    <message>
        <source>Achse %1: %2 mm/min</source>
        <translation>Axis %1: %2 mm/min</translation>
    </message>
    <message>
        <source>Achse %1: %2</source>
        <translation>Axis %1: %2</translation>
    </message>
    <message>
        <source>%1 mm/min</source>
        <translation>%1 mm/min</translation>
    </message>
    <message>
        <source>Ergebnis %1</source>
        <translation>Result %1</translation>
    </message>
    <message>
        <source>Byte %1: %2</source>
        <translation>Byte %1: %2</translation>
    </message>
    <message>
        <source>Bits %1</source>
        <translation>Bits %1</translation>
    </message>
    <message>
        <source>Register %1: %2</source>
        <translation>Register %1: %2</translation>
    </message>
    <message>
        <source>Anwendungsspeicher %1</source>
        <translation>Application memory %1</translation>
    </message>
</context>
<context>
    <name>k418replay::CallLogModel</name>
    <message>
        <source>Ergebnis</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Vorschub</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Speicher</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>%1: aufgezeichnet %2, nachgespielt %3</source>
        <translation>%1: recorded %2, replayed %3</translation>
    </message>
    <message>
        <source>Nr.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Zeit [s]</source>
        <translation>Time [s]</translation>
    </message>
    <message>
        <source>Thread</source>
        <translation>Thread</translation>
    </message>
    <message>
        <source>Aufruf</source>
        <translation>Call</translation>
    </message>
</context>
<context>
    <name>k418replay::ViewerWindow</name>
    <message>
        <source>K418-Aufzeichnung</source>
        <translation>K418 recording</translation>
    </message>
    <message>
        <source>Datei</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Öffnen…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>Eine andere Aufzeichnung öffnen</source>
        <translation>Open another recording</translation>
    </message>
    <message>
        <source>Bahn der Sollpositionen</source>
        <translation>Path of the set-point positions</translation>
    </message>
    <message>
        <source>Waagerecht:</source>
        <translation>Horizontal:</translation>
    </message>
    <message>
        <source>Senkrecht:</source>
        <translation>Vertical:</translation>
    </message>
    <message>
        <source>Aufrufe:</source>
        <translation>Calls:</translation>
    </message>
    <message>
        <source>Nur Abweichungen</source>
        <translation>Divergences only</translation>
    </message>
    <message>
        <source>Aufrufe</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>Abspielen</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Zeit:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source>Zeit</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>%1 s von %2 s</source>
        <translation>%1 s of %2 s</translation>
    </message>
    <message>
        <source>K418-Aufzeichnung – %1</source>
        <translation>K418 recording – %1</translation>
    </message>
    <message>
        <source>Die Aufzeichnung %1 lässt sich nicht öffnen: %2</source>
        <translation>The recording %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>Aufzeichnung öffnen</source>
        <translation>Open recording</translation>
    </message>
    <message>
        <source>Aufzeichnungen (*.k418rec);;Alle Dateien (*)</source>
        <translation>Recordings (*.k418rec);;All files (*)</translation>
    </message>
    <message>
        <source>Aufrufe: %1, davon mit Abweichungen: %2.</source>
        <translation>Calls: %1, with divergences: %2.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Abweichungen je Art: %1.</source>
        <translation>Divergences per kind: %1.</translation>
    </message>
    <message>
        <source>Keine Lücken.</source>
        <translation>No gaps.</translation>
    </message>
    <message>
        <source>Lücken: %1, darin nicht aufgezeichnete Aufrufe: %2.</source>
        <translation>Gaps: %1, calls not recorded in them: %2.</translation>
    </message>
    <message>
        <source>Das Ende war abgerissen, ausgelassene Bytes: %1.</source>
        <translation>The end was torn, bytes left out: %1.</translation>
    </message>
    <message>
        <source>Nicht nachgespielte Aufrufe: %1.</source>
        <translation>Calls not replayed: %1.</translation>
    </message>
    <message>
        <source>Die Wiedergabe brach ab: %1</source>
        <translation>The replay broke off: %1</translation>
    </message>
    <message>
        <source>Achse %1</source>
        <translation>Axis %1</translation>
    </message>
    <message>
        <source>Anhalten</source>
        <translation>Pause</translation>
    </message>
</context>
</TS>
