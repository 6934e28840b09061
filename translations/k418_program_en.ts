<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>AxisRows</name>
    <message>
        <source>ES aus</source>
        <translation>LS off</translation>
    </message>
    <message>
        <source>Poti aus</source>
        <translation>Pot off</translation>
    </message>
    <message>
        <source>%1 erhöhen</source>
        <translation>Increase %1</translation>
    </message>
    <message>
        <source>%1 verringern</source>
        <translation>Decrease %1</translation>
    </message>
</context>
<context>
    <name>DemoPages</name>
    <message>
        <source>Referenzfahrt</source>
        <translation>Reference run</translation>
    </message>
    <message>
        <source>Handbetrieb</source>
        <translation>Jog</translation>
    </message>
    <message>
        <source>Interpolation</source>
        <translation>Interpolation</translation>
    </message>
    <message>
        <source>Spindel und Verweilzeit</source>
        <translation>Spindle and dwell</translation>
    </message>
    <message>
        <source>Sonderfunktion: Asynchron fahren</source>
        <translation>Special function: asynchronous move</translation>
    </message>
    <message>
        <source>Sonderfunktion: Joystick</source>
        <translation>Special function: joystick</translation>
    </message>
    <message>
        <source>Sonderfunktion: Handrad</source>
        <translation>Special function: handwheel</translation>
    </message>
    <message>
        <source>CNC-Interpreter</source>
        <translation>CNC interpreter</translation>
    </message>
    <message>
        <source>Buffer-Beispiel</source>
        <translation>Buffer example</translation>
    </message>
</context>
<context>
    <name>ErrorBox</name>
    <message>
        <source>Unbekannter Fehler</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>Fehler</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>TMyINIFile</name>
    <message>
        <source>In %s kann nicht geschrieben werden</source>
        <translation>Cannot write to %s</translation>
    </message>
</context>
<context>
    <name>TfmK418</name>
    <message>
        <source>Hilfetext</source>
        <translation>Help text</translation>
    </message>
</context>
<context>
    <name>TfmK418AS</name>
    <message>
        <source>normal</source>
        <translation>normal</translation>
    </message>
    <message>
        <source>in +Rtg</source>
        <translation>in +dir</translation>
    </message>
    <message>
        <source>optimal</source>
        <translation>optimal</translation>
    </message>
    <message>
        <source>in -Rtg</source>
        <translation>in -dir</translation>
    </message>
    <message>
        <source>Asynchron fahren - Demo</source>
        <translation>Asynchronous move - Demo</translation>
    </message>
    <message>
        <source>Positionen (µm):</source>
        <translation>Positions (µm):</translation>
    </message>
    <message>
        <source>Modulo:</source>
        <translation>Modulo:</translation>
    </message>
    <message>
        <source>Vorschübe</source>
        <translation>Feeds</translation>
    </message>
    <message>
        <source>Modus:</source>
        <translation>Mode:</translation>
    </message>
    <message>
        <source>ES / Poti aus:</source>
        <translation>LS / pot off:</translation>
    </message>
    <message>
        <source>Poti-Eingang</source>
        <translation>Pot input</translation>
    </message>
    <message>
        <source>AD-Wert</source>
        <translation>AD value</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Abs</source>
        <translation>Abs</translation>
    </message>
    <message>
        <source>Wert für Register 0xD81E</source>
        <translation>Value for register 0xD81E</translation>
    </message>
    <message>
        <source>- Position angeben</source>
        <translation>- Enter the position</translation>
    </message>
    <message>
        <source>- Abs: Position = Absolutposition</source>
        <translation>- Abs: position = absolute position</translation>
    </message>
    <message>
        <source>- Modulo: Optionen für Modulo-Achsen (z.B. 0°..360°):</source>
        <translation>- Modulo: options for modulo axes (e.g. 0°..360°):</translation>
    </message>
    <message>
        <source>  &gt; normal:  Position wird angefahren wie angegeben</source>
        <translation>  &gt; normal:  moves to the position as given</translation>
    </message>
    <message>
        <source>  &gt; in +Rtg: auf kürzestem Weg in +Richtung</source>
        <translation>  &gt; in +dir: shortest way in + direction</translation>
    </message>
    <message>
        <source>  &gt; optimal: auf kürzestem Weg</source>
        <translation>  &gt; optimal: shortest way</translation>
    </message>
    <message>
        <source>  &gt; in -Rtg: auf kürzestem Weg in -Richtung</source>
        <translation>  &gt; in -dir: shortest way in - direction</translation>
    </message>
    <message>
        <source>- Vorschub angeben</source>
        <translation>- Enter the feed</translation>
    </message>
    <message>
        <source>- Modus: Vorschub in % / Vorschub in mm/min</source>
        <translation>- Mode: feed in % / feed in mm/min</translation>
    </message>
    <message>
        <source>- ES aus: am Endschalter anhalten, aber keine Fehlermeldung</source>
        <translation>- LS off: stop at the limit switch, but no error message</translation>
    </message>
    <message>
        <source>- Poti aus: Poti wird nicht berücksichtigt</source>
        <translation>- Pot off: the pot is ignored</translation>
    </message>
    <message>
        <source>- Start-Button für die jeweilige Achse klicken</source>
        <translation>- Click the axis&apos;s Start button</translation>
    </message>
    <message>
        <source>Modulo</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>Vorschub</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Modus</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>ES aus</source>
        <translation>LS off</translation>
    </message>
    <message>
        <source>Poti aus</source>
        <translation>Pot off</translation>
    </message>
