/*
 * Keeps one texture and one FrameState per slot and turns them into quads for the bound renderer.
 * PutFrame, behind SetFrame and ShowFrame, reuses a slot's texture while its size and depth match
 * and otherwise allocates a new one from the renderer. FrameQuad maps a slot's state to corner
 * positions and texture coordinates, and both the cover test and the drawing use it. DrawAll must
 * run between the renderer's RenderBegin and RenderEnd, after Create has bound a renderer; without
 * a renderer it draws nothing.
 */
#include "Commanders/video/RenderEffect.h"

#include "Commanders/video/RenderBase.h"
#include "Commanders/video/TextureBase.h"
#include "Control/DebugLog.h"

// Of the four slots, only the screen starts with a reflection.
RenderEffect::RenderEffect() { m_frames[FRAME_DESKTOP].m_mirror = true; }

RenderEffect::~RenderEffect()
{
    m_render = nullptr;
    for (int slot = SLOT_COUNT - 1; slot >= 0; --slot)
        m_frames[slot].Destroy();
}

bool RenderEffect::Create(RenderBase *renderer)
{
    m_render = renderer;
    return true;
}

TextureBase *RenderEffect::Texture(int slot) const
{
    return slot >= 0 && slot < SLOT_COUNT ? m_frames[slot].m_texture : nullptr;
}

void RenderEffect::SetFrame(FrameSourceId slot, void *pixels, int width, int height, int bitsPerPixel, bool flip)
{
    PutFrame(slot, pixels, width, height, bitsPerPixel, flip, false);
}

bool RenderEffect::ShowFrame(FrameSourceId slot, void *pixels, int width, int height, int bitsPerPixel, bool flip)
{
    return PutFrame(slot, pixels, width, height, bitsPerPixel, flip, true);
}

bool RenderEffect::PutFrame(FrameSourceId slot, void *pixels, int width, int height, int bitsPerPixel, bool flip,
                            bool inPlace)
{
    if (int(slot) < 0 || int(slot) >= SLOT_COUNT) {
        DebugLog("RenderEffect::SetFrame Invalid frame id (%d)", int(slot));
        return false;
    }
    EffectFrame &f = m_frames[slot];
    char *data = static_cast<char *>(pixels);
    // Null pixels leave the texture's picture as it was and report false. In place, the texture's
    // ShowImage decides the result; otherwise NewImage copies the pixels and the result is false.
    const auto upload = [&](TextureBase *t) {
        if (!data)
            return false;
        if (inPlace)
            return t->ShowImage(data);
        t->NewImage(data);
        return false;
    };
    if (TextureBase *t = f.m_texture) {
        // A picture of the same width, height and depth keeps the texture, so the steady per-frame
        // path only sets the flip and uploads.
        if (t->Width() == width && t->Height() == height && t->BitsPerPixel() == bitsPerPixel) {
            t->SetFlip(flip);
            return upload(t);
        }
        DebugLog("RenderEffect::SetFrame Texture (%d) Changed from (%dx%dx%d) to (%dx%dx%d)", int(slot), t->Width(),
                 t->Height(), t->BitsPerPixel(), width, height, bitsPerPixel);
        // The old texture goes before a new one is tried, so if anything below fails the slot is
        // left empty and nothing is drawn for it.
        f.Destroy();
    }
    if (!m_render)
        return false;
    // The new texture is created in the renderer's context, so that context is made current first.
    m_render->Activate();
    TextureBase *t = m_render->AllocateTexture();
    if (!t)
        return false;
    if (!t->Create(width, height, bitsPerPixel)) {
        // AllocateTexture hands ownership to the caller, so a texture that fails Create is deleted
        // here rather than stored.
        delete t;
        return false;
    }
    t->SetFlip(flip);
    const bool shown = upload(t);
    f.m_texture = t;
    return shown;
}

void RenderEffect::SetFrameState(FrameSourceId slot, const FrameState *state)
{
    // Out-of-range slots are ignored silently here, whereas PutFrame logs them.
    if (int(slot) >= 0 && int(slot) < SLOT_COUNT)
        m_frames[slot].m_current.Set(state);
}

void RenderEffect::FrameCenterScale(float &a, float &b, float f)
{
    // Example: a = 0, b = 1, f = 0.5 gives m = 0.5, b = 0.75 and a = 0.25.
    const float m = (a + b) * 0.5f;
    b = (b - m) * f + m;
    a = (a - m) * f + m;
}

