#pragma once
// The audio packet: interleaved samples, or one encoded AAC access unit
// (encoding 3, one sample frame). Sample-format names and conversions belong
// to the audio library; the bit depth of a format lives here, beside the
// format, because the capture side sizes its frames by it.
// Ownership and threads as for every Packet.

#include "Control/Packet.h"

#include <cstdint>

enum SampleFormat : int32_t {
    SF_U8 = 0,
    SF_S8 = 1,
    SF_S16LE = 2,
    SF_S16BE = 3,
    SF_S24LE = 4,
    SF_S24BE = 5,
    SF_S32LE = 6,
    SF_S32BE = 7,
    SF_F32LE = 8,
    SF_F32BE = 9,
    SF_INVALID = 10,
};

// Bits of one sample: 8, 16, 24 (three bytes, no fill) or 32 for formats 0 to
// 10 (the invalid format 10 counts 32), 0 for any other value.
int AudioFormatBits(SampleFormat format);
// The display name of a format: "16bit Le" and so on, "Invalid (Max)" for 10,
// "Invalid" for any other value.
const char *AudioFormatString(SampleFormat format);
// The format of a bit depth: 8 -> 0, 16 -> 2, 24 -> 4, 32 -> 6, else 10.
SampleFormat AudioFormatByBitsGeneric(int bits);

enum MonoMode : int32_t {
    MONO_SUM_CLIP = 0,
    MONO_AVERAGE = 1,
    MONO_LEFT = 2,
    MONO_RIGHT = 3,
};

class AudioFrame : public Packet
{
public:
    // What the payload is.
    enum Format : int32_t { ENC_NOT_SET = 0, ENC_PCM = 1, ENC_MP3 = 2, ENC_AAC = 3 };
    // The kind of device that produced the audio.
    enum Source : int32_t { SRC_NONE = 0, SRC_DESKTOP_AUDIO = 1, SRC_DEVICE_CALLBACK = 2, SRC_OTHER_INPUT = 4 };

    // The source id of the mixer's output.
    static constexpr int kMixedOutputSourceId = 65536;

    // A PAK_AUDIO packet; the fields take their new-frame values.
    AudioFrame(unsigned size, unsigned frameNumber, bool force);
    // Header copied from other with a new buffer (forced); every field but
    // the source kind copied when other is an audio packet (logged otherwise).
    AudioFrame(const Packet *other, unsigned size);
    AudioFrame(const AudioFrame &other) = default;

    int64_t m_device_time = 0;     // ms
    int64_t m_sample_frames = 0;   // per channel; 1 for an encoded unit
    int64_t m_sample_position = 0; // since the broadcast's time zero
    int m_channels = 0;
    int m_sample_rate = 0;
    SampleFormat m_format = SF_INVALID;
    double m_volume = 1.0; // gain still to apply; 1.0 for none
    int m_source_id = 0;   // mixer channel 0..31, 65536 for the mix
    Format m_encoding = ENC_NOT_SET;
    Source m_source_kind = SRC_NONE;
    bool m_mute = false;
};
