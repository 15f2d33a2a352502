/*
 * Checks the colour conversions between packed 4:2:2 (UYVY, HDYC, YUVS, V210), planar YUV12 and
 * 24- or 32-bit RGB, in both the generic and the SSE2 form chosen through FormScope. Model
 * functions rebuild each form's integer arithmetic. The generic form works at 1/256 with a bias
 * and the SSE2 form at 1/64 without one, so expected values depend on the form. Tests compare
 * hand-worked colours and sweep widths 1 to 40 against the models. Destinations are filled with
 * sentinels, so a byte written outside the picture fails the comparison. Other tests cover partial
 * groups, sizes that write nothing, byte-order and depth conversions, and both forms on 1280 x 720
 * frames.
 */
#include "ImageProcessing/ColorConvert.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace image_test;

// ---- models of the arithmetic, written from the formulas ----

int Clamp(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Multipliers for luma, Cb into blue, Cb into green, Cr into green and Cr into red. The plain sets
// are applied with a shift of 8 and the Sse2 sets with a shift of 6.
struct Coeffs {
    int luma, cbBlue, cbGreen, crGreen, crRed;
};
constexpr Coeffs k601{298, 516, -100, -208, 409};
constexpr Coeffs k709{298, 539, -54, -136, 457};
constexpr Coeffs k601Sse2{74, 130, -25, -52, 102};
constexpr Coeffs k709Sse2{74, 135, -14, -34, 114};

// Blue, green, red of one pixel. Generic: 1/256 with the given bias; SSE2:
// 1/64, no bias, computed here in full int precision.
std::array<uint8_t, 3> ModelPixel(int y, int cb, int cr, bool generic, bool bt709, int bias)
{
    // Example: white, y 235 and neutral chroma, gives l = 298 * 219 = 65262. The generic form
    // gives (65262 + 256) >> 8 = 255; SSE2 gives 74 * 219 >> 6 = 253. That is why the tables list
    // 255 and 253.
    const Coeffs &c = generic ? (bt709 ? k709 : k601) : (bt709 ? k709Sse2 : k601Sse2);
    const int shift = generic ? 8 : 6;
    // The bias is 256 for the packed 4:2:2 models and 128 for YUV12. For black (l = 0), 256 >> 8
    // gives 1 while 128 >> 8 gives 0.
    const int add = generic ? bias : 0;
    const int l = c.luma * (y - 16), u = cb - 128, v = cr - 128;
    // Negative sums rely on >> being an arithmetic shift, which floors them, and Clamp then takes
    // them to 0.
    return {static_cast<uint8_t>(Clamp((l + c.cbBlue * u + add) >> shift)),
            static_cast<uint8_t>(Clamp((l + c.cbGreen * u + c.crGreen * v + add) >> shift)),
            static_cast<uint8_t>(Clamp((l + c.crRed * v + add) >> shift))};
}

// Writes blue first unless redFirst is set. At 4 bytes per pixel the fourth byte is written as
// 255.
void PutPixel(uint8_t *d, const std::array<uint8_t, 3> &bgr, int bytesPerPixel, bool redFirst = false)
{
    d[0] = redFirst ? bgr[2] : bgr[0];
    d[1] = bgr[1];
    d[2] = redFirst ? bgr[0] : bgr[2];
    if (bytesPerPixel == 4)
        d[3] = 255;
}

enum class Fmt { Uyvy, Hdyc, Yuvs, V210 };

// Each 4-byte group holds two pixels that share Cb and Cr: UYVY and HDYC store Cb Y0 Cr Y1, YUVS
// stores Y0 Cb Y1 Cr. Only HDYC uses the BT.709 set. With odd widths the last pixel is not
// written.
void Model422(const Bytes &src, int w, int h, int srl, Bytes &dst, int drl, int bpp, Fmt f, bool generic)
{
    const bool bt709 = f == Fmt::Hdyc;
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < w / 2; ++k) {
            const uint8_t *s = &src[r * srl + 4 * k];
            const int cb = f == Fmt::Yuvs ? s[1] : s[0];
            const int cr = f == Fmt::Yuvs ? s[3] : s[2];
            const int y0 = f == Fmt::Yuvs ? s[0] : s[1];
            const int y1 = f == Fmt::Yuvs ? s[2] : s[3];
            PutPixel(&dst[r * drl + 2 * k * bpp], ModelPixel(y0, cb, cr, generic, bt709, 256), bpp);
            PutPixel(&dst[r * drl + (2 * k + 1) * bpp], ModelPixel(y1, cb, cr, generic, bt709, 256), bpp);
        }
}

void ModelV210(const Bytes &src, int w, int h, int srl, Bytes &dst, int drl, int bpp, bool generic)
{
    for (int r = 0; r < h; ++r)
        for (int g = 0; g < w / 6; ++g) {
            int s[12];
            for (int i = 0; i < 12; ++i)
                s[i] = int((Le32(&src[r * srl + 16 * g + 4 * (i / 3)]) >> (10 * (i % 3))) & 0x3ff) >> 2;
            // Samples run Cb Y Cr Y Cb Y Cr Y Cb Y Cr Y, so lumas are the odd samples and each
            // chroma pair serves two pixels.
            const int y[6] = {s[1], s[3], s[5], s[7], s[9], s[11]};
            const int cb[3] = {s[0], s[4], s[8]};
            const int cr[3] = {s[2], s[6], s[10]};
            for (int p = 0; p < 6; ++p)
                PutPixel(&dst[r * drl + (6 * g + p) * bpp], ModelPixel(y[p], cb[p / 2], cr[p / 2], generic, true, 256),
                         bpp);
        }
}

// Halves both dimensions: each output pixel comes from a 2 x 2 block, which is one packed group in
// two rows. Odd trailing rows and columns are dropped.
void ModelReduce(const Bytes &src, int w, int h, int srl, Bytes &dst, int drl, int bpp, bool bt709, bool generic)
{
    for (int r = 0; r < h / 2; ++r)
        for (int x = 0; x < w / 2; ++x) {
            const uint8_t *a = &src[2 * r * srl + 4 * x];
            const uint8_t *b = a + srl;
            int y, cb, cr;
            if (generic) {
                // The generic form truncates its means. With lumas 1 and 2 in the top row and 2
                // and 2 in the bottom row, it gives 7 >> 2 = 1.
                y = (a[1] + a[3] + b[1] + b[3]) >> 2;
                cb = (a[0] + b[0]) >> 1;
                cr = (a[2] + b[2]) >> 1;
            } else {
                // The SSE2 form takes rounded-up pairwise averages, first down the columns and
                // then across. The same lumas give avg(avg(1, 2), avg(2, 2)) = avg(2, 2) = 2.
                auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
                y = avg(avg(a[1], b[1]), avg(a[3], b[3]));
                cb = avg(a[0], b[0]);
                cr = avg(a[2], b[2]);
            }
            PutPixel(&dst[r * drl + x * bpp], ModelPixel(y, cb, cr, generic, bt709, 256), bpp);
        }
}

struct Yuv12 {
    Bytes luma, cb, cr;
    int lumaRl, cbRl, crRl;
};

