#include "Commanders/video/TextureSoftware.h"

#include "ImageProcessing/ColorConvert.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// A picture is larger than the caches and the renderer reads it back much
// later, so the copy writes around the caches: no read of the old store
// before each line is overwritten, which a plain copy pays for.
void CopyPicture(uint8_t *to, const uint8_t *from, size_t bytes)
{
    size_t i = 0;
    // The store comes from new[], so it is 16-byte aligned.
    for (; i + 64 <= bytes; i += 64) {
        const auto *s = reinterpret_cast<const __m128i *>(from + i);
        auto *d = reinterpret_cast<__m128i *>(to + i);
        const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
        const __m128i c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
        _mm_stream_si128(d, a);
        _mm_stream_si128(d + 1, b);
        _mm_stream_si128(d + 2, c);
        _mm_stream_si128(d + 3, e);
    }
    _mm_sfence();
    std::memcpy(to + i, from + i, bytes - i);
}

} // namespace

TextureSoftware::~TextureSoftware() { TextureSoftware::Delete(); }

void TextureSoftware::Delete()
{
    m_shown = nullptr;
    m_pixels.reset();
}

bool TextureSoftware::Create(int width, int height, int bitsPerPixel)
{
    TextureBase::Create(width, height, bitsPerPixel);
    m_textureWidth = width;
    m_textureHeight = height;
    m_umax = 1.0f;
    m_vmax = 1.0f;
    m_shown = nullptr;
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
    m_shown = nullptr;
    if (m_bits == 32)
        CopyPicture(m_pixels.get(), reinterpret_cast<const uint8_t *>(pixels), size_t(m_width) * size_t(m_height) * 4);
    else if (m_bits == 24)
        ColordepthConvert_24_32(reinterpret_cast<const unsigned char *>(pixels), m_width, m_height, m_pixels.get());
}

bool TextureSoftware::ShowImage(char *pixels)
{
    // Without a store the texture shows nothing either way.
    if (!m_pixels || !pixels || m_bits != 32) {
        NewImage(pixels);
        return false;
    }
    m_shown = reinterpret_cast<const uint8_t *>(pixels);
    return true;
}