</context>
<context>
    <name>TfmK418Buffer</name>
    <message>
        <source>K418 - Buffer-Demo</source>
        <translation>K418 - Buffer demo</translation>
    </message>
    <message>
        <source>Istwert-Anzeige</source>
        <translation>Actual value display</translation>
    </message>
    <message>
        <source>...einzeln</source>
        <translation>...one by one</translation>
    </message>
    <message>
        <source>...Anwendungs-Buffer</source>
        <translation>...application buffer</translation>
    </message>
    <message>
        <source>...DLL-interner Buffer</source>
        <translation>...DLL-internal buffer</translation>
    </message>
    <message>
        <source>Linear-Interpolation</source>
        <translation>Linear interpolation</translation>
    </message>
    <message>
        <source>...jeden Befehl einzeln</source>
        <translation>...each command on its own</translation>
    </message>
    <message>
        <source>...einzeln, mit Anwendungsbuffer</source>
        <translation>...one by one, with application buffer</translation>
    </message>
    <message>
        <source>...einzeln, mit DLL-internem Buffer</source>
        <translation>...one by one, with DLL-internal buffer</translation>
    </message>
    <message>
        <source>...mit Anwendungsbuffer</source>
        <translation>...with application buffer</translation>
    </message>
    <message>
        <source>...mit DLL-internem Buffer</source>
        <translation>...with DLL-internal buffer</translation>
    </message>
    <message>
        <source>Beispiel zur Verwendung von Buffern</source>
        <translation>An example of the use of buffers</translation>
    </message>
    <message>
        <source>Details s. Handbuch K418_DLL.PDF</source>
        <translation>Details: see the manual K418_DLL.PDF</translation>
    </message>
    <message>
        <source>bzw. Kommentare im Quelltext</source>
        <translation>or the comments in the source code</translation>
    </message>
