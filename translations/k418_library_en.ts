<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>SimConfig</name>
    <message>
        <source>Sätze</source>
        <translation>blocks</translation>
    </message>
    <message>
        <source>Tiefe des Interpolationspuffers</source>
        <translation>Depth of the interpolation buffer</translation>
    </message>
    <message>
        <source>U/min</source>
        <translation>rpm</translation>
    </message>
    <message>
        <source>Höchstdrehzahl der Spindel</source>
        <translation>Maximum spindle speed</translation>
    </message>
    <message>
        <source>U/min je s</source>
        <translation>rpm per s</translation>
    </message>
    <message>
        <source>Hochlauf der Spindel</source>
        <translation>Spindle acceleration</translation>
    </message>
    <message>
        <source>Bahnabweichung an Satzübergängen (0 = Genauhalt)</source>
        <translation>Path deviation at block transitions (0 = exact stop)</translation>
    </message>
    <message>
        <source>Achsbuchstabe</source>
        <translation>Axis letter</translation>
    </message>
    <message>
        <source>Untere Verfahrgrenze</source>
        <translation>Lower travel limit</translation>
    </message>
    <message>
        <source>Obere Verfahrgrenze</source>
        <translation>Upper travel limit</translation>
    </message>
    <message>
        <source>Höchstvorschub</source>
        <translation>Maximum feed rate</translation>
    </message>
    <message>
        <source>Beschleunigung</source>
        <translation>Acceleration</translation>
    </message>
    <message>
        <source>Referenzposition</source>
        <translation>Reference position</translation>
    </message>
    <message>
        <source>Richtung der Referenzfahrt</source>
        <translation>Reference run direction</translation>
    </message>
    <message>
        <source>Vorschub der Referenzfahrt</source>
        <translation>Reference run feed rate</translation>
    </message>
    <message>
        <source>Weg bis zum Referenzschalter</source>
        <translation>Distance to the reference switch</translation>
    </message>
    <message>
        <source>Modulo-Länge (0 = Linearachse)</source>
        <translation>Modulo length (0 = linear axis)</translation>
    </message>
    <message>
        <source>Schleppfehler-Warngrenze</source>
        <translation>Following error warning limit</translation>
    </message>
    <message>
        <source>Schleppfehler-Abschaltgrenze</source>
        <translation>Following error shutdown limit</translation>
    </message>
    <message>
        <source>Schleppfehler-Zeitkonstante</source>
        <translation>Following error time constant</translation>
    </message>
    <message>
        <source>Kv-Faktor</source>
        <translation>Kv factor</translation>
    </message>
    <message>
        <source>Bitte einen Wert eingeben</source>
        <translation>Please enter a value</translation>
    </message>
    <message>
        <source>Keine ganze Zahl</source>
        <translation>Not a whole number</translation>
    </message>
    <message>
        <source>Keine Zahl</source>
        <translation>Not a number</translation>
    </message>
    <message>
        <source>Ein Buchstabe von A bis Z</source>
        <translation>One letter from A to Z</translation>
    </message>
    <message>
        <source>+1 oder -1</source>
        <translation>+1 or -1</translation>
    </message>
    <message>
        <source>Erlaubt: %1 bis %2</source>
        <translation>Allowed: %1 to %2</translation>
    </message>
    <message>
        <source>Muss größer als die untere Verfahrgrenze sein</source>
        <translation>Must be greater than the lower travel limit</translation>
    </message>
    <message>
        <source>LimitMin muss kleiner als LimitMax sein</source>
        <translation>LimitMin must be less than LimitMax</translation>
    </message>
    <message>
        <source>Muss mindestens so groß wie die Warngrenze sein</source>
        <translation>Must be at least the warning limit</translation>
    </message>
    <message>
        <source>FEFatal muss mindestens so groß wie FEMax sein</source>
        <translation>FEFatal must be at least FEMax</translation>
    </message>
    <message>
        <source>Buchstabe schon bei Achse %1 vergeben</source>
        <translation>Letter already used by axis %1</translation>
    </message>
    <message>
        <source>Achsen %1 und %2 haben beide den Buchstaben %3</source>
        <translation>Axes %1 and %2 both have the letter %3</translation>
    </message>
    <message>
        <source>Zeile %1: %2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>Abschnitt ohne &apos;]&apos;</source>
        <translation>section without &apos;]&apos;</translation>
    </message>
    <message>
        <source>unbekannter Abschnitt [%1]</source>
        <translation>unknown section [%1]</translation>
    </message>
    <message>
        <source>Zeile ohne &apos;=&apos;</source>
        <translation>line without &apos;=&apos;</translation>
    </message>
    <message>
        <source>Schlüssel %1 außerhalb eines Abschnitts</source>
        <translation>key %1 outside a section</translation>
    </message>
    <message>
        <source>unbekannter Schlüssel %1 in %2</source>
        <translation>unknown key %1 in %2</translation>
    </message>
    <message>
        <source>ungültiger Wert für %1: &apos;%2&apos; (%3)</source>
        <translation>invalid value for %1: &apos;%2&apos; (%3)</translation>
    </message>
    <message>
        <source>%1 (1 weiterer Fehler)</source>
        <translation>%1 (1 more error)</translation>
    </message>
    <message>
        <source>%1 (%2 weitere Fehler)</source>
        <translation>%1 (%2 more errors)</translation>
    </message>
    <message>
        <source>kein Dateiname</source>
        <translation>no file name</translation>
    </message>
    <message>
        <source>ungültige Konfiguration: %1</source>
        <translation>invalid configuration: %1</translation>
    </message>
    <message>
        <source>Datei kann nicht zum Schreiben geöffnet werden</source>
        <translation>file cannot be opened for writing</translation>
    </message>
    <message>
        <source>Schreibfehler (Datenträger voll?)</source>
        <translation>write error (disk full?)</translation>
    </message>
    <message>
        <source>%1 (keine reguläre Datei)</source>
        <translation>%1 (not a regular file)</translation>
    </message>
    <message>
        <source>Datei größer als 1 MiB</source>
        <translation>file larger than 1 MiB</translation>
    </message>
