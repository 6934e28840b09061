#include "dateformat.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

std::mutex formatLock;
std::string shortDateFormat = "dd.mm.yyyy";

std::string TwoDigits(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

std::string FourDigits(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", v);
    return buf;
}

// The program's own German names. They do not depend on the C library's
// locale, so a date reads the same on every system the program runs on.
const char *const ShortMonthNames[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
const char *const LongMonthNames[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
// Sunday first.
const char *const ShortDayNames[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
const char *const LongDayNames[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                     "Donnerstag", "Freitag", "Samstag"};

// The month's name; the number for a month outside 1 to 12.
std::string MonthName(int month, bool longName)
{
    if (month < 1 || month > 12)
        return std::to_string(month);
    return (longName ? LongMonthNames : ShortMonthNames)[month - 1];
}

// The weekday's name; empty for a date that does not exist.
std::string DayName(int year, int month, int day, bool longName)
{
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return {};
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok())
        return {};
    const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding();
    return (longName ? LongDayNames : ShortDayNames)[weekday];
}

// Copies quoted text starting after the opening quote at i and moves i past
// the closing quote. Two quotes in a row stand for one quote, inside quoted
// text as well as on their own; an unclosed quote runs to the end.
void CopyQuoted(const std::string &format, size_t &i, std::string &out)
{
    if (i < format.size() && format[i] == '\'') {
        out += '\'';
        ++i;
        return;
    }
    while (i < format.size()) {
        if (format[i] != '\'') {
            out += format[i++];
        } else if (i + 1 < format.size() && format[i + 1] == '\'') {
            out += '\'';
            i += 2;
        } else {
            ++i;
            return;
        }
    }
}

// The length of the run of the character at i, at most max.
size_t RunLength(const std::string &format, size_t i, size_t max)
{
    size_t n = 1;
    while (n < max && i + n < format.size() && format[i + n] == format[i])
        ++n;
    return n;
}

}  // namespace

std::string FixShortDateFormat(const std::string &format)
{
    std::string f = format;
    for (char &c : f)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (f.find("yyyy") == std::string::npos) {
        const auto yy = f.find("yy");
        f.insert(yy == std::string::npos ? 0 : yy, "yy");
    }
    return f;
}

std::string ShortDateFormat()
{
    std::lock_guard lock(formatLock);
    return shortDateFormat;
}

void SetShortDateFormat(const std::string &format)
{
    std::lock_guard lock(formatLock);
    shortDateFormat = format;
}

void FixShortDateFormat()
{
    std::lock_guard lock(formatLock);
    shortDateFormat = FixShortDateFormat(shortDateFormat);
}

std::string FormatDate(const std::string &format, int year, int month, int day)
{
    std::string out;
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '\'') {
            CopyQuoted(format, ++i, out);
        } else if (c == 'd' || c == 'm') {
            // One to four letters: the number, two digits, the short name,
            // the long name. A longer run starts again after four.
            const size_t n = RunLength(format, i, 4);
            const int value = c == 'd' ? day : month;
            if (n == 1)
                out += std::to_string(value);
            else if (n == 2)
                out += TwoDigits(value);
            else if (c == 'd')
                out += DayName(year, month, day, n == 4);
            else
                out += MonthName(month, n == 4);
            i += n;
        } else if (c == 'y' && RunLength(format, i, 4) == 4) {
            out += FourDigits(year);
            i += 4;
        } else if (c == 'y' && RunLength(format, i, 2) == 2) {
            out += TwoDigits(year);
            i += 2;
        } else {
            out += format[i++];
        }
    }
    return out;
}

std::string DateTimeToStr(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string text = FormatDate(ShortDateFormat(), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    if (tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0)
        text += ' ' + TwoDigits(tm.tm_hour) + ':' + TwoDigits(tm.tm_min) + ':' + TwoDigits(tm.tm_sec);
    return text;
}