// Each chroma sample serves a 2 x 2 luma block. Only the even part of the width and height is
// converted, always with BT.601 and bias 128, and redFirst follows the BGR entry point.
void ModelYuv12ToRgb(const Yuv12 &in, int w, int h, Bytes &dst, int drl, int bpp, bool redFirst, bool generic)
{
    for (int y = 0; y < h / 2 * 2; ++y)
        for (int x = 0; x < w / 2 * 2; ++x) {
            const int cb = in.cb[(y / 2) * in.cbRl + x / 2];
            const int cr = in.cr[(y / 2) * in.crRl + x / 2];
            PutPixel(&dst[y * drl + x * bpp], ModelPixel(in.luma[y * in.lumaRl + x], cb, cr, generic, false, 128), bpp,
                     redFirst);
        }
}

// Planes packed into one buffer the way ColordepthConvert_RGB_yuv12 lays them.
void ModelRgbToYuv12(const Bytes &src, int w, int h, int bpp, bool flip, bool generic, Bytes &dst)
{
    uint8_t *luma = dst.data();
    // The Cb plane follows the w * h luma bytes and the Cr plane starts (w * h) / 4 bytes later.
    // Chroma rows are w / 2 wide.
    uint8_t *cb = luma + w * h;
    uint8_t *cr = cb + (w * h) / 4;
    auto px = [&](int row, int col) {
        // With flip set, output row r reads source row h - 1 - r, so a bottom-up source gives a
        // top-down result.
        const int sr = flip ? h - 1 - row : row;
        return &src[(sr * w + col) * bpp];
    };
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx) {
            int sb = 0, sg = 0, sr = 0;
            for (int i = 0; i < 4; ++i) {
                const int row = 2 * by + i / 2, col = 2 * bx + i % 2;
                const uint8_t *p = px(row, col);
                // Generic luma adds 4096, which is 16 after the shift. The SSE2 form halves the
                // multipliers, shifts by 7 and adds 16 afterwards. Pure green gives 36991 >> 8 =
                // 144 against (16320 >> 7) + 16 = 143.
                const int y = generic ? (66 * p[2] + 129 * p[1] + 25 * p[0] + 4096) >> 8
                                      : ((33 * p[2] + 64 * p[1] + 13 * p[0]) >> 7) + 16;
                luma[row * w + col] = static_cast<uint8_t>(y);
                sb += p[0];
                sg += p[1];
                sr += p[2];
            }
            // Chroma uses the truncated mean of the block's four pixels, the same in both forms.
            sb >>= 2;
            sg >>= 2;
            sr >>= 2;
            // 32768 is 128 after the shift. For a grey the multipliers cancel (112 = 74 + 38 = 94
            // + 18), so chroma is exactly 128.
            cb[by * (w / 2) + bx] = static_cast<uint8_t>((112 * sb - 74 * sg - 38 * sr + 32768) >> 8);
            cr[by * (w / 2) + bx] = static_cast<uint8_t>((112 * sr - 94 * sg - 18 * sb + 32768) >> 8);
        }
}

void Run422(Fmt f, const uint8_t *src, int w, int h, int srl, uint8_t *dst, int bpp, int drl)
{
    switch (f) {
    case Fmt::Uyvy: ColordepthConvert_uyvy_rgb(src, w, h, srl, dst, bpp, drl); break;
    case Fmt::Hdyc: ColordepthConvert_hdyc_rgb(src, w, h, srl, dst, bpp, drl); break;
    case Fmt::Yuvs: ColordepthConvert_yuvs_rgb(src, w, h, srl, dst, bpp, drl); break;
    case Fmt::V210: ColordepthConvert_v210_rgb(src, w, h, srl, dst, bpp, drl); break;
    }
}

int SourceRowBytes(Fmt f, int w)
{
    // V210 packs six pixels into 16 bytes and 4:2:2 packs two pixels into 4 bytes. A partial group
    // adds no bytes, so the result is a row with no padding.
    return f == Fmt::V210 ? w / 6 * 16 : w / 2 * 4;
}

// A V210 group of six pixels of one colour (10-bit samples with low bits set,
// which the conversion drops).
Bytes V210Group(int y, int cb, int cr)
{
    // The low two bits are set to 3, 1 and 2, so a result that keeps any of them differs from the
    // 8-bit expectations.
    const uint32_t Y = uint32_t(y) << 2 | 3, B = uint32_t(cb) << 2 | 1, R = uint32_t(cr) << 2 | 2;
    // The four words hold the samples in the order the V210 model reads them: Cb Y Cr, Y Cb Y, Cr
    // Y Cb, Y Cr Y.
    const uint32_t words[4] = {B | Y << 10 | R << 20, Y | B << 10 | Y << 20, R | Y << 10 | B << 20, Y | R << 10 | Y << 20};
    Bytes g(16);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g[4 * i + j] = static_cast<uint8_t>(words[i] >> (8 * j));
    return g;
}

// Builds one row of identical groups in the YUVS or the UYVY/HDYC byte order.
Bytes Packed422Row(Fmt f, int groups, int y, int cb, int cr)
{
    Bytes row;
    for (int g = 0; g < groups; ++g) {
        if (f == Fmt::Yuvs)
            row.insert(row.end(), {uint8_t(y), uint8_t(cb), uint8_t(y), uint8_t(cr)});
        else
            row.insert(row.end(), {uint8_t(cb), uint8_t(y), uint8_t(cr), uint8_t(y)});
    }
    return row;
}

// ---- YUV to RGB ----

struct ColourCase {
    const char *name;
    int y, cb, cr;
    // Both expectation arrays are in blue, green, red order.
    std::array<uint8_t, 3> generic; // blue, green, red
    std::array<uint8_t, 3> sse2;
};

TEST(ColorConvert, Packed422AndV210GiveTheExpectedColoursInBothForms)
{
    // BT.601 (UYVY, YUVS422) and BT.709 (HDYC, V210) rows of hand-worked values.
    const ColourCase k601Cases[] = {
        {"black", 16, 128, 128, {1, 1, 1}, {0, 0, 0}},
        {"white", 235, 128, 128, {255, 255, 255}, {253, 253, 253}},
        {"blue floor", 16, 16, 128, {0, 44, 1}, {0, 43, 0}},
        {"blue ceiling", 235, 240, 128, {255, 212, 255}, {255, 209, 253}},
        {"red", 81, 90, 240, {0, 0, 255}, {0, 0, 253}},
        {"mid grey", 126, 128, 128, {129, 129, 129}, {127, 127, 127}},
    };
    const ColourCase k709Cases[] = {
        {"black", 16, 128, 128, {1, 1, 1}, {0, 0, 0}},
        {"white", 235, 128, 128, {255, 255, 255}, {253, 253, 253}},
        {"blue floor", 16, 16, 128, {0, 24, 1}, {0, 24, 0}},
        {"red", 63, 102, 240, {0, 1, 255}, {0, 0, 253}},
    };
    struct FmtCase {
        const char *name;
        Fmt fmt;
        const ColourCase *cases;
        size_t count;
    };
    const FmtCase fmts[] = {{"uyvy", Fmt::Uyvy, k601Cases, std::size(k601Cases)},
                            {"yuvs", Fmt::Yuvs, k601Cases, std::size(k601Cases)},
                            {"hdyc", Fmt::Hdyc, k709Cases, std::size(k709Cases)},
                            {"v210", Fmt::V210, k709Cases, std::size(k709Cases)}};
    for (const auto &f : fmts)
        for (size_t i = 0; i < f.count; ++i) {
            const ColourCase &c = f.cases[i];
            // 18 pixels: whole SSE2 steps and a rest, three V210 groups.
            const int w = 18;
            Bytes src;
            if (f.fmt == Fmt::V210) {
                for (int g = 0; g < 3; ++g) {
                    const Bytes grp = V210Group(c.y, c.cb, c.cr);
                    src.insert(src.end(), grp.begin(), grp.end());
                }
            } else {
                src = Packed422Row(f.fmt, w / 2, c.y, c.cb, c.cr);
            }
            for (bool generic : Forms())
                for (int bpp : {24, 32}) {
                    SCOPED_TRACE(std::string(f.name) + " " + c.name + " " + FormName(generic) + " " +
                                 std::to_string(bpp));
                    FormScope scope(generic);
                    const int b = bpp / 8;
                    Bytes dst(w * b, kSentinel);
                    // The source row length is the size of one row, 36 bytes packed or 48 for
                    // three V210 groups, so no padding is read.
                    Run422(f.fmt, src.data(), w, 1, int(src.size()), dst.data(), bpp, w * b);
                    const auto &want = generic ? c.generic : c.sse2;
                    // Only the first three bytes of each pixel are checked; the fourth byte at 32
                    // bits is not.
                    for (int p = 0; p < w; ++p) {
                        ASSERT_EQ(want[0], dst[p * b]) << "blue of pixel " << p;
                        ASSERT_EQ(want[1], dst[p * b + 1]) << "green of pixel " << p;
                        ASSERT_EQ(want[2], dst[p * b + 2]) << "red of pixel " << p;
                    }
                }
        }
}