</context>
<context>
    <name>k418sim::ConfigDialog</name>
    <message>
        <source>K418 Konfiguration</source>
        <translation>K418 Configuration</translation>
    </message>
    <message>
        <source>Konfigurationsdatei: %1</source>
        <translation>Configuration file: %1</translation>
    </message>
    <message>
        <source>(keine)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>Standard&amp;werte</source>
        <translation>&amp;Defaults</translation>
    </message>
    <message>
        <source>&amp;Speichern</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Standardwerte eingetragen (noch nicht gespeichert).</source>
        <translation>Defaults entered (not saved yet).</translation>
    </message>
    <message>
        <source>Die Datei ist nicht vorhanden: die Konfiguration der verbundenen Steuerung ist eingetragen.</source>
        <translation>The file does not exist: the configuration of the connected controller is entered.</translation>
    </message>
    <message>
        <source>Die Datei ist nicht vorhanden: die Standardwerte sind eingetragen.</source>
        <translation>The file does not exist: the defaults are entered.</translation>
    </message>
    <message>
        <source>Die Datei ist fehlerhaft (%1): unlesbare Einträge zeigen die Standardwerte, Widersprüche zwischen Einträgen sind markiert.</source>
        <translation>The file has errors (%1): unreadable entries show the defaults, contradictions between entries are marked.</translation>
    </message>
    <message>
        <source>Beim Speichern erhält auch die verbundene Steuerung die neue Konfiguration.</source>
        <translation>On saving, the connected controller receives the new configuration as well.</translation>
    </message>
    <message>
        <source>Keine Verbindung zur Steuerung: die Konfiguration wird nur gespeichert.</source>
        <translation>No connection to the controller: the configuration is only saved.</translation>
    </message>
    <message>
        <source>Allgemein</source>
        <translation>General</translation>
    </message>
    <message>
        <source>negativ (-1)</source>
        <translation>negative (-1)</translation>
    </message>
    <message>
        <source>positiv (+1)</source>
        <translation>positive (+1)</translation>
    </message>
    <message>
        <source>Achse %1</source>
        <translation>Axis %1</translation>
    </message>
    <message>
        <source>Achse %1 (%2)</source>
        <translation>Axis %1 (%2)</translation>
    </message>
    <message>
        <source>1 Feld ist fehlerhaft: Speichern erst nach der Korrektur.</source>
        <translation>1 field is invalid: correct it before saving.</translation>
    </message>
    <message>
        <source>%1 Felder sind fehlerhaft: Speichern erst nach der Korrektur.</source>
        <translation>%1 fields are invalid: correct them before saving.</translation>
    </message>
    <message>
        <source>Die Datei „%1“ kann nicht geschrieben werden: %2. Die Werte bleiben im Dialog erhalten.</source>
        <translation>The file “%1” cannot be written: %2. The values remain in the dialog.</translation>
    </message>
</context>
<context>
    <name>k418sim::HandwheelWidget</name>
    <message>
        <source>Mausrad: 1 Zählschritt je Raste (Strg: 10); ziehen: 100 Schritte je Umdrehung</source>
        <translation>Mouse wheel: 1 count per notch (Ctrl: 10); drag: 100 counts per revolution</translation>
    </message>
