#include "ImageProcessing/SpanFill.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/Software3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::array<int, 4>; // blue, green, red, alpha

uint32_t Pack(const Bytes &b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

Bytes Unpack(uint32_t p)
{
    return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)};
}

PolyPointXscan Colour(float b, float g, float r, float a)
{
    PolyPointXscan s{};
    s.b = b;
    s.g = g;
    s.r = r;
    s.a = a;
    return s;
}

// The filler table with the SSE2 forms, as Software3dFillRenderMethod builds it
// on this processor.
struct Tables {
    Software3dSpanFiller generic[SOFTWARE3D_FILLER_COUNT];
    Software3dSpanFiller sse2[SOFTWARE3D_FILLER_COUNT];
    Tables()
    {
        Software3d *c = Software3dCreate(1, 1);
        memcpy(generic, Software3dGenericFillers, sizeof generic);
        memcpy(sse2, c->fillers, sizeof sse2);
        Software3dDestroy(c);
    }
};

const Tables &FillerTables()
{
    static const Tables t;
    return t;
}

// Runs one filler over count pixels that start as `background`, with one
// guard pixel on each side; returns the span and fails on a guard write.
std::vector<uint32_t> RunSpan(Software3dSpanFiller f, const Software3d *context, const PolyPointXscan &s,
                              const PolyPointXscan &d, int count, uint32_t background)
{
    const uint32_t guard = 0xA5C3E1F7u;
    std::vector<uint32_t> buf(count + 2, background);
    buf.front() = buf.back() = guard;
    f(context, &s, &d, count, buf.data() + 1);
    EXPECT_EQ(guard, buf.front()) << "written before the span";
    EXPECT_EQ(guard, buf.back()) << "written past the span";
    return {buf.begin() + 1, buf.end() - 1};
}

TEST(SpanFill, TableHoldsTheSse2FormsOnlyWhereTheyExist)
{
    ASSERT_TRUE(SSE2Support()) << "an x86-64 processor has SSE2";
    const Tables &t = FillerTables();
    EXPECT_EQ(t.sse2[0], Software3dRenderScan_WC_NB);
    EXPECT_EQ(t.sse2[1], Software3dRenderScan_CC_NB);
    EXPECT_EQ(t.sse2[2], Software3dRenderScan_SC_NB_asm);
    EXPECT_EQ(t.sse2[3], Software3dRenderScan_SC_SB_asm);
    EXPECT_EQ(t.sse2[8], Software3dRenderScan_SC_SB_asm);
    EXPECT_EQ(t.sse2[9], Software3dRenderScan_TXT_WC_NB_asm);
    EXPECT_EQ(t.sse2[10], Software3dRenderScan_TXT_SC_NB_asm);
    EXPECT_EQ(t.sse2[11], Software3dRenderScan_TXT_SC_NB_asm);
    EXPECT_EQ(t.sse2[12], Software3dRenderScan_TXT_SC_SB_asm);
    EXPECT_EQ(t.sse2[17], Software3dRenderScan_TXT_SC_SB_asm);
    EXPECT_EQ(t.sse2[18], Software3dRenderScan_TXTP_WC_NB_asm);
    EXPECT_EQ(t.sse2[20], Software3dRenderScan_TXTP_SC_NB_asm);
    EXPECT_EQ(t.sse2[21], Software3dRenderScan_TXTP_SC_SB_asm);
    EXPECT_EQ(t.sse2[26], Software3dRenderScan_TXTP_SC_SB_asm);
    EXPECT_EQ(t.generic[13], Software3dRenderScan_TXT_CC_CB);
    EXPECT_EQ(t.generic[26], Software3dRenderScan_TXTP_SC_SB);

    ForceGenericImageForms(1);
    Software3d *c = Software3dCreate(1, 1);
    ForceGenericImageForms(0);
    for (int i = 0; i < SOFTWARE3D_FILLER_COUNT; ++i)
        EXPECT_EQ(c->fillers[i], Software3dGenericFillers[i]) << "entry " << i;
    Software3dDestroy(c);
}

