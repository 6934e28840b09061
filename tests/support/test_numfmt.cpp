/*
 * Checks that FormatFloat follows a pattern with the locale's decimal separator, a comma for
 * German and a point for US English, and no thousands grouping. The '0' places are always written.
 * A '#' after the point is written only when a digit is there: 2.0 with "0.##" gives "2" without a
 * separator. The unit text after the number is copied as written. The value is rounded to the
 * pattern's decimals before its sign is chosen, so -0.0004 gives "0,000", not "-0,000".
 */
#include "numfmt.h"

#include <gtest/gtest.h>

namespace {

// One value, its pattern and the text expected for each of the two locales.
struct Case {
    const char *pattern;
    double value;
    const char *german;
    const char *english;
};

TEST(FormatFloat, PatternsWithTheLocalesSeparator)
{
    // 99.99694824 rounds to one decimal as 100.0. A pattern's leading '#' places set no limit, so
    // 123456.789 keeps all six integer digits.
    const Case cases[] = {
        {"###0.000 mm", 0.25, "0,250 mm", "0.250 mm"},
        {"###0.000 mm", -0.001, "-0,001 mm", "-0.001 mm"},
        {"###0.000 mm", 0.0, "0,000 mm", "0.000 mm"},
        {"###0.000 mm", 123456.789, "123456,789 mm", "123456.789 mm"},  // more digits than the pattern
        {"###0.000 mm", 1.0004, "1,000 mm", "1.000 mm"},
        {"###0.000 mm", 1.0006, "1,001 mm", "1.001 mm"},
        {"###0.000 mm", -0.0004, "0,000 mm", "0.000 mm"},  // rounds to zero: no minus
        {"###0.000 sec", 1.5, "1,500 sec", "1.500 sec"},
        {"####0 U/min", 1500, "1500 U/min", "1500 U/min"},
        {"####0 U/min", -20, "-20 U/min", "-20 U/min"},
        {"#####0 mm/min", 1234567, "1234567 mm/min", "1234567 mm/min"},
        {"##0.0 %", 50.0, "50,0 %", "50.0 %"},
        {"##0.0 %", -100.0, "-100,0 %", "-100.0 %"},
        {"##0.0 %", 99.99694824, "100,0 %", "100.0 %"},
        {"##0.0 %", 0.04, "0,0 %", "0.0 %"},
        {"0.##", 1.5, "1,5", "1.5"},
        {"0.##", 2.0, "2", "2"},
    };
    // The locales are passed in, so the result does not depend on the machine's own locale.
    const QLocale de(QLocale::German, QLocale::Germany), en(QLocale::English, QLocale::UnitedStates);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatFloat(c.pattern, c.value, de).toStdString(), c.german);
        EXPECT_EQ(FormatFloat(c.pattern, c.value, en).toStdString(), c.english);
    }
}

}  // namespace
