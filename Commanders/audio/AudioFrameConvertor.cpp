/*
 * Converts audio frames of any sample format, rate and channel count into the one target format,
 * rate and channel count fixed at construction. Each frame goes through the same steps in order:
 * sample format, volume, optional level metering, channel count, rate and mute. Whenever a step
 * needs a different buffer size, NewFrame makes a new frame that copies the header, and the old
 * frame is deleted. One conversion context and the per-channel meter arrays belong to the current
 * source rate and channel count. InitSrcFormat rebuilds both whenever either of those changes.
 */
#include "Commanders/audio/AudioFrameConvertor.h"

#include "AudioProcessing/AudioConvertContext.h"
#include "Control/DebugLog.h"

#include <algorithm>
#include <climits>
#include <cstring>

// The source rate and channel count start at 0 and the context at null, so the first Convert
// always runs InitSrcFormat before any step uses the context.
AudioFrameConvertor::AudioFrameConvertor(SampleFormat targetFormat, int targetRate, int targetChannels,
                                         MonoMode monoMode, bool measureLevels, double uvMinimum, double uvFall,
                                         double uvCalibration)
    : m_targetFormat(targetFormat), m_targetRate(targetRate), m_targetChannels(targetChannels), m_monoMode(monoMode),
      m_measureLevels(measureLevels), m_uvMinimum(uvMinimum), m_uvFall(uvFall), m_uvCalibration(uvCalibration)
{
}

AudioFrameConvertor::~AudioFrameConvertor()
{
    AudioConvertDestroy(m_context);
    delete[] m_level;
    delete[] m_peak;
    delete[] m_overload;
}

// Only a count of 1 looks at the mode; any mode other than average, left or right gives the
// summing mono code. Counts without their own case, such as 5 or 7, give AUDIO_LAYOUT_OTHER.
int AudioFrameConvertor::ChannelFormatFromCount(int count, MonoMode mode)
{
    switch (count) {
    case 1:
        switch (mode) {
        case MONO_AVERAGE: return AUDIO_LAYOUT_MONO_AVERAGE;
        case MONO_LEFT: return AUDIO_LAYOUT_MONO_LEFT;
        case MONO_RIGHT: return AUDIO_LAYOUT_MONO_RIGHT;
        default: return AUDIO_LAYOUT_MONO_SUM;
        }
    case 2: return AUDIO_LAYOUT_STEREO;
    case 3: return AUDIO_LAYOUT_THREE;
    case 4: return AUDIO_LAYOUT_QUADRO;
    case 6: return AUDIO_LAYOUT_51;
    case 8: return AUDIO_LAYOUT_EIGHT;
    default: return AUDIO_LAYOUT_OTHER;
    }
}

// Reads what the last metered frame left. With 2 source channels, i = 2 or i = -1 returns
// m_uvMinimum instead of reading past the array.
double AudioFrameConvertor::ChannelUv(int i) const
{
    return InRange(i) ? m_level[i] : m_uvMinimum;
}

double AudioFrameConvertor::ChannelUvPeek(int i) const
{
    return InRange(i) ? m_peak[i] : m_uvMinimum;
}

int AudioFrameConvertor::ChannelOvr(int i) const
{
    return InRange(i) ? m_overload[i] : 0;
}

// Called from Convert when the input's rate or channel count changes, so the resampler history and
// the meter window start fresh for the new input.
void AudioFrameConvertor::InitSrcFormat()
{
    AudioConvertDestroy(m_context);
    m_context = AudioConvertInit(1, 0);
    AudioConvertInitSampleRate(m_context, m_sourceRate, m_targetRate);
    // The meter window is a hundredth of the source rate in sample frames; at 48000 Hz that is 480
    // frames, 10 ms.
    AudioConvertInitUvMeter(m_context, m_targetFormat, m_sourceChannels, m_sourceRate / 100, m_uvMinimum, m_uvFall,
                            m_uvCalibration);
    // A negative channel count is clamped to 0, so the arrays are allocated empty and InRange
    // rejects every index.
    const int n = std::max(m_sourceChannels, 0);
    delete[] m_level;
    delete[] m_peak;
    delete[] m_overload;
    m_level = new double[size_t(n)];
    m_peak = new double[size_t(n)];
    m_overload = new int[size_t(n)];
    // Each array starts at the resting value, so a reading taken before any frame is metered shows
    // silence with no overload.
    std::fill(m_level, m_level + n, m_uvMinimum);
    std::fill(m_peak, m_peak + n, m_uvMinimum);
    std::fill(m_overload, m_overload + n, 0);
}

