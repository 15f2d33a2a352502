#include "settings/FrameRateStandart.h"

#include <gtest/gtest.h>

TEST(FrameRateStandartTest, FormatFindTakesTheFirstRowStrictlyWithinTolerance)
{
    struct Case {
        const char *name;
        double rate;
        double tolerance;
        int expected;
    } cases[] = {
        {"exact ntsc quotient", 30000.0 / 1001.0, 0.001, 2997},
        {"no standard", 29.5, 0.001, 0},
        {"zero tolerance is strict", 25.0, 0.0, 0},
        {"first row within a wide tolerance", 29.0, 5.0, 25},
        {"23.98", 23.98, 0.001, 2398},
        {"59.94", 59.94, 0.001, 5994},
        {"24", 24.0, 0.001, 24},
        {"50", 50.0005, 0.001, 50},
        {"60", 60.0, 0.001, 60},
        {"30", 30.0, 0.001, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(int(FrameRateStandart::FormatFind(c.rate, c.tolerance)), c.expected);
    }
}

TEST(FrameRateStandartTest, GetFormatDescFillsTheRowOrNothing)
{
    double rate = -1;
    long numerator = -1, denominator = -1;
    QString description;
    ASSERT_TRUE(FrameRateStandart::GetFormatDesc(FrameRateStandart::FRAME_RATE_5994, &rate,
                                                 &numerator, &denominator, &description));
    EXPECT_DOUBLE_EQ(rate, 59.94);
    EXPECT_EQ(numerator, 60000);
    EXPECT_EQ(denominator, 1001);
    EXPECT_EQ(description, "NTSC 59.94p");

    ASSERT_TRUE(FrameRateStandart::GetFormatDesc(FrameRateStandart::FRAME_RATE_25, nullptr,
                                                 nullptr, nullptr, &description));
    EXPECT_EQ(description, "PAL  25.00");

    rate = -1;
    EXPECT_FALSE(FrameRateStandart::GetFormatDesc(FrameRateStandart::FRAME_RATE_NONE, &rate,
                                                  nullptr, nullptr, nullptr));
    EXPECT_FALSE(FrameRateStandart::GetFormatDesc(FrameRateStandart::FrameRateFormat(2500),
                                                  &rate, nullptr, nullptr, nullptr));
    EXPECT_EQ(rate, -1);

    // Every row is found by its own rate.
    for (const FrameRateEntry &e : FrameRateValueArray) {
        SCOPED_TRACE(e.description);
        EXPECT_EQ(FrameRateStandart::FormatFind(e.rate, 0.001), e.format);
        EXPECT_NEAR(double(e.numerator) / e.denominator, e.rate, 0.005);
    }
}

TEST(FrameRateStandartTest, LanguageNumberByIdIsExact)
{
    EXPECT_EQ(LanguageNumberById("ru"), 1);
    EXPECT_EQ(LanguageNumberById("eng"), 0);
    EXPECT_EQ(LanguageNumberById("de"), 0);
    EXPECT_EQ(LanguageNumberById("RU"), 0);
}
