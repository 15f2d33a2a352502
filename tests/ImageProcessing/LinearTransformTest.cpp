/*
 * Checks CLinearTransformInt16x3, which rewrites arrays of signed 16-bit triples in place through
 * a 3x3 coefficient matrix, against two written-out models of its arithmetic. Each test transforms
 * a copy of pseudo-random input that has trailing guards. Check then compares every component with
 * VectorModel for the triples the SSE2 form handles in blocks of eight, and with GenericModel for
 * the rest.
 */
#include "ImageProcessing/LinearTransform.h"

#include "ImageProcessing/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Case {
    const char *name;
    std::int16_t c[3][3]; // c[out][in]
};

// The first matrix scales by 16384 / 65536, so 100 becomes 25. The last gives sums such as 3 *
// 32767 * 32767 / 65536, about 49150, which must clamp to 32767.
const Case kCases[] = {
    {"quarter identity", {{16384, 0, 0}, {0, 16384, 0}, {0, 0, 16384}}},
    {"left eye", {{-279, -819, -786}, {-393, -1016, -1016}, {2687, 7356, 7160}}},
    {"right eye", {{20218, -1524, -426}, {147, 12468, 6177}, {-115, -524, -180}}},
    {"rotate components", {{0, 30000, 0}, {0, 0, -30000}, {30000, 0, 0}}},
    {"extremes saturate", {{32767, 32767, 32767}, {-32768, -32768, -32768}, {32767, -32768, 32767}}},
};

std::vector<short> Triples(unsigned long count, unsigned seed)
{
    std::vector<short> v(count * 3 + 8, 0x5A5A); // guard values after the triples
    unsigned s = seed;
    for (unsigned long i = 0; i < count * 3; ++i) {
        s = s * 1664525u + 1013904223u;
        const unsigned r = s >> 16;
        // r % 7 == 0 forces 32767 and r % 11 == 0 forces -32768, so the extremes turn up often;
        // any other r maps 0..65535 onto -32768..32767.
        v[i] = static_cast<short>(r % 7 == 0 ? 32767 : (r % 11 == 0 ? -32768 : static_cast<int>(r) - 32768));
    }
    return v;
}

short Clamp16(long long v)
{
    return static_cast<short>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Exact sum divided with truncation toward zero.
short GenericModel(const Case &c, const short *in, int b)
{
    long long sum = 0;
    for (int a = 0; a < 3; ++a)
        sum += static_cast<long long>(c.c[b][a]) * in[a];
    // Division rounds toward zero, so a sum of -65537 gives -1 where a shift by 16 would give -2.
    return Clamp16(sum / 65536);
}

// Each product's high half, saturating sums diagonal, next, after next.
short VectorModel(const Case &c, const short *in, int b)
{
    // The product is an int and >> 16 floors it, so -1 * 1 gives -1 rather than 0.
    auto term = [&](int a) { return (c.c[b][a] * in[a]) >> 16; };
    return Clamp16(Clamp16(term(b) + term((b + 1) % 3)) + term((b + 2) % 3));
}

void Check(const Case &c, const std::vector<short> &in, const std::vector<short> &out, unsigned long count,
           unsigned long vectorTriples)
{
    int failures = 0;
    // Stops after five mismatches to keep the log short.
    for (unsigned long i = 0; i < count && failures < 5; ++i)
        for (int b = 0; b < 3; ++b) {
            const short want = (i < vectorTriples ? VectorModel : GenericModel)(c, &in[i * 3], b);
            if (out[i * 3 + b] != want) {
                ADD_FAILURE() << "triple " << i << " component " << b << ": " << out[i * 3 + b] << " expected " << want;
                ++failures;
            }
        }
    // out began as a copy of in, so its tail keeps the guards unless the transform wrote past
    // count triples.
    for (size_t i = count * 3; i < in.size(); ++i)
        EXPECT_EQ(0x5A5A, out[i]) << "written past the triples";
}

TEST(CLinearTransformInt16x3, GenericTruncatesTheExactSum)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const CLinearTransformInt16x3 t(c.c);
        for (unsigned long n : {0ul, 1ul, 7ul, 8ul, 25ul}) {
            std::vector<short> in = Triples(n, static_cast<unsigned>(n) + 1), out = in;
            t.Transform_Generic(out.data(), n);
            Check(c, in, out, n, 0);
        }
    }
}

TEST(CLinearTransformInt16x3, Sse2BlocksOfEightThenGenericTail)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const CLinearTransformInt16x3 t(c.c);
        for (unsigned long n = 0; n <= 33; ++n) {
            SCOPED_TRACE(n);
            std::vector<short> in = Triples(n, static_cast<unsigned>(n) * 3 + 2), out = in;
            t.Transform_SSE2(out.data(), n);
            // For n = 13 the first 8 triples follow the vector model and the other 5 the generic
            // one.
            Check(c, in, out, n, n / 8 * 8);
        }
    }
}

TEST(CLinearTransformInt16x3, StartUpChoiceFollowsTheProcessor)
{
    const auto want = SSE2Support() ? &CLinearTransformInt16x3::Transform_SSE2
                                    : &CLinearTransformInt16x3::Transform_Generic;
    EXPECT_TRUE(want == CLinearTransformInt16x3::ChosenTransform());
    // Forcing generic forms after start-up must not change the choice; resetting to 0 afterwards
    // keeps later tests on the default forms.
    ForceGenericImageForms(1);
    EXPECT_TRUE(want == CLinearTransformInt16x3::ChosenTransform()) << "fixed for the life of the process";
    ForceGenericImageForms(0);
}

} // namespace