TEST(ColorConvert, Yuv12GivesTheExpectedColoursInBothForms)
{
    // Bias 128 in the generic form, so black is 0 there too.
    const ColourCase cases[] = {
        {"black", 16, 128, 128, {0, 0, 0}, {0, 0, 0}},
        {"white", 235, 128, 128, {255, 255, 255}, {253, 253, 253}},
        {"blue floor", 16, 16, 128, {0, 44, 0}, {0, 43, 0}},
        {"red", 81, 90, 240, {0, 0, 255}, {0, 0, 253}},
    };
    for (const auto &c : cases)
        for (bool generic : Forms())
            for (bool bgr : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " " + FormName(generic) + (bgr ? " BGR" : " rgb"));
                FormScope scope(generic);
                const int w = 20, h = 2;
                // Two luma rows share one chroma row of w / 2 samples.
                Bytes luma(w * h, uint8_t(c.y)), cb(w / 2, uint8_t(c.cb)), cr(w / 2, uint8_t(c.cr));
                Bytes dst(w * h * 4, kSentinel);
                (bgr ? ColordepthConvert_yuv12_bgr : ColordepthConvert_yuv12_rgb)(
                    luma.data(), cb.data(), cr.data(), w, w / 2, w / 2, dst.data(), w, h, w * 4, 32);
                const auto &want = generic ? c.generic : c.sse2;
                for (int p = 0; p < w * h; ++p) {
                    // The BGR entry point puts red in the first byte and the RGB one puts blue
                    // there, as the model's redFirst shows.
                    ASSERT_EQ(want[bgr ? 2 : 0], dst[4 * p]) << p;
                    ASSERT_EQ(want[1], dst[4 * p + 1]) << p;
                    ASSERT_EQ(want[bgr ? 0 : 2], dst[4 * p + 2]) << p;
                }
            }
}

TEST(ColorConvert, GreyRampGivesTheExpectedLevels)
{
    // Luma ramp with neutral chroma: every channel takes the grey level.
    struct Step {
        int y;
        uint8_t generic422, sse2, genericYuv12;
    };
    // Example y 200: l = 298 * 184 = 54832. The 4:2:2 generic form gives (54832 + 256) >> 8 = 215,
    // YUV12 gives (54832 + 128) >> 8 = 214, and SSE2 gives 74 * 184 >> 6 = 212.
    const Step ramp[] = {{16, 1, 0, 0},       {50, 40, 39, 40},     {100, 98, 97, 98},
                         {150, 156, 154, 156}, {200, 215, 212, 214}, {235, 255, 253, 255}};
    const int w = 12; // two pixels per ramp step
    Bytes uyvy, luma;
    for (const auto &s : ramp) {
        uyvy.insert(uyvy.end(), {128, uint8_t(s.y), 128, uint8_t(s.y)});
        luma.insert(luma.end(), {uint8_t(s.y), uint8_t(s.y)});
    }
    // YUV12 converts rows in pairs, so the luma row is repeated to make the second row.
    luma.insert(luma.end(), luma.begin(), luma.end()); // second luma row
    // One neutral chroma row serves as both Cb and Cr.
    const Bytes chroma(w / 2, 128);
    for (bool generic : Forms()) {
        SCOPED_TRACE(FormName(generic));
        FormScope scope(generic);
        Bytes rgb422(w * 4), rgb12(w * 4 * 2);
        ColordepthConvert_uyvy_rgb(uyvy.data(), w, 1, w * 2, rgb422.data(), 32, w * 4);
        ColordepthConvert_yuv12_rgb(luma.data(), chroma.data(), chroma.data(), w, w / 2, w / 2, rgb12.data(), w, 2, w * 4, 32);
        for (int p = 0; p < w; ++p) {
            const Step &s = ramp[p / 2];
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(generic ? s.generic422 : s.sse2, rgb422[4 * p + c]) << "4:2:2 pixel " << p;
                EXPECT_EQ(generic ? s.genericYuv12 : s.sse2, rgb12[4 * p + c]) << "YUV12 pixel " << p;
            }
        }
    }
    // Back to YUV12: grey g gives the same luma in both forms here, chroma 128.
    const uint8_t greys[] = {0, 64, 128, 192, 255};
    // Example grey 64: generic gives (220 * 64 + 4096) >> 8 = 71, SSE2 gives (110 * 64 >> 7) + 16
    // = 71, so one table fits both forms.
    const uint8_t lumas[] = {16, 71, 126, 181, 235};
    for (bool generic : Forms()) {
        SCOPED_TRACE(std::string(FormName(generic)) + " to YUV12");
        FormScope scope(generic);
        const int gw = 10, gh = 2;
        Bytes src(gw * gh * 4);
        for (int p = 0; p < gw * gh; ++p)
            std::memset(&src[4 * p], greys[(p % gw) / 2], 4);
        // 20 luma bytes followed by 5 Cb and 5 Cr bytes.
        Bytes dst(gw * gh * 3 / 2);
        ColordepthConvert_RGB_yuv12(src.data(), dst.data(), gw, gh, 32, 0);
        for (int p = 0; p < gw * gh; ++p)
            EXPECT_EQ(lumas[(p % gw) / 2], dst[p]) << "luma " << p;
        for (int i = gw * gh; i < int(dst.size()); ++i)
            EXPECT_EQ(128, dst[i]) << "chroma " << i;
    }
}

// No FormScope is held. White must come out as 255, the generic value, where SSE2 would give 253.
TEST(ColorConvert, Yuv12To24BitsAlwaysUsesTheGenericForm)
{
    const int w = 16, h = 2;
    Bytes luma(w * h, 235), cb(w / 2, 128), cr(w / 2, 128);
    Bytes dst(w * h * 3, kSentinel);
    ColordepthConvert_yuv12_rgb(luma.data(), cb.data(), cr.data(), w, w / 2, w / 2, dst.data(), w, h, w * 3, 24);
    for (uint8_t v : dst)
        ASSERT_EQ(255, v) << "white is 255 only in the generic form";
}

