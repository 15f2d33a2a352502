/*
 * Checks the 16-bit mixing pair: an add step that sums 16-bit samples into 32-bit accumulators
 * without saturating, and a clip step that saturates those sums to int16 only when writing the
 * output. Every test runs the same inputs through the generic, SSE2 and dispatching forms listed
 * in kForms. Fixed cases pin exact sums and clipped values, random lengths 0 to 40 check that no
 * form writes past n and that all forms agree, and a forced-generic run checks the dispatcher's
 * fallback.
 */
#include "AudioProcessing/AudioMix.h"

#include "ImageProcessing/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Add = void (*)(int32_t *, const int16_t *, int);
using Clip = void (*)(const int32_t *, int16_t *, int);

// One implementation of the add/clip pair, named so SCOPED_TRACE shows which form failed.
struct Forms
{
    const char *name;
    Add add;
    Clip clip;
};
const Forms kForms[] = {{"generic", AudioMix_Add_16le_c, AudioMix_Clip_16le_c},
                        {"sse2", AudioMix_Add_16le_sse2, AudioMix_Clip_16le_sse2},
                        {"dispatcher", AudioMix_Add_16le, AudioMix_Clip_16le}};

// Filled after the n used words; any change there means a form wrote past its count.
constexpr int32_t kGuard32 = 0x5a5a5a5a;
constexpr int16_t kGuard16 = 0x5a5a;

} // namespace

// Sums such as 32767 + 32767 = 65534 must stay unclipped in the accumulator, and only the clip
// step turns them into 32767; 40000 + -30000 = 10000 shows an out-of-range accumulator still adds
// exactly.
TEST(AudioMix, AddsWithoutClippingAndClipsOnlyOnTheWayOut)
{
    struct Case
    {
        const char *name;
        std::vector<int32_t> accumulator;
        std::vector<int16_t> samples;
        std::vector<int32_t> sum;
        std::vector<int16_t> out;
    } cases[] = {
        {"sums pass the 16-bit range",
         {32767, -32768, 20000, -20000, 0, 1, -1, 40000, 0},
         {32767, -32768, 20000, -20000, 0, -1, 1, -30000, 7},
         {65534, -65536, 40000, -40000, 0, 0, 0, 10000, 7},
         {32767, -32768, 32767, -32768, 0, 0, 0, 10000, 7}},
        {"a full SSE2 block and a tail",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {-1, -2, -3, -4, -5, -6, -7, -8, 100, -100},
         {0, 0, 0, 0, 0, 0, 0, 0, 109, -90},
         {0, 0, 0, 0, 0, 0, 0, 0, 109, -90}},
    };
    // Each form gets a fresh copy of the accumulator, so one form's result never feeds another.
    for (const Forms &f : kForms) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            std::vector<int32_t> acc = c.accumulator;
            f.add(acc.data(), c.samples.data(), int(acc.size()));
            EXPECT_EQ(acc, c.sum);
            std::vector<int16_t> out(acc.size());
            f.clip(acc.data(), out.data(), int(acc.size()));
            EXPECT_EQ(out, c.out);
        }
    }
}

// Lengths 0 to 40 cover the empty call, lengths shorter than one SSE2 block, and whole blocks with
// every tail length.
TEST(AudioMix, EveryLengthStaysInsideItsBuffersAndFormsAgree)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int32_t> big(-200000, 200000);
    for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::vector<int16_t> src(static_cast<size_t>(n));
        std::vector<int32_t> start(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            src[size_t(i)] = int16_t(sample(rng));
            start[size_t(i)] = big(rng);
        }
        std::vector<int32_t> firstSum;
        std::vector<int16_t> firstOut;
        for (const Forms &f : kForms) {
            SCOPED_TRACE(f.name);
            std::vector<int32_t> acc(start);
            // Eight guard words follow the n live words in both the accumulator and the output.
            acc.resize(size_t(n) + 8, kGuard32);
            f.add(acc.data(), src.data(), n);
            std::vector<int16_t> out(size_t(n) + 8, kGuard16);
            f.clip(acc.data(), out.data(), n);
            for (int i = n; i < n + 8; ++i) {
                ASSERT_EQ(acc[size_t(i)], kGuard32);
                ASSERT_EQ(out[size_t(i)], kGuard16);
            }
            acc.resize(size_t(n));
            out.resize(size_t(n));
            // The 32-bit sum must be exact: starts within ±200000 plus a 16-bit sample cannot
            // overflow.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(acc[size_t(i)], start[size_t(i)] + src[size_t(i)]);
            // The first form in kForms (the generic one) sets the reference output that later
            // forms must equal.
            if (firstSum.empty() && firstOut.empty()) {
                firstSum = acc;
                firstOut = out;
            }
            EXPECT_EQ(out, firstOut);
        }
    }
}

// Forcing the generic forms makes the dispatcher skip SSE2 even on hardware that has it.
TEST(AudioMix, TheDispatcherRunsTheGenericFormWithoutSse2)
{
    ForceGenericImageForms(1);
    std::vector<int32_t> acc = {40000, -40000, 5};
    const std::vector<int16_t> src = {1, 1, 1};
    AudioMix_Add_16le(acc.data(), src.data(), 3);
    std::vector<int16_t> out(3);
    AudioMix_Clip_16le(acc.data(), out.data(), 3);
    // Switched back before the checks so later tests see normal dispatch even if an expectation
    // fails.
    ForceGenericImageForms(0);
    // 40000 + 1 = 40001 stays in the accumulator, and the clip step then turns it into 32767.
    EXPECT_EQ(acc, (std::vector<int32_t>{40001, -39999, 6}));
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 6}));
}
