/*
 * Keeps a picture in an OpenGL texture. Create allocates a power-of-two RGBA8 texture with its
 * filtering and, when pixel buffers are allowed, one unpack buffer of the picture size. NewImage
 * uploads each picture into the texture's top-left width x height area: 32-bit pictures go through
 * the mapped buffer and others straight from memory. Delete frees both names and zeroes them, so a
 * second call does nothing. Every call needs the owning GL context current.
 */
#include "Commanders/video/TextureGl.h"

#include "Commanders/video/GlCalls.h"
#include "Control/DebugLog.h"

#include <cstring>

// The call is qualified so the destructor runs this class's Delete directly.
TextureGl::~TextureGl() { TextureGl::Delete(); }

void TextureGl::Delete()
{
    if (m_pboSupport && m_unpack) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(1, &m_unpack);
        m_unpack = 0;
    }
    if (m_name) {
        glDeleteTextures(1, &m_name);
        m_name = 0;
    }
}

bool TextureGl::Create(int width, int height, int bitsPerPixel)
{
    TextureBase::Create(width, height, bitsPerPixel);
    if (m_pboSupport)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glGenTextures(1, &m_name);
    GlCheckStep(m_detailedLog, "GlTexture:: glGenTextures");
    glBindTexture(GL_TEXTURE_2D, m_name);
    GlCheckStep(m_detailedLog, "GlTexture:: glBindTexture");
    static const char *const kModeNames[] = {"(None)", "(SGI)", "(FBO)"};
    const int mode = int(m_mipmap);
    // Modes outside 0..2 are logged by number alone.
    DebugLog("OpenGL Txt: MipMap mode %d%s", mode, mode >= 0 && mode <= 2 ? kModeNames[mode] : "");
    if (m_mipmap == RenderBase::MIPMAP_NONE) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP,
                        m_mipmap == RenderBase::MIPMAP_SGI ? GL_TRUE : GL_FALSE);
    }
    GlCheckStep(m_detailedLog, "GlTexture:: glTexParameteri");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GlCheckStep(m_detailedLog, "GlTexture:: glTexParameteri");
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_textureWidth, m_textureHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    GlCheckStep(m_detailedLog, "GlTexture:: glTexImage2D");
    // The levels need a level 0 to be made from.
    if (m_mipmap == RenderBase::MIPMAP_FBO)
        glGenerateMipmap(GL_TEXTURE_2D);
    if (m_pboSupport) {
        // The buffer is sized from the picture, not the allocated texture: 720 x 576 gives 1658880
        // bytes, which is what NewImage copies.
        m_unpackSize = width * height * 4;
        glGenBuffers(1, &m_unpack);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_unpack);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, m_unpackSize, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        GlCheckStep(m_detailedLog, "GlTexture:: glGenBuffersARB");
    }
    return true;
}

void TextureGl::UploadDirect(const char *pixels)
{
    // 24-bit rows are packed, not padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, m_bits == 24 ? GL_BGR : GL_BGRA, GL_UNSIGNED_BYTE,
                    pixels);
    // This restores the GL default of 4, so later transfers see the usual alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void TextureGl::NewImage(char *pixels)
{
    // Nothing is uploaded before Create, after Delete, or for a null picture.
    if (!m_name || !pixels)
        return;
    glBindTexture(GL_TEXTURE_2D, m_name);
    GlCheckStep(m_detailedLog, "GlTexture:: glBindTexture");
    if (m_mipmap == RenderBase::MIPMAP_FBO)
        glGenerateMipmap(GL_TEXTURE_2D);
    if (m_pboSupport && m_unpack && m_bits == 32) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_unpack);
        // A fresh store: the driver need not wait for the previous upload.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, m_unpackSize, nullptr, GL_STREAM_DRAW);
        if (void *mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)) {
            // width x height x 4 bytes are copied, so the picture must hold at least that many.
            std::memcpy(mapped, pixels, size_t(m_unpackSize));
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
            // With the buffer bound, the null pointer means offset 0 into it.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            GlCheckStep(m_detailedLog, "GlTexture:: glTexSubImage2D");
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            // An unmapped buffer holds nothing defined: upload the pixels
            // themselves instead.
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            UploadDirect(pixels);
            GlCheckStep(m_detailedLog, "GlTexture:: glTexSubImage2D");
        }
        // Both buffer paths leave no texture bound, while the plain path below leaves this texture
        // bound.
        glBindTexture(GL_TEXTURE_2D, 0);
        GlCheckStep(m_detailedLog, "GlTexture:: glBindTexture");
        return;
    }
    // 24-bit pictures, and any texture without an unpack buffer, take the plain upload.
    UploadDirect(pixels);
    GlCheckStep(m_detailedLog, "GlTexture:: glTexSubImage2D");
    GlCheckStep(m_detailedLog, "GlTexture:: NewImage");
}
