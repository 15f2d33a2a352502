/*
 * Fixes how XmlValue reads stored text as bool, integer and floating values with a fallback
 * default, and what text it stores when built from, or set to, such values. Numbers are read as a
 * decimal prefix after leading blanks; trailing text is ignored, and the default comes back when
 * no digits are found or the value is out of range.
 */
#include "settings/XmlValue.h"

#include <gtest/gtest.h>

using settings::XmlValue;

TEST(XmlValueTest, ToBoolReadsTheFirstWordAgainstBothWordSets)
{
    // Words are matched in exact capitalizations: "Yes", "no", "true", "FALSE", "NO", "1" and "0"
    // are read, while "truE", "yES" and "2" give def.
    struct Case {
        const char *name;
        const char *text;
        bool def;
        bool expected;
    } cases[] = {
        {"Yes", "Yes", false, true},
        {"no between spaces", "  no  ", true, false},
        {"first word wins", "true false", false, true},
        {"empty gives def", "", true, true},
        {"blank gives def", "   ", false, false},
        {"2 gives def", "2", true, true},
        {"mixed case gives def", "truE", false, false},
        {"yES gives def", "yES", true, true},
        {"1", "1", false, true},
        {"0", "0", true, false},
        {"FALSE", "FALSE", true, false},
        {"tab separated", "\tNO\tyes", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlValue(c.text).ToBool(c.def), c.expected);
    }
}

TEST(XmlValueTest, ToIntReadsDecimal32BitPrefix)
{
    struct Case {
        const char *name;
        const char *text;
        int64_t expected;
    } cases[] = {
        {"plain", "42", 42},
        {"blanks and sign", "  -3", -3},
        {"plus sign", "+8", 8},
        {"letters", "abc", 7},
        {"empty", "", 7},
        {"too large", "99999999999", 7},
        {"int max", "2147483647", 2147483647},
        {"int min", "-2147483648", -2147483648LL},
        {"just above int max", "2147483648", 7},
        {"trailing text ignored", "12abc", 12},
        {"hex is not read", "0x10", 0},
        {"sign alone", "-", 7},
        {"fraction cut", "3.9", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlValue(c.text).ToInt(7), c.expected);
    }
}

TEST(XmlValueTest, ToUIntAndToFloat)
{
    // ToUInt takes the full 32-bit unsigned range; one past 4294967295 gives the default.
    EXPECT_EQ(XmlValue("4294967295").ToUInt(0), 4294967295u);
    EXPECT_EQ(XmlValue("4294967296").ToUInt(5), 5u);
    EXPECT_EQ(XmlValue("x").ToUInt(5), 5u);
    EXPECT_EQ(XmlValue("33554432").ToUInt(0), 33554432u);

    // ToFloat reads decimal only: "3e" gives 3, while "inf" and anything without digits give the
    // default.
    struct Case {
        const char *name;
        const char *text;
        long double expected;
    } cases[] = {
        {"exponent", "2.5e3", 2500.0L},
        {"fraction", "0.75", 0.75L},
        {"negative", " -1.5x", -1.5L},
        {"leading dot", ".5", 0.5L},
        {"dangling exponent", "3e", 3.0L},
        {"hex not read", "0x10", 0.0L},
        {"no number", "abc", 9.0L},
        {"infinity word not read", "inf", 9.0L},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(double(XmlValue(c.text).ToFloat(9)), double(c.expected));
    }
}

TEST(XmlValueTest, FromOperationsWriteTheStoredForms)
{
    // The results match printf's %g: six significant digits, so 1234567 becomes 1.23457e+06 while
    // 100000 stays fixed.
    struct Case {
        const char *name;
        long double value;
        const char *expected;
    } floats[] = {
        {"half", 0.5L, "0.5"},
        {"ntsc", 29.97L, "29.97"},
        {"large", 1234567.0L, "1.23457e+06"},
        {"six digits stay fixed", 100000.0L, "100000"},
        {"small", 0.00001L, "1e-05"},
        {"one", 1.0L, "1"},
        {"zero", 0.0L, "0"},
        {"negative", -2.25L, "-2.25"},
    };
    for (const Case &c : floats) {
        SCOPED_TRACE(c.name);
        XmlValue v;
        v.FromFloat(c.value);
        EXPECT_EQ(v.Text(), c.expected);
    }
    EXPECT_EQ(XmlValue(true).Text(), "true");
    EXPECT_EQ(XmlValue(false).Text(), "false");
    EXPECT_EQ(XmlValue(-15).Text(), "-15");
    EXPECT_EQ(XmlValue(4000000000u).Text(), "4000000000");
    EXPECT_EQ(XmlValue(long(-9000000000L)).Text(), "-9000000000");
    // A failed conversion returns the default and leaves the stored text unchanged.
    XmlValue v("keep");
    EXPECT_EQ(v.ToInt(1), 1);
    EXPECT_EQ(v.Text(), "keep");
}
