#include "Commanders/video/TextureSoftware.h"

#include "ImageProcessing/ColorConvert.h"

#include <cstring>
#include <new>

TextureSoftware::~TextureSoftware() { TextureSoftware::Delete(); }

void TextureSoftware::Delete() { m_pixels.reset(); }

bool TextureSoftware::Create(int width, int height, int bitsPerPixel)
{
    TextureBase::Create(width, height, bitsPerPixel);
    m_textureWidth = width;
    m_textureHeight = height;
    m_umax = 1.0f;
    m_vmax = 1.0f;
    m_pixels.reset();
    if (width <= 0 || height <= 0)
        return true;
    m_pixels.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 4]);
    return m_pixels != nullptr;
}

void TextureSoftware::NewImage(char *pixels)
{
    if (!m_pixels || !pixels)
        return;
    if (m_bits == 32)
        std::memcpy(m_pixels.get(), pixels, size_t(m_width) * size_t(m_height) * 4);
    else if (m_bits == 24)
        ColordepthConvert_24_32(reinterpret_cast<const unsigned char *>(pixels), m_width, m_height, m_pixels.get());
}
