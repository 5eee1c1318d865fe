/*
 * Checks the #calc output format at three levels: which format strings are accepted, what a value
 * looks like once formatted, and how a decimal point from the locale becomes '.'. The tests are
 * mostly tables of cases whose failure message names the format or the case. Acceptance and
 * formatting are separate steps: a format may have the right form and still be refused when
 * applied, because the size limits are tested only then. The last test changes the locale of the
 * whole process and has to put it back.
 */
#include "expr/calc_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

TEST(CalcFormat, AcceptsExactlyOneFloatingConversion)
{
    // Only the form counts here, so "%999999.3f" is valid although FormatCalcValue refuses its
    // width. Pairs are read from the left: in "%%%g" the first two signs are literal text and the
    // third starts the conversion. In "%g %" the last sign starts a second conversion that ends at
    // once, which makes the whole format invalid.
    struct Case {
        const char* format;
        bool valid;
    } const cases[] = {
        // clang-format off
        {"%.30lg", true},                 // the default
        {"%g", true},
        {"%f", true},
        {"%e", true},
        {"%E", true},
        {"%G", true},
        {"%lf", true},
        {"%.2f", true},
        {"%05.1f", true},
        {"%-+ #0f", true},                // every flag
        {"%--++  ##00g", true},           // flags may repeat
        {"%999999.3f", true},
        {"%.f", true},                    // '.' without digits: precision 0
        {"%10.e", true},
        {"Total: %g units", true},
        {"100%% of %g%%", true},
        {"%%%g", true},
        {"%g%%", true},
        {"\xE9\x01 %g \x7F", true},       // any literal bytes
        {"", false},                      // no conversion
        {"plain text", false},
        {"%%", false},
        {"%", false},                     // a lone '%'
        {"%g %", false},
        {"%g%g", false},                  // two conversions
        {"%f and %e", false},
        {"%d", false},                    // integer, string, pointer, count conversions
        {"%i", false},
        {"%u", false},
        {"%x", false},
        {"%c", false},
        {"%s", false},
        {"%p", false},
        {"%n", false},
        {"%g%n", false},
        {"%a", false},                    // hexadecimal floating point is not in the contract
        {"%A", false},
        {"%F", false},
        {"%Lf", false},                   // long double
        {"%llf", false},
        {"%hf", false},
        {"%hhf", false},
        {"%jf", false},
        {"%zf", false},
        {"%tf", false},
        {"%qf", false},
        {"%*f", false},                   // width from an argument
        {"%.*f", false},
        {"%1$f", false},                  // positional argument
        {"%'f", false},                   // grouping flag
        {"%I64f", false},
        {"%5", false},
        {"%5.", false},
        {"%l", false},
        {"%.2lfx%", false},
        {"%lgx%y", false},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCalcFormatValid(c.format), c.valid) << "format: " << c.format;
}

TEST(CalcFormat, FormatsLikePrintfForOneDouble)
{
    const double pi = std::numbers::pi;
    // The default format prints up to 30 significant digits, so 2 * pi shows the exact value of
    // the double beyond the digits of pi itself. 1e21 needs 22 digits and stays in plain notation,
    // while 1e300 goes over to an exponent. 1234.5 lies exactly between 1.234e+03 and 1.235e+03
    // and is rounded to the even digit.
    struct Case {
        const char* format;
        double value;
        const char* text;
    } const cases[] = {
        {kDefaultCalcFormat, 6, "6"},
        {kDefaultCalcFormat, 0.25, "0.25"},
        {kDefaultCalcFormat, 0, "0"},
        {kDefaultCalcFormat, -0.0, "-0"},
        {kDefaultCalcFormat, 2 * pi, "6.28318530717958623199592693709"},
        {kDefaultCalcFormat, 1e21, "1000000000000000000000"},
        {kDefaultCalcFormat, 1e300, "1.0000000000000000525047602552e+300"},
        {kDefaultCalcFormat, INFINITY, "inf"},
        {kDefaultCalcFormat, -INFINITY, "-inf"},
        {"%.2f", 2 * pi, "6.28"},
        {"%05.1f", 3.5, "003.5"},
        {"Total: %g units", 6, "Total: 6 units"},
        {"100%% of %g%%", 2, "100% of 2%"},
        {"%+.3e", 1234.5, "+1.234e+03"},
        {"%G", 1e-10, "1E-10"},
        {"%#.0f", 3, "3."},
        {"%-6g|", 1.5, "1.5   |"},
    };
    for (const Case& c : cases) {
        // Old content shows that the result replaces the string and is not appended to it.
        std::string text = "old";
        EXPECT_TRUE(FormatCalcValue(c.format, c.value, text)) << "format: " << c.format;
        EXPECT_EQ(text, c.text) << "format: " << c.format;
    }
}

TEST(CalcFormat, ResultIsAsLongAsWidthAndPrecisionUpToTheirCap)
{
    std::string text;
    // "1.500" takes 5 characters, so 4091 blanks come before it and the first other character is
    // at 4096 - 5.
    ASSERT_TRUE(FormatCalcValue("%4096.3f", 1.5, text));
    ASSERT_EQ(text.size(), 4096u);
    EXPECT_EQ(text.substr(text.size() - 6), " 1.500");
    EXPECT_EQ(text.find_first_not_of(' '), 4096u - 5);
    // Width and precision both sit exactly at the cap and are accepted. 1e308 has 309 integer
    // digits, so the number is already longer than the width and gets no padding.
    ASSERT_TRUE(FormatCalcValue("%4096.4096f", 1e308, text));
    EXPECT_EQ(text.size(), 309u + 1u + 4096u);

    // One literal character, "0." and 1000 decimals make 1003.
    ASSERT_TRUE(FormatCalcValue("x%.1000f", 1.0 / 3, text));
    EXPECT_EQ(text.size(), 1003u);
    EXPECT_EQ(text.substr(0, 6), "x0.333");

    ASSERT_TRUE(FormatCalcValue(kDefaultCalcFormat, 1e308, text));
    EXPECT_EQ(text, "1.00000000000000001097906362944e+308");
    // Without a precision %f writes 6 decimals, which with the point gives the 7.
    ASSERT_TRUE(FormatCalcValue("%f", 1e308, text));
    EXPECT_EQ(text.size(), 309u + 7u);
}

