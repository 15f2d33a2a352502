/*
 * Implements RenderBase's drawing with immediate-mode OpenGL on whatever context is current.
 * Create sets the projection and fixed state once. RenderBegin and RenderEnd bracket each picture
 * with a matrix push and pop, each DrawRect overload emits one GL_QUADS, and GetBuffer reads the
 * back buffer into the caller's memory. InitPBO settles pixel-buffer use from m_pboSupported and
 * m_usePbo. CreatePackBuffers makes the pack buffers lazily and DestroyPBO drops them, after which
 * GetBuffer makes them again.
 */
#include "Commanders/video/RenderGl.h"

#include "Commanders/video/GlCalls.h"
#include "Commanders/video/TextureGl.h"
#include "Control/DebugLog.h"

#include <cstring>
#include <utility>

RenderGl::RenderGl()
{
    m_type = TYPE_GL;
    // Pack buffers are wanted by default; when this is false, InitPBO clears m_pboSupported.
    m_usePbo = true;
}

RenderGl::~RenderGl() = default;

TextureBase *RenderGl::AllocateTexture()
{
    auto *t = new TextureGl;
    // The new texture gets the renderer's PBO, mip-map and log settings, and the caller owns it.
    TextureInitialize(t);
    return t;
}

bool RenderGl::Create(int width, int height)
{
    RenderBase::Create(width, height);
    glViewport(0, 0, width, height);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glViewport");
    glMatrixMode(GL_PROJECTION);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glMatrixMode(GL_PROJECTION)");
    glLoadIdentity();
    GlCheckStep(m_glDetailedLog, "RenderGl:: glLoadIdentity()");
    // RenderBegin moves the scene back by 1, which puts z = 0 on the near plane at distance 1. The
    // frustum spans -1 to 1 there, so the picture plane fills the viewport exactly.
    glFrustum(-1, 1, -1, 1, 1, 1000);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glFrustum");
    glMatrixMode(GL_MODELVIEW);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glMatrixMode");
    glLoadIdentity();
    GlCheckStep(m_glDetailedLog, "RenderGl:: glLoadIdentity");
    // With no depth test or writes and no culling, quads appear in drawing order with later ones
    // on top. The mirror quad, whose corners turn the other way, is not discarded.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glDisable");
    glDisable(GL_CULL_FACE);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glDisable");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glGetIntegerv(GL_MAX_TEXTURE_SIZE)");
    // The driver's single limit is used for both sides, and TestTexture compares against it.
    m_maxTextureWidth = maxSize;
    m_maxTextureHeight = maxSize;
    return true;
}

bool RenderGl::InitPBO()
{
    if (!m_silent) {
        DebugLog(m_pboSupported ? "RenderGl: PBO supported" : "RenderGl: PBO NOT supported");
        DebugLog(m_fboSupported ? "RenderGl: FBO supported" : "RenderGl: FBO NOT supported");
    }
    if (!m_usePbo) {
        if (!m_silent)
            DebugLog("RenderGl: Disable PBO because of not using");
        m_pboSupported = false;
    }
    // Clearing the names lets CreatePackBuffers, which returns early while either name is set,
    // make a fresh pair.
    m_pack[0] = m_pack[1] = 0;
    CreatePackBuffers();
    return true;
}

void RenderGl::CreatePackBuffers()
{
    if (!m_pboSupported || m_pack[0] || m_pack[1])
        return;
    DebugLog("RenderGl:: Init PBO");
    // Four bytes per pixel: 1280 x 720 gives 3,686,400 bytes per buffer.
    m_packSize = m_width * m_height * 4;
    m_readIndex = 0;
    // The first GetBuffer swaps these, so it reads into buffer 1 and maps buffer 0.
    m_mapIndex = 1;
    m_packReads = 0;
    glGenBuffers(2, m_pack);
    for (unsigned name : m_pack) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
        glBufferData(GL_PIXEL_PACK_BUFFER, m_packSize, nullptr, GL_STREAM_READ);
    }
    // Left bound, the pack buffer would make glReadPixels in the non-PBO path treat its target
    // pointer as an offset into the buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void RenderGl::DestroyPBO()
{
    // There is nothing to do when pack buffers are off or none exist. GetBuffer makes them again
    // on its next call, and the first picture after that is not delivered.
    if (!m_pboSupported || (!m_pack[0] && !m_pack[1]))
        return;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glBindBufferARB");
    glDeleteBuffers(2, m_pack);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glDeleteBuffersARB");
    m_pack[0] = m_pack[1] = 0;
}

