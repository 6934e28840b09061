<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>TCncWorkbench</name>
    <message>
        <source>Geprüft mit der Konfiguration %1</source>
        <translation>Checked with the configuration %1</translation>
    </message>
    <message>
        <source>Geprüft mit der Grundeinstellung der simulierten Steuerung</source>
        <translation>Checked with the default settings of the simulated controller</translation>
    </message>
    <message>
        <source>Geprüft mit der Grundeinstellung der simulierten Steuerung: %1 nicht geladen</source>
        <translation>Checked with the default settings of the simulated controller: %1 not loaded</translation>
    </message>
    <message>
        <source>Zeile %1: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>Prüfen</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>Lässt das Programm auf einer simulierten Steuerung laufen und meldet Fehler, Warnungen, Verfahrbereiche und Laufzeit</source>
        <translation>Runs the program on a simulated controller and reports errors, warnings, travel ranges and run time</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Bricht die laufende Prüfung ab</source>
        <translation>Cancels the check in progress</translation>
    </message>
    <message>
        <source>Fortschritt der Prüfung</source>
        <translation>Progress of the check</translation>
    </message>
    <message>
        <source>Ab Zeile starten</source>
        <translation>Start from line</translation>
    </message>
    <message>
        <source>Fährt an den Anfang der gewählten Zeile und setzt das Programm dort fort (mit Rückfrage)</source>
        <translation>Moves to the start of the selected line and continues the program there (asks first)</translation>
    </message>
    <message>
        <source>Anhalten</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>Hält den laufenden Programmlauf an (Vorschub-Halt, wie Stop) oder setzt ihn fort (wie Start) (F9)</source>
        <translation>Holds the program run (feed hold, like Stop) or resumes it (like Start) (F9)</translation>
    </message>
    <message>
        <source>Programm abbrechen</source>
        <translation>Abort program</translation>
    </message>
    <message>
        <source>Beendet den Programmlauf nach einer Rückfrage: keine weiteren Sätze, die Bewegung hält mit Rampe an, die Warteschlange der Steuerung wird geleert (Strg+F9)</source>
        <translation>Ends the program run after asking: no further blocks, the motion stops with its ramp, the controller&apos;s block queue is emptied (Ctrl+F9)</translation>
    </message>
    <message>
        <source>Einzelsatz</source>
        <translation>Single block</translation>
    </message>
    <message>
        <source>Sendet je einen Bewegungssatz und wartet dann auf „Nächster Satz“; Sätze ohne Bewegung laufen ohne Halt durch (F11)</source>
        <translation>Sends one motion block at a time and then waits for “Next block”; blocks without motion run through without stopping (F11)</translation>
    </message>
    <message>
        <source>Nächster Satz</source>
        <translation>Next block</translation>
    </message>
    <message>
        <source>Sendet im Einzelsatz den nächsten Bewegungssatz (F10)</source>
        <translation>Sends the next motion block in single block (F10)</translation>
    </message>
    <message>
        <source>Fortsetzen</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Suchen:</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>Suchtext</source>
        <translation>Search text</translation>
    </message>
    <message>
        <source>Text im Programm</source>
        <translation>Text in the program</translation>
    </message>
    <message>
        <source>Text, der im Programm gesucht wird, ohne Unterschied von Groß- und Kleinschreibung (Strg+F; Eingabetaste sucht weiter)</source>
        <translation>Text to find in the program, ignoring case (Ctrl+F; Enter finds the next)</translation>
    </message>
    <message>
        <source>Zurück</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Sucht die vorige Zeile mit dem Text (Umschalt+F3)</source>
        <translation>Finds the previous line with the text (Shift+F3)</translation>
    </message>
    <message>
        <source>Vorige Fundstelle</source>
        <translation>Previous match</translation>
    </message>
    <message>
        <source>Weiter</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Sucht die nächste Zeile mit dem Text (F3)</source>
        <translation>Finds the next line with the text (F3)</translation>
    </message>
    <message>
        <source>Nächste Fundstelle</source>
        <translation>Next match</translation>
    </message>
    <message>
        <source>Gehe zu Zeile:</source>
        <translation>Go to line:</translation>
    </message>
    <message>
        <source>Zeilennummer; die Eingabetaste springt hin (Strg+G)</source>
        <translation>Line number; Enter jumps to it (Ctrl+G)</translation>
    </message>
    <message>
        <source>Programmtext</source>
        <translation>Program text</translation>
    </message>
    <message>
        <source>Prüfung und Werkzeugweg</source>
        <translation>Check and tool path</translation>
    </message>
    <message>
        <source>Meldungen der Prüfung</source>
        <translation>Findings of the check</translation>
    </message>
    <message>
        <source>Meldungen zeigen</source>
        <translation>Show findings</translation>
    </message>
    <message>
        <source>Welche Meldungen der Prüfung die Liste zeigt</source>
        <translation>Which findings of the check the list shows</translation>
    </message>
    <message>
        <source>Alle</source>
        <comment>findings shown</comment>
        <translation>All</translation>
    </message>
    <message>
        <source>Fehler</source>
        <comment>findings shown</comment>
        <translation>Errors</translation>
    </message>
    <message>
        <source>Grenzverletzungen</source>
        <comment>findings shown</comment>
        <translation>Limit violations</translation>
    </message>
    <message>
        <source>Warnungen</source>
        <comment>findings shown</comment>
        <translation>Warnings</translation>
    </message>
    <message>
        <source>&amp;Zeigen:</source>
        <translation>&amp;Show:</translation>
    </message>
    <message>
        <source>Nächster Fehler</source>
        <translation>Next error</translation>
    </message>
    <message>
        <source>Wählt den nächsten Fehler oder die nächste Grenzverletzung und zeigt ihre Zeile (F8)</source>
        <translation>Selects the next error or limit violation and shows its line (F8)</translation>
    </message>
    <message>
        <source>Verfahrbereiche</source>
        <translation>Travel ranges</translation>
    </message>
    <message>
        <source>Achse</source>
        <translation>Axis</translation>
    </message>
    <message>
        <source>von mm</source>
        <translation>from mm</translation>
    </message>
    <message>
        <source>bis mm</source>
        <translation>to mm</translation>
    </message>
    <message>
        <source>Grenze −</source>
        <translation>Limit −</translation>
    </message>
    <message>
        <source>Grenze +</source>
        <translation>Limit +</translation>
    </message>
    <message>
        <source>Prüfung</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>Werkzeugweg</source>
        <translation>Tool path</translation>
    </message>
    <message>
        <source>Teilung zwischen Programmtext und Prüfung</source>
        <translation>Divider between program text and check</translation>
    </message>
    <message>
        <source>Zeile %1 gibt es nicht (1 bis %2)</source>
        <translation>There is no line %1 (1 to %2)</translation>
    </message>
    <message>
        <source>Kein Programmlauf</source>
        <translation>No program run</translation>
    </message>
    <message>
        <source>Programm: %1</source>
        <translation>Program: %1</translation>
    </message>
    <message>
        <source>Prüfung läuft …</source>
        <translation>Checking …</translation>
    </message>
    <message>
        <source>Prüfung abgebrochen nach Zeile %1 von %2. </source>
        <translation>Check cancelled after line %1 of %2. </translation>
    </message>
    <message>
        <source>%1, %2, Laufzeit ca. %3 bei 100 %</source>
        <translation>%1, %2, run time approx. %3 at 100 %</translation>
    </message>
    <message>
        <source>Zeile</source>
        <translation>line</translation>
    </message>
    <message>
        <source>Zeilen</source>
        <translation>lines</translation>
    </message>
    <message>
        <source>Satz</source>
        <translation>block</translation>
    </message>
    <message>
        <source>Sätze</source>
        <translation>blocks</translation>
    </message>
    <message>
        <source>Fehler</source>
        <comment>one</comment>
        <translation>error</translation>
    </message>
    <message>
        <source>Fehler</source>
        <comment>several</comment>
        <translation>errors</translation>
    </message>
    <message>
        <source>Grenzverletzung</source>
        <translation>limit violation</translation>
    </message>
    <message>
        <source>Grenzverletzungen</source>
        <translation>limit violations</translation>
    </message>
    <message>
        <source>Warnung</source>
        <translation>warning</translation>
    </message>
    <message>
        <source>Warnungen</source>
        <translation>warnings</translation>
    </message>
    <message>
        <source>. Die Maschine hielte in Zeile %1 an</source>
        <translation>. The machine would stop at line %1</translation>
    </message>
    <message>
        <source>Weitere Warnungen</source>
        <translation>Other warnings</translation>
    </message>
    <message>
        <source>%1: %2, zuerst %3 …</source>
        <translation>%1: %2, first %3 …</translation>
    </message>
    <message>
        <source>Warnungen dieser Art; aufklappen zeigt ihre Zeilen</source>
        <translation>Warnings of this kind; expand to show their lines</translation>
    </message>
    <message>
        <source>%1 nicht einzeln erfasst</source>
        <translation>%1 not listed one by one</translation>
    </message>
    <message>
        <source>weitere Warnung</source>
        <translation>more warning</translation>
    </message>
    <message>
        <source>weitere Warnungen</source>
        <translation>more warnings</translation>
    </message>
    <message>
        <source>Keine Fehler, Grenzverletzungen oder Warnungen.</source>
        <translation>No errors, limit violations or warnings.</translation>
    </message>
    <message>
        <source>… und %1</source>
        <translation>… and %1</translation>
    </message>
    <message>
        <source>weitere Zeile</source>
        <translation>more line</translation>
    </message>
    <message>
        <source>weitere Zeilen</source>
        <translation>more lines</translation>
    </message>
    <message>
        <source>Es ist kein Programm geladen.</source>
        <translation>No program is loaded.</translation>
    </message>
    <message>
        <source>Bitte zuerst im Programmtext die Zeile wählen, ab der das Programm laufen soll.</source>
        <translation>Please first select the line in the program text from which the program is to run.</translation>
    </message>
    <message>
        <source>Anfang von Zeile %1 wird berechnet …</source>
        <translation>Computing the start of line %1 …</translation>
    </message>
    <message>
        <source>Während eines Programmlaufs kann nicht ab einer Zeile gestartet werden. Bitte warten, bis der Lauf beendet ist.</source>
        <translation>A program cannot be started from a line while a program run is in progress. Please wait until the run has ended.</translation>
    </message>
    <message>
        <source>in Zeile %1</source>
        <translation>at line %1</translation>
    </message>
    <message>
        <source>vor der ersten Zeile</source>
        <translation>before the first line</translation>
    </message>
    <message>
        <source>Vor Zeile %1 meldet die Prüfung einen Fehler %2%3. Ein Start ab dieser Zeile ist nicht möglich.</source>
        <translation>Before line %1 the check reports an error %2%3. The program cannot be started from this line.</translation>
    </message>
    <message>
        <source>Zeile %1 wird nicht erreicht: das Programm endet vorher.</source>
        <translation>Line %1 is not reached: the program ends before it.</translation>
    </message>
    <message>
        <source>Vor dem Start fährt die Maschine im Eilgang (G0, absolut) an den Anfang von Zeile %1:

