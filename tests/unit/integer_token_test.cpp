/*
 * Feeds ParseIntegerToken single tokens and checks both its verdict and, for valid ones, the
 * stored value. Decimal tokens may carry a sign and must fit in 32 bits signed, while hexadecimal
 * ones start with $, x or 0x, take no sign and may use all 32 bits.
 */
#include "palette/integer_token.h"

#include <gtest/gtest.h>
#include <string>

namespace sovrelin {
namespace {

TEST(IntegerTokenTest, ValidFormsAndTheirValues)
{
    const struct {
        const char* Token;
        std::int32_t Value;
    } cases[] = {
        {"7", 7},
        {"-1", -1},
        {"+255", 255},
        {"0012", 12},  // a leading zero does not make it octal
        {"0", 0},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"00000000000000000000000000000005", 5},
        {"$FF", 255},
        {"0x1f", 31},
        {"0X1F", 31},
        {"X10", 16},
        {"x0FF", 255},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"0x7fffffff", 2147483647},
        {"$000000000000000000000000000001", 1},
    };
    for (const auto& c : cases) {
        // No case expects 12345, so a parser that returns true without storing a value is caught.
        std::int32_t value = 12345;
        EXPECT_TRUE(ParseIntegerToken(c.Token, value)) << c.Token;
        EXPECT_EQ(value, c.Value) << c.Token;
    }
}

TEST(IntegerTokenTest, InvalidForms)
{
    // Both ranges are tested one step past their limits: 2147483648 and -2147483649 in decimal,
    // $100000000 in hexadecimal. Leading zeros do not count towards a limit, as the valid forms
    // show.
    const char* const cases[] = {
        "",
        "-",
        "+",
        "$",
        "x",
        "X",
        "0x",
        "0X",
        "-$10",
        "+0x10",
        "-x1",
        "2147483648",
        "-2147483649",
        "1234567890123456789012345678901234567890",
        "$100000000",
        "0x1FFFFFFFF",
        "255,",
        "1.5",
        "12abc",
        "0x1G",
        "$-1",
        "--1",
        "+-1",
        "1-",
        "0b101",
        "١",
        "\x80",
    };
    for (const char* token : cases) {
        std::int32_t value = 0;
        EXPECT_FALSE(ParseIntegerToken(token, value)) << '"' << token << '"';
    }
}

}  // namespace
}  // namespace sovrelin
