#pragma once
// The compositor's choice of drawing back-end at every broadcast start, and
// its first picture under the crash guard. Kinds: 1 simple, 2 software,
// 3 OpenGL (RenderGlMac), 4 a DirectX 10 renderer that is never built here.
// The user's preferred kind (effect_render_mothod) is tried first, then the
// others in the order 4, 3, 2, 1, leaving out a kind whose crash flag
// (directx10_render_crash_fail, opengl_crash_fail) an earlier run left set.
// Each flag is set and saved just before its risky step and cleared and
// saved after it, so a crash inside the driver leaves it set.
// A renderer whose Create fails is destroyed and the next kind tried; the
// kind written back is one that was built.
// The compositor node holds one of these and calls it as its own steps.
// Threads: the processor's only (start handling and the first picture).

#include <functional>
#include <memory>

class RenderBase;
class RenderEffect;
class VideoFrame;

class EffectsRenderers
{
public:
    // Makes an unconfigured renderer of a kind (1, 2 or 3); may return null
    // or throw. Tests put their own in place of the real renderers.
    using Factory = std::function<RenderBase *(int kind)>;
    enum { CANDIDATE_COUNT = 5 };

    EffectsRenderers();
    ~EffectsRenderers();
    EffectsRenderers(const EffectsRenderers &) = delete;
    EffectsRenderers &operator=(const EffectsRenderers &) = delete;

    void SetFactory(Factory factory) { m_factory = std::move(factory); }
    void SetOutputSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }

    // Chooses and creates the renderer for the output size, gives it its
    // background and binds a new render effect to it; leaves both or
    // neither.
    void InitializeEffect();
    void InitializeOpenGlEffect();
    void InitializeSoftwareEffect();
    void InitializeSimpleEffect();
    // Builds nothing: there is no DirectX 10 here.
    void InitializeDx10Effect() {}
    // Draws the first composed picture into the frame's pixels under the
    // crash guard; true when it was drawn. A throw on the way releases the
    // renderer and the render effect for the rest of the broadcast.
    bool SafeMixRender(VideoFrame *output);
    // The effect, then the renderer (Destroy, then deleted).
    void Release();

    RenderBase *Renderer() const { return m_renderer.get(); }
    RenderEffect *Effect() const { return m_effect.get(); }
    // The candidate list of the last InitializeEffect (0: empty entry).
    const int *Candidates() const { return m_candidates; }

private:
    // Creates the factory's renderer of kind into m_renderer; false (and
    // none left) when it cannot be made or its Create fails.
    bool Build(int kind, bool gl);
    void SetBackgroundImage();

    Factory m_factory;
    std::unique_ptr<RenderBase> m_renderer;
    std::unique_ptr<RenderEffect> m_effect;
    int m_width = 0;
    int m_height = 0;
    int m_candidates[CANDIDATE_COUNT] = {};
};
