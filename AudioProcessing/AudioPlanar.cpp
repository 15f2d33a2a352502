/*
 * Interleaves and de-interleaves audio between planar layout, where each channel's samples form a
 * plane starting planeBytes after the previous one, and packed layout, where each frame holds one
 * sample per channel in turn. Move copies one sample at a time for a fixed sample size. Unrolled
 * fixes channel counts 1 to 8 at compile time and Generic handles the rest. A macro emits entry
 * points for 8-, 16-, 24- and 32-bit samples, and the two top-level functions pick one by bits per
 * sample, copying straight through for one channel, where both layouts coincide.
 */
#include "AudioProcessing/AudioPlanar.h"

#include <cstring>

namespace {

// One direction of the interleaving for samples of B bytes, frame by frame
// so that the packed side is walked in order; C > 0 fixes the channel count
// at compile time (and the plane offsets stay in registers).
template <bool ToPacked, int B, int C>
void Move(const char *source, char *destination, int channels, int frames, int planeBytes)
{
    // With C > 0 the count is a compile-time constant, so the inner loop has a fixed trip count.
    const int n = C > 0 ? C : channels;
    const char *planeIn = source;
    char *planeOut = destination;
    // Both pointer pairs start at the same buffers; only the pair for the chosen direction is read
    // or written.
    const char *packedIn = source;
    char *packedOut = destination;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < n; ++c) {
            // Channel c of frame i sits at c·planeBytes + i·B in planar form and at (i·n + c)·B in
            // packed form; for two 16-bit channels with planeBytes 200, frame 3, channel 1 is at
            // 206 and at 14.
            const size_t at = size_t(planeBytes) * c;
            if constexpr (ToPacked)
                std::memcpy(packedOut + size_t(c) * B, planeIn + at, B);
            else
                std::memcpy(planeOut + at, packedIn + size_t(c) * B, B);
        }
        // Plane pointers advance one sample per frame, and packed pointers advance one whole
        // frame.
        planeIn += B;
        planeOut += B;
        packedIn += size_t(n) * B;
        packedOut += size_t(n) * B;
    }
}

template <bool ToPacked, int B>
void Generic(const char *source, char *destination, int channels, int frames, int planeBytes)
{
    // Zero or negative counts copy nothing.
    if (channels <= 0 || frames <= 0)
        return;
    Move<ToPacked, B, 0>(source, destination, channels, frames, planeBytes);
}

template <bool ToPacked, int B>
void Unrolled(const char *source, char *destination, int channels, int frames, int planeBytes)
{
    if (frames <= 0)
        return;
    // Counts above 8, and zero or negative counts, go to Generic, which returns when channels <=
    // 0.
    switch (channels) {
    case 1: Move<ToPacked, B, 1>(source, destination, 1, frames, planeBytes); break;
    case 2: Move<ToPacked, B, 2>(source, destination, 2, frames, planeBytes); break;
    case 3: Move<ToPacked, B, 3>(source, destination, 3, frames, planeBytes); break;
    case 4: Move<ToPacked, B, 4>(source, destination, 4, frames, planeBytes); break;
    case 5: Move<ToPacked, B, 5>(source, destination, 5, frames, planeBytes); break;
    case 6: Move<ToPacked, B, 6>(source, destination, 6, frames, planeBytes); break;
    case 7: Move<ToPacked, B, 7>(source, destination, 7, frames, planeBytes); break;
    case 8: Move<ToPacked, B, 8>(source, destination, 8, frames, planeBytes); break;
    default: Generic<ToPacked, B>(source, destination, channels, frames, planeBytes); break;
    }
}

// A zero or negative byte count copies nothing.
void CopyBytes(const char *source, char *destination, int byteCount)
{
    if (byteCount > 0)
        std::memcpy(destination, source, size_t(byteCount));
}

} // namespace

