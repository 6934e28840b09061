/*
 * Decides which words of a text are German, for tests of the English program. A word counts if it
 * holds ä, ö, ü or ß, or if it appears in a fixed set of common German words that are not also
 * English. The set is built once per process and shared. GermanWordsIn splits the text into letter
 * runs, compares each run in lower case, and reports each hit once in the spelling it had.
 */
#include "german_words.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Common German words of this program's texts that are not English words
// (so "in", "an", "so", "man", "bit", "also", "war", "was", "die" are left
// out), function words first, then the program's nouns and verbs.
const QSet<QString> &GermanWords()
{
    // A function-local static is built only once, even under concurrent first calls. Duplicates in
    // the list, such as "aus", "ein" and "wählen", collapse in the set.
    static const QSet<QString> words = [] {
        const char *const list[] = {
            "der", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer", "eines", "und",
            "oder", "nicht", "ist", "sind", "mit", "für", "auf", "bei", "von", "zu", "zum", "zur", "im",
            "aus", "nach", "wird", "werden", "wurde", "kann", "keine", "kein", "nur", "noch", "alle",
            "allen", "jede", "jeder", "wenn", "dann", "über", "unter", "bis", "ohne", "sich", "als",
            "auch", "wie", "beim", "vom", "ins", "hier", "neue", "neuer", "bitte", "wählen", "drücken",
            "achse", "achsen", "datei", "dateien", "fehler", "zeile", "zeilen", "programm", "programme",
            "steuerung", "schnittstelle", "geschwindigkeit", "referenzfahrt", "referenziert", "spindel",
            "drehzahl", "vorschub", "eilgang", "verweilzeit", "satz", "sätze", "warnung", "warnungen",
            "einstellungen", "speichern", "laden", "öffnen", "schließen", "abbrechen", "beenden",
            "starten", "anhalten", "fortsetzen", "handrad", "endschalter", "schleppfehler",
            "verfahrgrenze", "eingang", "eingänge", "ausgang", "ausgänge", "puffer", "wert", "werte",
            "zeit", "grenze", "grenzen", "richtung", "schritt", "strecke", "fahren", "fährt", "halt",
            "prüfung", "geprüft", "läuft", "gestoppt", "verbunden", "getrennt", "nein", "ja", "aus",
            "ein", "gesamt", "hinweis", "suchen", "weiter", "zurück", "anzeige", "konfiguration",
            "maschine", "bewegung", "bewegungen", "zyklus", "kreis", "linie", "gerade", "verfahren",
            "schnell", "langsam", "sekunden", "kanal", "taste", "tasten", "schalter", "istposition",
            "sollposition", "position", "bereit", "aktiv", "inaktiv", "gesperrt", "freigabe", "seite",
            "gesendet", "senden", "lesen", "schreiben", "geschrieben", "gelesen", "ungültig", "gültig",
            "unbekannt", "zahl", "zahlen", "wählen", "ändern", "gehe", "gehen", "nächster", "nächste",
            "vorherige", "einzelsatz", "abstand", "winkel", "mittelpunkt", "radius", "uhrzeigersinn",
        };
        QSet<QString> set;
        // The literals hold umlauts as UTF-8 bytes, so they are decoded as UTF-8.
        for (const char *w : list)
            set.insert(QString::fromUtf8(w));
        // "position" and "radius" are English as well.
        set.remove(QStringLiteral("position"));
        set.remove(QStringLiteral("radius"));
        return set;
    }();
    return words;
}

}  // namespace

QStringList GermanWordsIn(const QString &text)
{
    // \p{L} matches any Unicode letter, so digits, punctuation and apostrophes split words. The
    // pattern is compiled once.
    static const QRegularExpression nonLetters(QStringLiteral("[^\\p{L}]+"));
    QStringList found;
    for (const QString &word : text.split(nonLetters, Qt::SkipEmptyParts)) {
        const QString w = word.toLower();
        // The pattern is applied to the lowercased word, so capital umlauts count too. For
        // example, "Größe" is found even though it is not in the list.
        const bool umlaut = w.contains(QRegularExpression(QStringLiteral("[äöüß]")));
        // Duplicates are checked by the original spelling, so "Datei" and "DATEI" are both
        // reported.
        if ((umlaut || GermanWords().contains(w)) && !found.contains(word))
            found << word;
    }
    return found;
}
