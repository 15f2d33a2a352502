/*
 * Gives RenderGl an off-screen OpenGL context of its own. Create builds and binds the context and
 * drawable before RenderGl sets up its GL state, Activate binds it again on the calling thread,
 * and Destroy frees GL objects only while it can bind it. m_context is empty after a failed Create
 * or a Destroy, and Activate, RenderEnd and Destroy then skip context calls.
 */
#include "Commanders/video/RenderGlMac.h"

#include "Commanders/video/GlCalls.h"
#include "Control/DebugLog.h"
#include "platform/OffscreenGl.h"

#include <cstring>

RenderGlMac::RenderGlMac() { m_type = TYPE_GL_PLATFORM; }

// The call is qualified, so the destructor runs this class's Destroy and releases GL objects while
// the context still exists.
RenderGlMac::~RenderGlMac() { RenderGlMac::Destroy(); }

bool RenderGlMac::Create(int width, int height)
{
    if (m_glDetailedLog)
        DebugLog("OpenGLMac: Create %ix%i", width, height);
    m_context = OffscreenGl::Make();
    // Each failed step drops the context, so Activate and Destroy find none and make no GL calls
    // for it.
    if (!m_context->ChooseContext()) {
        DebugLog("RenderGlMac::Create CGLChoosePixelFormat Error");
        DebugLog("RenderGlMac: %s", m_context->LastError());
        m_context.reset();
        return false;
    }
    if (!m_context->CreateDrawable(width, height)) {
        DebugLog("RenderGlMac: Error creating PBuffer");
        DebugLog("RenderGlMac: %s", m_context->LastError());
        m_context.reset();
        return false;
    }
    if (!m_context->MakeCurrent()) {
        DebugLog("RenderGlMac: Error setting PBuffer");
        DebugLog("RenderGlMac: %s", m_context->LastError());
        m_context.reset();
        return false;
    }
    // RenderGl::Create sets the viewport and queries GL_MAX_TEXTURE_SIZE, so the context must
    // already be current.
    if (!RenderGl::Create(width, height))
        return false;
    // RenderGl::InitPBO always returns true; a failure would only be logged, and Create still
    // succeeds.
    if (!InitPBO())
        DebugLog("RenderGlMac: InitPBO fails");
    return true;
}

bool RenderGlMac::InitPBO()
{
    const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // This is a substring match on the extension list, and a null list counts as unsupported.
    m_pboSupported = extensions && std::strstr(extensions, "GL_ARB_pixel_buffer_object");
    return RenderGl::InitPBO();
}

void RenderGlMac::Activate()
{
    if (m_context)
        m_context->MakeCurrent();
}

bool RenderGlMac::RenderBegin(unsigned char *target) { return RenderGl::RenderBegin(target); }

bool RenderGlMac::RenderEnd()
{
    // The context's pending drawing is flushed before the matrix is popped.
    if (m_context)
        m_context->Flush();
    return RenderGl::RenderEnd();
}

void RenderGlMac::Destroy()
{
    // GL objects go while the context is current here. Where it cannot be
    // made current (held by another thread), no GL call is made: it could
    // reach another context, and destroying ours frees its objects.
    if (m_context && m_context->MakeCurrent()) {
        DestroyPBO();
        RenderGl::Destroy();
        m_context->ReleaseCurrent();
    } else {
        AbandonGlObjects();
    }
    m_context.reset();
}
