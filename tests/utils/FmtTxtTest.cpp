/*
 * Checks base::CFmtTxt against one shared table of cases. The table runs once with char and once
 * with wchar_t, so both must give the same results and the same error texts. Each case builds a
 * formatter from the format, feeds the arguments in order through Arg, and then either compares
 * Str() with the expected text or compares the thrown message. Further tests pin down which
 * exception class each error has, and that numbers pass through ToString in full and without digit
 * grouping.
 */
#include "base/FmtTxt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row: a format, the arguments given, and either the result or the error.
struct Case
{
    const char *name;
    const char *format;
    std::vector<std::string> args;
    const char *result; // null when an error is expected
    const char *error;
};

// A placeholder is %n%, where n is a decimal index into the arguments in the order Arg was called,
// and %% gives one percent sign. So "%0%%0%%1%" with a, b reads three placeholders and gives
// "aab", while "a%%%" reads a literal % and then hits the end after a lone '%'. An argument is
// pasted in as is, so "%1%" inside an argument is not expanded.
const Case kCases[] = {
    {"in order", "a%0%b%1%c", {"X", "Y"}, "aXbYc", nullptr},
    {"reversed", "%1% then %0%", {"A", "B"}, "B then A", nullptr},
    {"repeated", "%0% and %0%", {"x"}, "x and x", nullptr},
    {"adjacent repeats", "%0%%0%%1%", {"a", "b"}, "aab", nullptr},
    {"escaped percent", "100%%", {}, "100%", nullptr},
    {"unused numbers consume arguments", "<%2%>", {"a", "b", "c"}, "<c>", nullptr},
    {"no placeholders ignores arguments", "plain", {"x", "y"}, "plain", nullptr},
    {"extra arguments ignored", "%0%", {"x", "y"}, "x", nullptr},
    {"empty format", "", {}, "", nullptr},
    {"argument with percent", "[%0%]", {"%1%"}, "[%1%]", nullptr},
    {"missing argument", "a%0%", {}, nullptr, "text format requires more arguments"},
    {"missing second argument", "%0%%1%", {"a"}, nullptr, "text format requires more arguments"},
    {"trailing percent", "50%", {}, nullptr, "end of format string after '%'"},
    {"unclosed placeholder", "%0", {}, nullptr, "closing '%' expected in format string"},
    {"letter in placeholder", "%0a%", {}, nullptr, "decimal character expected"},
    {"empty placeholder number", "a%%%", {}, nullptr, "end of format string after '%'"},
    {"number too large", "%4294967296%", {}, nullptr, "number represented by a string is greater than maximum value"},
};

// Casts each char to Ch one at a time, with no locale conversion. That is enough because every
// text in the table is ASCII.
template <class Ch>
std::basic_string<Ch> Widen(const char *s)
{
    std::basic_string<Ch> out;
    for (; *s; ++s)
        out += static_cast<Ch>(*s);
    return out;
}

template <class Ch>
void RunCases()
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // An error may come from the constructor, from Arg or from Str, so the whole sequence sits
        // in one try and the test does not care which of them throws.
        try {
            const std::basic_string<Ch> format = Widen<Ch>(c.format);
            base::CFmtTxt<Ch> fmt(format.c_str());
            for (const std::string &a : c.args) {
                const std::basic_string<Ch> arg = Widen<Ch>(a.c_str());
                fmt.Arg(arg.data(), arg.size());
            }
            const std::basic_string<Ch> result = fmt.Str();
            // A null expected result here means an error was expected but the formatter returned a
            // text.
            ASSERT_NE(nullptr, c.result) << "expected the error " << c.error;
            EXPECT_TRUE(result == Widen<Ch>(c.result));
        } catch (const std::exception &e) {
            ASSERT_NE(nullptr, c.error) << "unexpected error " << e.what();
            EXPECT_STREQ(c.error, e.what());
        }
    }
}

} // namespace

TEST(FmtTxt, FormatsNarrowTable) { RunCases<char>(); }

TEST(FmtTxt, FormatsWideTable) { RunCases<wchar_t>(); }

TEST(FmtTxt, ErrorsHaveTheirClasses)
{
    // "%x%" must fail while the constructor parses it. A placeholder without its argument must
    // fail only in Str(), as a std::logic_error that is not a CParseError. The CParseError handler
    // comes first, so a parse error is reported even if that class also derives from
    // std::logic_error.
    EXPECT_THROW(base::CFmtTxt<char>("%x%"), base::CParseError);
    try {
        base::CFmtTxt<char>("a%0%").Str();
        ADD_FAILURE() << "no error";
    } catch (const base::CParseError &) {
        ADD_FAILURE() << "a missing argument is misuse, not a parse error";
    } catch (const std::logic_error &) {
    }
}

TEST(FmtTxt, NumbersGoThroughToString)
{
    base::CFmtTxt<char> fmt("frame=%0% with timestamp=%1%");
    // The largest 64-bit unsigned value and a negative long long show that both signednesses are
    // written out digit for digit.
    EXPECT_EQ("frame=18446744073709551615 with timestamp=-5",
              fmt.Arg(18446744073709551615UL).Arg(-5LL).Str());
    EXPECT_EQ(L"-12", base::ToString<wchar_t>(-12LL));
    EXPECT_EQ("1234567", base::ToString<char>(1234567UL)) << "no digit grouping";
}