// Colour and opacity entries: the bytes each form writes, worked out by hand
// from the blend rules (A = trunc(a * 255), ">> 8" divides by 256).
TEST(SpanFill, ColourAndOpacityEntriesWriteTheirBytes)
{
    struct Case {
        const char *name;
        int entry;
        PolyPointXscan start, step;
        Bytes background;
        std::vector<Bytes> generic, sse2;
    };
    const Bytes bg = {40, 80, 120, 200};
    const Case cases[] = {
        {"white opaque is FF FF FF 00", 0, Colour(1, 1, 1, 1), Colour(0, 0, 0, 0), bg,
         {{255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}},
         {{255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}}},
        {"one colour opaque r 1 g 0.5 b 0", 1, Colour(0, 0.5f, 1, 1), Colour(0, 0, 0, 0), bg,
         {{0, 127, 255, 0}, {0, 127, 255, 0}},
         {{0, 127, 255, 0}, {0, 127, 255, 0}}},
        {"interpolated colour opaque; SSE2 writes the opacity", 2, Colour(0.25f, 0.5f, 1, 1),
         Colour(0.25f, 0, 0, 0), bg,
         {{63, 127, 255, 0}, {127, 127, 255, 0}, {191, 127, 255, 0}},
         {{63, 127, 255, 255}, {127, 127, 255, 255}, {191, 127, 255, 255}}},
        // A zero step fills the span with one value: four pixels at a time
        // and the rest singly.
        {"interpolated colour, zero step, five pixels", 2, Colour(0.25f, 0.5f, 1, 0.8f), Colour(0, 0, 0, 0), bg,
         std::vector<Bytes>(5, {63, 127, 255, 0}), std::vector<Bytes>(5, {63, 127, 255, 204})},
        {"interpolated colour, zero step, three pixels", 2, Colour(0, 0.5f, 0.25f, 1), Colour(0, 0, 0, 0), bg,
         std::vector<Bytes>(3, {0, 127, 63, 0}), std::vector<Bytes>(3, {0, 127, 63, 255})},
        {"interpolated colour, only opacity steps", 2, Colour(0, 0.5f, 0.25f, 0.5f), Colour(0, 0, 0, 0.25f), bg,
         std::vector<Bytes>(2, {0, 127, 63, 0}), {{0, 127, 63, 127}, {0, 127, 63, 191}}},
        {"white, one opacity 0.5", 3, Colour(1, 1, 1, 0.5f), Colour(0, 0, 0, 0), bg,
         {{146, 166, 186, 200}}, {{146, 166, 186, 163}}},
        {"red at opacity 0.5 over black", 4, Colour(0, 0, 1, 0.5f), Colour(0, 0, 0, 0), {0, 0, 0, 200},
         {{0, 0, 126, 200}}, {{0, 0, 126, 163}}},
        {"opacity 0.999 blends with A 254", 4, Colour(0, 0, 1, 0.999f), Colour(0, 0, 0, 0), bg,
         {{0, 0, 253, 200}}, {{0, 0, 253, 252}}},
        {"interpolated opacity 0.5 then 0.75", 7, Colour(0, 0, 1, 0.5f), Colour(0, 0, 0, 0.25f), bg,
         {{20, 40, 186, 200}, {10, 20, 220, 200}}, {{20, 40, 186, 163}, {10, 20, 220, 192}}},
        {"interpolated colour and opacity", 8, Colour(0.5f, 0, 1, 0.5f), Colour(-0.25f, 0, 0, 0.25f), bg,
         {{83, 40, 186, 200}, {57, 20, 220, 200}}, {{83, 40, 186, 163}, {57, 20, 220, 192}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.generic.size());
        const std::vector<uint32_t> g =
            RunSpan(FillerTables().generic[c.entry], nullptr, c.start, c.step, n, Pack(c.background));
        const std::vector<uint32_t> s =
            RunSpan(FillerTables().sse2[c.entry], nullptr, c.start, c.step, n, Pack(c.background));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(c.generic[i], Unpack(g[i])) << "generic pixel " << i;
            EXPECT_EQ(c.sse2[i], Unpack(s[i])) << "SSE2 pixel " << i;
        }
    }
}

// A ramp of k / 32 gives the byte 8k - 1 in both forms: 24-bit fixed point
// (trunc(v * 16777215) >> 16) and the truncated float v * 255 agree on a
// rising ramp. On a falling one the truncated fixed-point step leaves the
// generic form one above the SSE2 form.
TEST(SpanFill, InterpolatedColourRampsInBothForms)
{
    const PolyPointXscan start = Colour(1.0f / 32, 0, 1, 1);
    const PolyPointXscan step = Colour(1.0f / 32, 1.0f / 32, -1.0f / 32, 0);
    const int n = 32;
    const std::vector<uint32_t> g = RunSpan(Software3dRenderScan_SC_NB, nullptr, start, step, n, 0);
    const std::vector<uint32_t> s = RunSpan(Software3dRenderScan_SC_NB_asm, nullptr, start, step, n, 0);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const int blue = 8 * (i + 1) - 1;
        const int green = i == 0 ? 0 : 8 * i - 1;
        const int red = 8 * (32 - i); // falls by 1/32 from 1.0
        EXPECT_EQ((Bytes{blue, green, i == 0 ? 255 : red, 0}), Unpack(g[i]));
        EXPECT_EQ((Bytes{blue, green, red - 1, 255}), Unpack(s[i]));
    }
}

