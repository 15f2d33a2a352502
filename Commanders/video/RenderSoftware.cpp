/*
 * Draws frames with the Software3d rasteriser. Create makes a context of the picture size with a
 * fixed viewport and frustum. RenderBegin pushes a translated model matrix and points the context
 * at the caller's target. Each DrawRect binds its texture, or none, and rasterises the quad as two
 * triangles. RenderEnd restores the context's own buffer and pops the matrix, so RenderBegin and
 * RenderEnd must come in pairs. RectCoversPicture reuses the same quad path under a coverage test
 * and remembers its last answer.
 */
#include "Commanders/video/RenderSoftware.h"

#include "Commanders/video/TextureSoftware.h"
#include "ImageProcessing/Software3d.h"

#include <cstring>

RenderSoftware::RenderSoftware() { m_type = TYPE_SOFTWARE; }

RenderSoftware::~RenderSoftware() { RenderSoftware::Destroy(); }

TextureBase *RenderSoftware::AllocateTexture()
{
    auto *t = new TextureSoftware;
    TextureInitialize(t);
    return t;
}

bool RenderSoftware::Create(int width, int height)
{
    RenderBase::Create(width, height);
    // Destroy frees any earlier context. The coverage answer is cleared because it was computed
    // against that context's matrix.
    Destroy();
    m_coverage.valid = false;
    m_context = Software3dCreate(width, height);
    m_maxTextureWidth = 4096;
    m_maxTextureHeight = 4096;
    // On failure the texture limits are still set, but every drawing method returns early while
    // there is no context.
    if (!m_context)
        return false;
    Software3dSetClearColor(m_context, 0);
    Software3dViewport(m_context, 0, 0, width, height);
    Software3dFrustum(m_context, -1, 1, -1, 1, 0, 1000);
    return true;
}

void RenderSoftware::Destroy()
{
    if (m_context) {
        // The context's own buffer is put back before the context is destroyed, so destruction is
        // handed that buffer rather than the caller's target.
        if (m_savedBuffer)
            m_context->frameBuffer = m_savedBuffer;
        Software3dDestroy(m_context);
        m_context = nullptr;
    }
    m_savedBuffer = nullptr;
    DeleteBgImage();
}

bool RenderSoftware::RenderBegin(unsigned char *target)
{
    if (!m_context)
        return false;
    Software3dPushMatrix(m_context);
    Software3dTranslate(m_context, 0, 0, 1);
    // This is saved even when target is null; RenderEnd then just puts the same buffer back.
    m_savedBuffer = m_context->frameBuffer;
    if (target)
        m_context->frameBuffer = reinterpret_cast<uint32_t *>(target);
    return true;
}

bool RenderSoftware::RenderEnd()
{
    if (!m_context)
        return false;
    if (m_savedBuffer)
        m_context->frameBuffer = m_savedBuffer;
    m_savedBuffer = nullptr;
    Software3dPopMatrix(m_context);
    return true;
}

bool RenderSoftware::GetBuffer(void *, bool &bottomUp)
{
    bottomUp = true;
    return true;
}

void RenderSoftware::DrawQuad(const float (&c)[4][9])
{
    // z is handed to the rasteriser negated, while every other corner value passes through
    // unchanged.
    for (int second = 0; second < 2; ++second) {
        const float(&p)[9] = c[0];
        const float(&q)[9] = c[1 + second];
        const float(&s)[9] = c[2 + second];
        Software3dDrawPoly(m_context, p[0], p[1], -p[2], p[3], p[4], p[5], p[6], p[7], p[8], q[0], q[1], -q[2], q[3],
                           q[4], q[5], q[6], q[7], q[8], s[0], s[1], -s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    }
}

void RenderSoftware::DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2,
                              float v2, float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4,
                              float u4, float v4, TextureBase *texture)
{
    if (!m_context)
        return;
    // Every texture here was made by AllocateTexture.
    const auto *t = static_cast<TextureSoftware *>(texture);
    // A binding is made on every call, so a quad without a texture never draws with the previous
    // quad's texels.
    if (t && t->Pixels())
        Software3dBindTexture(m_context, t->Pixels(), t->Width(), t->Height(), t->Width() * 4, 32);
    else
        Software3dBindTexture(m_context, nullptr, 0, 0, 0, 0);
    // The current colour, 0..255 per channel, becomes 0..1 for every corner alike: 128 gives about
    // 0.502.
    const float r = m_color[0] / 255.0f, g = m_color[1] / 255.0f, b = m_color[2] / 255.0f, a = m_color[3] / 255.0f;
    DrawQuad({{x1, y1, z1, u1, v1, r, g, b, a},
              {x2, y2, z2, u2, v2, r, g, b, a},
              {x3, y3, z3, u3, v3, r, g, b, a},
              {x4, y4, z4, u4, v4, r, g, b, a}});
}

void RenderSoftware::DrawRect(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2,
                              float z2, float r2, float g2, float b2, float a2, float x3, float y3, float z3, float r3,
                              float g3, float b3, float a3, float x4, float y4, float z4, float r4, float g4, float b4,
                              float a4)
{
    if (!m_context)
        return;
    // With no texture bound, the per-corner colours alone decide the pixels, and u and v are 0.
    Software3dBindTexture(m_context, nullptr, 0, 0, 0, 0);
    DrawQuad({{x1, y1, z1, 0, 0, r1, g1, b1, a1},
              {x2, y2, z2, 0, 0, r2, g2, b2, a2},
              {x3, y3, z3, 0, 0, r3, g3, b3, a3},
              {x4, y4, z4, 0, 0, r4, g4, b4, a4}});
}

bool RenderSoftware::RectCoversPicture(const float (&corners)[4][3])
{
    if (!m_context)
        return false;
    const float *model = m_context->model->m;
    // The cache hits only on byte-equal corners and model matrix, so 0.0 and -0.0 count as
    // different. Apart from this method, only Create resets it.
    if (m_coverage.valid && std::memcmp(m_coverage.corners, corners, sizeof corners) == 0 &&
        std::memcmp(m_coverage.model, model, sizeof m_coverage.model) == 0)
        return m_coverage.covers;
    // Opaque white: the filler copies whole texels and never reads the
    // picture, so full coverage means nothing under the quad survives.
    Software3dCoverageBegin(m_context);
    // The test goes through the same DrawQuad as real drawing, so the triangle split and the
    // negated z match a real draw.
    DrawQuad({{corners[0][0], corners[0][1], corners[0][2], 0, 0, 1, 1, 1, 1},
              {corners[1][0], corners[1][1], corners[1][2], 0, 0, 1, 1, 1, 1},
              {corners[2][0], corners[2][1], corners[2][2], 0, 0, 1, 1, 1, 1},
              {corners[3][0], corners[3][1], corners[3][2], 0, 0, 1, 1, 1, 1}});
    m_coverage.covers = Software3dCoverageEnd(m_context) != 0;
    // The key is stored only after the answer is known, so the cache never pairs corners with an
    // older result.
    std::memcpy(m_coverage.corners, corners, sizeof corners);
    std::memcpy(m_coverage.model, model, sizeof m_coverage.model);
    m_coverage.valid = true;
    return m_coverage.covers;
}