bool RenderGl::RenderBegin(unsigned char *)
{
    glDrawBuffer(GL_BACK);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // This push is popped in RenderEnd, so the two calls must come in pairs.
    glPushMatrix();
    // Each picture starts in opaque white whatever colour was set last; m_color is not updated
    // here.
    glColor4ub(255, 255, 255, 255);
    glTranslatef(0, 0, -1);
    return true;
}

bool RenderGl::RenderEnd()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return true;
}

void RenderGl::SetCurrentColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    RenderBase::SetCurrentColor(r, g, b, a);
    glColor4ub(r, g, b, a);
    // Blending is enabled only for translucent colours: alpha 128 mixes the quad half and half
    // with what lies beneath, while 255 overwrites it.
    if (a == 255) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

void RenderGl::DrawRect(float x1, float y1, float z1, float u1, float v1, float x2, float y2, float z2, float u2,
                        float v2, float x3, float y3, float z3, float u3, float v3, float x4, float y4, float z4,
                        float u4, float v4, TextureBase *texture)
{
    // Every texture here was made by AllocateTexture.
    const auto *t = static_cast<TextureGl *>(texture);
    // A null texture, or one without a GL name, draws an untextured quad in the current colour.
    const bool textured = t && t->Name();
    if (textured) {
        glBindTexture(GL_TEXTURE_2D, t->Name());
        glEnable(GL_TEXTURE_2D);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y1, z1);
    glTexCoord2f(u2, v2);
    glVertex3f(x2, y2, z2);
    glTexCoord2f(u3, v3);
    glVertex3f(x3, y3, z3);
    glTexCoord2f(u4, v4);
    glVertex3f(x4, y4, z4);
    glEnd();
    if (textured)
        glDisable(GL_TEXTURE_2D);
}

void RenderGl::DrawRect(float x1, float y1, float z1, float r1, float g1, float b1, float a1, float x2, float y2,
                        float z2, float r2, float g2, float b2, float a2, float x3, float y3, float z3, float r3,
                        float g3, float b3, float a3, float x4, float y4, float z4, float r4, float g4, float b4,
                        float a4)
{
    glBegin(GL_QUADS);
    // Each vertex's glColor4f replaces the GL current colour, which is why the current colour is
    // restored after the quad.
    glColor4f(r1, g1, b1, a1);
    glVertex3f(x1, y1, z1);
    glColor4f(r2, g2, b2, a2);
    glVertex3f(x2, y2, z2);
    glColor4f(r3, g3, b3, a3);
    glVertex3f(x3, y3, z3);
    glColor4f(r4, g4, b4, a4);
    glVertex3f(x4, y4, z4);
    glEnd();
    // Back to the current colour for the quads that follow.
    glColor4ub(m_color[0], m_color[1], m_color[2], m_color[3]);
}

bool RenderGl::GetBuffer(void *target, bool &bottomUp)
{
    glReadBuffer(GL_BACK);
    GlCheckStep(m_glDetailedLog, "RenderGl:: glReadBuffer(GL_BACK)");
    bool result = true;
    if (m_pboSupported) {
        // This remakes the pack buffers if DestroyPBO dropped them.
        CreatePackBuffers();
        // Trace from fresh buffers: call 1 reads into buffer 1 and maps buffer 0, which is empty,
        // so it returns false. Call 2 reads into buffer 0 and maps buffer 1, which holds call 1's
        // picture, and returns true.
        std::swap(m_readIndex, m_mapIndex);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, m_pack[m_readIndex]);
        // With a pack buffer bound, the last argument is an offset into that buffer, so the read
        // goes into the buffer and need not finish before this call returns.
        glReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, m_pack[m_mapIndex]);
        const void *mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
        // The mapped buffer holds a picture from the second read on.
        result = mapped && m_packReads > 0;
        // target must hold width x height x 4 bytes. A null target still advances the pair of
        // reads.
        if (mapped && target && result)
            std::memcpy(target, mapped, size_t(m_packSize));
        if (mapped)
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        ++m_packReads;
    } else if (target) {
        // Without pack buffers, the read goes synchronously straight into target and the result
        // stays true.
        glReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_BYTE, target);
    }
    GlCheckStep(m_glDetailedLog, "RenderGl:: GetBuffer");
    // OpenGL returns rows from the bottom of the picture up.
    bottomUp = true;
    return result;
}

// Only the background picture is deleted here; the pack buffers go through DestroyPBO.
void RenderGl::Destroy() { DeleteBgImage(); }

void RenderGl::AbandonGlObjects()
{
    m_pack[0] = m_pack[1] = 0;
    // Forget lets the texture be deleted without a GL call on a context that is going away.
    if (m_bgTexture)
        static_cast<TextureGl *>(m_bgTexture.get())->Forget();
    m_bgTexture.reset();
}