// A 5 x 3 texture with distinct bytes per texel.
struct Texture {
    static constexpr int W = 5, H = 3;
    std::vector<uint32_t> texels;
    Texture() : texels(W * H)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                texels[y * W + x] = Pack(At(x, y));
    }
    static Bytes At(int x, int y) { return {20 + 40 * x, 30 + 40 * y + 10 * x, 220 - 30 * x, 60 + 10 * x + 50 * y}; }
};

// The blend rules of each form, written out from the entry tables: the
// colour part (0 white, 1 one colour, 2 interpolated) and opacity part (0
// opaque, 1 one, 2 interpolated) of a textured entry.
Bytes GenericTextured(int colourPart, int blendPart, const Bytes &c, int a, const Bytes &t, const Bytes &d)
{
    if (colourPart == 0 && blendPart == 0)
        return t;
    Bytes out = d;
    for (int k = 0; k < 3; ++k) {
        const int m = colourPart == 0 ? t[k] : (c[k] * t[k]) >> 8;
        out[k] = blendPart == 0 ? m : (a * m + (255 - a) * d[k]) >> 8;
    }
    return out;
}

Bytes Sse2Textured(int colourPart, int blendPart, const Bytes &c, int a, const Bytes &t, const Bytes &d)
{
    if (colourPart == 0 && blendPart == 0)
        return t;
    const Bytes cc = {colourPart == 0 ? 255 : c[0], colourPart == 0 ? 255 : c[1], colourPart == 0 ? 255 : c[2],
                      blendPart == 0 ? 255 : a};
    Bytes out;
    for (int k = 0; k < 4; ++k) {
        const int m = (t[k] * cc[k]) >> 8;
        out[k] = blendPart == 0 ? m : std::min(255, (m * cc[3] + d[k] * (255 - cc[3])) >> 8);
    }
    return out;
}

// Every textured entry of both tables: affine spans step one texel per pixel,
// perspective spans with a falling 1/z read the columns trunc(u/z / 1/z * 4).
TEST(SpanFill, TexturedEntriesFetchAndBlendTexels)
{
    const Texture tex;
    Software3d *context = Software3dCreate(1, 1);
    Software3dBindTexture(context, tex.texels.data(), Texture::W, Texture::H, Texture::W * 4, 32);
    const Bytes bg = {40, 80, 120, 200};
    const Bytes oneColour = {63, 127, 255, 0}; // b 0.25, g 0.5, r 1
    const int alpha = 127;                     // a 0.5

    for (int entry = 9; entry < SOFTWARE3D_FILLER_COUNT; ++entry) {
        SCOPED_TRACE(entry);
        const bool perspective = entry >= 18;
        const int colourPart = entry % 3;
        const int blendPart = (entry / 3) % 3;
        PolyPointXscan s{}, d{};
        if (colourPart == 0)
            s.b = s.g = s.r = 1;
        else {
            s.b = 0.25f;
            s.g = 0.5f;
            s.r = 1;
        }
        s.a = blendPart == 0 ? 1 : 0.5f;
        std::vector<int> columns;
        if (!perspective) {
            s.u = 0;
            s.v = 0.5f;
            d.u = 0.25f;
            columns = {0, 1, 2, 3, 4};
        } else {
            // u = uz / iz runs 0, 1/7, 1/3, 3/5, 1; v stays 0.5.
            s.iz = 1;
            d.iz = -0.125f;
            s.uz = 0;
            d.uz = 0.125f;
            s.vz = 0.5f;
            d.vz = -0.0625f;
            columns = {0, 0, 1, 2, 4};
        }
        const int n = int(columns.size());
        const std::vector<uint32_t> g = RunSpan(Software3dGenericFillers[entry], context, s, d, n, Pack(bg));
        const std::vector<uint32_t> a = RunSpan(FillerTables().sse2[entry], context, s, d, n, Pack(bg));
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            const Bytes t = Texture::At(columns[i], 1);
            EXPECT_EQ(GenericTextured(colourPart, blendPart, oneColour, alpha, t, bg), Unpack(g[i]));
            EXPECT_EQ(Sse2Textured(colourPart, blendPart, oneColour, alpha, t, bg), Unpack(a[i]));
        }
    }
    Software3dDestroy(context);
}

