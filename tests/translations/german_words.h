// Finds German left in a text shown in English: words with umlauts or ß, and
// words from a list of common German words that are no English words.
#pragma once

#include <QString>
#include <QStringList>

// The German words in text (empty: none found). Texts are split at anything
// that is not a letter; case does not count.
QStringList GermanWordsIn(const QString &text);
