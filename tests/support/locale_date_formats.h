// Short and long date formats as Qt 6 gives them through
// QLocale(name).dateFormat(), recorded so the Qt-free tests can feed the
// formatter what app/main.cpp feeds it. support_gui_tests checks that the
// table still matches the Qt the program is built with.
#pragma once

struct LocaleDateFormat {
    const char *locale;
    const char *shortFormat;
    const char *longFormat;
};

inline constexpr LocaleDateFormat kLocaleDateFormats[] = {
    {"C", "d MMM yyyy", "dddd, d MMMM yyyy"},
    {"en_US", "M/d/yy", "dddd, MMMM d, yyyy"},
    {"en_GB", "dd/MM/yyyy", "dddd, d MMMM yyyy"},
    {"de_DE", "dd.MM.yy", "dddd, d. MMMM yyyy"},
    {"fr_FR", "dd/MM/yyyy", "dddd d MMMM yyyy"},
    {"ja_JP", "yyyy/MM/dd", "yyyy年M月d日dddd"},
    {"es_ES", "d/M/yy", "dddd, d 'de' MMMM 'de' yyyy"},
    {"ko_KR", "yy. M. d.", "yyyy년 M월 d일 dddd"},
    {"bg_BG", "d.MM.yy 'г'.", "dddd, d MMMM yyyy 'г'."},
    {"ar_SA", "d\u200F/M\u200F/yyyy", "dddd، d MMMM yyyy"},  // with right-to-left marks
    {"hu_HU", "yyyy. MM. dd.", "yyyy. MMMM d., dddd"},
    {"sk_SK", "d. M. yyyy", "dddd d. MMMM yyyy"},
    {"eu_ES", "yy/M/d", "yyyy('e')'ko' MMMM'ren' d('a'), dddd"},
    {"hr_HR", "dd. MM. yyyy.", "dddd, d. MMMM yyyy."},
    {"sr_RS", "d.M.yy.", "dddd, d. MMMM yyyy."},
    {"zh_CN", "yyyy/M/d", "yyyy年M月d日dddd"},
    {"en_ZA", "yyyy/MM/dd", "dddd, dd MMMM yyyy"},
    {"lt_LT", "yyyy-MM-dd", "yyyy 'm'. MMMM d 'd'., dddd"},
    {"mn_MN", "yyyy.MM.dd", "yyyy 'оны' MMMM'ын' d, dddd 'гараг'"},
    {"da_DK", "dd.MM.yyyy", "dddd 'den' d. MMMM yyyy"},
};
