#pragma once
// The simple renderer: paints a fixed grey-to-black gradient and copies each
// opaque textured quad as a nearest-neighbour scaled, axis-aligned rectangle
// (corners projected by x / (1 - z), y / (1 - z)); translucent quads and
// coloured quads are skipped. Output rows run top-down.
// Threads: the processor's only.

#include "Commanders/video/RenderBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RenderSimple : public RenderBase
{
public:
    RenderSimple();
    ~RenderSimple() override;

    TextureBase *AllocateTexture() override;
    bool DirectAlphaSupported() override { return true; }
    bool Create(int width, int height) override;
    void Destroy() override;
    bool GetBuffer(void *target, bool &bottomUp) override;
    // Textures must come from AllocateTexture. Per-frame path: allocates
    // nothing once the scratch buffer has grown to the largest quad.
    void DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2, float v2,
                  float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4, float u4, float v4,
                  TextureBase *texture) override;
    void DrawRect(float, float, float, float, float, float, float, float, float, float, float, float, float, float,
                  float, float, float, float, float, float, float, float, float, float, float, float, float,
                  float) override
    {
    }
    // Paints the gradient into target (width x height x 4 bytes).
    bool RenderBegin(unsigned char *target) override;
    bool RenderEnd() override;

    size_t ScratchBytes() const { return m_scratchSize; }

private:
    unsigned char *m_output = nullptr; // valid between RenderBegin and RenderEnd
    std::unique_ptr<uint8_t[]> m_scratch;
    size_t m_scratchSize = 0;
};
