#pragma once
// The frame rates of common video standards with their exact rational forms
// and labels, looked up by a decimal rate within a tolerance; and the
// position of an interface language in the program's language list.
// Constant tables, no lock.

#include <QString>

#include <cstdint>
#include <utility>

class FrameRateStandart
{
public:
    enum FrameRateFormat {
        FRAME_RATE_NONE = 0,
        FRAME_RATE_25 = 25,
        FRAME_RATE_2997 = 2997,
        FRAME_RATE_30 = 30,
        FRAME_RATE_2398 = 2398,
        FRAME_RATE_5994 = 5994,
        FRAME_RATE_24 = 24,
        FRAME_RATE_50 = 50,
        FRAME_RATE_60 = 60,
    };

    // The first row (table order) whose rate differs from rate by strictly
    // less than tolerance; FRAME_RATE_NONE when none does.
    static FrameRateFormat FormatFind(double rate, double tolerance);
    // Fills each non-null out-pointer from the first row with that format;
    // false (nothing filled) when no row has it.
    static bool GetFormatDesc(FrameRateFormat format, double *rate, long *numerator,
                              long *denominator, QString *description);
};

struct FrameRateEntry
{
    FrameRateStandart::FrameRateFormat format;
    double rate;
    int32_t numerator;
    int32_t denominator;
    const char *description;
};

constexpr int FrameRateValueCount = 8;
extern const FrameRateEntry FrameRateValueArray[FrameRateValueCount];

// Interface languages {display name, language id}; the row number is the
// language number stored by the preferences.
extern const std::pair<QString, QString> g_language_list[];
extern const int g_language_list_size;

// Row of the first language whose id equals id exactly; 0 when none does.
int LanguageNumberById(const QString &id);
