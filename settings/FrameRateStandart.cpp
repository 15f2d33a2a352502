/*
 * Maps decimal frame rates to standard formats and their exact rational forms, and language ids to
 * their row number, each by a linear scan of a fixed table. FormatFind turns a rate into a format,
 * and GetFormatDesc turns that format back into the row's fields.
 */
#include "settings/FrameRateStandart.h"

#include <cmath>

// The NTSC rows keep the rounded decimal rate, not numerator / denominator;
// lookups use a tolerance of 0.001, which covers both.
const FrameRateEntry FrameRateValueArray[FrameRateValueCount] = {
    {FrameRateStandart::FRAME_RATE_25, 25.0, 25000, 1000, "PAL  25.00"},
    {FrameRateStandart::FRAME_RATE_2997, 29.97, 30000, 1001, "NTSC 29.97"},
    {FrameRateStandart::FRAME_RATE_30, 30.0, 30000, 1000, "30.00"},
    {FrameRateStandart::FRAME_RATE_2398, 23.98, 24000, 1001, "NTSC 23.98"},
    {FrameRateStandart::FRAME_RATE_5994, 59.94, 60000, 1001, "NTSC 59.94p"},
    {FrameRateStandart::FRAME_RATE_24, 24.0, 24000, 1000, "24.00"},
    {FrameRateStandart::FRAME_RATE_50, 50.0, 50000, 1000, "50.00"},
    {FrameRateStandart::FRAME_RATE_60, 60.0, 60000, 1000, "60.00"},
};

FrameRateStandart::FrameRateFormat FrameRateStandart::FormatFind(double rate, double tolerance)
{
    // With tolerance 0.001, a rate of 30.0 lies 0.03 from 29.97, so only the 30.00 row matches it.
    for (const FrameRateEntry &entry : FrameRateValueArray)
        if (std::fabs(entry.rate - rate) < tolerance)
            return entry.format;
    return FRAME_RATE_NONE;
}

bool FrameRateStandart::GetFormatDesc(FrameRateFormat format, double *rate, long *numerator,
                                      long *denominator, QString *description)
{
    // No two rows share a format, so the first match is the only one.
    for (const FrameRateEntry &entry : FrameRateValueArray) {
        if (entry.format != format)
            continue;
        if (rate)
            *rate = entry.rate;
        if (numerator)
            *numerator = entry.numerator;
        if (denominator)
            *denominator = entry.denominator;
        // The label literals are plain ASCII, so the Latin-1 conversion keeps them unchanged.
        if (description)
            *description = QString::fromLatin1(entry.description);
        return true;
    }
    return false;
}

const std::pair<QString, QString> g_language_list[] = {
    {QStringLiteral("English"), QStringLiteral("eng")},
    {QStringLiteral("Russian"), QStringLiteral("ru")},
};
// The count comes from the array's size, so it follows any row added to the list.
const int g_language_list_size = int(sizeof(g_language_list) / sizeof(g_language_list[0]));

int LanguageNumberById(const QString &id)
{
    for (int i = 0; i < g_language_list_size; ++i)
        if (g_language_list[i].second == id)
            return i;
    // An unknown id gives row 0, the English entry, which is also what its exact match gives, so a
    // caller cannot tell the two apart.
    return 0;
}
