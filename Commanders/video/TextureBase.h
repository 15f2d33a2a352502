#pragma once
// One source picture held for a renderer. The base fixes the picture size,
// the allocated size and the texture-coordinate extents (umax, vmax) of the
// picture inside it; subclasses keep the pixels (in memory, or in a GL
// texture). Create once, then NewImage for every picture of that size and
// depth; a picture of another size needs a new texture.
// Threads: the processor's only (with the GL context current for GL ones).

#include "Commanders/video/RenderBase.h"

class TextureBase
{
public:
    TextureBase() = default;
    virtual ~TextureBase() = default;
    TextureBase(const TextureBase &) = delete;
    TextureBase &operator=(const TextureBase &) = delete;

    // Releases the picture store.
    virtual void Delete() {}
    // Sizes and extents: the allocated size is the smallest power of two not
    // below each side. Logs the sizes when the detailed log is on.
    virtual bool Create(int width, int height, int bitsPerPixel);
    // width x height pixels of the created depth, rows packed, in the row
    // order the flip flag describes.
    virtual void NewImage(char *pixels) { (void)pixels; }
    // The same picture, shown from where it lies when this kind of texture
    // can draw from it: true, and the caller keeps the pixels unchanged
    // until the next picture, Delete or the texture's end. Otherwise copied
    // as by NewImage: false.
    virtual bool ShowImage(char *pixels)
    {
        NewImage(pixels);
        return false;
    }

    TextureBase *SetPBOSupport(bool on)
    {
        m_pboSupport = on;
        return this;
    }
    TextureBase *SetFlip(bool flip)
    {
        m_flip = flip;
        return this;
    }
    // True when the picture's first row is its bottom row.
    bool Flip() const { return m_flip; }
    TextureBase *SetMimmap(RenderBase::MIPMAP_MODE mode)
    {
        m_mipmap = mode;
        return this;
    }
    TextureBase *SetDetailedLog(bool on)
    {
        m_detailedLog = on;
        return this;
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitsPerPixel() const { return m_bits; }
    int TextureWidth() const { return m_textureWidth; }
    int TextureHeight() const { return m_textureHeight; }
    float UMax() const { return m_umax; }
    float VMax() const { return m_vmax; }
    bool PBOSupport() const { return m_pboSupport; }
    RenderBase::MIPMAP_MODE Mipmap() const { return m_mipmap; }
    bool DetailedLog() const { return m_detailedLog; }

protected:
    int m_width = 0;
    int m_height = 0;
    int m_bits = 0;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    float m_umax = 0.0f;
    float m_vmax = 0.0f;
    bool m_pboSupport = true;
    RenderBase::MIPMAP_MODE m_mipmap = RenderBase::MIPMAP_NONE;
    bool m_detailedLog = false;
    bool m_flip = false;
};