</context>
<context>
    <name>TfmK418HR</name>
    <message>
        <source>Handrad - Demo</source>
        <translation>Handwheel - Demo</translation>
    </message>
    <message>
        <source>Vorschub:</source>
        <translation>Feed:</translation>
    </message>
    <message>
        <source>Modus:</source>
        <translation>Mode:</translation>
    </message>
    <message>
        <source>Optionen:</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>Drehgeber: Übersetzung</source>
        <translation>Encoder: ratio</translation>
    </message>
    <message>
        <source>Eingang</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>Incremente pro µm</source>
        <translation>Increments per µm</translation>
    </message>
    <message>
        <source>Wert für Register 0xD80E</source>
        <translation>Value for register 0xD80E</translation>
    </message>
    <message>
        <source>Modus</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>ES aus</source>
        <translation>LS off</translation>
    </message>
    <message>
        <source>Poti aus</source>
        <translation>Pot off</translation>
    </message>
    <message>
        <source>Incremente</source>
        <translation>Increments</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
</context>
<context>
    <name>TfmK418Hnd</name>
    <message>
        <source>Handbetrieb - Demo</source>
        <translation>Jog - Demo</translation>
    </message>
    <message>
        <source>Achse</source>
        <translation>Axis</translation>
    </message>
    <message>
        <source>Geschwindigkeit</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Modus</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Poti aus</source>
        <translation>Pot off</translation>
    </message>
    <message>
        <source>Endschalterfehler nicht melden</source>
        <translation>Do not report limit switch errors</translation>
    </message>
    <message>
        <source>- Achse wählen</source>
        <translation>- Choose the axis</translation>
    </message>
    <message>
        <source>- Geschwindigkeit (Vorschub) wählen</source>
        <translation>- Choose the speed (feed)</translation>
    </message>
    <message>
        <source>- Modus: Vorschub in % oder mm/min</source>
        <translation>- Mode: feed in % or mm/min</translation>
    </message>
    <message>
        <source>- Poti aus: Poti wird nicht berücksichtigt</source>
        <translation>- Pot off: the pot is ignored</translation>
    </message>
    <message>
        <source>- Endschalterfehler nicht melden; </source>
        <translation>- Do not report limit switch errors; </translation>
    </message>
    <message>
        <source>  die Achse wird jedoch am Endschalter angehalten</source>
        <translation>  the axis is still stopped at the limit switch</translation>
    </message>
    <message>
        <source>- Verfahren mit den Plus/Minus-Buttons</source>
        <translation>- Move with the plus/minus buttons</translation>
    </message>
</context>
<context>
    <name>TfmK418IPL</name>
    <message>
        <source>Interpolation - Demo</source>
        <translation>Interpolation - Demo</translation>
    </message>
    <message>
        <source>Positionen (µm):</source>
        <translation>Positions (µm):</translation>
    </message>
    <message>
        <source>Absolut</source>
        <translation>Absolute</translation>
    </message>
    <message>
        <source>Vorschub (mm/min)</source>
        <translation>Feed (mm/min)</translation>
    </message>
    <message>
        <source>Interpolationsmodus</source>
        <translation>Interpolation mode</translation>
    </message>
    <message>
        <source>Linear-Interpolation</source>
        <translation>Linear interpolation</translation>
    </message>
    <message>
        <source>Kreis - UZS</source>
        <translation>Arc - CW</translation>
    </message>
    <message>
        <source>Kreis - GZS</source>
        <translation>Arc - CCW</translation>
    </message>
    <message>
        <source>Kreisinterpolation: Mittelpunkt:-Koordinaten rel. zum Startpunkt</source>
        <translation>Circular interpolation: center coordinates rel. to the start point</translation>
    </message>
    <message>
        <source>Mittelpunkt &quot;X&quot;</source>
        <translation>Center &quot;X&quot;</translation>
    </message>
    <message>
        <source>Mittelpunkt &quot;Y&quot;</source>
        <translation>Center &quot;Y&quot;</translation>
    </message>
    <message>
        <source>Kreisebene - &quot;X&quot;-Achse</source>
        <translation>Arc plane - &quot;X&quot; axis</translation>
    </message>
    <message>
        <source>Kreisebene - &quot;Y&quot;-Achse</source>
        <translation>Arc plane - &quot;Y&quot; axis</translation>
    </message>
    <message>
        <source>Ausführen</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>- Positionen eingeben; Achsen ohne Angabe werden nicht verfahren</source>
        <translation>- Enter the positions; axes left empty do not move</translation>
    </message>
    <message>
        <source>- Absolut- / Relativ-Position(Distanz)</source>
        <translation>- Absolute / relative position (distance)</translation>
    </message>
    <message>
        <source>- Vorschub angeben</source>
        <translation>- Enter the feed</translation>
    </message>
    <message>
        <source>- Interpolationsmodus angeben</source>
        <translation>- Choose the interpolation mode</translation>
    </message>
    <message>
        <source>- für Kreisinterpolationen:</source>
        <translation>- for circular interpolation:</translation>
    </message>
    <message>
        <source>  &gt; Kreismittelpunkte angeben (Abstand des MP vom Startpunkt)</source>
        <translation>  &gt; enter the arc center (distance of the center from the start point)</translation>
    </message>
    <message>
        <source>  &gt; je eine Achse als X- bzw. Y-Achse anwählen</source>
        <translation>  &gt; choose one axis as X axis and one as Y axis</translation>
    </message>
    <message>
        <source>- Ausführen: die Daten werden an die K418 übertragen</source>
        <translation>- Execute: the data are sent to the K418</translation>
    </message>
    <message>
        <source>- Fahren/Anhalten mit den Start/Stop-Buttons</source>
        <translation>- Move/stop with the Start/Stop buttons</translation>
    </message>
    <message>
        <source>Interpolations-Modus auswählen</source>
        <translation>Choose an interpolation mode</translation>
    </message>
