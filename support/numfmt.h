// Number display patterns such as "###0.000 mm", "##0.0 %", "#####0 mm/min".
#pragma once

#include <QLocale>
#include <QString>

// "0" is a digit always shown, "#" a digit shown only when needed, the point
// marks the decimal separator (shown as the locale has it); no grouping;
// integer digits beyond the pattern are all shown; negative values get a
// leading minus; the value is rounded to the digits shown. Every character
// outside the leading run of '#', '0' and '.' is copied as it stands.
QString FormatFloat(const QString &pattern, double value, const QLocale &locale = QLocale());
