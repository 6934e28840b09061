// The date formatter behind the thread log: every code a locale's date
// format can hold, and the short formats of real locales read back.
#include "date_readback.h"
#include "dateformat.h"
#include "locale_date_formats.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct Formatted {
    const char *format;
    int year, month, day;
    const char *expected;
};

TEST(FormatDate, WritesNumbersNamesAndQuotedText)
{
    const Formatted cases[] = {
        {"d mmm yyyy", 2026, 12, 15, "15 Dez 2026"},
        {"dddd, d. mmmm yyyy", 2026, 12, 15, "Dienstag, 15. Dezember 2026"},
        {"ddd dd.mm.yy", 2026, 12, 15, "Di 15.12.26"},
        {"d mmm yyyy", 2026, 3, 7, "7 Mär 2026"},
        {"dddd, d. mmmm yyyy", 2026, 3, 7, "Samstag, 7. März 2026"},
        {"dd.mm.yyyy", 987, 1, 2, "02.01.0987"},  // four digits even for early years
        {"yy", 2009, 1, 1, "09"},
        // Quoted text is copied as it stands, codes in it included.
        {"d 'de' mmmm 'de' yyyy", 2026, 5, 1, "1 de Mai de 2026"},
        {"'dd.mm.yyyy' dd", 2026, 5, 1, "dd.mm.yyyy 01"},
        {"d.mm.yy 'г'.", 2026, 5, 1, "1.05.26 г."},
        {"yyyy('e')'ko' mmmm'ren' d('a')", 2026, 5, 1, "2026(e)ko Mairen 1(a)"},
        {"d 'o''clock' ''m''", 2026, 5, 1, "1 o'clock '5'"},
        {"d 'open", 2026, 5, 1, "1 open"},  // an unclosed quote runs to the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatDate(c.format, c.year, c.month, c.day), c.expected);
    }
}

TEST(FormatDate, UsesTheProgramsGermanNamesForEveryMonthAndDay)
{
    const char *shortMonths[] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                 "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    const char *longMonths[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(FormatDate("mmm", 2026, m, 1), shortMonths[m - 1]);
        EXPECT_EQ(FormatDate("mmmm", 2026, m, 1), longMonths[m - 1]);
    }
    // 4 January 2026 is a Sunday.
    const char *shortDays[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    const char *longDays[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                              "Donnerstag", "Freitag", "Samstag"};
    for (int d = 0; d < 7; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(FormatDate("ddd", 2026, 1, 4 + d), shortDays[d]);
        EXPECT_EQ(FormatDate("dddd", 2026, 1, 4 + d), longDays[d]);
    }
}

struct Day {
    int year, month, day;
};
const Day kDays[] = {{2026, 12, 15}, {2026, 3, 7}, {2009, 1, 1}, {2024, 2, 29}, {1999, 10, 31}, {2000, 5, 9}};

// Formats each test day with the format and reads it back: a four-digit
// year, the same day, and the right weekday where the format names one.
void ExpectReadsBackAsTheSameDay(const std::string &format)
{
    for (const auto &d : kDays) {
        const std::string text = FormatDate(format, d.year, d.month, d.day);
        SCOPED_TRACE("'" + format + "' -> '" + text + "'");
        const auto back = ReadBackDate(format, text);
        ASSERT_TRUE(back.has_value()) << "does not read back";
        EXPECT_TRUE(back->fourDigitYear) << "no four-digit year";
        EXPECT_EQ(back->year, d.year);
        EXPECT_EQ(back->month, d.month);
        EXPECT_EQ(back->day, d.day);
        if (back->weekday >= 0) {
            EXPECT_EQ(back->weekday, WeekdayOf(d.year, d.month, d.day));
        }
    }
}

TEST(FormatDate, ShortFormatsOfRealLocalesGiveFourDigitYearsAndTheSameDay)
{
    for (const auto &l : kLocaleDateFormats) {
        SCOPED_TRACE(l.locale);
        ExpectReadsBackAsTheSameDay(FixShortDateFormat(l.shortFormat));
    }
}

TEST(FormatDate, LongFormatsOfRealLocalesNameTheSameDay)
{
    // Long formats carry the long day and month names; the program only
    // lower-cases a format before it uses it.
    for (const auto &l : kLocaleDateFormats) {
        SCOPED_TRACE(l.locale);
        std::string format = l.longFormat;
        for (char &c : format)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        ExpectReadsBackAsTheSameDay(format);
    }
}

// Sets the process-wide format for one test and restores it afterwards.
class ShortDateFormatTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ShortDateFormat(); }
    void TearDown() override { SetShortDateFormat(saved_); }
    std::string saved_;
};

TEST_F(ShortDateFormatTest, DateTimeToStrUnderTheCLocalesFormat)
{
    // As app/main.cpp does it with the C locale's short format.
    SetShortDateFormat("d MMM yyyy");
    FixShortDateFormat();
    EXPECT_EQ(ShortDateFormat(), "d mmm yyyy");
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 15;
    tm.tm_hour = 8;
    tm.tm_min = 47;
    tm.tm_sec = 53;
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(DateTimeToStr(when), "15 Dez 2026 08:47:53");
}

}  // namespace
