/*
 * Tests the audio bitrate rules for each sample rate and channel count. CorrectBitrate clamps a
 * bitrate into the range of its rule's list, and GetCorrectBitrateList returns that list as text,
 * highest first. Combinations without a rule leave the bitrate untouched and give an empty list.
 */
#include "Codec/AudioBitrate.h"

#include <gtest/gtest.h>

TEST(AudioBitrateTest, ClampsIntoTheRangeOfRatesWithRules)
{
    // The clamp only moves values outside the list's range to the nearer end. For 44.1 kHz stereo,
    // 100 stays 100 although the list has no 100, 500 falls to 320 and 10 rises to 64.
    struct Case {
        int rate, channels, bitrate, want;
    } cases[] = {
        {44100, 2, 500, 320}, {44100, 2, 10, 64},  {44100, 2, 100, 100}, {44100, 1, 161, 160},
        {11025, 1, 11, 12},   {11025, 1, 12, 12},  {11025, 2, 17, 18},   {11025, 2, 49, 48},
        {22050, 1, 57, 56},   {22050, 2, 23, 24},  {22050, 2, 129, 128}, {48000, 1, 31, 32},
        {48000, 2, 321, 320}, {96000, 1, 40, 48},  {96000, 2, 79, 80},   {96000, 2, 320, 320},
        // No rules: untouched.
        {32000, 2, 999, 999}, {8000, 1, 1, 1},     {44100, 3, 999, 999}, {44100, 0, 5, 5},
    };
    for (const Case &c : cases) {
        int bitrate = c.bitrate;
        AudioBitrate::CorrectBitrate(c.rate, c.channels, bitrate);
        EXPECT_EQ(bitrate, c.want) << c.rate << " Hz, " << c.channels << " ch, " << c.bitrate;
    }
}

TEST(AudioBitrateTest, OffersItsListHighestFirstWithinTheRange)
{
    EXPECT_EQ(AudioBitrate::GetCorrectBitrateList(44100, 2),
              QStringList({"320", "224", "192", "160", "128", "112", "96", "80", "64"}));
    EXPECT_EQ(AudioBitrate::GetCorrectBitrateList(11025, 1), QStringList({"32", "24", "20", "18", "16", "12"}));
    EXPECT_EQ(AudioBitrate::GetCorrectBitrateList(96000, 1),
              QStringList({"160", "128", "112", "96", "80", "64", "56", "48"}));
    // 48 kHz follows the same rules as 44.1 kHz, for mono and for stereo.
    for (int channels : {1, 2})
        EXPECT_EQ(AudioBitrate::GetCorrectBitrateList(48000, channels),
                  AudioBitrate::GetCorrectBitrateList(44100, channels));

    // Every offered value survives the clamp unchanged and the list descends.
    for (int rate : {11025, 22050, 44100, 48000, 96000})
        for (int channels : {1, 2}) {
            // Rate and channels are shown as one number, so 44.1 kHz stereo appears as 441002.
            SCOPED_TRACE(rate * 10 + channels);
            const QStringList list = AudioBitrate::GetCorrectBitrateList(rate, channels);
            ASSERT_FALSE(list.isEmpty());
            for (int i = 0; i < list.size(); ++i) {
                int bitrate = list[i].toInt();
                AudioBitrate::CorrectBitrate(rate, channels, bitrate);
                EXPECT_EQ(bitrate, list[i].toInt());
                if (i > 0) {
                    EXPECT_LT(list[i].toInt(), list[i - 1].toInt());
                }
            }
        }

    for (auto pair : {std::pair{32000, 2}, {8000, 1}, {44100, 3}})
        EXPECT_TRUE(AudioBitrate::GetCorrectBitrateList(pair.first, pair.second).isEmpty());
}
