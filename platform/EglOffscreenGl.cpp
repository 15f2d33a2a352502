// OffscreenGl on EGL: Mesa's surfaceless platform (no display server; the
// GPU's render node, or llvmpipe), else the default display, with a pbuffer
// surface as the drawable and the desktop OpenGL API.
// The surfaceless display is ours alone: the last of these contexts to go
// terminates it, which ends the driver's screen with its rasteriser threads
// and compiled shaders (the next broadcast's renderer makes them again).
// The default display may be shared with the rest of the process and is
// never terminated.

#include "platform/OffscreenGl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// The contexts on the surfaceless display, counted so that the last one
// terminates it.
std::mutex surfacelessLock;
int surfacelessUsers = 0; // guarded by surfacelessLock

class EglOffscreenGl : public OffscreenGl
{
public:
    ~EglOffscreenGl() override
    {
        if (m_display == EGL_NO_DISPLAY)
            return;
        const bool here = eglGetCurrentContext() == m_context;
        if (here)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        const bool boundElsewhere = !here && m_boundTo != std::thread::id() && m_boundTo != std::this_thread::get_id();
        if (m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        // A context still bound to another thread keeps the display: its
        // end there would reach a screen already gone.
        if (m_surfaceless && !boundElsewhere) {
            std::lock_guard lock(surfacelessLock);
            if (--surfacelessUsers == 0)
                eglTerminate(m_display);
        }
    }

    bool ChooseContext() override
    {
        if (!OpenDisplay())
            return Fail("no EGL display");
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                     EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                     EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(m_display, attributes, &m_config, 1, &count) || count < 1)
            return Fail("no pbuffer configuration for desktop OpenGL");
        if (!eglBindAPI(EGL_OPENGL_API))
            return Fail("desktop OpenGL not available");
        m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, nullptr);
        if (m_context == EGL_NO_CONTEXT)
            return Fail("eglCreateContext");
        return true;
    }

    bool CreateDrawable(int width, int height) override
    {
        if (m_context == EGL_NO_CONTEXT)
            return Fail("no context");
        const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        m_surface = eglCreatePbufferSurface(m_display, m_config, attributes);
        if (m_surface == EGL_NO_SURFACE)
            return Fail("eglCreatePbufferSurface");
        return true;
    }

    bool MakeCurrent() override
    {
        if (m_surface == EGL_NO_SURFACE)
            return Fail("no drawable");
        eglBindAPI(EGL_OPENGL_API);
        if (eglGetCurrentContext() == m_context && eglGetCurrentSurface(EGL_DRAW) == m_surface) {
            m_boundTo = std::this_thread::get_id();
            return true;
        }
        if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context))
            return Fail("eglMakeCurrent");
        m_boundTo = std::this_thread::get_id();
        return true;
    }

    void ReleaseCurrent() override
    {
        if (m_display != EGL_NO_DISPLAY && eglGetCurrentContext() == m_context) {
            eglBindAPI(EGL_OPENGL_API);
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            m_boundTo = {};
        }
    }

    void Flush() override
    {
        if (m_display != EGL_NO_DISPLAY && eglGetCurrentContext() == m_context)
            glFlush();
    }

    std::string LastError() const override { return m_error; }

private:
    // Sets the display (and whether it is the surfaceless one); false when
    // there is none.
    bool OpenDisplay()
    {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLint major = 0, minor = 0;
        if (getPlatformDisplay) {
            // Counted under the lock, so that no other context's end
            // terminates the display between its start and this count.
            std::lock_guard lock(surfacelessLock);
            EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
                m_display = d;
                m_surfaceless = true;
                ++surfacelessUsers;
                return true;
            }
        }
        EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor))
            m_display = d;
        return m_display != EGL_NO_DISPLAY;
    }

    bool Fail(const char *step)
    {
        char text[96];
        std::snprintf(text, sizeof text, "%s (EGL error 0x%x)", step, unsigned(eglGetError()));
        m_error = text;
        return false;
    }

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLContext m_context = EGL_NO_CONTEXT;
    EGLSurface m_surface = EGL_NO_SURFACE;
    bool m_surfaceless = false; // counted in surfacelessUsers
    // The thread the context was last made current on, none once released
    // there. Another context made current on that thread unbinds this one
    // unseen: the display is then kept, as it was before it was counted.
    std::thread::id m_boundTo;
    std::string m_error;
};

} // namespace

std::unique_ptr<OffscreenGl> OffscreenGl::Make() { return std::make_unique<EglOffscreenGl>(); }
