#pragma once
// A texture kept as a plain 32-bit copy in memory (blue, green, red, alpha
// bytes, rows of width x 4 bytes) for the software renderers; its allocated
// size is exactly the picture's, so umax = vmax = 1.
// Threads: the processor's only.

#include "Commanders/video/TextureBase.h"

#include <cstdint>
#include <memory>

class TextureSoftware : public TextureBase
{
public:
    TextureSoftware() = default;
    ~TextureSoftware() override;

    void Delete() override;
    // False, with no store, when the pixels cannot be allocated.
    bool Create(int width, int height, int bitsPerPixel) override;
    // 32 bits: copied; 24 bits: widened to 32; any other depth: nothing.
    // Per-frame path: allocates nothing.
    void NewImage(char *pixels) override;
    // 32 bits: drawn from the caller's pixels, nothing copied; else as
    // NewImage. Per-frame path: allocates nothing.
    bool ShowImage(char *pixels) override;

    // The picture shown: the caller's pixels after ShowImage, else the
    // store; null before Create and after Delete.
    const uint8_t *Pixels() const { return m_shown ? m_shown : m_pixels.get(); }

private:
    std::unique_ptr<uint8_t[]> m_pixels;
    const uint8_t *m_shown = nullptr; // the caller's, not owned
};
