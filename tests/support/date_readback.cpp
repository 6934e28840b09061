/*
 * Parses text that a date format produced back into its fields, so tests can compare them with the
 * day that was formatted. ReadBackDate walks the format one quoted literal or one run of a code
 * letter at a time. For each, it asks a Reader, which keeps a position in the text, to consume the
 * matching digits, name or literal text; any mismatch ends the parse with no value. Fields are
 * collected into a ReadDate, where a repeated field must agree with its earlier value, and the
 * whole text must be consumed. WeekdayOf gives the reference weekday, numbered from Sunday like
 * the day-name tables.
 */
#include "date_readback.h"

#include <cctype>
#include <chrono>

namespace {

// Index 0 is January; ReadBackDate adds one to a matched index to get the month number.
const char *const kShortMonths[] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                    "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
const char *const kLongMonths[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                   "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
// Index 0 is Sunday, the same numbering that c_encoding gives in WeekdayOf.
const char *const kShortDays[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
const char *const kLongDays[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                 "Donnerstag", "Freitag", "Samstag"};

// Holds only a reference to the text, so the string must outlive the reader; a successful match
// advances the position, while a failed Literal or Number leaves it where it was.
class Reader {
public:
    explicit Reader(const std::string &text) : text_(text) {}
    bool AtEnd() const { return pos_ == text_.size(); }

    bool Literal(const std::string &s)
    {
        // compare clamps the length at the end of the text, so a literal that runs past the end
        // fails instead of throwing.
        if (text_.compare(pos_, s.size(), s) != 0)
            return false;
        pos_ += s.size();
        return true;
    }
    // Between min and max digits, as many as there are.
    std::optional<int> Number(size_t min, size_t max)
    {
        size_t n = 0;
        int value = 0;
        // Greedy up to max: with min 1 and max 2, the text "15 Dez" yields 15 and "7 Dez" yields
        // 7, stopping at the space.
        while (n < max && pos_ + n < text_.size() &&
               std::isdigit(static_cast<unsigned char>(text_[pos_ + n])))
            value = value * 10 + (text_[pos_ + n++] - '0');
        if (n < min)
            return std::nullopt;
        pos_ += n;
        return value;
    }
    // The index of the longest name the text continues with.
    template <size_t N>
    std::optional<int> Name(const char *const (&names)[N])
    {
        // When no name matches, bestLen stays 0, so the position does not move and no value is
        // returned.
        std::optional<int> best;
        size_t bestLen = 0;
        for (size_t i = 0; i < N; ++i) {
            const std::string name = names[i];
            if (name.size() > bestLen && text_.compare(pos_, name.size(), name) == 0) {
                best = static_cast<int>(i);
                bestLen = name.size();
            }
        }
        pos_ += bestLen;
        return best;
    }

private:
    const std::string &text_;
    size_t pos_ = 0;
};

// Stores a field; a second field of the same kind must agree with the first.
bool Store(int &slot, int value)
{
    // Zero marks an unset slot, so the first value is always taken; day 15 read twice passes,
    // while 15 then 16 fails.
    if (slot != 0 && slot != value)
        return false;
    slot = value;
    return true;
}

}  // namespace

int WeekdayOf(int year, int month, int day)
{
    using namespace std::chrono;
    const sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)}};
    return static_cast<int>(weekday{days}.c_encoding());
}

std::optional<ReadDate> ReadBackDate(const std::string &format, const std::string &text)
{
    ReadDate date;
    Reader in(text);
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '\'') {
            // Quoted text stands as it is; two quotes are one quote.
            std::string literal;
            ++i;
            // A quote right after the opening quote is an escaped single quote, so the format
            // ''m'' reads a quote, the month and another quote.
            if (i < format.size() && format[i] == '\'') {
                literal += '\'';
                ++i;
            } else {
                // Inside quotes, a doubled quote adds one quote and a single quote closes; if the
                // format ends first, the literal simply runs to its end.
                while (i < format.size()) {
                    if (format[i] == '\'' && i + 1 < format.size() && format[i + 1] == '\'') {
                        literal += '\'';
                        i += 2;
                    } else if (format[i] == '\'') {
                        ++i;
                        break;
                    } else {
                        literal += format[i++];
                    }
                }
            }
            if (!in.Literal(literal))
                return std::nullopt;
            continue;
        }
        // Counts how often the code letter repeats, so dddd is one run of four, not four runs of
        // one.
        size_t run = 0;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        std::optional<int> v;
        if (c == 'd' && run <= 4) {
            // d reads one or two digits, while dd demands exactly two.
            if (run <= 2) {
                if (!(v = in.Number(run, 2)) || !Store(date.day, *v))
                    return std::nullopt;
            } else {
                if (!(v = run == 3 ? in.Name(kShortDays) : in.Name(kLongDays)))
                    return std::nullopt;
                if (date.weekday >= 0 && date.weekday != *v)
                    return std::nullopt;
                date.weekday = *v;
            }
        } else if (c == 'm' && run <= 4) {
            if (run <= 2)
                v = in.Number(run, 2);
            else if ((v = run == 3 ? in.Name(kShortMonths) : in.Name(kLongMonths)))
                ++*v;
            if (!v || !Store(date.month, *v))
                return std::nullopt;
        } else if (c == 'y' && (run == 2 || run == 4)) {
            // yy reads exactly two digits and yyyy exactly four, so the year 987 must appear as
            // 0987.
            if (!(v = in.Number(run, run)))
                return std::nullopt;
            if (run == 4) {
                if (!Store(date.year, *v))
                    return std::nullopt;
                date.fourDigitYear = true;
            } else {
                // A two-digit year cannot go into the year slot, so it is kept apart and checked
                // against it at the end.
                if (date.shortYear >= 0 && date.shortYear != *v)
                    return std::nullopt;
                date.shortYear = *v;
            }
        } else if (c == 'd' || c == 'm' || c == 'y') {
            return std::nullopt;  // a run no locale gives; the test should not meet it
        } else {
            // Any other character must appear in the text as often as the format repeats it.
            if (!in.Literal(std::string(run, c)))
                return std::nullopt;
        }
        i += run;
    }
    // Text left over after the last field means the format does not describe the text.
    if (!in.AtEnd())
        return std::nullopt;
    // For 2026, a yy field in the same format must have read 26.
    if (date.fourDigitYear && date.shortYear >= 0 && date.shortYear != date.year % 100)
        return std::nullopt;
    return date;
}
