/*
 * Clamps a requested AAC bitrate and lists the offered bitrates by looking up one table row keyed
 * by sample rate and channel count. Both public calls use the same linear search, and a pair
 * without a row changes nothing and offers nothing.
 */
#include "Codec/AudioBitrate.h"

#include <initializer_list>

namespace {

struct Rule {
    int sampleRate;
    int channels;
    int lowest;
    int highest;
    std::initializer_list<int> offered; // highest first
};

// In each row, lowest and highest equal the last and first entries of the offered list.
const Rule kRules[] = {
    {11025, 1, 12, 32, {32, 24, 20, 18, 16, 12}},
    {11025, 2, 18, 48, {48, 32, 24, 20, 18}},
    {22050, 1, 12, 56, {56, 48, 40, 32, 24, 16, 12}},
    {22050, 2, 24, 128, {128, 64, 56, 48, 40, 32, 24}},
    {44100, 1, 32, 160, {160, 128, 112, 96, 80, 64, 56, 48, 32}},
    {44100, 2, 64, 320, {320, 224, 192, 160, 128, 112, 96, 80, 64}},
    {48000, 1, 32, 160, {160, 128, 112, 96, 80, 64, 56, 48, 32}},
    {48000, 2, 64, 320, {320, 224, 192, 160, 128, 112, 96, 80, 64}},
    {96000, 1, 48, 160, {160, 128, 112, 96, 80, 64, 56, 48}},
    {96000, 2, 80, 320, {320, 224, 192, 160, 128, 112, 96, 80}},
};

const Rule *Find(int sampleRate, int channels)
{
    for (const Rule &rule : kRules)
        if (rule.sampleRate == sampleRate && rule.channels == channels)
            return &rule;
    return nullptr;
}

} // namespace

void AudioBitrate::CorrectBitrate(int sampleRate, int channels, int &bitrate)
{
    const Rule *rule = Find(sampleRate, channels);
    if (!rule)
        return;
    // Clamps to the range only, not to an offered value: at 44100 Hz stereo, 400 becomes 320, 48
    // becomes 64, and 100 stays 100 though it is not offered.
    if (bitrate > rule->highest)
        bitrate = rule->highest;
    else if (bitrate < rule->lowest)
        bitrate = rule->lowest;
}

QStringList AudioBitrate::GetCorrectBitrateList(int sampleRate, int channels)
{
    QStringList list;
    // 22050 Hz mono gives "56", "48", "40", "32", "24", "16", "12".
    if (const Rule *rule = Find(sampleRate, channels))
        for (int kbps : rule->offered)
            list << QString::number(kbps);
    return list;
}