// The frame returned copies the header fields of `from`; the caller fills the data. Once NewFrame
// returns null, the input is already gone, so Convert returns null without deleting it again.
AudioFrame *AudioFrameConvertor::NewFrame(AudioFrame *from, int64_t bytes)
{
    // A size of 0 or less, or one above INT_MAX, is refused before allocation, because the frame's
    // size is taken as unsigned.
    AudioFrame *frame = bytes > 0 && bytes <= INT_MAX ? new AudioFrame(from, unsigned(bytes)) : nullptr;
    if (!frame || !frame->GetData()) {
        delete frame;
        delete from;
        return nullptr;
    }
    return frame;
}

AudioFrame *AudioFrameConvertor::Convert(AudioFrame *frame)
{
    // 1., 2.
    if (!frame)
        return nullptr;
    // The context is also rebuilt when none exists yet. That covers the first frame, even when its
    // rate and channels equal the zero defaults.
    if (frame->m_sample_rate != m_sourceRate || frame->m_channels != m_sourceChannels || !m_context) {
        m_sourceRate = frame->m_sample_rate;
        m_sourceChannels = frame->m_channels;
        InitSrcFormat();
    }

    // 3. Sample format.
    if (frame->m_format != m_targetFormat) {
        const int format = frame->m_format;
        // Formats outside 0 .. 9 are dropped with a log line, before their bit width is used to
        // divide the size.
        if (format < 0 || format > 9) {
            DebugLog("AudioFrameConvertor: Invalid audio frame format %d (%s), channel %d", format,
                     AudioFormatString(frame->m_format), frame->m_source_id);
            delete frame;
            return nullptr;
        }
        // For example, 4096 bytes of 16-bit samples are 2048 samples, and a 32-bit float target
        // then needs 2048 × 32 / 8 = 8192 bytes.
        const int64_t samples = frame->GetSize() / (AudioFormatBits(frame->m_format) / 8);
        AudioFrame *out = NewFrame(frame, samples * AudioFormatBits(m_targetFormat) / 8);
        if (!out)
            return nullptr;
        out->m_format = m_targetFormat;
        // The conversion reads the old buffer while writing the new one, so the old frame is
        // deleted only afterwards.
        AudioConvertSampleFormat(m_context, format, m_targetFormat, frame->GetData(), out->GetData(), int(samples));
        delete frame;
        frame = out;
    }

    // From here on, the format is the target format.
    const int bytesPerSample = AudioFormatBits(frame->m_format) / 8;
    const int format = frame->m_format;
    const bool pcm16OrFloat = format == SF_S16LE || format == SF_F32LE;

    // 4. Volume.
    if (frame->m_volume != 1.0) {
        // Volume is applied in place, so the buffer size does not change. A format outside 0 .. 9
        // keeps its samples unscaled.
        if (format >= 0 && format <= 9)
            AudioConvertVolumeInSame(m_context, format, frame->GetData(), int(frame->GetSize() / bytesPerSample),
                                     float(frame->m_volume));
        // The gain is reset to 1.0 once applied, so converting the same frame again does not scale
        // it twice.
        frame->m_volume = 1.0;
    }

    // Frames of all channels in the payload.
    auto frameCount = [&]() -> int {
        const int per = frame->m_channels * bytesPerSample;
        return per > 0 ? int(frame->GetSize() / per) : 0;
    };

    // 5. Levels of the source channels after volume, before channels and mute.
    if (m_measureLevels && pcm16OrFloat) {
        // The arrays hold m_sourceChannels entries, and the frame still has exactly that many
        // channels here because the first step matched them.
        std::fill(m_level, m_level + m_sourceChannels, m_uvMinimum);
        std::fill(m_peak, m_peak + m_sourceChannels, m_uvMinimum);
        std::fill(m_overload, m_overload + m_sourceChannels, 0);
        if (format == SF_S16LE)
            AudioConvert_CalculateUv_16le(m_context, reinterpret_cast<const int16_t *>(frame->GetData()),
                                          frameCount(), m_level, m_peak, m_overload);
        else
            AudioConvert_CalculateUv_Float_le(m_context, reinterpret_cast<const float *>(frame->GetData()),
                                              frameCount(), m_level, m_peak, m_overload);
    }

    // 6. Channel count.
    if (frame->m_channels != m_targetChannels) {
        const int frames = frameCount();
        // For example, 4096 bytes of stereo 16-bit audio are 1024 frames; a mono target needs 1 ×
        // 2 × 1024 = 2048 bytes.
        AudioFrame *out = NewFrame(frame, int64_t(m_targetChannels) * bytesPerSample * frames);
        if (!out)
            return nullptr;
        out->m_channels = m_targetChannels;
        // The source layout always uses the summing mono mode, which only matters for a 1-channel
        // source. The target layout uses m_monoMode, so SetDestMonoMode takes effect here.
        AudioConvertChannelCount(ChannelFormatFromCount(frame->m_channels, MONO_SUM_CLIP), frame->m_channels,
                                 frame->GetData(), bytesPerSample, frames,
                                 ChannelFormatFromCount(m_targetChannels, m_monoMode), m_targetChannels,
                                 out->GetData(), format);
        delete frame;
        frame = out;
    }

    // A rate of 0 or less cannot be converted to or from: refused (a damaged
    // level file or device), once in the log, rather than divided by.
    if (frame->m_sample_rate != m_targetRate && (m_targetRate <= 0 || frame->m_sample_rate <= 0)) {
        if (!m_rateRefusalLogged)
            DebugLog("AudioFrameConvertor: cannot convert %d Hz to %d Hz, channel %d; sound dropped",
                     frame->m_sample_rate, m_targetRate, frame->m_source_id);
        m_rateRefusalLogged = true;
        delete frame;
        return nullptr;
    }

    // 7. Rate, on 16-bit and float samples only.
    if (frame->m_sample_rate != m_targetRate && pcm16OrFloat) {
        const int frames = frameCount();
        const int frameBytes = frame->m_channels * bytesPerSample;
        if (frameBytes > AUDIO_CONVERT_HISTORY_BYTES) {
            // The resampler keeps one frame of history; a larger one would
            // overrun it.
            DebugLog("AudioFrameConvertor: frame of %d bytes too large to resample, channel %d", frameBytes,
                     frame->m_source_id);
            delete frame;
            return nullptr;
        }
        // The number of output frames the resampler will write for this input, given the history
        // it keeps in the context.
        const int out = AudioConvert_Rate_GetDestFrameCount_Linear(m_context, frames);
        if (out == 0) {
            // Too short to give an output frame yet: the resampler still
            // takes it in, so that the stream keeps its phase.
            AudioConvert_Rate_Linear(m_context, frame->GetData(), nullptr, frames, format, frame->m_channels);
            delete frame;
            return nullptr;
        }
        AudioFrame *resampled = NewFrame(frame, int64_t(out) * frameBytes);
        if (!resampled)
            return nullptr;
        resampled->m_sample_rate = m_targetRate;
        resampled->m_sample_frames = out;
        resampled->m_sample_position =
            frame->m_sample_position * m_context->reducedOutputRate / m_context->reducedInputRate;
        AudioConvert_Rate_Linear(m_context, frame->GetData(), resampled->GetData(), frames, format,
                                 frame->m_channels);
        delete frame;
        frame = resampled;
    }

    // 8. Mute.
    if (frame->m_mute) {
        // Silence is written last, over the final buffer, so the meters above still showed the
        // muted source's level.
        std::memset(frame->GetData(), 0, frame->GetSize());
        frame->m_mute = false;
    }
    return frame;
}
