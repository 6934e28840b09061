#include "dateformat.h"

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
        auto starts = [&](const char *code) {
            return format.compare(i, std::char_traits<char>::length(code), code) == 0;
        };
        if (starts("yyyy")) {
            out += std::to_string(year);
            i += 4;
        } else if (starts("yy")) {
            out += TwoDigits(year);
            i += 2;
        } else if (starts("dd")) {
            out += TwoDigits(day);
            i += 2;
        } else if (starts("d")) {
            out += std::to_string(day);
            i += 1;
        } else if (starts("mm")) {
            out += TwoDigits(month);
            i += 2;
        } else if (starts("m")) {
            out += std::to_string(month);
            i += 1;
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
