#pragma once
// Planar/packed layouts of the audio conversion library. Channel c of planar
// data starts planeBytes x c bytes in (callers pass frames x bytes per
// sample; any larger spacing works); packed data is frames x channels
// interleaved samples of 8, 16, 24 or 32 bits, moved unchanged (24-bit as
// three bytes). Another width writes nothing; one channel copies planeBytes
// bytes whatever the width; channels or frames of 0 or less write nothing.
// The workers per width are unrolled for 1 to 8 channels; their _internal
// forms are the generic loops.
//
// No allocation, locks or logging; the capture threads call it.

#ifdef __cplusplus
extern "C" {
#endif

// Interleaves (packs) or splits (unpacks) the channel planes.
void AudioConvert_PlanarToPacket(const char *planar, char *packed, int channels, int frames, int planeBytes,
                                 int bitsPerSample);
void AudioConvert_PacketToPlanar(const char *packed, char *planar, int channels, int frames, int planeBytes,
                                 int bitsPerSample);

void AudioConvert_PlanarToPacket_custom_8b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PlanarToPacket_custom_8b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
void AudioConvert_PlanarToPacket_custom_16b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PlanarToPacket_custom_16b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
void AudioConvert_PlanarToPacket_custom_24b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PlanarToPacket_custom_24b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
void AudioConvert_PlanarToPacket_custom_32b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PlanarToPacket_custom_32b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
void AudioConvert_PacketToPlanar_custom_8b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PacketToPlanar_custom_8b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
void AudioConvert_PacketToPlanar_custom_16b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PacketToPlanar_custom_16b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
void AudioConvert_PacketToPlanar_custom_24b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PacketToPlanar_custom_24b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
void AudioConvert_PacketToPlanar_custom_32b(const char *source, char *destination, int channels, int frames, int planeBytes);
void AudioConvert_PacketToPlanar_custom_32b_internal(const char *source, char *destination, int channels, int frames,
                                                 int planeBytes);
// Copy byteCount bytes; the channel and frame counts are ignored.
void AudioConvert_PlanarToPacket_Mono_8b(const char *source, char *destination, int channels, int frames, int byteCount);
void AudioConvert_PlanarToPacket_Mono_16b(const char *source, char *destination, int channels, int frames, int byteCount);
void AudioConvert_PlanarToPacket_Mono_24b(const char *source, char *destination, int channels, int frames, int byteCount);
void AudioConvert_PlanarToPacket_Mono_32b(const char *source, char *destination, int channels, int frames, int byteCount);
void AudioConvert_PacketToPlanar_Mono_8b(const char *source, char *destination, int channels, int frames, int byteCount);
void AudioConvert_PacketToPlanar_Mono_16b(const char *source, char *destination, int channels, int frames, int byteCount);
void AudioConvert_PacketToPlanar_Mono_24b(const char *source, char *destination, int channels, int frames, int byteCount);
void AudioConvert_PacketToPlanar_Mono_32b(const char *source, char *destination, int channels, int frames, int byteCount);

#ifdef __cplusplus
}
#endif
