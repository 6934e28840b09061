// The short date format through which dates become text, fixed once at
// start-up so that every date the program writes has a four-digit year.
#pragma once

#include <chrono>
#include <string>

// Lower-cases the format (A-Z only) and turns a two-digit year into a
// four-digit one: "dd.MM.yy" -> "dd.mm.yyyy". A format without any "yy"
// gets "yy" in front, as the rule says.
std::string FixShortDateFormat(const std::string &format);

// The process-wide short date format ("dd.mm.yyyy" until set otherwise).
std::string ShortDateFormat();
void SetShortDateFormat(const std::string &format);
// Applies FixShortDateFormat to the process-wide format; run once at start.
void FixShortDateFormat();

// Formats a date with a (lower-case) date format. Codes: d and dd the day
// (dd with two digits), ddd and dddd the weekday's short and long name, m and
// mm the month, mmm and mmmm its short and long name, yy the year with two
// digits and yyyy with four. Text in single quotes is copied as it stands
// ('' is one quote); everything else is copied too. The names are the
// program's German ones ("Di", "Dienstag", "Dez", "Dezember"), whatever the
// system's locale is.
std::string FormatDate(const std::string &format, int year, int month, int day);

// Local date and time as text: the short date, and unless the time is
// exactly 00:00:00 a blank and the time as hh:mm:ss.
std::string DateTimeToStr(std::chrono::system_clock::time_point when);