RenderEffect::Quad RenderEffect::FrameQuad(const EffectFrame &frame)
{
    const TextureBase *t = frame.m_texture;
    // The frame must have a texture; every caller checks m_texture first. Unflipped, the first row
    // is the top, so the bottom corners take v = VMax and the top corners v = 0; a flipped picture
    // swaps them.
    float u0 = 0.0f, u1 = t->UMax();
    float vB = t->VMax(), vT = 0.0f;
    if (t->Flip()) {
        vB = 0.0f;
        vT = t->VMax();
    }
    const FrameState &s = frame.m_current;
    float x1 = s.X(1), y1 = s.Y(1), x2 = s.X(2), y2 = s.Y(2);
    float x3 = s.X(3), y3 = s.Y(3), x4 = s.X(4), y4 = s.Y(4);
    const float fx = s.FractionX(), fy = s.FractionY();
    // Fractions below 1 shrink the texture range and the quad about their centres by the same
    // factor, so the middle of the picture shows at unchanged scale. With fx = 0.5, u 0..1 becomes
    // 0.25..0.75 and x -1..1 becomes -0.5..0.5. The x pairs are the bottom and top edges (corners
    // 1-4 and 2-3); the y pairs are the left and right edges (1-2 and 4-3).
    if (fx != 1.0f || fy != 1.0f) {
        FrameCenterScale(u0, u1, fx);
        FrameCenterScale(vB, vT, fy);
        FrameCenterScale(x1, x4, fx);
        FrameCenterScale(x2, x3, fx);
        FrameCenterScale(y1, y2, fy);
        FrameCenterScale(y4, y3, fy);
    }
    return Quad{{{x1, y1, s.Z(1), u0, vB}, {x2, y2, s.Z(2), u0, vT}, {x3, y3, s.Z(3), u1, vT}, {x4, y4, s.Z(4), u1, vB}}};
}

void RenderEffect::RenderFrame(EffectFrame *frame)
{
    const Quad q = FrameQuad(*frame);
    const auto &c = q.corner;
    m_render->DrawRect(c[0][0], c[0][1], c[0][2], c[0][3], c[0][4], c[1][0], c[1][1], c[1][2], c[1][3], c[1][4],
                       c[2][0], c[2][1], c[2][2], c[2][3], c[2][4], c[3][0], c[3][1], c[3][2], c[3][3], c[3][4],
                       frame->m_texture);
}

void RenderEffect::RenderFrameMirror(EffectFrame *frame)
{
    TextureBase *t = frame->m_texture;
    // The picture's last row, kept one row inside.
    const float vEdge = t->VMax() - 1.0f / float(t->Height());
    // Unflipped, vEdge lies at the bottom row, so the fold corners get the picture's bottom and
    // the far corners its top, which gives an upside-down copy. Example: VMax 1 and height 480
    // give vEdge = 1 - 1/480, about 0.9979.
    const float vFold = t->Flip() ? 0.0f : vEdge;
    const float vFar = t->Flip() ? vEdge : 0.0f;
    const float u = t->UMax();
    const FrameState &s = frame->m_current;
    // Folded down about the bottom edge (corners 1 and 4).
    const float y2 = s.Y(2) - 2 * (s.Y(2) - s.Y(1));
    const float y3 = s.Y(3) - 2 * (s.Y(3) - s.Y(4));
    m_render->DrawRect(s.X(1), s.Y(1), s.Z(1), 0, vFold, s.X(2), y2, s.Z(2), 0, vFar, s.X(3), y3, s.Z(3), u, vFar,
                       s.X(4), s.Y(4), s.Z(4), u, vFold, t);
}

bool RenderEffect::DrawAll()
{
    if (!m_render)
        return true;
    const bool direct = m_render->DirectAlphaSupported();
    // Opaque white matches the premise of RectCoversPicture, which judges a quad drawn in opaque
    // white.
    m_render->SetCurrentColor(255, 255, 255, 255);
    // The last frame that covers the whole picture opaquely hides the
    // background, the reflections and the frames before it: they are not
    // drawn (most layouts show one source full frame).
    int cover = -1;
    // The search runs from the top slot down and stops at the first cover, since later slots draw
    // on top. The quads tested include the FrameState fractions.
    for (int slot = SLOT_COUNT - 1; slot >= 0 && cover < 0; --slot) {
        if (!m_frames[slot].m_texture)
            continue;
        const Quad q = FrameQuad(m_frames[slot]);
        float corners[4][3];
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                corners[k][i] = q.corner[k][i];
        if (m_render->RectCoversPicture(corners))
            cover = slot;
    }
    if (cover < 0) {
        m_render->RenderBackGround();
        // A renderer that blends directly draws the reflections at half alpha. Otherwise they are
        // drawn opaque, and the second background pass at 128 fades them.
        m_render->SetCurrentColor(255, 255, 255, direct ? 128 : 255);
        for (EffectFrame &f : m_frames)
            if (f.m_texture && f.m_mirror)
                RenderFrameMirror(&f);
        if (!direct) {
            // The background again at half strength veils the reflections.
            m_render->SetCurrentColor(255, 255, 255, 128);
            m_render->RenderBackGround();
        }
        m_render->SetCurrentColor(255, 255, 255, 255);
    }
    // With a cover, drawing starts at that slot, so only it and the slots above it appear.
    for (int slot = cover < 0 ? 0 : cover; slot < SLOT_COUNT; ++slot)
        if (m_frames[slot].m_texture)
            RenderFrame(&m_frames[slot]);
    return true;
}

void RenderEffect::EffectFinish()
{
    if (m_render)
        m_render->EffectFinish();
}

void RenderEffect::Destroy()
{
    for (EffectFrame &f : m_frames)
        f.Destroy();
}