</context>
<context>
    <name>TfmK418JS</name>
    <message>
        <source>Joystick - Demo</source>
        <translation>Joystick - Demo</translation>
    </message>
    <message>
        <source>Vorschub:</source>
        <translation>Feed:</translation>
    </message>
    <message>
        <source>Modus:</source>
        <translation>Mode:</translation>
    </message>
    <message>
        <source>Optionen:</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>JS-Eingang</source>
        <translation>JS input</translation>
    </message>
    <message>
        <source>AD-Wert</source>
        <translation>AD value</translation>
    </message>
    <message>
        <source>Wert für Register 0xD81E</source>
        <translation>Value for register 0xD81E</translation>
    </message>
    <message>
        <source>Modus</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>ES aus</source>
        <translation>LS off</translation>
    </message>
    <message>
        <source>Poti aus</source>
        <translation>Pot off</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
</context>
<context>
    <name>TfmK418Ref</name>
    <message>
        <source>Referenzfahrt - Demo</source>
        <translation>Reference run - Demo</translation>
    </message>
    <message>
        <source>- Button anklicken: die Achse führt eine Referenzfahrt aus</source>
        <translation>- Click a button: the axis carries out a reference run</translation>
    </message>
    <message>
        <source>Hinweis: Endschalter müssen korrekt konfiguriert sein!</source>
        <translation>Note: the limit switches must be configured correctly!</translation>
    </message>
    <message>
        <source>Achse referenziert</source>
        <translation>Axis referenced</translation>
    </message>
    <message>
        <source>Achse nicht referenziert</source>
        <translation>Axis not referenced</translation>
    </message>