</source>
        <translation>Before the start the machine moves at rapid (G0, absolute) to the start of line %1:

</translation>
    </message>
    <message>
        <source>
Danach gilt %1, Vorschub %2 mm/min, und das Programm läuft ab Zeile %3 weiter.

Anfahren und starten?</source>
        <translation>
Then %1 applies, feed %2 mm/min, and the program continues from line %3.

Move there and start?</translation>
    </message>
    <message>
        <source>absolute Bemaßung (G90)</source>
        <translation>absolute dimensions (G90)</translation>
    </message>
    <message>
        <source>relative Bemaßung (G91)</source>
        <translation>incremental dimensions (G91)</translation>
    </message>
    <message>
        <source>Ab Zeile %1 starten</source>
        <translation>Start from line %1</translation>
    </message>
    <message>
        <source>Programmlauf beginnt</source>
        <translation>Program run starting</translation>
    </message>
    <message>
        <source>Verbindung verloren: keine Zeile bestätigt</source>
        <translation>Connection lost: no line confirmed</translation>
    </message>
    <message>
        <source>Verbindung verloren: zuletzt bestätigt Zeile %1 von %2</source>
        <translation>Connection lost: last confirmed line %1 of %2</translation>
    </message>
    <message>
        <source>Verbindung verloren: zuletzt gesendet Zeile %1 von %2</source>
        <translation>Connection lost: last sent line %1 of %2</translation>
    </message>
    <message>
        <source>Lauf abgebrochen – %1</source>
        <translation>Run aborted – %1</translation>
    </message>
    <message>
        <source>Zeile %1 von %2</source>
        <translation>Line %1 of %2</translation>
    </message>
    <message>
        <source>Zuletzt gesendet: Zeile %1 von %2</source>
        <translation>Last sent: line %1 of %2</translation>
    </message>
    <message>
        <source>Lauf beendet – %1</source>
        <translation>Run finished – %1</translation>
    </message>
    <message>
        <source>Vorheriger Lauf: noch %1</source>
        <translation>Previous run: %1 to go</translation>
    </message>
    <message>
        <source>Zeile %1 wartet auf „Nächster Satz“</source>
        <translation>Line %1 waits for “Next block”</translation>
    </message>
    <message>
        <source>Laufzeit %1</source>
        <translation>Run time %1</translation>
    </message>
    <message>
        <source>Laufzeit %1 · Rest ca. %2 (Override %3 %)</source>
        <translation>Run time %1 · approx. %2 left (override %3 %)</translation>
    </message>
    <message>
        <source>Zyklus steht: Start drücken · %1</source>
        <translation>Cycle stopped: press Start · %1</translation>
    </message>
    <message>
        <source>Der Programmlauf wird abgebrochen:

    - es werden keine weiteren Sätze an die Steuerung gesendet,
    - die Achsen halten mit Rampe an und die Steuerung verwirft alle Sätze, die noch in ihrer Warteschlange stehen,
    - der Zyklus ist danach aus.

