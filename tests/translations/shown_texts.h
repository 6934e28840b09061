// What a person sees of a window or dialog, for the tests that look for
// German left in the program shown in English.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QWidget;

enum class HiddenControls { Skip, Include };

// "Class objectName what: text" for every text of root and the widgets below
// it that a person can see or have read out: window titles, captions and
// label texts, group titles, placeholders, spin box prefixes and suffixes,
// list and tab items with their tooltips, column and row headers, tree
// entries, actions, tooltips, status tips, "what's this" texts, accessible
// names and descriptions. Hidden controls are included on request (they
// show at other moments).
QStringList ShownTexts(QWidget *root, HiddenControls hidden = HiddenControls::Include);

// The texts the controller library gives for its result codes -100 to 100:
// they stay German.
QStringList LibraryErrorTexts();

// The lines of texts (as ShownTexts gives them: "where: text") whose text
// holds German words once each string of skipped is taken out and rich text
// is read as plain text; one line each, with the words found. Empty when
// there is none.
std::string GermanIn(const QStringList &texts, const QStringList &skipped = {});