TEST(ColorConvert, Alpha255MembersMakeThePictureOpaque)
{
    const int w = 4, h = 2;
    Bytes luma(w * h, 100), cb(2, 60), cr(2, 200);
    Bytes rgb(w * h * 4, 0), bgr(w * h * 4, 0);
    ColordepthConvert_yuv12_rgb32_alpha255(luma.data(), cb.data(), cr.data(), w, 2, 2, rgb.data(), w, h, w * 4);
    ColordepthConvert_yuv12_BGR32_alpha255(luma.data(), cb.data(), cr.data(), w, 2, 2, bgr.data(), w, h, w * 4);
    // The expectation is generic BT.601 with bias 128, and no form is forced.
    const auto px = ModelPixel(100, 60, 200, true, false, 128);
    for (int p = 0; p < w * h; ++p) {
        // The RGB member writes blue first, the BGR member red first, and both put 255 in the
        // fourth byte.
        EXPECT_EQ((std::array<uint8_t, 4>{px[0], px[1], px[2], 255}),
                  (std::array<uint8_t, 4>{rgb[4 * p], rgb[4 * p + 1], rgb[4 * p + 2], rgb[4 * p + 3]}));
        EXPECT_EQ((std::array<uint8_t, 4>{px[2], px[1], px[0], 255}),
                  (std::array<uint8_t, 4>{bgr[4 * p], bgr[4 * p + 1], bgr[4 * p + 2], bgr[4 * p + 3]}));
    }
}

// Every width 1-40 and both depths, source rows without padding (so a read
// past the picture trips the address sanitizer) and destination rows with
// guard bytes: the whole destination must equal the model, guards included.
TEST(ColorConvert, YuvToRgbWidthSweepMatchesTheModelAndWritesNothingElse)
{
    std::mt19937 rng(7);
    const Fmt fmts[] = {Fmt::Uyvy, Fmt::Hdyc, Fmt::Yuvs, Fmt::V210};
    const int h = 3;
    for (Fmt f : fmts)
        for (int w = 1; w <= 40; ++w)
            for (int bpp : {24, 32})
                for (bool generic : Forms()) {
                    SCOPED_TRACE("format " + std::to_string(int(f)) + " width " + std::to_string(w) + " bpp " +
                                 std::to_string(bpp) + " " + FormName(generic));
                    FormScope scope(generic);
                    const int srl = SourceRowBytes(f, w);
                    const Bytes src = Random(size_t(srl) * h, rng);
                    // Five padding bytes per row stay sentinel, because the model never writes
                    // them.
                    const int drl = w * bpp / 8 + 5;
                    // want starts as the same sentinel fill, so comparing whole buffers also
                    // checks padding, odd trailing pixels and widths below one V210 group.
                    Bytes dst(size_t(drl) * h, kSentinel), want = dst;
                    Run422(f, src.data(), w, h, srl, dst.data(), bpp, drl);
                    if (f == Fmt::V210)
                        ModelV210(src, w, h, srl, want, drl, bpp / 8, generic);
                    else
                        Model422(src, w, h, srl, want, drl, bpp / 8, f, generic);
                    ASSERT_EQ(want, dst);
                }
}

TEST(ColorConvert, Reduce2xSweepMatchesTheModelAndWritesNothingElse)
{
    std::mt19937 rng(11);
    for (bool bt709 : {false, true})
        for (int w = 1; w <= 40; ++w)
            for (int h : {1, 2, 5})
                for (int bpp : {24, 32})
                    for (bool generic : Forms()) {
                        SCOPED_TRACE(std::string(bt709 ? "hdyc" : "uyvy") + " width " + std::to_string(w) + " height " +
                                     std::to_string(h) + " bpp " + std::to_string(bpp) + " " + FormName(generic));
                        FormScope scope(generic);
                        // Source rows hold whole pairs only, so an odd last column is absent.
                        const int srl = w / 2 * 4;
                        const Bytes src = Random(size_t(srl) * h, rng);
                        const int drl = w / 2 * bpp / 8 + 3;
                        // h / 2 output rows plus 8 spare sentinel bytes. With height 1 there are
                        // no rows and all 8 bytes must stay untouched.
                        Bytes dst(size_t(drl) * (h / 2) + 8, kSentinel), want = dst;
                        (bt709 ? ColordepthConvert_hdyc_rgb_reduce2x : ColordepthConvert_uyvy_rgb_reduce2x)(
                            src.data(), w, h, srl, dst.data(), bpp, drl);
                        ModelReduce(src, w, h, srl, want, drl, bpp / 8, bt709, generic);
                        ASSERT_EQ(want, dst);
                    }
}

TEST(ColorConvert, Yuv12ToRgbSweepMatchesTheModelAndWritesNothingElse)
{
    std::mt19937 rng(13);
    for (int w = 1; w <= 40; ++w)
        for (int h : {1, 2, 3, 4})
            for (bool bgr : {false, true})
                for (bool generic : Forms()) {
                    SCOPED_TRACE("width " + std::to_string(w) + " height " + std::to_string(h) + (bgr ? " BGR " : " rgb ") +
                                 FormName(generic));
                    FormScope scope(generic);
                    Yuv12 in;
                    in.lumaRl = w;
                    in.cbRl = w / 2;
                    // Cr rows are one byte longer than Cb rows, so mixing up the two row lengths
                    // changes the result.
                    in.crRl = w / 2 + 1;
                    in.luma = Random(size_t(w) * h, rng);
                    // With height 1 the chroma planes are empty and nothing may be converted.
                    in.cb = Random(size_t(in.cbRl) * (h / 2), rng);
                    in.cr = Random(size_t(in.crRl) * (h / 2), rng);
                    const int drl = w * 4 + 6;
                    Bytes dst(size_t(drl) * h, kSentinel), want = dst;
                    (bgr ? ColordepthConvert_yuv12_bgr : ColordepthConvert_yuv12_rgb)(
                        in.luma.data(), in.cb.data(), in.cr.data(), in.lumaRl, in.cbRl, in.crRl, dst.data(), w, h, drl, 32);
                    ModelYuv12ToRgb(in, w, h, want, drl, 4, bgr, generic);
                    ASSERT_EQ(want, dst);
                }
}

TEST(ColorConvert, OddWidthLeavesTheLastPixelOfEveryRow)
{
    // 13 pixels: six groups; with 14 all seven groups are converted.
    for (bool generic : Forms())
        for (int w : {13, 14}) {
            SCOPED_TRACE(std::string(FormName(generic)) + " width " + std::to_string(w));
            FormScope scope(generic);
            // Both widths read the same 28-byte rows, which are also the row length passed, so
            // only w decides how many pixels are converted.
            const Bytes row = Packed422Row(Fmt::Uyvy, 7, 200, 90, 150);
            Bytes src;
            for (int r = 0; r < 2; ++r)
                src.insert(src.end(), row.begin(), row.end());
            Bytes dst(14 * 4 * 2, kSentinel);
            ColordepthConvert_uyvy_rgb(src.data(), w, 2, 28, dst.data(), 32, 56);
            const auto want = ModelPixel(200, 90, 150, generic, false, 256);
            for (int r = 0; r < 2; ++r)
                for (int p = 0; p < 14; ++p) {
                    const uint8_t *px = &dst[r * 56 + p * 4];
                    // Pixels up to w / 2 * 2 are converted. With width 13, pixel 12 keeps its
                    // sentinel.
                    const bool converted = p < w / 2 * 2;
                    EXPECT_EQ(converted ? want[0] : kSentinel, px[0]) << "row " << r << " pixel " << p;
                    EXPECT_EQ(converted ? want[2] : kSentinel, px[2]) << "row " << r << " pixel " << p;
                }
        }
}