TEST(CalcFormat, WidthOrPrecisionAboveTheCapFails)
{
    std::string text = "old";
    // Each of these once took seconds and gigabytes of memory to refuse or to produce.
    EXPECT_FALSE(FormatCalcValue("%.999999999f", 1.0, text));
    // The text is cleared before the format is examined, so a refused format leaves it empty and
    // not with its old content.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(FormatCalcValue("%999999.3f", 1.5, text));
    // One more than the cap, first as a width and then as a precision; 4096 itself passes in the
    // test above.
    EXPECT_FALSE(FormatCalcValue("%4097f", 1.0, text));
    EXPECT_FALSE(FormatCalcValue("%.4097e", 1.0, text));
    EXPECT_FALSE(FormatCalcValue("x%4097.0g", 1.0, text));
}

TEST(CalcFormat, WidthBeyondTheFormatterRangeFails)
{
    // These counts would not fit an int or come close to its limit. They are read into 64 bits and
    // compared with the cap first, so the formatter is not run for them. "%d" is turned down
    // earlier, when the format is parsed.
    std::string text = "old";
    EXPECT_FALSE(FormatCalcValue("%99999999999f", 1.0, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(FormatCalcValue("%.99999999999f", 1.0, text));
    EXPECT_FALSE(FormatCalcValue("%2147483647.2147483647f", 1.0, text));  // 2^31 + 1 characters
    EXPECT_FALSE(FormatCalcValue("%.2147483646e", -1.0, text));
    EXPECT_FALSE(FormatCalcValue("%.2147483500f", 1e308, text));  // 309 integer digits
    EXPECT_FALSE(FormatCalcValue("xx%2147483647g", 1.0, text));
    EXPECT_FALSE(FormatCalcValue("%d", 1.0, text));  // not a valid format at all
}

TEST(CalcFormat, LocaleDecimalPointBecomesADot)
{
    // The decimal point is passed in as an argument, so these cases need no such locale on the
    // machine. In "several_bytes" the first byte of the point becomes '.' and the second is
    // erased; its literal is split so that the 5 is not read as part of the hex escape.
    struct Case {
        const char* name;
        const char* number;
        const char* point;
        const char* text;
    } const cases[] = {
        {"comma", "2,50", ",", "2.50"},
        {"comma_with_exponent", "-1,5e+00", ",", "-1.5e+00"},
        {"padded", "  003,5", ",", "  003.5"},
        {"several_bytes",
         "2\xD9\xAB"
         "5",
         "\xD9\xAB", "2.5"},
        {"no_point_in_number", "42", ",", "42"},
        {"infinity", "-inf", ",", "-inf"},
        {"dot_locale", "2.5", ".", "2.5"},
        {"empty_point", "2,5", "", "2,5"},
        {"null_point", "2,5", nullptr, "2,5"},
    };
    for (const Case& c : cases) {
        std::string number = c.number;
        UseDotAsDecimalPoint(number, c.point);
        EXPECT_EQ(number, c.text) << "case: " << c.name;
    }
}

TEST(CalcFormat, DecimalPointIsADotInAnyLocale)
{
    // A GUI toolkit may set LC_NUMERIC from the environment; the page still gets a '.'.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // The same locale has different names on different systems, so several spellings are tried and
    // the first usable one wins.
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",
                                        "fr_FR.UTF-8", "ru_RU.UTF-8", "ru_RU.CP1251"};
    bool switched = false;
    for (const char* name : commaLocales) {
        // Being installed is not enough: a locale whose point is also '.' would let the test pass
        // without proving anything.
        if (std::setlocale(LC_NUMERIC, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ".") != 0) {
            switched = true;
            break;
        }
    }
    if (!switched) {
        // The loop may have left a locale with a '.' selected, and GTEST_SKIP returns from the
        // test, so the old one is restored first.
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no locale with another decimal point is installed";
    }
    // In "a,b %e c,d" only the number has its comma replaced, because the literal texts are added
    // after the conversion.
    struct Case {
        const char* format;
        double value;
        const char* text;
    } const cases[] = {
        // clang-format off
        {kDefaultCalcFormat, 0.25, "0.25"},
        {"%.2f", 2.5, "2.50"},
        {"a,b %e c,d", 1.5, "a,b 1.500000e+00 c,d"},  // literal commas stay
        {"%#.0f%%", 3, "3.%"},
        {"%g", 2, "2"},
        // clang-format on
    };
    for (const Case& c : cases) {
        std::string text;
        // EXPECT and not ASSERT: a failure must not leave the test before the locale is restored
        // below.
        EXPECT_TRUE(FormatCalcValue(c.format, c.value, text)) << "format: " << c.format;
        EXPECT_EQ(text, c.text) << "format: " << c.format;
    }
    // The locale belongs to the whole process, so later tests would otherwise run with a comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
}
