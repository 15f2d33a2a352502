#pragma once
// The platform OpenGL renderer: RenderGl over an off-screen context with a
// drawable of the output size (platform/OffscreenGl.h: EGL here), made
// current on the calling thread by Create and Activate. Type() 6.
// Threads: the processor's only.

#include "Commanders/video/RenderGl.h"

#include <memory>

class OffscreenGl;

class RenderGlMac : public RenderGl
{
public:
    RenderGlMac();
    ~RenderGlMac() override;

    // Sets the PBO-supported flag from the extension list, then RenderGl's.
    bool InitPBO() override;
    // Context, drawable, made current, RenderGl::Create, InitPBO; false with
    // the step's log line when the context cannot be had.
    bool Create(int width, int height) override;
    // Releases the pack buffers, the background, then the context. Safe to
    // call twice.
    void Destroy() override;
    bool RenderBegin(unsigned char *target) override;
    bool RenderEnd() override;
    void Activate() override;

private:
    std::unique_ptr<OffscreenGl> m_context;
};