// A texture two texels wide inside rows three texels long: u from 0 to 1
// reads column 0 until U >> 16 reaches 1, never column 2.
TEST(SpanFill, AffineSpanReadsNoTexelPastTheLastColumn)
{
    const uint32_t poison = 0xDEADBEEFu;
    const uint32_t texels[6] = {0x11111111u, 0x22222222u, poison, 0x33333333u, 0x44444444u, poison};
    Software3d *context = Software3dCreate(1, 1);
    Software3dBindTexture(context, texels, 2, 2, 12, 0);
    PolyPointXscan s = Colour(1, 1, 1, 1), d{};
    d.u = 0.125f;
    const std::vector<uint32_t> out = RunSpan(Software3dRenderScan_TXT_WC_NB, context, s, d, 9, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(i < 8 ? 0x11111111u : 0x22222222u, out[i]) << i;
    Software3dDestroy(context);
}

// Input outside 0.0-1.0 (here by a rounding overshoot at a vertex of 1.0 and
// a coordinate just left of the texture) stays inside its byte and inside the
// texture, in both forms.
TEST(SpanFill, OutOfRangeValuesStayInTheirBytesAndTheTexture)
{
    std::vector<uint32_t> texels = {0x01020304u, 0x05060708u};
    Software3d *context = Software3dCreate(1, 1);
    Software3dBindTexture(context, texels.data(), 2, 1, 8, 0);
    struct Case {
        const char *name;
        Software3dSpanFiller filler;
        PolyPointXscan start, step;
        int count;
        uint32_t expectLast;
    };
    PolyPointXscan overshoot = Colour(0.99f, 0, 0, 1), up = Colour(0.02f, 0, 0, 0);
    PolyPointXscan left = Colour(1, 1, 1, 1), still{};
    left.u = -0.0001f;
    left.uz = -0.0001f;
    left.iz = 1;
    const Case cases[] = {
        {"generic colour overshoot", Software3dRenderScan_SC_NB, overshoot, up, 3, 0x000000FFu},
        {"SSE2 colour overshoot", Software3dRenderScan_SC_NB_asm, overshoot, up, 3, 0xFF0000FFu},
        {"generic affine left of texture", Software3dRenderScan_TXT_WC_NB, left, still, 2, 0x01020304u},
        {"SSE2 affine left of texture", Software3dRenderScan_TXT_WC_NB_asm, left, still, 2, 0x01020304u},
        {"generic perspective left of texture", Software3dRenderScan_TXTP_WC_NB, left, still, 2, 0x01020304u},
        {"SSE2 perspective left of texture", Software3dRenderScan_TXTP_WC_NB_asm, left, still, 2, 0x01020304u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> out = RunSpan(c.filler, context, c.start, c.step, c.count, 0);
        EXPECT_EQ(c.expectLast, out.back());
    }
    Software3dDestroy(context);
}

// Every entry of both tables over widths 1-40 writes exactly its span.
TEST(SpanFill, EveryEntryWritesOnlyItsSpan)
{
    const Texture tex;
    Software3d *context = Software3dCreate(1, 1);
    Software3dBindTexture(context, tex.texels.data(), Texture::W, Texture::H, Texture::W * 4, 0);
    PolyPointXscan s = Colour(0.2f, 0.4f, 0.6f, 0.8f), d = Colour(0.01f, 0.01f, 0.01f, -0.01f);
    s.u = s.v = 0.1f;
    d.u = d.v = 0.02f;
    s.iz = 1;
    s.uz = s.vz = 0.1f;
    d.uz = d.vz = 0.02f;
    for (int table = 0; table < 2; ++table)
        for (int entry = 0; entry < SOFTWARE3D_FILLER_COUNT; ++entry)
            for (int n = 1; n <= 40; ++n) {
                SCOPED_TRACE(testing::Message() << "table " << table << " entry " << entry << " width " << n);
                const Software3dSpanFiller f = table ? FillerTables().sse2[entry] : Software3dGenericFillers[entry];
                const std::vector<uint32_t> out = RunSpan(f, context, s, d, n, 0x12345678u);
                EXPECT_NE(0x12345678u, out.back()) << "last pixel not written";
            }
    Software3dDestroy(context);
}

} // namespace

namespace {

// The SSE2 affine texel copy as its comment states it: U and V scaled by
// (W - 1, H - 1) in single precision, the step added once per pixel, each
// truncated (out of range gives INT_MIN), saturated to 16 bits and held to
// the texture.
std::vector<uint32_t> AffineCopyModel(const std::vector<uint32_t> &texels, int w, int h, const PolyPointXscan &s,
                                      const PolyPointXscan &d, int count)
{
    auto column = [](float x, int max) {
        volatile float v = x;
        int64_t t = (v >= -2147483648.0f && v < 2147483648.0f) ? int64_t(v) : INT32_MIN;
        t = std::clamp<int64_t>(t, -32768, 32767);
        return int(std::clamp<int64_t>(t, 0, max));
    };
    volatile float su = s.u * float(w - 1), sv = s.v * float(h - 1);
    volatile const float du = d.u * float(w - 1), dv = d.v * float(h - 1);
    std::vector<uint32_t> out(count);
    for (int i = 0; i < count; ++i) {
        out[i] = texels[size_t(column(sv, h - 1)) * w + column(su, w - 1)];
        su = su + du;
        sv = sv + dv;
    }
    return out;
}

} // namespace

// Spans of every kind the compositor gives (a picture stretched or shrunk
// across the frame, clipped on the left, starting left of the texture, with
// a step so small U stops moving, with steps that are exact ties at some
// magnitude of U) and tilted ones read the texels of the single-precision
// chain, pixel for pixel.
TEST(SpanFill, AffineCopyFollowsTheSinglePrecisionChain)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    const int W = 1920, H = 4;
    std::vector<uint32_t> texels(size_t(W) * H);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(i * 2654435761u);
    Software3d *context = Software3dCreate(1, 1);
    Software3dBindTexture(context, texels.data(), W, H, W * 4, 0);
    struct Case {
        const char *name;
        float u, du, v, dv;
        int count;
    };
    std::vector<Case> cases = {
        {"one texel a pixel", 0.0f, 1.0f / 1919, 0.5f, 0, 1919},
        {"1920 across 1920", 0.5f / 1920, 1.0f / 1920, 1.0f, 0, 1920},
        {"1280 across 1920", 0.3f / 1920, 1.0f / 1920, 0.25f, 0, 1920},
        {"1920 across 1280", 0.7f / 1280, 1.0f / 1280, 0.0f, 0, 1280},
        {"1920 across 854", 1.0f / 854, 1.0f / 854, 0.75f, 0, 854},
        {"clipped left", 0.4f, 0.3f / 700, 0.5f, 0, 700},
        {"left of the texture", -0.002f, 1.0f / 1500, 0.5f, 0, 1500},
        {"past the right edge", 0.9f, 1.0f / 1000, 0.5f, 0, 300},
        {"U stops moving", 0.5f, 1e-9f, 0.5f, 0, 64},
        {"half-texel steps (exact ties)", 0.0f, 0.5f / 1919, 0.0f, 0, 1919},
        {"exact quarter texels", 0.0f, 0.25f / 1919, 0.0f, 0, 1919},
        {"three texels a pixel", 0.001f, 3.0f / 1919, 0.0f, 0, 640},
        {"tilted", 0.1f, 0.7f / 1000, 0.1f, 0.5f / 1000, 1000},
        {"mirrored", 1.0f, -1.0f / 1919, 0.2f, 0, 1919},
    };
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 300; ++i) {
        const int count = 1 + int(next() * 1999);
        cases.push_back({"random", next() * 1.2f - 0.1f, (next() * 2.5f) / float(count), next(), 0, count});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " u " << c.u << " du " << c.du << " n " << c.count);
        PolyPointXscan s = Colour(1, 1, 1, 1), d{};
        s.u = c.u;
        s.v = c.v;
        d.u = c.du;
        d.v = c.dv;
        const std::vector<uint32_t> got = RunSpan(Software3dRenderScan_TXT_WC_NB_asm, context, s, d, c.count, 0);
        const std::vector<uint32_t> want = AffineCopyModel(texels, W, H, s, d, c.count);
        int wrong = 0;
        for (int i = 0; i < c.count; ++i)
            if (got[i] != want[i] && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << i;
        ASSERT_EQ(0, wrong);
    }
    Software3dDestroy(context);
}
