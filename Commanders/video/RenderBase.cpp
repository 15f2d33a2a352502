/*
 * Holds what every renderer shares: the output size, the current colour, the four background
 * corner colours and an optional background texture. It draws the background through the virtual
 * DrawRect overloads, which draw nothing here. SetBgImage gets its texture from the subclass's
 * AllocateTexture, so a renderer that keeps the base AllocateTexture always gets false.
 * TestTexture compares against maximum sizes that stay 0 until a subclass sets them.
 */
#include "Commanders/video/RenderBase.h"

#include "Commanders/video/TextureBase.h"

RenderBase::~RenderBase() = default;

bool RenderBase::Create(int width, int height)
{
    m_width = width;
    m_height = height;
    return true;
}

void RenderBase::DrawRect(float, float, float, float, float, float, float, float, float, float, float, float, float,
                          float, float, float, float, float, float, float, TextureBase *)
{
}

void RenderBase::DrawRect(float, float, float, float, float, float, float, float, float, float, float, float, float,
                          float, float, float, float, float, float, float, float, float, float, float, float, float,
                          float, float)
{
}

void RenderBase::SetCurrentColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    m_color[3] = a;
}

void RenderBase::SetBackground(float r1, float g1, float b1, float r2, float g2, float b2, float r3, float g3,
                               float b3, float r4, float g4, float b4)
{
    const float in[12] = {r1, g1, b1, r2, g2, b2, r3, g3, b3, r4, g4, b4};
    for (int i = 0; i < 12; ++i)
        m_background[i] = in[i];
}

void RenderBase::RenderBackGround()
{
    if (TextureBase *t = m_bgTexture.get()) {
        // The background picture's first row is its top.
        const float u = t->UMax(), v = t->VMax();
        // Corners run bottom-left, top-left, top-right, bottom-right. The bottom corners take v =
        // VMax and the top ones v = 0, so the picture's top row lands at y = 1, and u runs from 0
        // to UMax left to right.
        DrawRect(-1, -1, 0, 0, v, -1, 1, 0, 0, 0, 1, 1, 0, u, 0, 1, -1, 0, u, v, t);
        return;
    }
    // Only the alpha of the current colour is used: 255 gives 1.0 and 128 about 0.502, the value
    // DrawAll uses for the half-strength veil.
    const float a = float(m_color[3]) / 255.0f;
    // SetBackground stores top-left, top-right, bottom-left, bottom-right at three floats each, so
    // offsets 0, 3, 6 and 9 pick them; the quad lists them bottom-left first.
    const float *tl = m_background, *tr = m_background + 3, *bl = m_background + 6, *br = m_background + 9;
    DrawRect(-1, -1, 0, bl[0], bl[1], bl[2], a, -1, 1, 0, tl[0], tl[1], tl[2], a, 1, 1, 0, tr[0], tr[1], tr[2], a, 1,
             -1, 0, br[0], br[1], br[2], a);
}

void RenderBase::DeleteBgImage()
{
    if (m_bgTexture)
        m_bgTexture->Delete();
    m_bgTexture.reset();
}

bool RenderBase::SetBgImage(unsigned char *pixels, int width, int height, int bitsPerPixel)
{
    // The old picture goes first, so any failure below leaves no background picture and
    // RenderBackGround falls back to the corner colours.
    DeleteBgImage();
    if (!TestTexture(width, height))
        return false;
    // The unique_ptr deletes the texture on each failing return below.
    std::unique_ptr<TextureBase> t(AllocateTexture());
    if (!t)
        return false;
    // Set here directly rather than from the renderer's PBO flag, which TextureInitialize would
    // pass on.
    t->SetPBOSupport(false);
    if (!t->Create(width, height, bitsPerPixel))
        return false;
    t->SetMimmap(m_mipmap);
    t->NewImage(reinterpret_cast<char *>(pixels));
    m_bgTexture = std::move(t);
    return true;
}

void RenderBase::TextureInitialize(TextureBase *texture)
{
    texture->SetPBOSupport(m_pboSupported)->SetMimmap(m_mipmap)->SetDetailedLog(m_textureDetailedLog);
}
