/*
 * Checks StrToInt and Trim. StrToInt takes decimal or hexadecimal ('$' or "0x") text with an
 * optional sign and leading spaces, within the signed 32-bit range. Any other text throws
 * EConvertError, which quotes the text.
 */
#include "errors.h"
#include "strconv.h"

#include <gtest/gtest.h>

namespace {

struct Valid {
    const char *text;
    int32_t value;
};

TEST(StrToInt, AcceptsDecimalHexSignsAndLeadingBlanks)
{
    // A sign applies to a hexadecimal value as well: "-$80000000" is INT32_MIN, while "$80000000"
    // lies outside the signed range.
    const Valid cases[] = {
        {"0", 0},
        {"42", 42},
        {"  42", 42},
        {"+7", 7},
        {"-7", -7},
        {"  -100", -100},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$10", 16},
        {"$ff", 255},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"007", 7},
        // The limits of the signed range hold for hexadecimal values too.
        {"$7FFFFFFF", INT32_MAX},
        {"0x7FFFFFFF", INT32_MAX},
        {"-$80000000", INT32_MIN},
        {"-0x80000000", INT32_MIN},
        {"-$7FFFFFFF", -INT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

TEST(StrToInt, RejectsEverythingElseWithTheTextInTheMessage)
{
    // Leading spaces are accepted but a leading tab is not, and trailing blanks are not either. An
    // all-ones value such as "$FFFFFFFF" is refused, not read as -1.
    const char *cases[] = {"", " ", "12 ", "1.5", "abc", "1e3", "--1", "2147483648", "-2147483649",
                           "$100000000", "$", "0x", "+", "\t1", "1-",
                           // Hexadecimal values outside the signed range are no bit patterns.
                           "$80000000", "0x80000000", "$FFFFFFFF", "0xFFFFFFFF", "-$FFFFFFFF", "-0xFFFFFFFF",
                           "-$80000001", "-0x80000001", "$0FFFFFFFF"};
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &e) {
            // The message holds the rejected text between single quotes, the empty text included.
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST(Trim, RemovesControlCharactersAndBlanksAtBothEnds)
{
    // Trim, unlike StrToInt, removes blanks and control characters at both ends, but keeps those
    // inside.
    EXPECT_EQ(Trim("  12\t "), "12");
    EXPECT_EQ(Trim("\r\n"), "");
    EXPECT_EQ(Trim("a b"), "a b");
}

}  // namespace
