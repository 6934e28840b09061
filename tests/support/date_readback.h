// Reads a date back from the text that FormatDate wrote with a (fixed,
// lower-case) short date format, so tests can check that the text names the
// same day. The month and day names are the program's German ones, kept here
// independently of the formatter.
#pragma once

#include <optional>
#include <string>

struct ReadDate {
    int year = 0, month = 0, day = 0;
    int weekday = -1;            // 0 = Sunday; -1 when the text names no weekday
    bool fourDigitYear = false;  // the year came from a four-digit field
    int shortYear = -1;          // a two-digit year field, -1 when there is none
};

// No value when the text does not follow the format, or when two fields of
// the same kind disagree (a two-digit year must match the four-digit one).
std::optional<ReadDate> ReadBackDate(const std::string &format, const std::string &text);

// The weekday of a date, 0 = Sunday.
int WeekdayOf(int year, int month, int day);
