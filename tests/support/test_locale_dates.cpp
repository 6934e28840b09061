// The date formats Qt hands the program (app/main.cpp feeds the locale's
// short format into SetShortDateFormat and FixShortDateFormat).
#include "date_readback.h"
#include "dateformat.h"
#include "locale_date_formats.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Compares the recorded short and long formats with those of the Qt library in use, so a change in
// Qt's locale data fails here, not in the program.
TEST(LocaleDateFormats, RecordedTableMatchesQt)
{
    for (const auto &l : kLocaleDateFormats) {
        SCOPED_TRACE(l.locale);
        const QLocale locale(QString::fromLatin1(l.locale));
        EXPECT_EQ(locale.dateFormat(QLocale::ShortFormat).toStdString(), l.shortFormat);
        EXPECT_EQ(locale.dateFormat(QLocale::LongFormat).toStdString(), l.longFormat);
    }
}

TEST(LocaleDateFormats, EveryQtLocalesShortFormatGivesAFourDigitYearAndTheSameDay)
{
    // The days catch a lost leading zero (January 2), a leap day and the order of day and month
    // (October 31); 1999 and 2009 catch a two-digit year.
    const struct {
        int year, month, day;
    } days[] = {{2026, 12, 15}, {2009, 1, 2}, {2024, 2, 29}, {1999, 10, 31}};
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // Guards against an empty locale list, with which the loop below would pass without checking
    // anything.
    ASSERT_GT(locales.size(), 100);
    for (const QLocale &locale : locales) {
        const std::string qtFormat = locale.dateFormat(QLocale::ShortFormat).toStdString();
        const std::string format = FixShortDateFormat(qtFormat);
        for (const auto &d : days) {
            const std::string text = FormatDate(format, d.year, d.month, d.day);
            SCOPED_TRACE(locale.name().toStdString() + ": '" + qtFormat + "' -> '" + text + "'");
            // The text is read back with the same fixed format, so a format that loses the century
            // or mixes up day and month fails here.
            const auto back = ReadBackDate(format, text);
            ASSERT_TRUE(back.has_value()) << "does not read back";
            EXPECT_TRUE(back->fourDigitYear);
            EXPECT_EQ(back->year, d.year);
            EXPECT_EQ(back->month, d.month);
            EXPECT_EQ(back->day, d.day);
        }
    }
}

}  // namespace
