#pragma once
// The software renderer: rasterises the quads with the image library's
// software 3D rasteriser straight into the output buffer, blending
// translucent quads as it draws. Output rows run bottom-up.
// Threads: the processor's only; the rasteriser context is its own.

#include "Commanders/video/RenderBase.h"

#include <cstdint>

struct Software3d;

class RenderSoftware : public RenderBase
{
public:
    RenderSoftware();
    ~RenderSoftware() override;

    TextureBase *AllocateTexture() override;
    bool DirectAlphaSupported() override { return true; }
    // A rasteriser context of the size; false when it cannot be made.
    bool Create(int width, int height) override;
    void Destroy() override;
    bool GetBuffer(void *target, bool &bottomUp) override;
    // Textures must come from AllocateTexture. Per-frame path: allocates
    // nothing.
    void DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2, float v2,
                  float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4, float u4, float v4,
                  TextureBase *texture) override;
    void DrawRect(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2, float z2,
                  float r2, float g2, float b2, float a2, float x3, float y3, float z3, float r3, float g3, float b3,
                  float a3, float x4, float y4, float z4, float r4, float g4, float b4, float a4) override;
    // Asks the rasteriser which pixels the quad's two triangles would write;
    // the answer for the last corners and model matrix is kept, so a still
    // layout pays for one test. Per-frame path: allocates nothing.
    bool RectCoversPicture(const float (&corners)[4][3]) override;
    // Draws into target (width x height x 4 bytes) until RenderEnd.
    bool RenderBegin(unsigned char *target) override;
    bool RenderEnd() override;

private:
    // The two triangles (1 2 3, 1 3 4) of a quad: x, y, z, u, v, red,
    // green, blue, alpha per corner.
    void DrawQuad(const float (&corner)[4][9]);

    // The last coverage question and its answer.
    struct Coverage {
        bool valid = false;
        float corners[4][3] = {};
        float model[16] = {};
        bool covers = false;
    };

    Software3d *m_context = nullptr;
    Coverage m_coverage;
    uint32_t *m_savedBuffer = nullptr; // the context's own buffer while drawing into a target
};
