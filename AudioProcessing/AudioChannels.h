#pragma once
// Channel-layout conversions of the audio conversion library: mixing down to
// mono or stereo, spreading over more channels and reducing or increasing an
// arbitrary count, for interleaved 16-bit little-endian (SampleFormat 2) and
// float little-endian (8) samples. Arguments: source, source channel count,
// destination, destination channel count, frames and (except the four ending
// in SignShortIntLe, which are always 16-bit) the format; names that fix a
// count ignore that argument. Another format, or frames of 0 or less, writes
// nothing. The destination is a separate buffer of frames x destination
// channels samples.
//
// Sums are exact (32-bit for 16-bit samples, single precision for floats) and
// clamped to -32768..32767 or -1.0..1.0; no channel is attenuated. A channel
// index past the end of a table below reads as 0, so a device with more
// channels than the tables cover is never read past them.
//
// No allocation, locks or logging; callable from any thread.

#ifdef __cplusplus
extern "C" {
#endif

// Channels 0..5: front left, front right, centre, low frequency, back left,
// back right; 6..17 fall in the left (6, 9, 12, 15), right (7, 10, 14, 17)
// or centre (8, 11, 13, 16) group. Marked entries are -1 (1.0 in the float
// tables), others 0.
extern const int AudioConvertLeftChannelMask[64];
extern const int AudioConvertRightChannelMask[64];
extern const int AudioConvertSLeftChannelMask[64];  // not a right channel
extern const int AudioConvertSRightChannelMask[64]; // not a left channel
extern const float AudioConvertSLeftChannelFMask[64];
extern const float AudioConvertSRightChannelFMask[64];
// Group of channels 0..17: 1 left, 2 right, 3 centre (the reduce rule).
extern const int AudioConvertChannelGroup[18];
// Source channel of destination channels 0..17 (the increase rule).
extern const int AudioConvertIncreaseSourceChannel[18];

// One sample per frame: the clamped sum of all channels (one channel copies;
// 0 or fewer channels give silence).
void AudioConvert_Universal_Mono_SignShortIntLe(const void *src, int srcChannels, void *dst, int dstChannels,
                                                int frames);
// The sum divided by the channel count, truncating toward zero.
void AudioConvert_Universal_MonoAvg_SignShortIntLe(const void *src, int srcChannels, void *dst, int dstChannels,
                                                   int frames);
// The clamped sum of the channels of the left (right) mask.
void AudioConvert_Universal_MonoLeft_SignShortIntLe(const void *src, int srcChannels, void *dst, int dstChannels,
                                                    int frames);
void AudioConvert_Universal_MonoRight_SignShortIntLe(const void *src, int srcChannels, void *dst, int dstChannels,
                                                     int frames);
// The generic loops of the four above, used for counts above 8.
void AudioConvert_Universal_Mono_SignShortIntLe_internal(const void *src, int srcChannels, void *dst,
                                                         int dstChannels, int frames);
void AudioConvert_Universal_MonoAvg_SignShortIntLe_internal(const void *src, int srcChannels, void *dst,
                                                            int dstChannels, int frames);
void AudioConvert_Universal_MonoLeft_SignShortIntLe_internal(const void *src, int srcChannels, void *dst,
                                                             int dstChannels, int frames);
void AudioConvert_Universal_MonoRight_SignShortIntLe_internal(const void *src, int srcChannels, void *dst,
                                                              int dstChannels, int frames);

// Stereo to mono: clamped left + right; the mean (16-bit: the sum shifted
// right by one, which floors; float: the sum times 0.5); left; right.
void AudioConvert_Stereo_Mono(const void *src, int srcChannels, void *dst, int dstChannels, int frames, int format);
void AudioConvert_Stereo_MonoAvg(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                 int format);
void AudioConvert_Stereo_MonoLeft(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                  int format);
void AudioConvert_Stereo_MonoRight(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                   int format);
// Mono to stereo, both samples the mono one.
void AudioConvert_Mono_Stereo(const void *src, int srcChannels, void *dst, int dstChannels, int frames, int format);
// Any count to stereo through the S-left and S-right masks (centre channels
// reach both sides; one channel reaches the left only).
void AudioConvert_Universal_Stereo(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                   int format);
// 5.1 to stereo: L = FL + C + LFE + BL, R = FR + C + LFE + BR, clamped.
void AudioConvert_51_Stereo(const void *src, int srcChannels, void *dst, int dstChannels, int frames, int format);
// Quadraphonic to stereo: L = FL + BL, R = FR + BR, clamped.
void AudioConvert_Quadro_Stereo(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                int format);
// Mono to any count: every channel the mono sample.
void AudioConvert_Mono_Universal(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                 int format);
// Fewer channels: destination channel z is the clamped sum of the source
// channels in the group of z.
void AudioConvert_Universal_Reduce(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                   int format);
// More channels: the source channels, then for each further channel j the
// source channel AudioConvertIncreaseSourceChannel[j], or the last source
// channel when that one does not exist.
void AudioConvert_Universal_Increase(const void *src, int srcChannels, void *dst, int dstChannels, int frames,
                                     int format);

#ifdef __cplusplus
}
#endif