TEST(ColorConvert, V210ConvertsWholeGroupsOnly)
{
    // 20 pixels: three groups (18 pixels); pixels 18 and 19 keep their bytes,
    // and RGB24 rows without padding get nothing past the last row.
    for (bool generic : Forms()) {
        SCOPED_TRACE(FormName(generic));
        FormScope scope(generic);
        // srl 64 leaves room for four groups, but only three are whole. drl is exactly 3 * w, so
        // any write past pixel 17 shows up in the next row or in the 16-byte tail.
        const int w = 20, h = 2, srl = 64, drl = w * 3;
        Bytes src;
        for (int r = 0; r < h; ++r) {
            for (int g = 0; g < 3; ++g) {
                const Bytes grp = V210Group(235, 128, 128);
                src.insert(src.end(), grp.begin(), grp.end());
            }
            // Pads the row to 64 bytes with zeros, which stand for the partial fourth group.
            src.resize(size_t(srl) * (r + 1), 0); // the partial fourth group
        }
        Bytes dst(size_t(drl) * h + 16, kSentinel);
        ColordepthConvert_v210_rgb(src.data(), w, h, srl, dst.data(), 24, drl);
        const uint8_t white = generic ? 255 : 253;
        for (int r = 0; r < h; ++r)
            for (int p = 0; p < w; ++p)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(p < 18 ? white : kSentinel, dst[r * drl + 3 * p + c]) << "row " << r << " pixel " << p;
        for (size_t i = size_t(drl) * h; i < dst.size(); ++i)
            ASSERT_EQ(kSentinel, dst[i]) << "byte " << i << " past the picture";
    }
}

TEST(ColorConvert, UnsupportedDepthOrEmptyPictureWritesNothing)
{
    const Bytes src(64, 77);
    struct Case {
        const char *name;
        int w, h, bpp;
    };
    // Depths 16 and 12 are not supported by these conversions, and zero or negative sizes give an
    // empty picture.
    const Case cases[] = {{"16 bits", 8, 2, 16}, {"12 bits", 8, 2, 12}, {"width 0", 0, 2, 32}, {"height 0", 8, 0, 32},
                          {"negative", -8, 2, 32}};
    for (const auto &c : cases)
        for (bool generic : Forms()) {
            SCOPED_TRACE(std::string(c.name) + " " + FormName(generic));
            FormScope scope(generic);
            Bytes dst(256, kSentinel);
            const Bytes before = dst;
            for (Fmt f : {Fmt::Uyvy, Fmt::Hdyc, Fmt::Yuvs, Fmt::V210})
                Run422(f, src.data(), c.w, c.h, 32, dst.data(), c.bpp, 64);
            ColordepthConvert_uyvy_rgb_reduce2x(src.data(), c.w, c.h, 16, dst.data(), c.bpp, 32);
            ColordepthConvert_yuv12_rgb(src.data(), src.data(), src.data(), 8, 4, 4, dst.data(), c.w, c.h, 32, c.bpp);
            ColordepthConvert_RGB_yuv12(src.data(), dst.data(), c.w, c.h, c.bpp, 0);
            Bytes pic = src;
            ColordepthConvert_swap(pic.data(), c.w, c.h, 0, c.bpp);
            ColordepthConvert_swap_to(src.data(), dst.data(), c.w, c.h, 32, c.bpp);
            EXPECT_EQ(before, dst);
            // The in-place swap must also leave its picture unchanged.
            EXPECT_EQ(src, pic);
        }
}

// ---- RGB to YUV12 ----

TEST(ColorConvert, RgbToYuv12GivesTheExpectedValuesInBothForms)
{
    struct Case {
        const char *name;
        uint8_t b, g, r;
        uint8_t yGeneric, ySse2, cb, cr;
    };
    // Example pure blue: generic luma is (25 * 255 + 4096) >> 8 = 40 and SSE2 luma is (13 * 255 >>
    // 7) + 16 = 41; Cb is (112 * 255 + 32768) >> 8 = 239.
    const Case cases[] = {
        {"black", 0, 0, 0, 16, 16, 128, 128},
        {"white", 255, 255, 255, 235, 235, 128, 128},
        {"pure green", 0, 255, 0, 144, 143, 54, 34},
        {"pure blue", 255, 0, 0, 40, 41, 239, 110},
        {"pure red", 0, 0, 255, 81, 81, 90, 239},
    };
    for (const auto &c : cases)
        for (bool generic : Forms())
            for (int bpp : {24, 32})
                for (int w : {4, 6}) { // the two SSE2 members for 32 bits
                    SCOPED_TRACE(std::string(c.name) + " " + FormName(generic) + " bpp " + std::to_string(bpp) +
                                 " width " + std::to_string(w));
                    FormScope scope(generic);
                    const int h = 2, b = bpp / 8;
                    Bytes src(size_t(w) * h * b, 0);
                    for (int p = 0; p < w * h; ++p) {
                        src[p * b] = c.b;
                        src[p * b + 1] = c.g;
                        src[p * b + 2] = c.r;
                    }
                    // With height 2 each chroma plane holds w / 2 bytes, so Cr starts at w * h + w
                    // / 2.
                    Bytes dst(w * h + 2 * (w / 2), kSentinel);
                    ColordepthConvert_RGB_yuv12(src.data(), dst.data(), w, h, bpp, 0);
                    const uint8_t y = generic ? c.yGeneric : c.ySse2;
                    for (int i = 0; i < w * h; ++i)
                        ASSERT_EQ(y, dst[i]) << "luma " << i;
                    for (int i = 0; i < w / 2; ++i) {
                        ASSERT_EQ(c.cb, dst[w * h + i]) << "Cb " << i;
                        ASSERT_EQ(c.cr, dst[w * h + w / 2 + i]) << "Cr " << i;
                    }
                }
}

