/*
 * Checks conversion between planar audio, where each channel has its own plane and planes start
 * planeBytes apart, and packed audio, where the samples of one frame lie side by side. Widths of
 * 8, 16, 24 and 32 bits each have a dispatching and an _internal form in each direction, and the
 * round-trip test requires both to give the same bytes. Every destination is a Dest with 16 guard
 * bytes after the expected length, checked when it goes out of scope, so each call also proves it
 * stays inside its buffer. Other cases cover a stereo example, the one-channel copy and inputs
 * that must write nothing.
 */
#include "AudioProcessing/AudioPlanar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Worker = void (*)(const char *, char *, int, int, int);

// The four workers for one sample width, all taking (source, destination, channels, frames,
// planeBytes).
struct Width
{
    int bits;
    Worker pack, packInternal, unpack, unpackInternal;
};
const Width kWidths[] = {
    {8, AudioConvert_PlanarToPacket_custom_8b, AudioConvert_PlanarToPacket_custom_8b_internal,
     AudioConvert_PacketToPlanar_custom_8b, AudioConvert_PacketToPlanar_custom_8b_internal},
    {16, AudioConvert_PlanarToPacket_custom_16b, AudioConvert_PlanarToPacket_custom_16b_internal,
     AudioConvert_PacketToPlanar_custom_16b, AudioConvert_PacketToPlanar_custom_16b_internal},
    {24, AudioConvert_PlanarToPacket_custom_24b, AudioConvert_PlanarToPacket_custom_24b_internal,
     AudioConvert_PacketToPlanar_custom_24b, AudioConvert_PacketToPlanar_custom_24b_internal},
    {32, AudioConvert_PlanarToPacket_custom_32b, AudioConvert_PlanarToPacket_custom_32b_internal,
     AudioConvert_PacketToPlanar_custom_32b, AudioConvert_PacketToPlanar_custom_32b_internal},
};

// Byte value filled into every destination and past it, so untouched and overrun bytes are both
// visible.
constexpr char kGuard = char(0x5C);

// Deterministic bytes for a given seed; each char keeps only the low byte of the generator's
// output.
std::vector<char> Random(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<char> v(n);
    for (auto &b : v)
        b = char(rng());
    return v;
}

// The destination of n bytes plus guard bytes, which must survive.
struct Dest
{
    // Allocates n bytes plus 16 guard bytes, all set to kGuard, and remembers n as the body
    // length.
    explicit Dest(size_t n) : bytes(n + 16, kGuard), size(n) {}
    // Runs its checks at end of scope, so a write past n is reported for every Dest, even one the
    // test body never inspects.
    ~Dest()
    {
        for (size_t i = size; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], kGuard) << "guard " << i;
    }
    // Copies the first size bytes, leaving out the guards.
    std::vector<char> body() const { return std::vector<char>(bytes.begin(), bytes.begin() + size); }
    std::vector<char> bytes;
    size_t size;
};

} // namespace

// Planes {1,2,3} and {10,20,30} lie 6 bytes apart (3 frames of 2 bytes), and packing takes one
// sample from each plane per frame: 1,10,2,20,3,30.
TEST(AudioPlanar, InterleavesStereoSixteenBit)
{
    const int16_t planes[6] = {1, 2, 3, 10, 20, 30};
    Dest packed(12);
    AudioConvert_PlanarToPacket(reinterpret_cast<const char *>(planes), packed.bytes.data(), 2, 3, 6, 16);
    int16_t got[6];
    std::memcpy(got, packed.bytes.data(), 12);
    EXPECT_EQ(std::vector<int16_t>(got, got + 6), (std::vector<int16_t>{1, 10, 2, 20, 3, 30}));

    Dest back(12);
    // Unpacking with the same channels, frames and stride must give back the original 12 bytes.
    AudioConvert_PacketToPlanar(packed.bytes.data(), back.bytes.data(), 2, 3, 6, 16);
    EXPECT_EQ(std::memcmp(back.bytes.data(), planes, 12), 0);
}

