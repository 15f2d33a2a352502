/*
 * Defines the exported C volume entry points, each forwarding to the templates in
 * AudioVolumeRules.h with a format index 0 to 9. The Same forms pass one buffer as both source and
 * destination. This works in place because every sample is read into a local value before its own
 * bytes are written, and widths match. The Fast forms exist only for indices 0 to 3, whose
 * fixed-point limits are 8-bit or 16-bit.
 */
#include "AudioProcessing/AudioVolume.h"

#include "AudioProcessing/AudioVolumeRules.h"

using namespace audio_detail;

extern "C" {

// F is the index that ReadInt, WriteInt and Width switch on; TOKEN only forms the exported name.
#define VOLUME_FORMAT(F, TOKEN)                                                                                       \
    void AudioConvert_Volume_##TOKEN(const void *source, int count, void *destination, float gain)                    \
    {                                                                                                                 \
        VolumeRun<F>(source, count, destination, gain);                                                               \
    }                                                                                                                 \
    void AudioConvert_VolumeSame_##TOKEN(void *buffer, int count, float gain)                                         \
    {                                                                                                                 \
        VolumeRun<F>(buffer, count, buffer, gain);                                                                    \
    }

// Indices must match AudioSamples.h: 4 and 5 are 3-byte, 6 and 7 are 4-byte integers, and 8 and 9
// are floats.
VOLUME_FORMAT(0, UnsignByte)
VOLUME_FORMAT(1, SignByte)
VOLUME_FORMAT(2, SignShortIntLe)
VOLUME_FORMAT(3, SignShortIntBe)
VOLUME_FORMAT(4, SignInt24Le)
VOLUME_FORMAT(5, SignInt24Be)
VOLUME_FORMAT(6, SignInt32Le)
VOLUME_FORMAT(7, SignInt32Be)
VOLUME_FORMAT(8, FloatLe)
VOLUME_FORMAT(9, FloatBe)
#undef VOLUME_FORMAT

void AudioConvert_VolumeFast_UnsignByte(const void *source, int count, void *destination, float gain)
{
    // Gain 0.5 gives multiplier 32768 and shift 16, so byte 200 (value 72) becomes 36 and is
    // written as 164.
    VolumeFastRun<0>(source, count, destination, gain);
}
void AudioConvert_VolumeFast_SignByte(const void *source, int count, void *destination, float gain)
{
    VolumeFastRun<1>(source, count, destination, gain);
}
void AudioConvert_VolumeFast_SignShortIntLe(const void *source, int count, void *destination, float gain)
{
    // Gain 2.0 gives multiplier 512 and shift 8 with clamping, so sample 20000 yields 40000,
    // clamped to 32767.
    VolumeFastRun<2>(source, count, destination, gain);
}
void AudioConvert_VolumeFast_SignShortIntBe(const void *source, int count, void *destination, float gain)
{
    VolumeFastRun<3>(source, count, destination, gain);
}
void AudioConvert_VolumeSameFast_UnsignByte(void *buffer, int count, float gain)
{
    VolumeFastRun<0>(buffer, count, buffer, gain);
}
void AudioConvert_VolumeSameFast_SignByte(void *buffer, int count, float gain)
{
    VolumeFastRun<1>(buffer, count, buffer, gain);
}
void AudioConvert_VolumeSameFast_SignShortIntLe(void *buffer, int count, float gain)
{
    VolumeFastRun<2>(buffer, count, buffer, gain);
}
}
