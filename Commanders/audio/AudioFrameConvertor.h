#pragma once
// Turns AudioFrames of any PCM format, rate and channel count into one fixed
// target format, rate and channel count, applying each frame's volume and
// mute on the way and, when asked, metering the source channels. One per
// mixer channel, one for the mix, one per AAC encoder and in the level-meter
// node.
//
// Keeps one conversion context for the rate and channel count of the input it
// last saw; a change of either makes it again (resampler history and meter
// window start over).
//
// Threads: not locked; one thread at a time uses a convertor (the mixer under
// its own lock, the encoder and the meter node on their packet thread).
// Convert allocates only the frames it must make and, on a change of input,
// the new context.

#include "Control/AudioFrame.h"

struct AudioConvert;

class AudioFrameConvertor
{
public:
    AudioFrameConvertor(SampleFormat targetFormat, int targetRate, int targetChannels, MonoMode monoMode,
                        bool measureLevels, double uvMinimum, double uvFall, double uvCalibration);
    virtual ~AudioFrameConvertor();
    AudioFrameConvertor(const AudioFrameConvertor &) = delete;
    AudioFrameConvertor &operator=(const AudioFrameConvertor &) = delete;

    // Takes the frame; returns the converted frame (the same object when no
    // step needed a new buffer), owned by the caller, or null when the frame
    // was refused or a buffer could not be had (the input is deleted then).
    AudioFrame *Convert(AudioFrame *frame);

    // Acts from the next frame on.
    void SetDestMonoMode(MonoMode mode) { m_monoMode = mode; }
    // The channel layout code of a count: 1 the mode's mono code, 2 stereo,
    // 3, 4, 6 and 8 their codes, anything else 9.
    static int ChannelFormatFromCount(int count, MonoMode mode);

    // Per source channel of the last frame; the uv minimum (0 for the
    // overload count) outside 0 .. source channels - 1.
    double ChannelUv(int i) const;
    double ChannelUvPeek(int i) const;
    int ChannelOvr(int i) const;

    int DestSampleRate() const { return m_targetRate; }
    int DestChannelCount() const { return m_targetChannels; }

    // Makes the context again for the current source rate and channels.
    void InitSrcFormat();

private:
    // A frame of `bytes` copied from `from` (header and fields); null, with
    // `from` deleted, when no buffer could be had.
    static AudioFrame *NewFrame(AudioFrame *from, int64_t bytes);
    bool InRange(int i) const { return i >= 0 && i < m_sourceChannels; }

    int m_sourceRate = 0;
    int m_sourceChannels = 0;
    SampleFormat m_targetFormat;
    int m_targetRate;
    int m_targetChannels;
    MonoMode m_monoMode;
    bool m_measureLevels;
    double m_uvMinimum;
    double m_uvFall;
    double m_uvCalibration;
    AudioConvert *m_context = nullptr; // owned
    double *m_level = nullptr;         // owned, m_sourceChannels entries
    double *m_peak = nullptr;          // owned
    int *m_overload = nullptr;         // owned
    bool m_rateRefusalLogged = false;
};