</context>
<context>
    <name>k418sim::MachinePanel</name>
    <message>
        <source>Endschalter</source>
        <translation>Limit switch</translation>
    </message>
    <message>
        <source>Steuerungsfehler</source>
        <translation>Controller error</translation>
    </message>
    <message>
        <source>Puffer voll</source>
        <translation>Buffer full</translation>
    </message>
    <message>
        <source>Schleppfehler</source>
        <translation>Following error</translation>
    </message>
    <message>
        <source>Sätze im Puffer</source>
        <translation>Blocks in buffer</translation>
    </message>
    <message>
        <source>Schleppfehler fatal</source>
        <translation>Fatal following error</translation>
    </message>
    <message>
        <source>Sonderfunktion</source>
        <translation>Special function</translation>
    </message>
    <message>
        <source>Interpolation</source>
        <translation>Interpolation</translation>
    </message>
    <message>
        <source>&amp;Joysticks</source>
        <translation>&amp;Joysticks</translation>
    </message>
    <message>
        <source>&amp;Handräder</source>
        <translation>&amp;Handwheels</translation>
    </message>
    <message>
        <source>&amp;Schalter</source>
        <translation>&amp;Switches</translation>
    </message>
    <message>
        <source>&amp;Fehler</source>
        <translation>&amp;Faults</translation>
    </message>
    <message>
        <source>&amp;Register</source>
        <translation>&amp;Registers</translation>
    </message>
    <message>
        <source>Schl&amp;ießen</source>
        <translation>Cl&amp;ose</translation>
    </message>
    <message>
        <source>Override-Potentiometer</source>
        <translation>Override potentiometer</translation>
    </message>
    <message>
        <source>Analogeingänge 0 bis 15 als Joysticks: ziehen lenkt aus, loslassen federt in die Mitte (32768) zurück.</source>
        <translation>Analog inputs 0 to 15 as joysticks: drag to deflect, release to spring back to the centre (32768).</translation>
    </message>
    <message>
        <source>Encodereingänge 0 bis 15 als Handräder: Mausrad oder ziehen; angezeigt ist der 16-Bit-Zählerstand.</source>
        <translation>Encoder inputs 0 to 15 as handwheels: mouse wheel or drag; the 16-bit count is shown.</translation>
    </message>
    <message>
        <source>Endschalter −</source>
        <translation>Limit switch −</translation>
    </message>
    <message>
        <source>Endschalter +</source>
        <translation>Limit switch +</translation>
    </message>
    <message>
        <source>Referenzschalter</source>
        <translation>Reference switch</translation>
    </message>
    <message>
        <source>Achse</source>
        <translation>Axis</translation>
    </message>
    <message>
        <source>Schnittstellenfehler (Code):</source>
        <translation>Interface error (code):</translation>
    </message>
    <message>
        <source>Se&amp;tzen</source>
        <translation>Se&amp;t</translation>
    </message>
    <message>
        <source>Schleppfehler (Warngrenze überschritten)</source>
        <translation>Following error (warning limit exceeded)</translation>
    </message>
    <message>
        <source>Schleppfehler fatal (Abschaltung)</source>
        <translation>Fatal following error (shutdown)</translation>
    </message>
    <message>
        <source>Allgemeiner Steuerungsfehler</source>
        <translation>General controller error</translation>
    </message>
    <message>
        <source>Fehler &amp;zurücksetzen</source>
        <translation>Reset fa&amp;ults</translation>
    </message>
    <message>
        <source>Nimmt alle Fehler zurück und quittiert gespeicherte End- und Schleppfehler (K418Restart 0xFF01).</source>
        <translation>Clears all faults and acknowledges stored limit switch and following errors (K418Restart 0xFF01).</translation>
    </message>
    <message>
        <source>Statusbits</source>
        <translation>Status bits</translation>
    </message>
    <message>
        <source>Register:</source>
        <translation>Register:</translation>
    </message>
    <message>
        <source>z. B. 0x9084</source>
        <translation>e.g. 0x9084</translation>
    </message>
    <message>
        <source>Zugriff:</source>
        <translation>Access:</translation>
    </message>
    <message>
        <source>16 Bit (K418Read1 / K418Write1)</source>
        <translation>16 bit (K418Read1 / K418Write1)</translation>
    </message>
    <message>
        <source>32 Bit (K418Read2 / K418Write2)</source>
        <translation>32 bit (K418Read2 / K418Write2)</translation>
    </message>
    <message>
        <source>Befehl (K418Write0)</source>
        <translation>Command (K418Write0)</translation>
    </message>
    <message>
        <source>Wert:</source>
        <translation>Value:</translation>
    </message>
    <message>
        <source>dezimal oder hexadezimal (0x…, $…)</source>
        <translation>decimal or hexadecimal (0x…, $…)</translation>
    </message>
    <message>
        <source>&amp;Lesen</source>
        <translation>Rea&amp;d</translation>
    </message>
    <message>
        <source>Sc&amp;hreiben</source>
        <translation>&amp;Write</translation>
    </message>
    <message>
        <source>Achsregister: Achse × 256 + Nummer, z. B. 0x0181 Sollposition der Achse 1. 0x9084 Override, 0xD880+n Encoder, 0xD890+n Analogeingang.</source>
        <translation>Axis registers: axis × 256 + number, e.g. 0x0181 set position of axis 1. 0x9084 override, 0xD880+n encoder, 0xD890+n analog input.</translation>
    </message>
    <message>
        <source>%1 = %2, Wert: %3</source>
        <translation>%1 = %2, value: %3</translation>
    </message>
    <message>
        <source>Ungültige Registernummer: 0 bis 0xFFFF, hexadezimal mit 0x oder $</source>
        <translation>Invalid register number: 0 to 0xFFFF, hexadecimal with 0x or $</translation>
    </message>
    <message>
        <source>Ungültiger Wert: -32768 bis 65535 oder 0x0000 bis 0xFFFF</source>
        <translation>Invalid value: -32768 to 65535 or 0x0000 to 0xFFFF</translation>
    </message>
    <message>
        <source>Ungültiger Wert: 32-Bit-Zahl oder 0x00000000 bis 0xFFFFFFFF</source>
        <translation>Invalid value: 32-bit number or 0x00000000 to 0xFFFFFFFF</translation>
    </message>
    <message>
        <source>Bahn der letzten Sekunden</source>
        <translation>Path of the last seconds</translation>
    </message>
    <message>
        <source>Achse %1 (%2)</source>
        <translation>Axis %1 (%2)</translation>
    </message>
    <message>
        <source>waagrecht:</source>
        <translation>Horizontal:</translation>
    </message>
    <message>
        <source>senkrecht:</source>
        <translation>Vertical:</translation>
    </message>
    <message>
        <source>Zeitraum:</source>
        <translation>Time span:</translation>
    </message>
    <message>
        <source>Aufrufe der Bibliothek</source>
        <translation>Library calls</translation>
    </message>
    <message>
        <source>Filter: Operationsname, z. B. DoIPL  -GetStatus (minus blendet aus)</source>
        <translation>Filter: operation name, e.g. DoIPL  -GetStatus (minus hides)</translation>
    </message>
    <message>
        <source>&amp;Anhalten</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>Lee&amp;ren</source>
        <translation>C&amp;lear</translation>
    </message>
    <message>
        <source>&amp;Weiter</source>
        <translation>&amp;Continue</translation>
    </message>
    <message>
        <source>0 Aufrufe</source>
        <translation>0 calls</translation>
    </message>
    <message>
        <source>1 Aufruf</source>
        <translation>1 call</translation>
    </message>
    <message>
        <source>%1 Aufrufe</source>
        <translation>%1 calls</translation>
    </message>
    <message>
        <source>Verbunden mit der Steuerung (neueste Verbindung, Handle %1).</source>
        <translation>Connected to the controller (latest connection, handle %1).</translation>
    </message>
    <message>
        <source>Verbunden mit der Steuerung (Handle %1).</source>
        <translation>Connected to the controller (handle %1).</translation>
    </message>
    <message>
        <source>Keine Verbindung zur Steuerung: Eingaben, Fehler und Register sind gesperrt. Das Aufrufprotokoll läuft weiter.</source>
        <translation>No connection to the controller: inputs, faults and registers are locked. The call log keeps running.</translation>
    </message>
    <message>
        <source>Schnittstellenfehler jetzt: %1 (%2)</source>
        <translation>Interface error now: %1 (%2)</translation>
    </message>
    <message>
        <source>%1: Soll %2, Ist %3     %4: Soll %5, Ist %6</source>
        <translation>%1: set %2, actual %3     %4: set %5, actual %6</translation>
    </message>
</context>
<context>
    <name>k418sim::PathView</name>
    <message>
        <source>Warte auf Positionen …</source>
        <translation>Waiting for positions …</translation>
    </message>
    <message>
        <source>Keine Verbindung zur Steuerung</source>
        <translation>No connection to the controller</translation>
    </message>
    <message>
        <source>Soll</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>Ist</source>
        <translation>Actual</translation>
    </message>
    <message>
        <source>Verfahrgrenzen</source>
        <translation>Travel limits</translation>
    </message>
</context>
</TS>