</context>
<context>
    <name>TfmK418SP</name>
    <message>
        <source>unverändert</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>Spindel aus (M05)</source>
        <translation>Spindle off (M05)</translation>
    </message>
    <message>
        <source>Spindel ein UZS (M03)</source>
        <translation>Spindle on CW (M03)</translation>
    </message>
    <message>
        <source>Spindel ein GZS (M04)</source>
        <translation>Spindle on CCW (M04)</translation>
    </message>
    <message>
        <source>Spindel + Verweilzeit - Demo</source>
        <translation>Spindle + dwell - Demo</translation>
    </message>
    <message>
        <source>Verweilzeit (ms) </source>
        <translation>Dwell (ms) </translation>
    </message>
    <message>
        <source>Spindeldrehzahl (U/min)</source>
        <translation>Spindle speed (rpm)</translation>
    </message>
    <message>
        <source>Spindel-Ausgänge setzen:</source>
        <translation>Set spindle outputs:</translation>
    </message>
    <message>
        <source>am Satzanfang</source>
        <translation>at block start</translation>
    </message>
    <message>
        <source>am SatzEnde</source>
        <translation>at block end</translation>
    </message>
    <message>
        <source>Ausführen</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>Damit dieses Beispiel funktioniert ist folgendes zu beachten:</source>
        <translation>For this example to work, note the following:</translation>
    </message>
    <message>
        <source>- Die Spindel muß im Konfigurationsdialog korrekt definiert werden</source>
        <translation>- The spindle must be defined correctly in the configuration dialog</translation>
    </message>
    <message>
        <source>- für die Spindel-Ausgänge wird vom Konfig.-Dialog das entsprechende Bit </source>
        <translation>- for the spindle outputs the configuration dialog sets the corresponding bit </translation>
    </message>
    <message>
        <source>  im Register mpXXXOutPAR = 0 gesetzt; dies sollte nicht geändert werden!!</source>
        <translation>  in register mpXXXOutPAR = 0; this should not be changed!!</translation>
    </message>
    <message>
        <source>sonstiges (s. Quelltext!):</source>
        <translation>Other notes (see the source code!):</translation>
    </message>
    <message>
        <source>- Drehzahl ist modal, d.h. muß nur einmal übergeben werden</source>
        <translation>- The speed is modal, i.e. it needs to be sent only once</translation>
    </message>
    <message>
        <source>- Drehzahl wird IMMER am Satzanfang gesetzt</source>
        <translation>- The speed is ALWAYS set at block start</translation>
    </message>
    <message>
        <source>- die Spindel-Ausgänge (M03/M04/M05) dagegen je nach Programmierung:</source>
        <translation>- The spindle outputs (M03/M04/M05), however, as programmed:</translation>
    </message>
</context>
<context>
    <name>TfrmK418Demo</name>
    <message>
        <source>setzt gespeicherte Fehler zurück (Endschalter-Halt, Schleppfehler &gt; mpFEFatal).</source>
        <translation>clears stored errors (limit switch stop, following error &gt; mpFEFatal).</translation>
    </message>
    <message>
        <source>setzt gespeicherte Fehler zurück und löscht außerdem die Referenziert-Kennungen aller Achsen.</source>
        <translation>clears stored errors and also clears the referenced flags of all axes.</translation>
    </message>
    <message>
        <source>beendet alle Bewegungen und Sonderfunktionen mit Rampe, leert die Satz-Warteschlange und beendet die Spindel (fährt mit Rampe herunter, löscht modale Drehzahl und anstehende Ausgänge). Wird auch beim Schließen einer Demo-Seite gesendet.</source>
        <translation>ends all motions and special functions with a ramp, empties the block queue and ends the spindle (ramps down, clears the modal speed and pending outputs). Also sent when a demo page is closed.</translation>
    </message>
    <message>
        <source>beendet nur die Interpolation (mit Rampe, Satz-Warteschlange geleert).</source>
        <translation>ends only the interpolation (with a ramp, block queue emptied).</translation>
    </message>
    <message>
        <source>beendet die Sonderfunktionen (Referenzfahrt, Handbetrieb, Asynchron, Joystick, Handrad) mit Rampe.</source>
        <translation>ends the special functions (reference run, jog, asynchronous, joystick, handwheel) with a ramp.</translation>
    </message>
    <message>
        <source>Spindel aus (fährt mit Rampe auf 0 herunter).</source>
        <translation>Spindle off (ramps down to 0).</translation>
    </message>
    <message>
        <source>beendet eine laufende Verweilzeit sofort.</source>
        <translation>ends a running dwell at once.</translation>
    </message>
    <message>
        <source>löscht Spindeldrehzahl und anstehende Spindelausgänge.</source>
        <translation>clears the spindle speed and pending spindle outputs.</translation>
    </message>
    <message>
        <source>vollständiger Reset: alles steht sofort, Warteschlange, Fehler und Referenziert-Kennungen gelöscht, Register auf Einschaltwerte (die Positionen bleiben erhalten).</source>
        <translation>full reset: everything stops at once, queue, errors and referenced flags cleared, registers at their power-on values (the positions are kept).</translation>
    </message>
    <message>
        <source>0x%1: %2
