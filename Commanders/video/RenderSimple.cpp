/*
 * Draws frames on the CPU with no depth test or blending. RenderBegin stores the caller's target
 * and paints a vertical grey-to-black gradient into it. Each opaque textured DrawRect then
 * projects its four corners to an axis-aligned screen rectangle and copies the matching texel
 * rectangle there. RenderEnd forgets the target. DrawRect draws only between RenderBegin and
 * RenderEnd, because m_output is null otherwise. Quads whose size differs from their texels are
 * scaled through m_scratch, which only grows and is freed by Destroy.
 */
#include "Commanders/video/RenderSimple.h"

#include "Commanders/video/TextureSoftware.h"
#include "ImageProcessing/Draw.h"
#include "ImageProcessing/Resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <new>

RenderSimple::RenderSimple() { m_type = TYPE_SIMPLE; }

RenderSimple::~RenderSimple() { RenderSimple::Destroy(); }

TextureBase *RenderSimple::AllocateTexture()
{
    auto *t = new TextureSoftware;
    TextureInitialize(t);
    return t;
}

bool RenderSimple::Create(int width, int height)
{
    // The base call comes first and records the size. Destroy then drops the previous scratch
    // buffer and background image, so a recreated renderer starts empty.
    RenderBase::Create(width, height);
    Destroy();
    m_maxTextureWidth = 4096;
    m_maxTextureHeight = 4096;
    return true;
}

void RenderSimple::Destroy()
{
    m_output = nullptr;
    m_scratch.reset();
    m_scratchSize = 0;
    DeleteBgImage();
}

bool RenderSimple::RenderBegin(unsigned char *target)
{
    m_output = target;
    if (!target || m_width <= 0 || m_height <= 0)
        return true;
    // Grey 76 (16.16 fixed point) in the first row fading to black.
    const int step = 4980736 / m_height;
    // With height 480, step is 10376. Row 0 gives 76, and row 479 gives (4980736 - 4970104) >> 16
    // = 0, so the last row is black.
    for (int r = 0; r < m_height; ++r) {
        const uint32_t g = uint32_t((4980736 - r * step) >> 16);
        // Multiplying g by 0x10101 copies g into the three colour bytes under an opaque alpha: 76
        // gives 0xFF4C4C4C.
        const uint32_t pixel = 0xFF000000u + g * 0x10101u;
        uint32_t *row = reinterpret_cast<uint32_t *>(target + size_t(r) * size_t(m_width) * 4);
        for (int c = 0; c < m_width; ++c)
            row[c] = pixel;
    }
    return true;
}

bool RenderSimple::RenderEnd()
{
    m_output = nullptr;
    return true;
}

bool RenderSimple::GetBuffer(void *, bool &bottomUp)
{
    bottomUp = false;
    return true;
}

void RenderSimple::DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2,
                            float v2, float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4,
                            float u4, float v4, TextureBase *texture)
{
    // Translucent quads (reflections) are not drawn here.
    if (m_color[3] != 255 || !m_output || !texture)
        return;
    // Every texture here was made by AllocateTexture.
    const auto *t = static_cast<TextureSoftware *>(texture);
    if (!t->Pixels())
        return;
    // Each corner is divided by 1 - z. Corners 1 and 2 give the left edge, 3 and 4 the right, 2
    // and 3 the top, and 1 and 4 the bottom. Each edge is the mean of its two corners, mapped from
    // -1..1 to pixels with y flipped. Width 640 with px1 = px2 = -0.5 gives left = 160.
    const float px1 = x1 / (1 - z1), py1 = y1 / (1 - z1);
    const float px2 = x2 / (1 - z2), py2 = y2 / (1 - z2);
    const float px3 = x3 / (1 - z3), py3 = y3 / (1 - z3);
    const float px4 = x4 / (1 - z4), py4 = y4 / (1 - z4);
    const int left = int(((px1 + px2) * 0.5f + 1) * m_width / 2);
    const int right = int(((px3 + px4) * 0.5f + 1) * m_width / 2);
    const int top = int((1 - (py2 + py3) * 0.5f) * m_height / 2);
    const int bottom = int((1 - (py1 + py4) * 0.5f) * m_height / 2);
    const int dw = std::abs(right - left), dh = std::abs(bottom - top);
    // Nothing to show, or nothing of it inside the picture.
    if (dw == 0 || dh == 0 || left >= m_width || top >= m_height || left + dw <= 0 || top + dh <= 0)
        return;

    const int w = t->Width(), h = t->Height();
    // Texel bounds come from the same corner pairs, and sRight works out to the mean of u3 and u4
    // times w. On a 400-wide texture, u from 0.25 to 0.75 gives 100 to 300, so sw is 200.
    const int sLeft = int((u1 + u2) * 0.5f * w);
    const int sRight = int(w - (1 - (u3 + u4) * 0.5f) * w);
    const int sTop = int((1 - (v1 + v4) * 0.5f) * h);
    const int sBottom = int(h - (v2 + v3) * 0.5f * h);
    const int sw = sRight - sLeft;
    if (sw <= 0 || sTop == sBottom)
        return;
    // A flipped texture has its v running the other way: bottom comes out
    // above top, and its rows are walked upwards from top - 1 so the picture
    // stands upright.
    const int sy = sBottom > sTop ? sTop : sTop - 1;
    // On a 256-high texture with v1 = v4 = 0 and v2 = v3 = 1, sTop is 256 and sBottom is 0, so sy
    // = 255 and sh = -256. The sign of sh tells both copy paths which way to walk.
    const int sh = sBottom - sTop;

    const auto *pixels = t->Pixels();
    if (dw == sw && dh == std::abs(sh)) {
        // At 1:1 the nearest scale is the identity: rows go straight to the
        // output (clipped), skipping the scratch buffer.
        const int x0 = std::max(0, left), x1 = std::min(m_width, left + dw);
        // When left is negative, x0 is 0 and the source starts -left texels past sLeft, as the
        // source offset sLeft + x0 - left shows.
        const size_t rowBytes = size_t(x1 - x0) * 4;
        for (int i = 0; i < dh; ++i) {
            const int y = top + i;
            if (y < 0 || y >= m_height)
                continue;
            const int srcRow = sh > 0 ? sy + i : sy - i;
            std::memcpy(m_output + (size_t(y) * m_width + x0) * 4,
                        pixels + (size_t(srcRow) * w + size_t(sLeft + x0 - left)) * 4, rowBytes);
        }
        return;
    }
    const size_t need = size_t(dw) * size_t(dh) * 4;
    // The buffer only grows. A failed allocation skips this quad and leaves the size at 0, so the
    // next quad tries again.
    if (m_scratchSize < need) {
        m_scratch.reset(new (std::nothrow) uint8_t[need]);
        m_scratchSize = m_scratch ? need : 0;
        if (!m_scratch)
            return;
    }
    // sy and the signed sh carry the row direction into the scaler. The dw x dh result is then
    // placed at left, top.
    ResizeNearest_32(pixels, w, h, w * 4, sLeft, sy, sw, sh, m_scratch.get(), dw, dh, dw * 4);
    DrawImage_32_32_copy(m_output, m_width, m_height, m_width * 4, m_scratch.get(), dw, dh, dw * 4, left, top);
}
