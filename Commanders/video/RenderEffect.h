#pragma once
// Turns the compositor's source pictures into the composed picture: one
// texture and one quad state per slot (0 the screen, 1 to 3 the cameras),
// drawn through the bound renderer as background, the screen's reflection,
// a half-strength background veil where the renderer cannot blend directly,
// then the quads in slot order (later slots on top). When the renderer says
// a quad covers the whole picture, what lies under it is not drawn.
// Threads: the processor's only, with the renderer made current by the
// compositor. The textures are owned here; the renderer is not.

#include "Commanders/video/GlEffectAnimation.h"

class RenderBase;

class RenderEffect
{
public:
    enum FrameSourceId { FRAME_DESKTOP = 0, FRAME_CAMERA1 = 1, FRAME_CAMERA2 = 2, FRAME_CAMERA3 = 3 };
    enum { SLOT_COUNT = 4 };

    RenderEffect();
    virtual ~RenderEffect();
    RenderEffect(const RenderEffect &) = delete;
    RenderEffect &operator=(const RenderEffect &) = delete;

    // Binds the renderer (not owned); true.
    bool Create(RenderBase *renderer);
    // Makes the slot's texture hold the picture: the texture is kept for the
    // same size and depth, replaced otherwise; null pixels upload nothing.
    // flip: the picture's first row is its bottom. A slot above 3 is refused
    // with a log line. Per-frame path: allocates nothing while the size stays.
    void SetFrame(FrameSourceId slot, void *pixels, int width, int height, int bitsPerPixel, bool flip);
    // As SetFrame, but where the renderer's textures can draw straight from
    // the pixels nothing is copied: true then, and the caller keeps the
    // pixels unchanged until the slot's next picture or Destroy.
    bool ShowFrame(FrameSourceId slot, void *pixels, int width, int height, int bitsPerPixel, bool flip);
    void SetFrameState(FrameSourceId slot, const FrameState *state);
    // Draws everything between the renderer's RenderBegin and RenderEnd; true.
    bool DrawAll();
    // Lets the renderer release buffers once a layout settles on one source.
    void EffectFinish();
    // Deletes the slots' textures.
    void Destroy();

    // b and a scaled by f about their middle.
    static void FrameCenterScale(float &a, float &b, float f);

    // The slot's texture, or null (also for a slot out of range).
    TextureBase *Texture(int slot) const;

private:
    // A frame's quad: x, y, z, u, v of corners 1 to 4.
    struct Quad {
        float corner[4][5];
    };
    static Quad FrameQuad(const EffectFrame &frame);
    // SetFrame, or ShowFrame when inPlace; true when the pixels are shown
    // in place.
    bool PutFrame(FrameSourceId slot, void *pixels, int width, int height, int bitsPerPixel, bool flip, bool inPlace);
    void RenderFrame(EffectFrame *frame);
    void RenderFrameMirror(EffectFrame *frame);

    EffectFrame m_frames[SLOT_COUNT];
    RenderBase *m_render = nullptr;
};
