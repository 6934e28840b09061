/*
 * Formats a double by a pattern made of a leading run of '#', '0' and '.' followed by a literal
 * suffix. The run gives the minimum number of integer digits and the least and most number of
 * decimals. printf rounds the value to the most decimals, and the digits are then trimmed or
 * padded to those limits. The minus sign is added only when the shown digits are not all zero.
 */
#include "numfmt.h"

#include <cmath>
#include <cstdio>
#include <string>

QString FormatFloat(const QString &pattern, double value, const QLocale &locale)
{
    int end = 0;
    while (end < pattern.size() && (pattern[end] == '#' || pattern[end] == '0' || pattern[end] == '.'))
        ++end;
    const QString number = pattern.left(end);
    const QString rest = pattern.mid(end);

    const int point = number.indexOf('.');
    const QString intPart = point < 0 ? number : number.left(point);
    const QString fracPart = point < 0 ? QString() : number.mid(point + 1);
    // For "###0.000 mm": intPart "###0", minInt 1, fracPart "000", maxFrac 3, minFrac 3.
    const int minInt = static_cast<int>(intPart.count('0'));
    const int maxFrac = static_cast<int>(fracPart.size());
    // The last '0' sets the least decimals; for "##0.0#" minFrac is 1 and maxFrac 2.
    const int minFrac = static_cast<int>(fracPart.lastIndexOf('0') + 1);

    if (!std::isfinite(value))
        return QString::number(value) + rest;

    // As long as the value needs: up to 309 integer digits and every
    // decimal place of the pattern, however many there are.
    const int len = std::snprintf(nullptr, 0, "%.*f", maxFrac, std::fabs(value));
    std::string buf(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), "%.*f", maxFrac, std::fabs(value));
    QString digits = QString::fromLatin1(buf.data(), len);
    QString whole = digits, frac;
    if (const int p = static_cast<int>(digits.indexOf('.')); p >= 0) {
        whole = digits.left(p);
        frac = digits.mid(p + 1);
    }
    // For value 2.5 and "##0.0#", digits "2.50" give frac "5"; one decimal is kept because minFrac
    // is 1.
    while (frac.size() > minFrac && frac.endsWith('0'))
        frac.chop(1);
    // Leading zeros of the whole part only as far as the pattern asks.
    while (whole.size() > 1 && whole.startsWith('0'))
        whole.remove(0, 1);
    // A pattern with no '0' before the point shows 0.5 as ".5" under "#.##".
    if (whole == "0" && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend('0');

    // For -0.0004 and "0.00", the digits "0" and "00" are all zero, so no "-" is shown.
    const bool zero = (whole.isEmpty() || whole.count('0') == whole.size()) && frac.count('0') == frac.size();
    QString out = (value < 0 && !zero) ? QStringLiteral("-") : QString();
    out += whole;
    if (!frac.isEmpty())
        out += locale.decimalPoint() + frac;
    return out + rest;
}
