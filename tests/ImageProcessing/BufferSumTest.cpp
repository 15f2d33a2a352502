/*
 * Checks three saturating 16-bit buffer additions that compute dst[i] = clamp(gain * (dst[i] +
 * src[i])) with gains 1, 2 and 4. Each is called through its dispatcher, its generic form and its
 * SSE2 form, and the SSE2 form is skipped on CPUs without it. Expected computes the exact result
 * in int and clamps it: to the full short range for gain 1, and to 0 through 32767 for gains 2 and
 * 4. One test covers hand-picked saturation cases. The other compares pseudo-random buffers of
 * every count from 0 to 40 and checks that nothing past the count is written.
 */
#include "ImageProcessing/BufferSum.h"

#include "ImageProcessing/CpuFeatures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using AddFn = void (*)(short *, const short *, unsigned long);

struct Form {
    const char *name;
    int gain;
    AddFn dispatch, generic, sse2;
};

// The order is gain 1, 2, 4; the case lookup in SaturatesAsDocumented picks an entry by position.
const Form kForms[] = {
    {"Int16BufAdd", 1, Int16BufAdd, Int16BufAdd_Generic, Int16BufAdd_SSE2},
    {"Int16BufAdd2", 2, Int16BufAdd2, Int16BufAdd2_Generic, Int16BufAdd2_SSE2},
    {"Int16BufAdd4", 4, Int16BufAdd4, Int16BufAdd4_Generic, Int16BufAdd4_SSE2},
};

// The sum is taken in int, so it cannot wrap before clamping. Gain 2 with -32768 twice gives 2 *
// -65536 = -131072, which clamps to 0; gain 1 with 30000 and 10000 gives 40000, which clamps to
// 32767.
short Expected(int gain, short a, short b)
{
    const int v = gain * (a + b);
    // Only gain 1 keeps negative results; gains 2 and 4 floor at 0.
    const int low = gain == 1 ? -32768 : 0;
    return static_cast<short>(v < low ? low : (v > 32767 ? 32767 : v));
}

TEST(Int16BufAdd, SaturatesAsDocumented)
{
    struct Case {
        const char *name;
        int gain;
        short dst, src, want;
    };
    const Case cases[] = {
        {"x4 in range", 4, 1000, 2000, 12000},
        {"x4 saturates", 4, 10000, 0, 32767},
        {"x4 negative becomes 0", 4, -5, 3, 0},
        {"x2 in range", 2, 20000, -4000, 32000},
        {"x2 exact sum beyond 16 bits", 2, -32768, -32768, 0},
        {"x1 saturates up", 1, 30000, 10000, 32767},
        {"x1 saturates down", 1, -30000, -10000, -32768},
        {"x1 stays negative", 1, -5, 3, -2},
    };
    for (const Case &c : cases) {
        // Maps gain 1, 2, 4 to kForms index 0, 1, 2.
        const Form &f = kForms[c.gain == 1 ? 0 : (c.gain == 2 ? 1 : 2)];
        for (AddFn fn : {f.dispatch, f.generic, f.sse2}) {
            if (fn == f.sse2 && !SSE2Support())
                continue;
            SCOPED_TRACE(c.name);
            // Value at index 9: beyond the first block of eight, and at index
            // 3 inside it, so both the vector and the one-by-one parts count.
            std::vector<short> dst(11, 0), src(11, 0);
            dst[3] = dst[9] = c.dst;
            src[3] = src[9] = c.src;
            // Index 3 is handled by the one-by-one part of the function and index 9 by the vector
            // part, so both parts are checked.
            fn(dst.data(), src.data(), 10);
            EXPECT_EQ(c.want, dst[3]);
            EXPECT_EQ(c.want, dst[9]);
        }
    }
}

TEST(Int16BufAdd, EveryCountMatchesTheExactSumAndStopsAtTheCount)
{
    for (const Form &f : kForms) {
        for (AddFn fn : {f.dispatch, f.generic, f.sse2}) {
            if (fn == f.sse2 && !SSE2Support())
                continue;
            SCOPED_TRACE(f.name);
            for (unsigned long n = 0; n <= 40; ++n) {
                std::vector<short> dst(n + 4), src(n + 4);
                // Each count seeds its own linear congruential generator (multiplier 1664525,
                // increment 1013904223). Its top 16 bits minus 32768 span the whole short range.
                unsigned s = static_cast<unsigned>(n) + 17;
                for (unsigned long i = 0; i < n + 4; ++i) {
                    s = s * 1664525u + 1013904223u;
                    dst[i] = static_cast<short>(static_cast<int>(s >> 16) - 32768);
                    s = s * 1664525u + 1013904223u;
                    src[i] = static_cast<short>(static_cast<int>(s >> 16) - 32768);
                }
                // The untouched input is kept because dst is overwritten in place.
                const std::vector<short> before = dst;
                fn(dst.data(), src.data(), n);
                for (unsigned long i = 0; i < n; ++i)
                    ASSERT_EQ(Expected(f.gain, before[i], src[i]), dst[i]) << "count " << n << " index " << i;
                // The four elements past the count must keep their values, so a vector step must
                // never run past n.
                for (unsigned long i = n; i < n + 4; ++i)
                    ASSERT_EQ(before[i], dst[i]) << "written past count " << n;
            }
        }
    }
}

} // namespace