TEST(ColorConvert, RgbToYuv12KeepsEachBlocksChromaToItself)
{
    // 8 x 2 pixels, one colour per 2 x 2 block: chroma equals each block's own
    // colour formula, in every form.
    const uint8_t colours[4][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {30, 200, 90}};
    for (bool generic : Forms())
        for (int bpp : {24, 32}) {
            SCOPED_TRACE(std::string(FormName(generic)) + " bpp " + std::to_string(bpp));
            FormScope scope(generic);
            const int w = 8, h = 2, b = bpp / 8;
            Bytes src(size_t(w) * h * b, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    std::memcpy(&src[(y * w + x) * b], colours[x / 2], 3);
            Bytes dst(w * h * 3 / 2, 0);
            ColordepthConvert_RGB_yuv12(src.data(), dst.data(), w, h, bpp, 0);
            for (int k = 0; k < 4; ++k) {
                const int B = colours[k][0], G = colours[k][1], R = colours[k][2];
                // The expected chroma is the block's own colour through the formula. A result that
                // mixes in a neighbouring block differs from it.
                EXPECT_EQ((112 * B - 74 * G - 38 * R + 32768) >> 8, dst[w * h + k]) << "Cb of block " << k;
                EXPECT_EQ((112 * R - 94 * G - 18 * B + 32768) >> 8, dst[w * h + w / 2 + k]) << "Cr of block " << k;
            }
        }
}

TEST(ColorConvert, RgbToYuv12FlipReadsRowsBottomUp)
{
    std::mt19937 rng(3);
    for (bool generic : Forms())
        for (int bpp : {24, 32})
            for (int w : {6, 8, 12}) {
                SCOPED_TRACE(std::string(FormName(generic)) + " bpp " + std::to_string(bpp) + " width " + std::to_string(w));
                FormScope scope(generic);
                const int h = 6, rowBytes = w * bpp / 8;
                const Bytes topDown = Random(size_t(rowBytes) * h, rng);
                Bytes bottomUp(topDown.size());
                for (int r = 0; r < h; ++r)
                    std::memcpy(&bottomUp[r * rowBytes], &topDown[(h - 1 - r) * rowBytes], rowBytes);
                // The two outputs start with different fills, 0 and 1, so a byte left unwritten in
                // either call also makes them unequal.
                Bytes a(w * h * 3 / 2, 0), b(w * h * 3 / 2, 1);
                ColordepthConvert_RGB_yuv12(topDown.data(), a.data(), w, h, bpp, 0);
                ColordepthConvert_RGB_yuv12(bottomUp.data(), b.data(), w, h, bpp, 1);
                EXPECT_EQ(a, b);
            }
}

TEST(ColorConvert, RgbToYuv12SweepMatchesTheModelAndWritesNothingElse)
{
    std::mt19937 rng(17);
    for (int w = 1; w <= 40; ++w)
        for (int h : {1, 2, 3, 4})
            for (int bpp : {24, 32})
                for (int flip : {0, 1})
                    for (bool generic : Forms())
                        for (const SimdForm &simd : SimdForms()) {
                            if (generic && !simd.limitToSse2)
                                continue; // the generic form has no AVX2 part
                            SCOPED_TRACE("width " + std::to_string(w) + " height " + std::to_string(h) + " bpp " +
                                         std::to_string(bpp) + " flip " + std::to_string(flip) + " " +
                                         FormName(generic) + " " + simd.name);
                            FormScope scope(generic);
                            Sse2Scope held(simd.limitToSse2);
                            const Bytes src = Random(size_t(w) * h * (bpp / 8), rng);
                            // Luma, then the Cr offset (w * h) / 4, then the Cr plane of (w / 2) *
                            // (h / 2). For w = 3 and h = 3 that is 9 + 2 + 1 = 12 bytes; the 16
                            // sentinel bytes after them must stay.
                            const size_t planes = size_t(w) * h + size_t(w * h) / 4 + size_t(w / 2) * (h / 2);
                            Bytes dst(planes + 16, kSentinel), want = dst;
                            ColordepthConvert_RGB_yuv12(src.data(), dst.data(), w, h, bpp,
                                                        static_cast<unsigned char>(flip));
                            ModelRgbToYuv12(src, w, h, bpp / 8, flip != 0, generic, want);
                            ASSERT_EQ(want, dst);
                        }
}

TEST(ColorConvert, RgbToYuv12MembersHonourTheirRowLengths)
{
    // Planes with padded rows: nothing lands in the padding.
    std::mt19937 rng(19);
    using Member = void (*)(const unsigned char *, int, unsigned char *, int, unsigned char *, int, unsigned char *, int,
                            int, int);
    struct Case {
        const char *name;
        Member fn;
        int bpp;
        bool flip, generic;
    };
    const Case cases[] = {
        {"32", ColordepthConvert_32_yuv12, 32, false, true},
        {"32 flip", ColordepthConvert_32_yuv12_flip, 32, true, true},
        {"32 sse2", ColordepthConvert_32_yuv12_sse2, 32, false, false},
        {"32 flip sse2", ColordepthConvert_32_yuv12_flip_sse2, 32, true, false},
        {"32 sse2 2x", ColordepthConvert_32_yuv12_sse2_2x, 32, false, false},
        {"32 flip sse2 2x", ColordepthConvert_32_yuv12_flip_sse2_2x, 32, true, false},
        {"24", ColordepthConvert_24_yuv12, 24, false, true},
        {"24 flip", ColordepthConvert_24_yuv12_flip, 24, true, true},
        {"24 sse2", ColordepthConvert_24_yuv12_sse2, 24, false, false},
        {"24 flip sse2", ColordepthConvert_24_yuv12_flip_sse2, 24, true, false},
    };
    for (const auto &c : cases) {
        // Generic members run on any CPU; the SSE2 members are skipped without SSE2.
        if (!c.generic && !SSE2Support())
            continue;
        SCOPED_TRACE(c.name);
        // A stride of 14 pixels for a width of 12 leaves two unused pixels per source row. Plane
        // row lengths of 15 and 8 leave sentinel padding after each output row.
        const int w = 12, h = 4, stride = 14, b = c.bpp / 8;
        const Bytes src = Random(size_t(stride) * h * b, rng);
        // The model reads packed rows: cut the stride away.
        Bytes packed;
        for (int r = 0; r < h; ++r)
            packed.insert(packed.end(), src.begin() + r * stride * b, src.begin() + (r * stride + w) * b);
        Bytes want(w * h * 3 / 2);
        ModelRgbToYuv12(packed, w, h, b, c.flip, c.generic, want);
        // Luma rows get three padding bytes and chroma rows two, and all of them must stay
        // sentinel.
        const int lrl = w + 3, crl = w / 2 + 2;
        Bytes luma(size_t(lrl) * h, kSentinel), cb(size_t(crl) * (h / 2), kSentinel), cr = cb;
        c.fn(src.data(), stride, luma.data(), lrl, cb.data(), crl, cr.data(), crl, w, h);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < lrl; ++x)
                ASSERT_EQ(x < w ? want[r * w + x] : kSentinel, luma[r * lrl + x]) << "luma " << r << "," << x;
        for (int r = 0; r < h / 2; ++r)
            for (int x = 0; x < crl; ++x) {
                ASSERT_EQ(x < w / 2 ? want[w * h + r * (w / 2) + x] : kSentinel, cb[r * crl + x]) << "Cb " << r << "," << x;
                ASSERT_EQ(x < w / 2 ? want[w * h + w * h / 4 + r * (w / 2) + x] : kSentinel, cr[r * crl + x])
                    << "Cr " << r << "," << x;
            }
    }
}

// ---- frame-sized comparison of the two forms ----