Beendet außerdem den Zyklus („Start Interpolation“ erlischt).</source>
        <translation>0x%1: %2
Also ends the cycle (“Start interpolation” goes off).</translation>
    </message>
    <message>
        <source>Schnittstelle</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>&amp;PCI-Bus</source>
        <translation>&amp;PCI bus</translation>
    </message>
    <message>
        <source>&amp;COM-Schnittstelle</source>
        <translation>&amp;COM port</translation>
    </message>
    <message>
        <source>ISA-&amp;Bus</source>
        <translation>ISA &amp;bus</translation>
    </message>
    <message>
        <source>PCI- bzw. COM-Nr.:</source>
        <translation>PCI or COM no.:</translation>
    </message>
    <message>
        <source>PCI- bzw. COM-Nr. erhöhen</source>
        <translation>Increase PCI or COM no.</translation>
    </message>
    <message>
        <source>PCI- bzw. COM-Nr. verringern</source>
        <translation>Decrease PCI or COM no.</translation>
    </message>
    <message>
        <source>&amp;Initialisieren</source>
        <translation>&amp;Initialize</translation>
    </message>
    <message>
        <source>Demo</source>
        <translation>Demo</translation>
    </message>
    <message>
        <source>Sollposition</source>
        <translation>Set position</translation>
    </message>
    <message>
        <source>Istposition</source>
        <translation>Actual position</translation>
    </message>
    <message>
        <source>Schleppfehler</source>
        <translation>Following error</translation>
    </message>
    <message>
        <source>Achs-Vorschub</source>
        <translation>Axis feed</translation>
    </message>
    <message>
        <source>Positionsanzeige</source>
        <translation>Position display</translation>
    </message>
    <message>
        <source>Vorschub</source>
        <translation>Feed</translation>
    </message>
    <message>
        <source>Spindeldrehzahl</source>
        <translation>Spindle speed</translation>
    </message>
    <message>
        <source>Verweilzeit</source>
        <translation>Dwell</translation>
    </message>
    <message>
        <source>Poti / Override</source>
        <translation>Pot / override</translation>
    </message>
    <message>
        <source>Poti / Override = %1</source>
        <translation>Pot / override = %1</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Sto&amp;p</source>
        <translation>Sto&amp;p</translation>
    </message>
    <message>
        <source>Statusbits</source>
        <translation>Status bits</translation>
    </message>
    <message>
        <source>Start Interpolation</source>
        <translation>Start interpolation</translation>
    </message>
    <message>
        <source>Start Sonderfunktion</source>
        <translation>Start special function</translation>
    </message>
    <message>
        <source>allgemeiner Fehler</source>
        <translation>general error</translation>
    </message>
    <message>
        <source>Endschalter aktiv</source>
        <translation>limit switch active</translation>
    </message>
    <message>
        <source>Schleppfehler &gt; apFEMax</source>
        <translation>following error &gt; apFEMax</translation>
    </message>
    <message>
        <source>Schleppfehler &gt; mpFEFatal</source>
        <translation>following error &gt; mpFEFatal</translation>
    </message>
    <message>
        <source>Interpolationssätze vorhanden</source>
        <translation>interpolation blocks present</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Restart ausführen</source>
        <translation>Execute restart</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>K418-Demo-Programm - DLL-Version: %1</source>
        <translation>K418 demo program - DLL version: %1</translation>
    </message>
    <message>
        <source>Initialisierung</source>
        <translation>Initializing</translation>
    </message>
    <message>
        <source>ungültige Schnittstelle</source>
        <translation>invalid interface</translation>
    </message>
    <message>
        <source>TimeOut K418</source>
        <translation>K418 timeout</translation>
    </message>
    <message>
        <source>U/min</source>
        <translation>rpm</translation>
    </message>
    <message>
        <source>Endschalter</source>
        <translation>Limit switch</translation>
    </message>
    <message>
        <source>K418-Fehler</source>
        <translation>K418 error</translation>
    </message>
    <message>
        <source>max. Schleppfehler überschritten</source>
        <translation>max. following error exceeded</translation>
    </message>
    <message>
        <source>Interface-Fehler: %1</source>
        <translation>Interface error: %1</translation>
    </message>