extern "C" {

// Each width gets six entry points: an unrolled and an always-generic form for each direction,
// plus mono forms that ignore channels and frames and copy byteCount bytes, since one channel is
// laid out the same either way.
#define PLANAR_WIDTH(BITS, B)                                                                                         \
    void AudioConvert_PlanarToPacket_custom_##BITS##b(const char *s, char *d, int channels, int frames, int plane)   \
    {                                                                                                                 \
        Unrolled<true, B>(s, d, channels, frames, plane);                                                             \
    }                                                                                                                 \
    void AudioConvert_PlanarToPacket_custom_##BITS##b_internal(const char *s, char *d, int channels, int frames,     \
                                                               int plane)                                             \
    {                                                                                                                 \
        Generic<true, B>(s, d, channels, frames, plane);                                                              \
    }                                                                                                                 \
    void AudioConvert_PacketToPlanar_custom_##BITS##b(const char *s, char *d, int channels, int frames, int plane)   \
    {                                                                                                                 \
        Unrolled<false, B>(s, d, channels, frames, plane);                                                            \
    }                                                                                                                 \
    void AudioConvert_PacketToPlanar_custom_##BITS##b_internal(const char *s, char *d, int channels, int frames,     \
                                                               int plane)                                             \
    {                                                                                                                 \
        Generic<false, B>(s, d, channels, frames, plane);                                                             \
    }                                                                                                                 \
    void AudioConvert_PlanarToPacket_Mono_##BITS##b(const char *s, char *d, int, int, int byteCount)                  \
    {                                                                                                                 \
        CopyBytes(s, d, byteCount);                                                                                   \
    }                                                                                                                 \
    void AudioConvert_PacketToPlanar_Mono_##BITS##b(const char *s, char *d, int, int, int byteCount)                  \
    {                                                                                                                 \
        CopyBytes(s, d, byteCount);                                                                                   \
    }

PLANAR_WIDTH(8, 1)
PLANAR_WIDTH(16, 2)
PLANAR_WIDTH(24, 3)
PLANAR_WIDTH(32, 4)
#undef PLANAR_WIDTH

void AudioConvert_PlanarToPacket(const char *planar, char *packed, int channels, int frames, int planeBytes,
                                 int bitsPerSample)
{
    // One channel is copied as planeBytes bytes whatever frames says; for more channels only 8,
    // 16, 24 and 32 bits are handled, and any other width leaves packed untouched.
    if (channels == 1) {
        CopyBytes(planar, packed, planeBytes);
        return;
    }
    switch (bitsPerSample) {
    case 8: AudioConvert_PlanarToPacket_custom_8b(planar, packed, channels, frames, planeBytes); break;
    case 16: AudioConvert_PlanarToPacket_custom_16b(planar, packed, channels, frames, planeBytes); break;
    case 24: AudioConvert_PlanarToPacket_custom_24b(planar, packed, channels, frames, planeBytes); break;
    case 32: AudioConvert_PlanarToPacket_custom_32b(planar, packed, channels, frames, planeBytes); break;
    default: break;
    }
}

// Same as AudioConvert_PlanarToPacket in reverse: one channel copies planeBytes bytes, and
// unsupported widths leave planar untouched.
void AudioConvert_PacketToPlanar(const char *packed, char *planar, int channels, int frames, int planeBytes,
                                 int bitsPerSample)
{
    if (channels == 1) {
        CopyBytes(packed, planar, planeBytes);
        return;
    }
    switch (bitsPerSample) {
    case 8: AudioConvert_PacketToPlanar_custom_8b(packed, planar, channels, frames, planeBytes); break;
    case 16: AudioConvert_PacketToPlanar_custom_16b(packed, planar, channels, frames, planeBytes); break;
    case 24: AudioConvert_PacketToPlanar_custom_24b(packed, planar, channels, frames, planeBytes); break;
    case 32: AudioConvert_PacketToPlanar_custom_32b(packed, planar, channels, frames, planeBytes); break;
    default: break;
    }
}
}
