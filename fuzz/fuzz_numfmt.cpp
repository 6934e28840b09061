// libFuzzer target for the number display patterns (FormatFloat), formatted
// with the C locale and with German.
//
// Properties, for the number part before the copied rest of the pattern:
// the two locales differ only in the decimal separator; the part is an
// optional minus, digits and an optional separator with digits; it shows at
// least the pattern's "0" digits and at most its decimal places, no leading
// zero and no trailing decimal zero that the pattern does not ask for; read
// back it lies within half a unit of the last decimal place of the value;
// the minus appears exactly for a negative value that does not round to 0.
#include "fuzz_util.h"
#include "numfmt.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

double TakeValue(fuzz::Reader &in)
{
    switch (in.Byte() % 4) {
        case 0:
            return in.Take<double>();  // any bit pattern, NaN and infinities too
        case 1:
            return in.Take<int32_t>() / std::pow(10.0, in.Range(0, 9));
        case 2:
            return in.Take<int32_t>() + 0.5;  // halfway cases
        default:
            return std::ldexp(static_cast<double>(in.Take<int32_t>()), static_cast<int>(in.Range(-60, 60)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Reader in(data, size);
    const double value = TakeValue(in);
    const std::string_view raw = in.Rest();
    const QString pattern = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));

    static const QLocale c = QLocale::c();
    static const QLocale de(QLocale::German, QLocale::Germany);
    const QString outC = FormatFloat(pattern, value, c);
    const QString outDe = FormatFloat(pattern, value, de);

    // The leading run of '#', '0' and '.' is the number; the rest is copied.
    qsizetype run = 0;
    while (run < pattern.size() && (pattern[run] == '#' || pattern[run] == '0' || pattern[run] == '.'))
        ++run;
    const QString rest = pattern.mid(run);
    FUZZ_CHECK(outC.endsWith(rest) && outDe.endsWith(rest), "rest of the pattern not copied");
    if (!std::isfinite(value))
        return 0;

    const QString numC = outC.left(outC.size() - rest.size());
    const QString numDe = outDe.left(outDe.size() - rest.size());
    QString expectDe = numC;
    expectDe.replace('.', de.decimalPoint());
    FUZZ_CHECK(numDe == expectDe, "C '%s' and German '%s' differ beyond the separator",
               numC.toUtf8().constData(), numDe.toUtf8().constData());

    // Shape: -?W(.F)?
    const QString number = pattern.left(run);
    if (number.count('.') > 1)
        return 0;  // a second point: which digits it counts is not defined
    const qsizetype point = number.indexOf('.');
    const QString intPat = point < 0 ? number : number.left(point);
    const QString fracPat = point < 0 ? QString() : number.mid(point + 1);
    const qsizetype minInt = intPat.count('0');
    const qsizetype maxFrac = fracPat.size();
    const qsizetype minFrac = fracPat.lastIndexOf('0') + 1;

    const QByteArray text = numC.toLatin1();
    const bool minus = text.startsWith('-');
    const QByteArray body = minus ? text.mid(1) : text;
    const qsizetype sep = body.indexOf('.');
    const QByteArray whole = sep < 0 ? body : body.left(sep);
    const QByteArray frac = sep < 0 ? QByteArray() : body.mid(sep + 1);
    auto allDigits = [](const QByteArray &s) {
        for (char ch : s)
            if (ch < '0' || ch > '9')
                return false;
        return true;
    };
    FUZZ_CHECK(allDigits(whole) && allDigits(frac) && (sep < 0 || !frac.isEmpty()), "shape of '%s'",
               text.constData());
    FUZZ_CHECK(whole.size() >= minInt, "'%s': fewer than %lld integer digits", text.constData(),
               static_cast<long long>(minInt));
    FUZZ_CHECK(frac.size() >= minFrac && frac.size() <= maxFrac, "'%s': decimals not in %lld..%lld",
               text.constData(), static_cast<long long>(minFrac), static_cast<long long>(maxFrac));
    FUZZ_CHECK(whole.size() <= std::max<qsizetype>(minInt, 1) || whole[0] != '0', "'%s': leading zero",
               text.constData());
    FUZZ_CHECK(frac.size() <= minFrac || !frac.endsWith('0'), "'%s': trailing decimal zero",
               text.constData());

    const double shown = body.isEmpty() ? 0.0 : std::strtod(body.constData(), nullptr);
    const double tolerance = 0.5 * std::pow(10.0, -static_cast<double>(maxFrac)) * (1 + 1e-12) +
                             std::fabs(value) * 4e-16 + DBL_TRUE_MIN;
    FUZZ_CHECK(std::fabs(shown - std::fabs(value)) <= tolerance, "'%s' is not %.17g rounded",
               text.constData(), value);
    FUZZ_CHECK(minus == (value < 0 && shown != 0), "'%s': sign of %.17g", text.constData(), value);
    return 0;
}
