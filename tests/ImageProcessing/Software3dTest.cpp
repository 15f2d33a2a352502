#include "ImageProcessing/Software3d.h"

#include "ImageProcessing/CpuFeatures.h"
#include "ImageProcessing/SpanFill.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

// Pictures are checked pixel by pixel against what the sampling rules decide:
// rows trunc(top) .. trunc(bottom) - 1 and columns trunc(left) .. trunc(right)
// - 1 are covered, and pixel (c, r) takes the values at (c + 1, r + 1).

namespace {

using Bytes = std::array<int, 4>; // blue, green, red, alpha

Bytes Unpack(uint32_t p)
{
    return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)};
}

uint32_t Pack(const Bytes &b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A caller-owned picture with guard rows above and below and guard pixels at
// both ends of the block, as the software renderer substitutes for the
// context's own frame buffer.
class GuardedFrame {
public:
    GuardedFrame(int w, int h, uint32_t fill)
        : m_w(w), m_h(h), m_mem(size_t(w) * (h + 2 * kGuardRows) + 2, kGuard)
    {
        for (int i = 0; i < w * h; ++i)
            pixels()[i] = fill;
    }
    uint32_t *pixels() { return m_mem.data() + 1 + size_t(m_w) * kGuardRows; }
    uint32_t at(int c, int r) { return pixels()[r * m_w + c]; }
    bool guardsIntact() const
    {
        const size_t n = size_t(m_w) * kGuardRows + 1;
        for (size_t i = 0; i < n; ++i)
            if (m_mem[i] != kGuard || m_mem[m_mem.size() - 1 - i] != kGuard)
                return false;
        return true;
    }

private:
    static constexpr uint32_t kGuard = 0x5AA5C33Cu;
    static constexpr int kGuardRows = 16;
    int m_w, m_h;
    std::vector<uint32_t> m_mem;
};

struct Vtx {
    float x, y, z, u, v, r, g, b, a;
};

void Draw(Software3d *c, const Vtx &p, const Vtx &q, const Vtx &s)
{
    Software3dDrawPoly(c, p.x, p.y, p.z, p.u, p.v, p.r, p.g, p.b, p.a, q.x, q.y, q.z, q.u, q.v, q.r, q.g, q.b, q.a,
                       s.x, s.y, s.z, s.u, s.v, s.r, s.g, s.b, s.a);
}

// A context whose fillers are the generic ones or, where the processor has
// it, the SSE2 ones; the real feature answers are back afterwards.
Software3d *CreateInForm(int w, int h, bool generic)
{
    ForceGenericImageForms(generic ? 1 : 0);
    Software3d *c = Software3dCreate(w, h);
    ForceGenericImageForms(0);
    return c;
}

// The software renderer's set-up: viewport the whole frame, frustum
// (-1, 1, -1, 1, 0, 1000) and the model moved to z = 1, so the model point
// (x, y, 0) lands on pixel (w/2 + x w/2, h/2 + y h/2).
Software3d *CompositorContext(int w, int h, bool generic)
{
    Software3d *c = CreateInForm(w, h, generic);
    Software3dSetClearColor(c, 0);
    Software3dViewport(c, 0, 0, w, h);
    Software3dFrustum(c, -1, 1, -1, 1, 0, 1000);
    return c;
}

// An 80 x 80 frame whose viewport is the 64 x 64 square at (8, 8), frustum
// (-1, 1, -1, 1, 0, 1000), for the clipping tests.
Software3d *InsetContext(bool generic)
{
    Software3d *c = CreateInForm(80, 80, generic);
    Software3dViewport(c, 8, 8, 64, 64);
    Software3dFrustum(c, -1, 1, -1, 1, 0, 1000);
    return c;
}

// Model coordinates of pixel position (X, Y) under CompositorContext.
Vtx At(const Software3d *c, float X, float Y, float r = 1, float g = 1, float b = 1, float a = 1, float u = 0,
       float v = 0)
{
    const float hw = c->viewportWidth * 0.5f, hh = c->viewportHeight * 0.5f;
    return {(X - hw) / hw, (Y - hh) / hh, 0, u, v, r, g, b, a};
}

// One frame as the renderer draws it: push, move to z = 1, substitute the
// output buffer, two triangles (1, 2, 3) and (1, 3, 4), restore, pop.
void DrawQuadFrame(Software3d *c, uint32_t *out, const Vtx corners[4])
{
    Software3dPushMatrix(c);
    Software3dTranslate(c, 0, 0, 1);
    uint32_t *own = c->frameBuffer;
    c->frameBuffer = out;
    Draw(c, corners[0], corners[1], corners[2]);
    Draw(c, corners[0], corners[2], corners[3]);
    c->frameBuffer = own;
    Software3dPopMatrix(c);
}

const char *FormName(bool generic) { return generic ? "generic" : "SSE2"; }

// A triangle with red rising 1/32 per column and green 1/32 per row, so every
// byte is exact: a value k/32 (k >= 1) becomes 8k - 1 in both forms.
TEST(Software3d, ColouredTriangleCoversThePixelsTheSamplingRuleGives)
{
    for (bool generic : {true, false}) {
        SCOPED_TRACE(FormName(generic));
        const int w = 64, h = 48;
        Software3d *c = CompositorContext(w, h, generic);
        GuardedFrame frame(w, h, 0x11223344u);
        Software3dPushMatrix(c);
        Software3dTranslate(c, 0, 0, 1);
        c->frameBuffer = frame.pixels();
        Draw(c, At(c, 8, 8, 0, 0, 0.5f), At(c, 40, 8, 1, 0, 0.5f), At(c, 8, 40, 0, 1, 0.5f));
        c->frameBuffer = c->ownFrameBuffer;
        Software3dPopMatrix(c);
        EXPECT_EQ(c->currentFiller, c->fillers[2]);

        int wrong = 0;
        for (int r = 0; r < h; ++r)
            for (int col = 0; col < w; ++col) {
                // Rows 8..38 (row 39 samples y = 40 where the span is empty);
                // row r reaches column 46 - r, left of the edge x + y = 48 at
                // the sample point (c + 1, r + 1).
                const bool covered = r >= 8 && r <= 38 && col >= 8 && col <= 46 - r;
                const Bytes expect = covered ? Bytes{127, 8 * (r - 7) - 1, 8 * (col - 7) - 1, generic ? 0 : 255}
                                             : Unpack(0x11223344u);
                if (Unpack(frame.at(col, r)) != expect && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << col << "," << r;
            }
        EXPECT_EQ(0, wrong);
        EXPECT_TRUE(frame.guardsIntact());
        Software3dDestroy(c);
    }
}

// Whether a picture drawn from a texture of the frame's size shows texel
// (c, r) at pixel (c, r) through `expect`. The sample point (c + 1, r + 1)
// maps to u = (c + 1) / w, that is texel column c + 1 - (c + 1) / w: column c
// everywhere but the last, where u = 1 lands exactly on the last texel's
// edge and rounding may give either neighbour.
int CountOneToOneMismatches(GuardedFrame &frame, const std::vector<uint32_t> &tex, int w, int h, int texStride,
                            const std::function<Bytes(const Bytes &t)> &expect)
{
    int wrong = 0;
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col) {
            bool ok = false;
            for (int dr = 0; dr <= (r == h - 1 ? 1 : 0); ++dr)
                for (int dc = 0; dc <= (col == w - 1 ? 1 : 0); ++dc)
                    ok = ok || Unpack(frame.at(col, r)) == expect(Unpack(tex[(r - dr) * texStride + col - dc]));
            if (!ok && ++wrong < 5)
                ADD_FAILURE() << "pixel " << col << "," << r;
        }
    return wrong;
}

// The compositor's case: a full-frame quad with u, v from 0 to 1 over a
// texture of the frame's size, opaque or at one opacity.
TEST(Software3d, TexturedQuadShowsEachTexelAtItsPixel)
{
    const int w = 64, h = 48;
    std::vector<uint32_t> tex(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            tex[y * w + x] = Pack({4 * x, 5 * y, (x * 7 + y * 3) & 0xFF, 100 + y});
    const uint32_t background = Pack({40, 80, 120, 200});
    const Bytes bg = Unpack(background);

    struct Case {
        const char *name;
        bool generic;
        float alpha;
        std::function<Bytes(const Bytes &t)> expect;
    };
    const Case cases[] = {
        {"generic opaque copies the texel", true, 1.0f, [](const Bytes &t) { return t; }},
        {"SSE2 opaque copies the texel", false, 1.0f, [](const Bytes &t) { return t; }},
        {"generic opacity 0.5 blends bytes 0-2", true, 0.5f,
         [&](const Bytes &t) {
             Bytes o = bg;
             for (int k = 0; k < 3; ++k)
                 o[k] = (127 * t[k] + 128 * bg[k]) >> 8;
             return o;
         }},
        {"SSE2 opacity 0.5 modulates by (255, 255, 255, A) and blends all bytes", false, 0.5f,
         [&](const Bytes &t) {
             Bytes o;
             for (int k = 0; k < 4; ++k)
                 o[k] = (((t[k] * (k == 3 ? 127 : 255)) >> 8) * 127 + bg[k] * 128) >> 8;
             return o;
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Software3d *c = CompositorContext(w, h, k.generic);
        Software3dBindTexture(c, tex.data(), w, h, w * 4, 32);
        GuardedFrame frame(w, h, background);
        const float a = k.alpha;
        const Vtx quad[4] = {At(c, 0, 0, 1, 1, 1, a, 0, 0), At(c, w, 0, 1, 1, 1, a, 1, 0),
                             At(c, w, h, 1, 1, 1, a, 1, 1), At(c, 0, h, 1, 1, 1, a, 0, 1)};
        DrawQuadFrame(c, frame.pixels(), quad);
        EXPECT_EQ(c->currentFiller, c->fillers[a == 1.0f ? 9 : 12]);
        EXPECT_EQ(0, CountOneToOneMismatches(frame, tex, w, h, w, k.expect));
        EXPECT_TRUE(frame.guardsIntact());
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(0u, c->frameBuffer[i]) << "the context's own buffer was drawn into";
        Software3dDestroy(c);
    }
}

// A smaller texture stretched over the frame: 17 x 9 texels on 64 x 64
// pixels, one texel column per 4 pixels and one row per 8, so pixel (c, r)
// shows texel ((c + 1) / 4, (r + 1) / 8). Checked where the sample point lies
// inside a texel, away from the edges rounding decides.
TEST(Software3d, StretchedTextureShowsTheTexelUnderEachSamplePoint)
{
    const int tw = 17, th = 9;
    std::vector<uint32_t> tex(tw * th);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            tex[y * tw + x] = Pack({10 * x, 20 * y, 255 - 10 * x, 100 + y});
    for (bool generic : {true, false}) {
        SCOPED_TRACE(FormName(generic));
        Software3d *c = CompositorContext(64, 64, generic);
        Software3dBindTexture(c, tex.data(), tw, th, tw * 4, 32);
        GuardedFrame frame(64, 64, 0);
        const Vtx quad[4] = {At(c, 0, 0, 1, 1, 1, 1, 0, 0), At(c, 64, 0, 1, 1, 1, 1, 1, 0),
                             At(c, 64, 64, 1, 1, 1, 1, 1, 1), At(c, 0, 64, 1, 1, 1, 1, 0, 1)};
        DrawQuadFrame(c, frame.pixels(), quad);
        for (int r = 0; r < 64; ++r)
            for (int col = 0; col < 64; ++col) {
                if ((col + 1) % 4 == 0 || (r + 1) % 8 == 0)
                    continue;
                ASSERT_EQ(tex[((r + 1) / 8) * tw + (col + 1) / 4], frame.at(col, r)) << col << "," << r;
            }
        EXPECT_TRUE(frame.guardsIntact());
        Software3dDestroy(c);
    }
}

// The SSE2 fillers address texels as if rows were W * 4 bytes apart; a
// texture with padded rows is drawn by the generic ones and shows the right
// texels.
TEST(Software3d, TextureWithPaddedRowsIsSampledByItsRowLength)
{
    const int w = 64, h = 48, stride = w + 3;
    std::vector<uint32_t> tex(stride * h, 0xDEADBEEFu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            tex[y * stride + x] = Pack({4 * x, 5 * y, 7, 255});
    Software3d *c = CompositorContext(w, h, false);
    Software3dBindTexture(c, tex.data(), w, h, stride * 4, 32);
    GuardedFrame frame(w, h, 0);
    const Vtx quad[4] = {At(c, 0, 0, 1, 1, 1, 1, 0, 0), At(c, w, 0, 1, 1, 1, 1, 1, 0), At(c, w, h, 1, 1, 1, 1, 1, 1),
                         At(c, 0, h, 1, 1, 1, 1, 0, 1)};
    DrawQuadFrame(c, frame.pixels(), quad);
    EXPECT_EQ(0, CountOneToOneMismatches(frame, tex, w, h, stride, [](const Bytes &t) { return t; }));
    EXPECT_TRUE(frame.guardsIntact());
    Software3dDestroy(c);
}

// A floor strip at y = 0.5 from z = 0.5 to z = 2 with the near plane at 1:
// its triangles lose one and two vertices to the plane. What is left is the
// trapezoid between screen rows 40 (z = 2) and 48 (z = 1) whose sides run
// x = 64 - y and x = y.
TEST(Software3d, QuadCrossingTheNearPlaneKeepsOnlyItsFrontPart)
{
    const int w = 64, h = 64;
    Software3d *c = Software3dCreate(w, h);
    Software3dViewport(c, 0, 0, w, h);
    Software3dFrustum(c, -1, 1, -1, 1, 1, 1000);
    const Vtx p1 = {-0.5f, 0.5f, 0.5f, 0, 0, 1, 0.5f, 0, 1}, p2 = {0.5f, 0.5f, 0.5f, 0, 0, 1, 0.5f, 0, 1},
              p3 = {0.5f, 0.5f, 2, 0, 0, 1, 0.5f, 0, 1}, p4 = {-0.5f, 0.5f, 2, 0, 0, 1, 0.5f, 0, 1};
    Draw(c, p1, p2, p3);
    Draw(c, p1, p3, p4);
    int wrong = 0;
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col) {
            const bool covered = r >= 40 && r <= 47 && col >= 63 - r && col <= r;
            const uint32_t expect = covered ? 0x00FF7F00u : 0u;
            if (c->frameBuffer[r * w + col] != expect && ++wrong < 5)
                ADD_FAILURE() << "pixel " << col << "," << r;
        }
    EXPECT_EQ(0, wrong);

    // Wholly behind the near plane: nothing.
    Software3dClear(c);
    const Vtx b1 = {-0.5f, 0.5f, 0.5f, 0, 0, 1, 1, 1, 1}, b2 = {0.5f, 0.5f, 0.5f, 0, 0, 1, 1, 1, 1},
              b3 = {0.5f, 0.5f, 0.99f, 0, 0, 1, 1, 1, 1};
    Draw(c, b1, b2, b3);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(0u, c->frameBuffer[i]);
    Software3dDestroy(c);
}

// A textured floor strip from z = 1 to z = 2 with v = z - 1 over a texture
// one texel wide and four high, under the renderer's frustum (near 0, so
// zs = 1000 z). Row r samples y = r + 1 where z = 16 / (r - 31), so it shows
// texel row trunc(3 (z - 1)); interpolating v along the screen instead would
// give rows 2 and 1 at rows 41 and 42. Row 43 lands on a texel edge.
TEST(Software3d, DepthSpreadQuadIsTexturedPerspectiveCorrect)
{
    const uint32_t texels[4] = {0x000000A0u, 0x0000B000u, 0x00C00000u, 0xD0000000u};
    const std::pair<int, int> rows[] = {{40, 2}, {41, 1}, {42, 1}, {44, 0}, {45, 0}, {46, 0}, {47, 0}};
    for (bool generic : {true, false}) {
        SCOPED_TRACE(FormName(generic));
        Software3d *c = CompositorContext(64, 64, generic);
        Software3dBindTexture(c, texels, 1, 4, 4, 0);
        const Vtx p1 = {-0.5f, 0.5f, 1, 0, 0, 1, 1, 1, 1}, p2 = {0.5f, 0.5f, 1, 1, 0, 1, 1, 1, 1},
                  p3 = {0.5f, 0.5f, 2, 1, 1, 1, 1, 1, 1}, p4 = {-0.5f, 0.5f, 2, 0, 1, 1, 1, 1, 1};
        Draw(c, p1, p2, p3);
        EXPECT_EQ(c->fillers[18], c->currentFiller);
        Draw(c, p1, p3, p4);
        for (const auto &[r, texRow] : rows)
            for (int col = 63 - r; col <= r; ++col)
                ASSERT_EQ(texels[texRow], c->frameBuffer[r * 64 + col]) << col << "," << r;
        for (int i = 0; i < 40 * 64; ++i)
            ASSERT_EQ(0u, c->frameBuffer[i]) << "above the strip";
        Software3dDestroy(c);
    }
}

// Under the renderer's frustum (near 0) a vertex at z = 0 cannot be divided
// by its depth; the triangle is cut just in front of the eye and its visible
// part drawn, inside the frame.
TEST(Software3d, VertexAtTheEyeIsCutAwayUnderANearPlaneOfZero)
{
    Software3d *c = CompositorContext(64, 64, false);
    GuardedFrame frame(64, 64, 0);
    c->frameBuffer = frame.pixels();
    Draw(c, {-0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1}, {0.5f, 0.5f, 0, 0, 0, 1, 1, 1, 1}, {0, 0.5f, 2, 0, 0, 1, 1, 1, 1});
    c->frameBuffer = c->ownFrameBuffer;
    EXPECT_TRUE(frame.guardsIntact());
    // The apex at z = 2 is at (32, 40); at depth z the triangle is
    // (2 - z) / 4 wide each side, 8 (2 - z) / z pixels, on row 16 / z + 31:
    // columns 8..55 on the last row (z = 0.5).
    for (int i = 0; i < 40 * 64; ++i)
        ASSERT_EQ(0u, frame.pixels()[i]) << "above the apex";
    EXPECT_EQ(0x00FFFFFFu, frame.at(9, 63));
    EXPECT_EQ(0x00FFFFFFu, frame.at(54, 63));
    EXPECT_EQ(0u, frame.at(6, 63));
    EXPECT_EQ(0u, frame.at(57, 63));
    EXPECT_EQ(0x00FFFFFFu, frame.at(32, 45));
    Software3dDestroy(c);
}

// An 80 x 80 frame with the viewport (8, 8, 64, 64): the clip rectangle is
// columns and rows 8..71, and model x maps to pixel 32 + 32 x.
TEST(Software3d, ViewportEdgesClipQuads)
{
    struct Case {
        const char *name;
        int x0, y0, x1, y1; // quad in pixels
        int cx0, cy0, cx1, cy1; // covered, exclusive ends; empty when cx0 == cx1
    };
    const Case cases[] = {
        {"inside", 16, 16, 48, 40, 16, 16, 48, 40},
        {"across the left edge", 2, 20, 30, 40, 8, 20, 30, 40},
        {"across the right edge", 50, 20, 78, 40, 50, 20, 72, 40},
        {"across the top edge", 20, 0, 40, 30, 20, 8, 40, 30},
        {"across the bottom edge", 20, 50, 40, 79, 20, 50, 40, 72},
        {"across all four", 0, 0, 80, 80, 8, 8, 72, 72},
        {"ending on the right and bottom limits", 40, 40, 72, 72, 40, 40, 72, 72},
        {"wholly left", 0, 20, 6, 40, 0, 0, 0, 0},
        {"wholly above", 20, 0, 40, 7, 0, 0, 0, 0},
        {"wholly right", 74, 20, 80, 40, 0, 0, 0, 0},
        {"wholly below", 20, 73, 40, 80, 0, 0, 0, 0},
        {"starting on the right limit", 72, 20, 80, 40, 0, 0, 0, 0},
    };
    for (bool generic : {true, false})
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << FormName(generic) << ": " << k.name);
            Software3d *c = InsetContext(generic);
            GuardedFrame frame(80, 80, 0);
            auto px = [](int p) { return (p - 32) / 32.0f; };
            const Vtx quad[4] = {{px(k.x0), px(k.y0), 0, 0, 0, 1, 0.5f, 0, 0.5f},
                                 {px(k.x1), px(k.y0), 0, 0, 0, 1, 0.5f, 0, 0.5f},
                                 {px(k.x1), px(k.y1), 0, 0, 0, 1, 0.5f, 0, 0.5f},
                                 {px(k.x0), px(k.y1), 0, 0, 0, 1, 0.5f, 0, 0.5f}};
            DrawQuadFrame(c, frame.pixels(), quad);
            // Opacity 0.5 over black: (255 * 127) >> 8 = 126, 63 for 127.
            const uint32_t colour = generic ? 0x007E3F00u : Pack({0, 63, 126, 63});
            int wrong = 0;
            for (int r = 0; r < 80; ++r)
                for (int col = 0; col < 80; ++col) {
                    const bool covered = col >= k.cx0 && col < k.cx1 && r >= k.cy0 && r < k.cy1;
                    if (frame.at(col, r) != (covered ? colour : 0u) && ++wrong < 5)
                        ADD_FAILURE() << "pixel " << col << "," << r;
                }
            EXPECT_EQ(0, wrong);
            EXPECT_TRUE(frame.guardsIntact());
            Software3dDestroy(c);
        }
}

// Cutting at the left edge keeps the gradient: red = X / 64 gives pixel
// column c the byte 4 (c + 1) - 1 whether or not the quad was clipped (within
// one for the two forms' rounding).
TEST(Software3d, ClippedQuadKeepsItsInterpolatedValues)
{
    for (bool generic : {true, false}) {
        SCOPED_TRACE(FormName(generic));
        Software3d *c = InsetContext(generic);
        GuardedFrame frame(80, 80, 0);
        auto px = [](int p) { return (p - 32) / 32.0f; };
        const Vtx quad[4] = {{px(0), px(16), 0, 0, 0, 0, 0, 0, 1}, {px(64), px(16), 0, 0, 0, 1, 0, 0, 1},
                             {px(64), px(48), 0, 0, 0, 1, 0, 0, 1}, {px(0), px(48), 0, 0, 0, 0, 0, 0, 1}};
        DrawQuadFrame(c, frame.pixels(), quad);
        for (int r = 16; r < 48; ++r) {
            EXPECT_EQ(0u, frame.at(7, r)) << "column 7 lies left of the viewport";
            for (int col = 8; col < 64; ++col) {
                const int red = Unpack(frame.at(col, r))[2];
                EXPECT_NEAR(4 * (col + 1) - 1, red, 1) << col << "," << r;
            }
        }
        EXPECT_TRUE(frame.guardsIntact());
        Software3dDestroy(c);
    }
}

// Regression: a negative viewport y let rows above the frame buffer be
// written; it is now corrected like a negative x.
TEST(Software3d, NegativeViewportOriginOrHeightNeverWritesOutsideTheFrame)
{
    struct Case {
        const char *name;
        int x, y, w, h;
        int rows; // rows covered from the top; the quad covers every column
        int expectY, expectHeight;
    };
    const Case cases[] = {
        {"negative origin", -8, -8, 48, 48, 32, 0, 48},
        {"negative y only", 0, -10, 32, 20, 10, 0, 20},
        {"negative height", 0, 4, 32, -8, 0, 4, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Software3d *c = Software3dCreate(32, 32);
        Software3dViewport(c, k.x, k.y, k.w, k.h);
        Software3dFrustum(c, -1, 1, -1, 1, 0, 1000);
        EXPECT_EQ(k.expectY, c->viewportY);
        EXPECT_EQ(k.expectHeight, c->viewportHeight);
        EXPECT_GE(c->viewportX, 0);
        GuardedFrame frame(32, 32, 0);
        // Far larger than the frame on every side.
        const Vtx quad[4] = {{-4, -4, 0, 0, 0, 1, 1, 1, 1}, {4, -4, 0, 0, 0, 1, 1, 1, 1}, {4, 4, 0, 0, 0, 1, 1, 1, 1},
                             {-4, 4, 0, 0, 0, 1, 1, 1, 1}};
        DrawQuadFrame(c, frame.pixels(), quad);
        EXPECT_TRUE(frame.guardsIntact());
        for (int r = 0; r < 32; ++r)
            for (int col = 0; col < 32; ++col)
                ASSERT_EQ(r < k.rows ? 0x00FFFFFFu : 0u, frame.at(col, r)) << col << "," << r;
        Software3dDestroy(c);
    }
}

// Regression: destroying a context while a caller's buffer was still in
// frameBuffer freed the caller's buffer and leaked the context's own.
TEST(Software3d, DestroyFreesOnlyTheContextsOwnBuffer)
{
    // Not heap memory, so freeing it aborts even without a sanitizer.
    uint32_t callers[16 * 16] = {};
    Software3d *c = Software3dCreate(16, 16);
    c->frameBuffer = callers;
    Software3dDestroy(c);
    callers[255] = 7u; // still the caller's
    EXPECT_EQ(7u, callers[255]);
}

// Filler choice from the triangle's colours, opacities, texture and depth
// spread; the spread of zs = far * z over the three vertices is 2 far dz.
TEST(Software3d, FillerChoiceFollowsColourOpacityTextureAndDepthSpread)
{
    struct Case {
        const char *name;
        float r, g, b, a;
        float topRed;  // red of the first vertex (interpolated colour when it differs)
        float topAlpha;
        bool texture;
        float dz;  // depth of the second vertex beyond the others
        float far; // zs = far * z, so the spread is 2 far dz
        int entry;
    };
    const float dz = 1.0f / 1024;
    const Case cases[] = {
        {"white opaque", 1, 1, 1, 1, 1, 1, false, 0, 1000, 0},
        {"one colour opaque", 1, 0, 0, 1, 1, 1, false, 0, 1000, 1},
        {"interpolated colour", 1, 0, 0, 1, 0.5f, 1, false, 0, 1000, 2},
        {"one colour, one opacity 0.5", 1, 0, 0, 0.5f, 1, 0.5f, false, 0, 1000, 4},
        {"white, opacity 0.999", 1, 1, 1, 0.999f, 1, 0.999f, false, 0, 1000, 3},
        {"interpolated opacity", 1, 0, 0, 1, 1, 0.5f, false, 0, 1000, 7},
        {"interpolated colour and opacity", 1, 0, 0, 1, 0.5f, 0.5f, false, 0, 1000, 8},
        {"texture, white opaque, flat", 1, 1, 1, 1, 1, 1, true, 0, 1000, 9},
        {"texture, spread 9.999", 1, 0, 0, 0.5f, 1, 0.5f, true, dz, 5119.5f, 13},
        {"texture, spread 10", 1, 0, 0, 0.5f, 1, 0.5f, true, dz, 5120, 22},
        {"texture, white opaque, deep", 1, 1, 1, 1, 1, 1, true, dz, 5120, 18},
    };
    const uint32_t texel = 0xFFFFFFFFu;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Software3d *c = CreateInForm(64, 64, true);
        Software3dViewport(c, 0, 0, 64, 64);
        Software3dFrustum(c, -1, 1, -1, 1, 0, k.far);
        if (k.texture)
            Software3dBindTexture(c, &texel, 1, 1, 4, 0);
        Software3dTranslate(c, 0, 0, 1);
        Draw(c, {-0.5f, -0.5f, 0, 0, 0, k.topRed, k.g, k.b, k.topAlpha}, {0.5f, -0.5f, k.dz, 0, 0, k.r, k.g, k.b, k.a},
             {-0.5f, 0.5f, 0, 0, 0, k.r, k.g, k.b, k.a});
        EXPECT_EQ(Software3dGenericFillers[k.entry], c->currentFiller);
        Software3dDestroy(c);
    }
}

TEST(Software3d, MatrixStackTranslateScaleAndRotate)
{
    Software3d *c = Software3dCreate(4, 4);
    // Popping the only matrix leaves it.
    Software3dTranslate(c, 1, 2, 3);
    Software3dPopMatrix(c);
    ASSERT_NE(nullptr, c->model);
    EXPECT_EQ(0, c->stackDepth);
    EXPECT_EQ(1.0f, c->model->m[12]);

    Software3dPushMatrix(c);
    EXPECT_EQ(1, c->stackDepth);
    Software3dScale(c, 2, 3, 4);
    Software3dTranslate(c, 1, 1, 1); // added as is, not scaled
    EXPECT_EQ(2.0f, c->model->m[12]);
    EXPECT_EQ(3.0f, c->model->m[13]);
    EXPECT_EQ(4.0f, c->model->m[14]);
    EXPECT_EQ(2.0f, c->model->m[0]);
    EXPECT_EQ(3.0f, c->model->m[5]);
    EXPECT_EQ(4.0f, c->model->m[10]);
    EXPECT_EQ(1.0f, c->model->below->m[0]);

    // 90 degrees with 3.1415 for pi: cos is 4.63e-5, not 0. The x angle turns
    // the x-y plane and M becomes M . R, so rows keep M's scales.
    Software3dRotate(c, 90, 1, 0, 0);
    const float cs = 4.6327e-5f;
    EXPECT_NEAR(2 * cs, c->model->m[0], 1e-6);
    EXPECT_NEAR(3 * 1.0f, c->model->m[1], 1e-6);
    EXPECT_NEAR(2 * -1.0f, c->model->m[4], 1e-6);
    EXPECT_NEAR(3 * cs, c->model->m[5], 1e-6);
    EXPECT_EQ(4.0f, c->model->m[10]);
    EXPECT_EQ(2.0f, c->model->m[12]);

    Software3dLoadIdentify(c);
    Software3dRotate(c, 90, 0, 0, 1); // the z angle turns y into z
    EXPECT_NEAR(cs, c->model->m[5], 1e-6);
    EXPECT_NEAR(1.0f, c->model->m[6], 1e-6);
    EXPECT_NEAR(-1.0f, c->model->m[9], 1e-6);
    EXPECT_EQ(1.0f, c->model->m[0]);

    Software3dPopMatrix(c);
    EXPECT_EQ(0, c->stackDepth);
    EXPECT_EQ(1.0f, c->model->m[0]);
    EXPECT_EQ(1.0f, c->model->m[12]);
    Software3dDestroy(c);
}

TEST(Software3d, CreateViewportAndFrustumState)
{
    Software3d *c = Software3dCreate(64, 48);
    EXPECT_EQ(64 * 48 * 4, c->frameBufferSize);
    EXPECT_EQ(64 * 4, c->frameBufferRowBytes);
    EXPECT_EQ(1, c->rightLimit);
    EXPECT_EQ(1, c->bottomLimit);
    EXPECT_EQ(-0.75f, c->bottom);
    EXPECT_EQ(1.0f, c->projection->m[0]);
    EXPECT_EQ(nullptr, c->texturePixels);
    EXPECT_EQ(c->fillers[0], c->currentFiller);

    Software3dViewport(c, 5, 0, 100, 50);
    EXPECT_EQ(64, c->rightLimit);
    EXPECT_EQ(48, c->bottomLimit);
    EXPECT_EQ(100.0f / 2, c->projection->m[0]);
    EXPECT_EQ(50.0f / 1.5f, c->projection->m[5]);
    EXPECT_EQ(999.0f, c->projection->m[10]);
    EXPECT_EQ(50.0f, c->projection->m[12]);
    EXPECT_EQ(25.0f, c->projection->m[13]);
    EXPECT_EQ(1.0f, c->projection->m[14]);

    Software3dViewport(c, -4, 0, 20, 10);
    EXPECT_EQ(0, c->viewportX);
    EXPECT_EQ(16, c->rightLimit);

    Software3dFrustum(c, 2, 2, -1, 1, 0, 10);
    EXPECT_EQ(20.0f / 0.001f, c->projection->m[0]);
    EXPECT_EQ(0.0f, c->projection->m[14]);

    Software3dSetClearColor(c, int32_t(0x80402010u));
    Software3dClear(c);
    std::vector<uint32_t> copy(64 * 48);
    Software3dGetRenderData(c, copy.data());
    for (uint32_t p : copy)
        ASSERT_EQ(0x80402010u, p);
    Software3dDestroy(c);
}

// The coverage test answers "every pixel written" exactly when drawing the
// same quad leaves none of the picture's old pixels, and writes nothing
// itself. Quads in model units of a 64 x 48 frame (edges at +-1).
TEST(Software3d, CoverageTestMatchesThePixelsAQuadWrites)
{
    struct Case {
        const char *name;
        float x0, y0, x1, y1; // model units
        float z;              // of the right edge
        bool inset;           // viewport smaller than the frame
        bool covers;
    };
    const Case cases[] = {
        {"the whole frame", -1, -1, 1, 1, 0, false, true},
        {"larger than the frame", -1.5f, -1.3f, 1.2f, 1.7f, 0, false, true},
        {"one column short", -1, -1, 1 - 1.0f / 32, 1, 0, false, false},
        {"one row short", -1, -1 + 1.0f / 24, 1, 1, 0, false, false},
        {"a hair short on the left (column 0 sampled at 1)", -1 + 1e-4f, -1, 1, 1, 0, false, true},
        {"right edge nearer the eye", -1, -1, 1, 1, -0.3f, false, true},
        {"right edge farther from the eye", -1, -1, 1, 1, 0.3f, false, false},
        {"the whole frame, viewport inset", -1, -1, 1, 1, 0, true, false},
        {"nothing in view", 2, 2, 3, 3, 0, false, false},
    };
    for (bool generic : {true, false})
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << FormName(generic) << ": " << k.name);
            Software3d *c = CompositorContext(64, 48, generic);
            if (k.inset)
                Software3dViewport(c, 2, 0, 60, 48);
            const Vtx quad[4] = {{k.x0, k.y0, 0, 0, 1, 1, 1, 1, 1},
                                 {k.x0, k.y1, 0, 0, 0, 1, 1, 1, 1},
                                 {k.x1, k.y1, k.z, 1, 0, 1, 1, 1, 1},
                                 {k.x1, k.y0, k.z, 1, 1, 1, 1, 1, 1}};
            GuardedFrame frame(64, 48, 0xDEADBEEFu);
            Software3dPushMatrix(c);
            Software3dTranslate(c, 0, 0, 1);
            uint32_t *own = c->frameBuffer;
            c->frameBuffer = frame.pixels();
            Software3dCoverageBegin(c);
            Draw(c, quad[0], quad[1], quad[2]);
            Draw(c, quad[0], quad[2], quad[3]);
            const bool covers = Software3dCoverageEnd(c) != 0;
            EXPECT_EQ(k.covers, covers);
            c->frameBuffer = own;
            Software3dPopMatrix(c);
            int untouched = 0;
            for (int i = 0; i < 64 * 48; ++i)
                untouched += frame.pixels()[i] == 0xDEADBEEFu;
            EXPECT_EQ(64 * 48, untouched) << "the test wrote pixels";

            DrawQuadFrame(c, frame.pixels(), quad);
            untouched = 0;
            for (int i = 0; i < 64 * 48; ++i)
                untouched += frame.pixels()[i] == 0xDEADBEEFu;
            EXPECT_EQ(untouched == 0, covers) << untouched << " pixels kept";
            EXPECT_TRUE(frame.guardsIntact());
            Software3dDestroy(c);
        }
}

// A push after a pop takes the popped matrix again (a frame's push and pop
// allocate nothing once warm), holding a fresh copy of the one below.
TEST(Software3d, PushAfterPopReusesTheMatrixWithTheValuesBelow)
{
    Software3d *c = Software3dCreate(8, 8);
    Software3dPushMatrix(c);
    Software3dMatrix *first = c->model;
    Software3dTranslate(c, 5, 6, 7);
    Software3dPopMatrix(c);
    Software3dTranslate(c, 1, 2, 3);
    Software3dPushMatrix(c);
    EXPECT_EQ(first, c->model);
    EXPECT_EQ(1.0f, c->model->m[12]);
    EXPECT_EQ(2.0f, c->model->m[13]);
    EXPECT_EQ(3.0f, c->model->m[14]);
    EXPECT_EQ(1, c->stackDepth);
    Software3dDestroy(c);
}

} // namespace