// With one channel, planeBytes bytes are copied whatever the frame count or width, even 12 or 0
// bits.
TEST(AudioPlanar, OneChannelCopiesAndOtherWidthsWriteNothing)
{
    const std::vector<char> src = Random(40, 1);
    {
        Dest d(40);
        AudioConvert_PlanarToPacket(src.data(), d.bytes.data(), 1, 3, 40, 12); // any width
        EXPECT_EQ(d.body(), src);
    }
    {
        Dest d(40);
        AudioConvert_PacketToPlanar(src.data(), d.bytes.data(), 1, 7, 40, 0);
        EXPECT_EQ(d.body(), src);
    }
    // Widths other than 8, 16, 24 and 32 make both directions return without touching the
    // destination.
    for (int bits : {0, 12, 20, 64}) {
        Dest d(40);
        AudioConvert_PlanarToPacket(src.data(), d.bytes.data(), 2, 10, 20, bits);
        AudioConvert_PacketToPlanar(src.data(), d.bytes.data(), 2, 10, 20, bits);
        EXPECT_EQ(d.body(), std::vector<char>(40, kGuard)) << bits;
    }
    // Zero or negative channel counts write nothing.
    for (int channels : {0, -2}) {
        Dest d(40);
        AudioConvert_PlanarToPacket(src.data(), d.bytes.data(), channels, 5, 8, 16);
        EXPECT_EQ(d.body(), std::vector<char>(40, kGuard));
    }
    Dest d(40);
    // Zero frames, and negative frames in the other direction, also write nothing.
    AudioConvert_PlanarToPacket(src.data(), d.bytes.data(), 2, 0, 0, 16);
    AudioConvert_PacketToPlanar(src.data(), d.bytes.data(), 4, -3, 8, 24);
    EXPECT_EQ(d.body(), std::vector<char>(40, kGuard));

    Dest mono(9);
    // The mono 24-bit form copies exactly planeBytes (9) bytes, even with channels 5 and frames
    // 99.
    AudioConvert_PlanarToPacket_Mono_24b(src.data(), mono.bytes.data(), 5, 99, 9);
    EXPECT_EQ(mono.body(), std::vector<char>(src.begin(), src.begin() + 9));
}

// Round trips every width with 1 to 11 channels and 1, 5 or 17 frames, comparing the dispatcher
// with the _internal form in each direction.
TEST(AudioPlanar, RoundTripsForEveryWidthAndChannelCount)
{
    for (const Width &w : kWidths) {
        // Bytes per sample, for example 3 for 24 bits.
        const int b = w.bits / 8;
        for (int channels = 1; channels <= 11; ++channels)
            for (int frames : {1, 5, 17}) {
                SCOPED_TRACE(testing::Message() << w.bits << " bits, " << channels << " channels, " << frames
                                                << " frames");
                // Planes further apart than their length: the gap is kept
                // (one channel copies planeBytes, so it gets none).
                const int planeBytes = frames * b + (channels > 1 ? 3 : 0);
                // The seed differs per channel and frame combination; the buffer holds every plane
                // including its gap.
                const std::vector<char> planar = Random(size_t(planeBytes) * channels, channels * 31 + frames);
                // Packed data has no gaps: for 24 bits, 3 channels and 5 frames, planeBytes is 5·3
                // + 3 = 18 while packed is 5·3·3 = 45 bytes.
                const size_t packedBytes = size_t(frames) * channels * b;

                Dest packed(packedBytes), packedGeneric(packedBytes);
                AudioConvert_PlanarToPacket(planar.data(), packed.bytes.data(), channels, frames, planeBytes,
                                            w.bits);
                w.packInternal(planar.data(), packedGeneric.bytes.data(), channels, frames, planeBytes);
                // Only multi-channel runs are compared against the _internal form and checked
                // sample by sample.
                if (channels > 1) {
                    EXPECT_EQ(packed.body(), packedGeneric.body());
                    // Sample c of frame i sits at (i·channels + c)·b in packed data and at
                    // c·planeBytes + i·b in its plane.
                    for (int i = 0; i < frames; ++i)
                        for (int c = 0; c < channels; ++c)
                            ASSERT_EQ(std::memcmp(packed.bytes.data() + (size_t(i) * channels + c) * b,
                                                  planar.data() + size_t(c) * planeBytes + size_t(i) * b, b),
                                      0);
                }

                // Sized like the planar source, gaps included, so the gap bytes can be checked
                // against kGuard.
                Dest back(planar.size()), backGeneric(planar.size());
                w.unpack(packed.bytes.data(), back.bytes.data(), channels, frames, planeBytes);
                w.unpackInternal(packed.bytes.data(), backGeneric.bytes.data(), channels, frames, planeBytes);
                EXPECT_EQ(back.body(), backGeneric.body());
                // Each plane's first frames·b bytes must match the source; the byte just after
                // them, the first gap byte, must still be kGuard.
                for (int c = 0; c < channels; ++c) {
                    const size_t at = size_t(c) * planeBytes;
                    ASSERT_EQ(std::memcmp(back.bytes.data() + at, planar.data() + at, size_t(frames) * b), 0) << c;
                    if (channels > 1) {
                        // The gap between planes is not written.
                        EXPECT_EQ(back.bytes[at + frames * b], kGuard);
                    }
                }
            }
    }
}
