/*
 * Builds audio packets, either fresh or from another packet's header with a new forced buffer.
 * Also maps sample formats to bit depths and display names, and bit depths back to formats.
 */
#include "Control/AudioFrame.h"

#include "Control/DebugLog.h"

AudioFrame::AudioFrame(unsigned size, unsigned frameNumber, bool force) : Packet(size, frameNumber, PAK_AUDIO, force) {}

AudioFrame::AudioFrame(const Packet *other, unsigned size) : Packet(other, size, true)
{
    // For a null or non-audio source, every audio field keeps its new-frame default.
    if (!other) {
        DebugLog("AudioFrame:: copy from empty frame");
        return;
    }
    if (other->GetType() != PAK_AUDIO) {
        DebugLog("AudioFrame:: Copy from not Audio Frame (%s)", other->GetTypeStr());
        return;
    }
    // The type check above makes this downcast valid; the source kind is not copied and stays
    // SRC_NONE.
    const auto &o = *static_cast<const AudioFrame *>(other);
    m_device_time = o.m_device_time;
    m_sample_frames = o.m_sample_frames;
    m_sample_position = o.m_sample_position;
    m_channels = o.m_channels;
    m_sample_rate = o.m_sample_rate;
    m_format = o.m_format;
    m_volume = o.m_volume;
    m_source_id = o.m_source_id;
    m_encoding = o.m_encoding;
    m_mute = o.m_mute;
}

int AudioFormatBits(SampleFormat format)
{
    switch (format) {
    case SF_U8:
    case SF_S8: return 8;
    case SF_S16LE:
    case SF_S16BE: return 16;
    case SF_S24LE:
    case SF_S24BE: return 24;
    case SF_S32LE:
    case SF_S32BE:
    case SF_F32LE:
    case SF_F32BE:
    case SF_INVALID: return 32;
    }
    // Reached only for values outside the enumerators, such as 11 or -1.
    return 0;
}

const char *AudioFormatString(SampleFormat format)
{
    static const char *const names[] = {"8bit Unsigned", "8bit Signed", "16bit Le",       "16bit Be",
                                        "24bit Le",      "24bit Be",    "32bit Le",       "32bit Be",
                                        "32bit Float Le", "32bit Float Be", "Invalid (Max)"};
    // The value indexes the names directly: 2 gives "16bit Le" and 10 gives "Invalid (Max)";
    // anything outside 0..10 is caught before the array is read.
    const int f = format;
    return f >= 0 && f <= SF_INVALID ? names[f] : "Invalid";
}

SampleFormat AudioFormatByBitsGeneric(int bits)
{
    switch (bits) {
    case 8: return SF_U8;
    case 16: return SF_S16LE;
    case 24: return SF_S24LE;
    case 32: return SF_S32LE;
    default: return SF_INVALID;
    }
}
