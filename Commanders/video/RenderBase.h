#pragma once
// The compositor's drawing back-end: draws textured and coloured quads into
// a picture of the output size and hands the picture back as 32-bit pixels
// (blue, green, red, alpha bytes, rows of width x 4 bytes).
// Drawing space: x from -1 (left) to 1 (right), y from -1 (bottom) to 1
// (top), z 0 in the picture plane, negative behind it; the eye sits 1 in
// front, so (x, y, z) lands at x / (1 - z), y / (1 - z). Quad corners are
// given bottom-left, top-left, top-right, bottom-right as the picture is
// meant to be seen.
// Per picture: Activate, texture uploads, RenderBegin(output), drawing,
// RenderEnd, GetBuffer(output, bottomUp).
// Threads: every call on the processor's thread; no locks. The renderer owns
// its background texture.

#include <memory>

class TextureBase;

class RenderBase
{
public:
    enum MIPMAP_MODE { MIPMAP_NONE = 0, MIPMAP_SGI = 1, MIPMAP_FBO = 2 };
    // Type() values; 4 stands for a renderer that is never built here.
    enum { TYPE_SIMPLE = 1, TYPE_SOFTWARE = 2, TYPE_GL = 3, TYPE_DX10 = 4, TYPE_GL_PLATFORM = 6 };

    RenderBase() = default;
    virtual bool InitPBO() { return true; }
    virtual void DestroyPBO() {}
    virtual ~RenderBase();
    RenderBase(const RenderBase &) = delete;
    RenderBase &operator=(const RenderBase &) = delete;

    // A texture of this renderer's kind, prepared by TextureInitialize; the
    // caller owns it. None from the base.
    virtual TextureBase *AllocateTexture() { return nullptr; }
    // A layout settled on one source: the renderer may release buffers.
    virtual void EffectFinish() {}
    // True when translucent quads are blended as they are drawn.
    virtual bool DirectAlphaSupported() { return false; }
    virtual bool Create(int width, int height);
    virtual void Destroy() {}
    // Whether target now holds a new picture; bottomUp true means its first
    // row is the picture's bottom.
    virtual bool GetBuffer(void *target, bool &bottomUp)
    {
        (void)target;
        (void)bottomUp;
        return false;
    }
    // A textured quad: x, y, z, u, v of corners 1 to 4, tinted by the current
    // colour.
    virtual void DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2,
                          float v2, float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4,
                          float u4, float v4, TextureBase *texture);
    // A coloured quad: x, y, z, red, green, blue, alpha (0 to 1) of corners 1
    // to 4.
    virtual void DrawRect(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2,
                          float z2, float r2, float g2, float b2, float a2, float x3, float y3, float z3, float r3,
                          float g3, float b3, float a3, float x4, float y4, float z4, float r4, float g4, float b4,
                          float a4);
    // True when the textured DrawRect with these corners (x, y, z of corners
    // 1 to 4), drawn in opaque white, replaces every pixel of the picture
    // whatever was there, so nothing drawn before it can show. False when the
    // renderer cannot tell.
    virtual bool RectCoversPicture(const float (&corners)[4][3])
    {
        (void)corners;
        return false;
    }
    virtual bool RenderBegin(unsigned char *target)
    {
        (void)target;
        return true;
    }
    virtual bool RenderEnd() { return false; }
    // Makes the renderer's context current on the calling thread.
    virtual void Activate() {}
    virtual void SetCurrentColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a);

    int Type() const { return m_type; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Red, green, blue of the corners top-left, top-right, bottom-left,
    // bottom-right.
    void SetBackground(float r1, float g1, float b1, float r2, float g2, float b2, float r3, float g3, float b3,
                       float r4, float g4, float b4);
    // True when a width x height picture fits a texture.
    bool TestTexture(int width, int height) const
    {
        return width <= m_maxTextureWidth && height <= m_maxTextureHeight;
    }
    // The background picture over the whole output, or the corner colours at
    // the current alpha.
    void RenderBackGround();
    // Replaces the background picture (top row first); false, with none
    // left, when it does not fit a texture.
    bool SetBgImage(unsigned char *pixels, int width, int height, int bitsPerPixel);
    void SetMipMap(MIPMAP_MODE mode) { m_mipmap = mode; }
    void UsePbo(bool use) { m_usePbo = use; }
    bool FboSupported() const { return m_fboSupported; }
    // Hands a new texture the PBO-supported flag, mip-map mode and texture
    // detailed log.
    void TextureInitialize(TextureBase *texture);

    // Read-only views for the drawing code and for tests.
    const float *Background() const { return m_background; }
    bool HasBgImage() const { return m_bgTexture != nullptr; }
    unsigned char CurrentAlpha() const { return m_color[3]; }
    bool PboSupported() const { return m_pboSupported; }
    bool UsingPbo() const { return m_usePbo; }
    MIPMAP_MODE MipMap() const { return m_mipmap; }

protected:
    void DeleteBgImage();

    int m_type = 0;
    int m_width = 0;
    int m_height = 0;
    float m_background[12] = {};
    std::unique_ptr<TextureBase> m_bgTexture;
    int m_maxTextureWidth = 0;
    int m_maxTextureHeight = 0;
    bool m_fboSupported = false;
    bool m_pboSupported = false;
    bool m_usePbo = false;
    MIPMAP_MODE m_mipmap = MIPMAP_NONE;
    bool m_textureDetailedLog = false;
    unsigned char m_color[4] = {128, 128, 128, 255};
};
