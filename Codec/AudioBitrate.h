#pragma once
// Which AAC bitrates (kbit/s) are accepted and offered for a sample rate and
// channel count. Only 11025, 22050, 44100, 48000 and 96000 Hz, mono or
// stereo, have rules; any other pair is left alone and offers nothing.

#include <QStringList>

class AudioBitrate
{
public:
    AudioBitrate() = delete;

    // Clamps bitrate into the pair's range; a pair without a range leaves it.
    static void CorrectBitrate(int sampleRate, int channels, int &bitrate);
    // The offered bitrates as decimal texts, highest first; empty without rules.
    static QStringList GetCorrectBitrateList(int sampleRate, int channels);
};
