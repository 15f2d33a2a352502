/*
 * Checks that each processor-feature answer repeats across calls and that SSE2 is on in any x86-64
 * build. It also checks that ForceGenericImageForms(1) reports every SIMD feature as absent until
 * it is called with 0, and that LimitImageFormsToSse2 turns AVX2 off but keeps SSE2.
 */
#include "ImageProcessing/CpuFeatures.h"

#include <gtest/gtest.h>

TEST(CpuFeatures, AnswersAreStableAndForcingGenericTurnsThemOff)
{
    const int sse2 = SSE2Support();
    const int mmx = MMXSupport();
    EXPECT_TRUE(sse2 == 0 || sse2 == 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sse2, SSE2Support());
        EXPECT_EQ(mmx, MMXSupport());
    }
#if defined(__x86_64__)
    EXPECT_EQ(1, sse2) << "every x86-64 processor has SSE2";
#endif
    ForceGenericImageForms(1);
    EXPECT_EQ(0, SSE2Support());
    EXPECT_EQ(0, MMXSupport());
    EXPECT_EQ(0, SSE3Support());
    ForceGenericImageForms(0);
    EXPECT_EQ(sse2, SSE2Support());
}

TEST(CpuFeatures, Avx2FollowsTheProcessorUnlessLimitedOrForcedGeneric)
{
    const int avx2 = AVX2Support();
    // __builtin_cpu_supports is the GCC/Clang runtime query, so with no limit set AVX2Support must
    // agree with the processor itself.
    EXPECT_EQ(avx2 != 0, __builtin_cpu_supports("avx2") != 0);
    LimitImageFormsToSse2(1);
    EXPECT_EQ(0, AVX2Support());
    EXPECT_EQ(1, SSE2Support()) << "the limit leaves SSE2 on";
    LimitImageFormsToSse2(0);
    EXPECT_EQ(avx2, AVX2Support());
    ForceGenericImageForms(1);
    EXPECT_EQ(0, AVX2Support());
    ForceGenericImageForms(0);
    EXPECT_EQ(avx2, AVX2Support());
}