TEST(ColorConvert, FormsAgreeOnFullFramesWithinTheStatedRounding)
{
    if (!SSE2Support())
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(23);
    const int w = 1280, h = 720;
    // Returns the largest absolute difference and counts in below the bytes where the first buffer
    // is lower than the second.
    auto maxDiff = [](const Bytes &a, const Bytes &b, int &below) {
        int worst = 0;
        below = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = int(a[i]) - int(b[i]);
            worst = std::max(worst, std::abs(d));
            if (d < 0)
                ++below;
        }
        return worst;
    };
    {
        SCOPED_TRACE("uyvy");
        const Bytes src = Random(size_t(w) * 2 * h, rng);
        Bytes g(size_t(w) * 4 * h), s(g.size()), model(g.size());
        ColordepthConvert_uyvy_32(src.data(), w, h, w * 2, g.data(), w * 4);
        ColordepthConvert_uyvy_32_sse2(src.data(), w, h, w * 2, s.data(), w * 4);
        Model422(src, w, h, w * 2, model, w * 4, 4, Fmt::Uyvy, false);
        // The SSE2 form must match its model exactly. The generic form is only bounded against it:
        // within 5 levels, and lower in fewer than a tenth of the bytes.
        EXPECT_EQ(model, s);
        int below = 0;
        EXPECT_LE(maxDiff(g, s, below), 5);
        EXPECT_LT(below, int(g.size() / 10)) << "the generic result is mostly at or above the SSE2 one";
    }
    {
        SCOPED_TRACE("v210");
        // 1280 pixels hold 213 whole groups (1278 pixels). The last two pixels of each row stay
        // zero in every buffer, so they compare equal.
        const Bytes src = Random(size_t(w / 6 * 16) * h, rng);
        Bytes g(size_t(w) * 4 * h), s(g.size()), model(g.size());
        ColordepthConvert_v210_32(src.data(), w, h, w / 6 * 16, g.data(), w * 4);
        ColordepthConvert_v210_32_sse2(src.data(), w, h, w / 6 * 16, s.data(), w * 4);
        ModelV210(src, w, h, w / 6 * 16, model, w * 4, 4, false);
        EXPECT_EQ(model, s);
        int below = 0;
        EXPECT_LE(maxDiff(g, s, below), 5);
    }
    {
        SCOPED_TRACE("rgb32 to yuv12");
        const Bytes src = Random(size_t(w) * 4 * h, rng);
        Bytes g(size_t(w) * h * 3 / 2), s(g.size()), model(g.size());
        // Plane layout for this call: Cb follows the w * h luma bytes, Cr starts a quarter-plane
        // later, and chroma rows are w / 2 wide.
        ColordepthConvert_32_yuv12(src.data(), w, g.data(), w, g.data() + w * h, w / 2, g.data() + w * h * 5 / 4, w / 2, w, h);
        ColordepthConvert_32_yuv12_sse2_2x(src.data(), w, s.data(), w, s.data() + w * h, w / 2, s.data() + w * h * 5 / 4,
                                           w / 2, w, h);
        ModelRgbToYuv12(src, w, h, 4, false, false, model);
        EXPECT_EQ(model, s);
        int below = 0;
        const Bytes gl(g.begin(), g.begin() + w * h), sl(s.begin(), s.begin() + w * h);
        // Luma may differ by one level because of the two luma formulas. Chroma uses the same
        // formula in both forms, so it must be identical.
        EXPECT_LE(maxDiff(gl, sl, below), 1) << "luma";
        EXPECT_TRUE(std::equal(g.begin() + w * h, g.end(), s.begin() + w * h)) << "chroma agrees";
    }
    {
        SCOPED_TRACE("swap");
        const Bytes src = Random(size_t(w) * 4 * h, rng);
        Bytes g = src, s = src;
        ColordepthConvert_swap_32_short(g.data(), w, h);
        ColordepthConvert_swap_32_sse2(s.data(), w, h);
        EXPECT_EQ(g, s);
    }
}

// ---- red and blue ----

TEST(ColorConvert, SwapExchangesRedAndBlueOnly)
{
    std::mt19937 rng(29);
    for (bool generic : Forms())
        for (int bpp : {24, 32})
            for (int w = 1; w <= 13; ++w)
                for (int padding : {0, 5}) {
                    SCOPED_TRACE(std::string(FormName(generic)) + " bpp " + std::to_string(bpp) + " width " +
                                 std::to_string(w) + " padding " + std::to_string(padding));
                    FormScope scope(generic);
                    const int b = bpp / 8, h = 3, rl = w * b + padding;
                    const Bytes src = Random(size_t(rl) * h, rng);
                    Bytes want = src;
                    for (int r = 0; r < h; ++r)
                        for (int x = 0; x < w; ++x)
                            std::swap(want[r * rl + x * b], want[r * rl + x * b + 2]);
                    Bytes pic = src;
                    // A row length of 0 is passed when rows have no padding; otherwise the padded
                    // length is passed.
                    ColordepthConvert_swap(pic.data(), w, h, padding ? rl : 0, bpp);
                    EXPECT_EQ(want, pic) << "in place";
                    // The copy writes only the w pixels of each row, so destination padding stays
                    // sentinel.
                    Bytes dst(src.size(), kSentinel), wantCopy(src.size(), kSentinel);
                    for (int r = 0; r < h; ++r)
                        std::memcpy(&wantCopy[r * rl], &want[r * rl], size_t(w) * b);
                    ColordepthConvert_swap_to(src.data(), dst.data(), w, h, rl, bpp);
                    EXPECT_EQ(wantCopy, dst) << "copy";
                }
}

// ---- other byte-order, alpha and depth conversions ----

TEST(ColorConvert, ArgbBecomesRgb32WithAlphaLast)
{
    const Bytes src = {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xdd, 9, 9};
    Bytes dst(12, kSentinel);
    // Each 4-byte pixel comes out in reverse byte order. The two source padding bytes are skipped
    // and the last four destination bytes stay untouched.
    ColordepthConvert_ARGB_BGRA(src.data(), 10, dst.data(), 12, 2, 1);
    EXPECT_EQ((Bytes{0x44, 0x33, 0x22, 0x11, 0xdd, 0xcc, 0xbb, 0xaa, kSentinel, kSentinel, kSentinel, kSentinel}), dst);
}

TEST(ColorConvert, SetAlphaWritesOnlyTheFourthByte)
{
    Bytes pic = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // Three pixels: each fourth byte becomes 255, and the thirteenth byte, past the picture, is
    // kept.
    ColordepthConvertSetAlphaChannel32(pic.data(), 3, 1, 255);
    EXPECT_EQ((Bytes{1, 2, 3, 255, 5, 6, 7, 255, 9, 10, 11, 255, 13}), pic);
}

TEST(ColorConvert, DepthConversionsKeepBlueGreenRed)
{
    {
        SCOPED_TRACE("24 to 32 in place, 1 x 1");
        Bytes pic = {10, 20, 30, kSentinel};
        // The buffer is sized for the 32-bit result. Widening in place must move the pixels from
        // the end backward so they do not overwrite one another.
        ColordepthConvert_24_32_same(pic.data(), 1, 1);
        EXPECT_EQ(10, pic[0]);
        EXPECT_EQ(20, pic[1]);
        EXPECT_EQ(30, pic[2]);
    }
    {
        SCOPED_TRACE("24 to 32 in place, 3 x 2");
        Bytes pic(24, 0);
        for (int i = 0; i < 18; ++i)
            pic[i] = static_cast<uint8_t>(i + 1);
        ColordepthConvert_24_32_same(pic.data(), 3, 2);
        for (int p = 0; p < 6; ++p)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(3 * p + c + 1, pic[4 * p + c]) << p;
    }
    {
        SCOPED_TRACE("24 to 32, exact-size source");
        const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8, 9}; // the last pixel has no byte after it
        Bytes dst(13, kSentinel);
        ColordepthConvert_24_32(src.data(), 3, 1, dst.data());
        const int idx[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(src[i], dst[idx[i]]);
        // Three pixels fill 12 bytes, so byte 12 must keep its sentinel.
        EXPECT_EQ(kSentinel, dst[12]);
    }
    {
        SCOPED_TRACE("24 to 32 by rows");
        const Bytes src = {1, 2, 3, 0, 4, 5, 6, 0};
        Bytes dst(12, kSentinel);
        // Each source row is 4 bytes holding one pixel and padding; each destination row starts 6
        // bytes after the last.
        ColordepthConvert_24_32_row(src.data(), 4, 1, 2, dst.data(), 6);
        EXPECT_EQ((Bytes{1, 2, 3}), Bytes(dst.begin(), dst.begin() + 3));
        EXPECT_EQ((Bytes{4, 5, 6}), Bytes(dst.begin() + 6, dst.begin() + 9));
        // Byte 4, past row 0's pixel, and byte 10, past row 1's, must not be written.
        EXPECT_EQ(kSentinel, dst[4]);
        EXPECT_EQ(kSentinel, dst[10]);
    }
    {
        SCOPED_TRACE("32 to 24");
        const Bytes src = {1, 2, 3, 99, 4, 5, 6, 99};
        Bytes dst(7, kSentinel);
        // The fourth byte of each pixel is dropped; the destination's seventh byte stays
        // untouched.
        ColordepthConvert_32_24(src.data(), 2, 1, dst.data());
        EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, kSentinel}), dst);
        Bytes pic = src;
        ColordepthConvert_32_24_same(pic.data(), 2, 1);
        EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), Bytes(pic.begin(), pic.begin() + 6));
    }
    {
        SCOPED_TRACE("15-bit RGB");
        // blue 31, green 1, red 16: 0b0_10000_00001_11111
        const uint16_t v = (16 << 10) | (1 << 5) | 31;
        const Bytes src = {uint8_t(v & 0xff), uint8_t(v >> 8)};
        Bytes d32(4, kSentinel), d24(3, kSentinel);
        ColordepthConvert_16_32(src.data(), 1, 1, d32.data());
        ColordepthConvert_16_24(src.data(), 1, 1, d24.data());
        // Each 5-bit field is shifted left by 3 with the low bits left zero: 31 gives 248, 1 gives
        // 8 and 16 gives 128.
        EXPECT_EQ((Bytes{248, 8, 128, kSentinel}), d32) << "the fourth byte is not written";
        EXPECT_EQ((Bytes{248, 8, 128}), d24);
    }
}

