#pragma once
// A texture kept in an OpenGL texture of power-of-two size; only the
// picture's area is written. 32-bit pictures go up through a pixel-unpack
// buffer when the renderer allows it (re-allocated before each fill so the
// copy never waits for the previous transfer).
// Threads: the processor's, with the renderer's GL context current.

#include "Commanders/video/TextureBase.h"

class TextureGl : public TextureBase
{
public:
    TextureGl() = default;
    ~TextureGl() override;

    void Delete() override;
    bool Create(int width, int height, int bitsPerPixel) override;
    // Per-frame path: allocates nothing of its own.
    void NewImage(char *pixels) override;

    // Drops the GL names without a GL call (their context is going away).
    void Forget() { m_name = m_unpack = 0; }

    // GL names; 0 when none.
    unsigned Name() const { return m_name; }
    unsigned UnpackBuffer() const { return m_unpack; }
    int UnpackBufferSize() const { return m_unpackSize; }

private:
    void UploadDirect(const char *pixels);

    unsigned m_name = 0;
    unsigned m_unpack = 0;
    int m_unpackSize = 0;
};