</context>
<context>
    <name>k418demo</name>
    <message>
        <source>Aufruf: k418demo [QT-OPTION]...
        k418demo --help | --version
Inbetriebnahme- und Demoprogramm für die K418, eine Bewegungs- und
CNC-Steuerung mit acht Achsen. Es wählt die Schnittstelle, verbindet sich
über die Steuerungsbibliothek libk418.so, zeigt alle 100 ms den Zustand der
Steuerung und führt sie auf seinen Demoseiten vor (Referenzfahrten, Tippen,
Geraden und Kreise, Spindel und Verweilzeit, asynchrone Achsen, Joystick und
Handrad, Registerpuffer und ein CNC-Interpreter). Das Programm braucht eine
grafische Anzeige.

  --help           diese Hilfe
  --version        die Version
Optionen von Qt (zum Beispiel -platform NAME) werden an Qt weitergegeben.

Dateien:
  libk418.so       die Steuerungsbibliothek, neben dem Programm oder in
                   ../lib/
  k418.ini         die Konfiguration der Steuerung, neben dem Programm,
                   sonst in ../share/k418/
  9042-NEU.NC      das Beispielprogramm, ebenda
  k418demo.INI     die Einstellungen des Programms, und k418demo.THD, das
                   Thread-Protokoll: neben dem Programm, wenn es dort schreiben
                   darf, sonst in $XDG_CONFIG_HOME/k418/ oder ~/.config/k418/
</source>
        <translation>Usage: k418demo [QT-OPTION]...
       k418demo --help | --version
Commissioning and demonstration program for the K418, an eight-axis motion
and CNC controller. It chooses the interface, connects through the controller
library libk418.so, shows the controller&apos;s state every 100 ms and exercises it
on its demo pages (reference runs, jogging, lines and arcs, spindle and dwell,
asynchronous axes, joystick and handwheel, register buffers and a CNC
interpreter). The program needs a graphical display.

  --help           this help
  --version        the version
Qt&apos;s options (for example -platform NAME) are passed on to Qt.

Files:
  libk418.so       the controller library, beside the program or in
                   ../lib/
  k418.ini         the controller&apos;s configuration, beside the program,
                   otherwise in ../share/k418/
  9042-NEU.NC      the example program, in the same places
  k418demo.INI     the program&apos;s settings, and k418demo.THD, the thread
                   log: beside the program when it may write there,
                   otherwise in $XDG_CONFIG_HOME/k418/ or ~/.config/k418/
</translation>
    </message>
    <message>
        <source>Die Steuerungsbibliothek %1 aus den Einstellungen gibt es nicht; das Programm verwendet libk418.so.</source>
        <translation>The controller library %1 named in the settings does not exist; the program uses libk418.so.</translation>
    </message>
    <message>
        <source>Das Programm konnte nicht mit der Steuerungsbibliothek %1 starten (%2); es verwendet libk418.so.</source>
        <translation>The program could not start with the controller library %1 (%2); it uses libk418.so.</translation>
    </message>
</context>
</TS>
