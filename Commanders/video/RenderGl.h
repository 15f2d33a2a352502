#pragma once
// The OpenGL renderer: draws the quads with fixed-function OpenGL into the
// back buffer of the current context's drawable (frustum -1, 1, -1, 1, 1,
// 1000 after moving the scene back by 1) and reads the picture back,
// bottom row first. With pixel-buffer objects the read-back is
// asynchronous through two pack buffers: each GetBuffer starts reading the
// picture just drawn into one buffer and copies out the other, so the
// picture delivered is the one drawn one call earlier.
// The context comes from a platform subclass (RenderGlMac), which makes it
// current before Create and in Activate.
// Threads: the processor's only; no locks.

#include "Commanders/video/RenderBase.h"

class RenderGl : public RenderBase
{
public:
    RenderGl();
    ~RenderGl() override;

    bool InitPBO() override;
    void DestroyPBO() override;
    TextureBase *AllocateTexture() override;
    void EffectFinish() override { DestroyPBO(); }
    bool Create(int width, int height) override;
    void Destroy() override;
    // Per-frame path: allocates nothing.
    bool GetBuffer(void *target, bool &bottomUp) override;
    void DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2, float v2,
                  float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4, float u4, float v4,
                  TextureBase *texture) override;
    void DrawRect(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2, float z2,
                  float r2, float g2, float b2, float a2, float x3, float y3, float z3, float r3, float g3, float b3,
                  float a3, float x4, float y4, float z4, float r4, float g4, float b4, float a4) override;
    bool RenderBegin(unsigned char *target) override;
    bool RenderEnd() override;
    void SetCurrentColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a) override;

    // True while both pack buffers exist.
    bool HasPackBuffers() const { return m_pack[0] != 0 && m_pack[1] != 0; }

protected:
    // Forgets the pack buffers and the background texture without a GL
    // call, for a context that is going away with them.
    void AbandonGlObjects();

    // Whether the GL error state is checked and logged after each step.
    bool m_glDetailedLog = true;
    // Leaves out the PBO and FBO report lines.
    bool m_silent = false;

private:
    void CreatePackBuffers();

    unsigned m_pack[2] = {0, 0}; // pack buffer names; 0 when absent
    int m_readIndex = 0;
    int m_mapIndex = 1;
    int m_packSize = 0;
    // Pictures read into the pack buffers since they were made: the first
    // read leaves the mapped buffer without a picture.
    int m_packReads = 0;
};