Die Zeile, in der das Programm stand, bleibt gewählt; mit „Ab Zeile starten“ geht es dort weiter.

Programm abbrechen?</source>
        <translation>The program run will be aborted:

    - no further blocks are sent to the controller,
    - the axes stop with their ramps and the controller discards all blocks still in its block queue,
    - the cycle is off afterwards.

The line the program was at stays selected; “Start from line” continues from there.

Abort program?</translation>
    </message>
    <message>
        <source>Abgebrochen in Zeile %1</source>
        <translation>Aborted at line %1</translation>
    </message>
    <message>
        <source>Abgebrochen</source>
        <translation>Aborted</translation>
    </message>
    <message>
        <source>Bitte einen Suchtext eingeben</source>
        <translation>Please enter a search text</translation>
    </message>
    <message>
        <source>Kein Programm geladen</source>
        <translation>No program loaded</translation>
    </message>
    <message>
        <source>Suche …</source>
        <translation>Searching …</translation>
    </message>
    <message>
        <source>„%1“ nicht gefunden</source>
        <translation>“%1” not found</translation>
    </message>
    <message>
        <source>Zeile %1</source>
        <translation>Line %1</translation>
    </message>
    <message>
        <source>Zeile %1 (weiter vom Anfang)</source>
        <translation>Line %1 (continued from the top)</translation>
    </message>
    <message>
        <source>Zeile %1 (weiter vom Ende)</source>
        <translation>Line %1 (continued from the bottom)</translation>
    </message>