TEST(ColorConvert, RgbToPacked422UsesPairMeans)
{
    // Pixel pair black and white (B, G, R): luma per pixel, chroma from the mean.
    const Bytes src32 = {0, 0, 0, 0, 255, 255, 255, 0};
    const Bytes src24 = {0, 0, 0, 255, 255, 255};
    // Y = t[((66R + 129G + 25B + 128) >> 8) + 16]: 16 and 235; mean 127 gives
    // Cb = t[((112 - 38 - 74) x 127 + 128) >> 8) + 128] = 128, Cr likewise.
    Bytes u32(4), u24(4), y32(4), y24(4);
    ColordepthConvert_32_uyvy(src32.data(), 2, 1, u32.data());
    ColordepthConvert_24_uyvy(src24.data(), 2, 1, u24.data());
    ColordepthConvert_32_yuyv(src32.data(), 2, 1, y32.data());
    ColordepthConvert_24_yuyv(src24.data(), 2, 1, y24.data());
    // UYVY stores Cb Y Cr Y and YUYV stores Y Cb Y Cr. The 24- and 32-bit sources must give the
    // same bytes.
    EXPECT_EQ((Bytes{128, 16, 128, 235}), u32);
    EXPECT_EQ(u32, u24);
    EXPECT_EQ((Bytes{16, 128, 235, 128}), y32);
    EXPECT_EQ(y32, y24);

    // Pure blue pair: Cb = t[((112 x 255 + 128) >> 8) + 128] = t[240] = 240.
    const Bytes blue = {255, 0, 0, 0, 255, 0, 0, 0};
    Bytes out(4);
    ColordepthConvert_32_uyvy(blue.data(), 2, 1, out.data());
    // Luma is ((25 * 255 + 128) >> 8) + 16 = 41. Cr is ((-18 * 255 + 128) >> 8) + 128, where -4462
    // >> 8 floors to -18, giving 110.
    EXPECT_EQ((Bytes{240, 41, 110, 41}), out);
}

TEST(ColorConvert, UyvyToYuv12CopiesLumaAndAveragesChroma)
{
    // 4 x 2: rows with Cb 10/21, Cr 100/111 -> means 15 and 105.
    const Bytes src = {10, 1, 100, 2, 10, 3, 100, 4, 21, 5, 111, 6, 21, 7, 111, 8};
    Bytes luma(4 * 2 + 2, kSentinel), cb(2, 0), cr(2, 0);
    // The luma row length of 5 leaves one sentinel after each row's four lumas.
    ColordepthConvert_uyvy_yuv12(src.data(), 4, luma.data(), 5, cb.data(), 2, cr.data(), 2, 12345, 2);
    EXPECT_EQ((Bytes{1, 2, 3, 4, kSentinel, 5, 6, 7, 8, kSentinel}), luma);
    // Chroma is the truncated mean of the two rows: (10 + 21) / 2 = 15 and (100 + 111) / 2 = 105.
    EXPECT_EQ((Bytes{15, 15}), cb);
    EXPECT_EQ((Bytes{105, 105}), cr);
}

TEST(ColorConvert, FastRgbToYuv12UsesShiftsAndGivenRowLengths)
{
    // Stride 320 pixels with planes of their own row lengths: the result lands
    // where the row lengths say, not where the stride would put it.
    const int stride = 320, w = 4, h = 2;
    Bytes src(size_t(stride) * 4 * h, 0);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &src[(r * stride + x) * 4];
            p[0] = 80;  // blue
            p[1] = 200; // green
            p[2] = 40;  // red
        }
    // With width 4, each chroma plane gets two samples, so its third byte must stay sentinel.
    Bytes luma(size_t(w + 1) * h, kSentinel), cb(3, kSentinel), cr(3, kSentinel);
    ColordepthConvert_32_yuv12_fast(src.data(), stride, luma.data(), w + 1, cb.data(), 3, cr.data(), 3, w, h);
    const uint8_t y = 16 + (40 >> 2) + (200 >> 1) + (80 >> 3); // 136
    EXPECT_EQ((Bytes{y, y, y, y, kSentinel, y, y, y, y, kSentinel}), luma);
    // Halved means of one even value c: (c / 2 + c / 2) >> 1 twice, summed = c.
    const int B = 80, G = 200, R = 40;
    EXPECT_EQ((Bytes{uint8_t((112 * B - 74 * G - 38 * R + 32768) >> 8), uint8_t((112 * B - 74 * G - 38 * R + 32768) >> 8), kSentinel}), cb);
    EXPECT_EQ((Bytes{uint8_t((112 * R - 94 * G - 18 * B + 32768) >> 8), uint8_t((112 * R - 94 * G - 18 * B + 32768) >> 8), kSentinel}), cr);
}

TEST(ColorConvert, ClampTableCoversTheFormulasRange)
{
    // The pointer indexes the middle of the table, so negative indices down to kClampTableLow are
    // valid and give 0.
    EXPECT_EQ(0, ColorDepthByteClampPtr[kClampTableLow]);
    EXPECT_EQ(0, ColorDepthByteClampPtr[-1]);
    EXPECT_EQ(0, ColorDepthByteClampPtr[0]);
    EXPECT_EQ(128, ColorDepthByteClampPtr[128]);
    EXPECT_EQ(255, ColorDepthByteClampPtr[255]);
    EXPECT_EQ(255, ColorDepthByteClampPtr[256]);
    EXPECT_EQ(255, ColorDepthByteClampPtr[kClampTableHigh]);
    // The extremes of the BT.709 blue formula with bias 256 from 8-bit input.
    EXPECT_EQ(-288, (298 * (0 - 16) + 539 * (0 - 128) + 256) >> 8);
    EXPECT_EQ(546, (298 * (255 - 16) + 539 * (255 - 128) + 256) >> 8);
}

} // namespace