</context>
<context>
    <name>TProgramLoader</name>
    <message>
        <source>Die Datei „%1“ kann nicht geöffnet werden: %2.</source>
        <translation>The file “%1” cannot be opened: %2.</translation>
    </message>
    <message>
        <source>Die Datei „%1“ kann nicht gelesen werden: %2.</source>
        <translation>The file “%1” cannot be read: %2.</translation>
    </message>
</context>
<context>
    <name>TProgramView</name>
    <message>
        <source>Programm</source>
        <translation>Program</translation>
    </message>
</context>
<context>
    <name>TToolPathView</name>
    <message>
        <source>Werkzeugweg</source>
        <translation>Tool path</translation>
    </message>
    <message>
        <source>&amp;Ansicht:</source>
        <translation>&amp;View:</translation>
    </message>
    <message>
        <source>Ansicht</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Alles &amp;zeigen</source>
        <translation>Show &amp;all</translation>
    </message>
</context>
<context>
    <name>TfmK418CNC</name>
    <message>
        <source>Mini-CNC-Interpreter</source>
        <translation>Mini CNC interpreter</translation>
    </message>
    <message>
        <source>CNC-Satz</source>
        <translation>CNC block</translation>
    </message>
    <message>
        <source>Programmdatei wählen</source>
        <translation>Choose program file</translation>
    </message>
    <message>
        <source>Führt den Satz im Eingabefeld sofort aus (auch mit der Eingabetaste)</source>
        <translation>Executes the block in the input field at once (also with Enter)</translation>
    </message>
    <message>
        <source>Startet das CNC-Programm ab der ersten Zeile; während eines Laufs wird er angehalten und das Programm beginnt von vorn. Sätze, die der vorige Lauf schon an die Steuerung übergeben hat, laufen dabei noch zu Ende; die Anzeige zählt sie herunter (zum Beenden: „Programm abbrechen“)</source>
        <translation>Starts the CNC program from the first line; during a run, the run is stopped and the program starts again from the beginning. Blocks the previous run has already handed to the controller still run to their end; the display counts them down (to end them: “Abort program”)</translation>
    </message>
    <message>
        <source>CNC-Satz, z. B. G1 X10 F500; Eingabetaste führt ihn aus, Pfeil hoch/runter holt frühere Sätze</source>
        <translation>CNC block, e.g. G1 X10 F500; Enter executes it, arrow up/down recalls earlier blocks</translation>
    </message>
    <message>
        <source>CNC-Programm wählen</source>
        <translation>Choose CNC program</translation>
    </message>
    <message>
        <source>CNC-Programme (*.NC *.nc);;Alle Dateien (*)</source>
        <translation>CNC programs (*.NC *.nc);;All files (*)</translation>
    </message>
</context>
</TS>
