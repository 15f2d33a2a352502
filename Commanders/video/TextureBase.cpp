/*
 * Records the picture size and depth, and derives from them the power-of-two allocated size and
 * the coordinate extents of the picture inside it.
 */
#include "Commanders/video/TextureBase.h"

#include "Control/DebugLog.h"

bool TextureBase::Create(int width, int height, int bitsPerPixel)
{
    m_width = width;
    m_height = height;
    m_bits = bitsPerPixel;
    m_textureWidth = 1;
    while (m_textureWidth < width)
        m_textureWidth *= 2;
    m_textureHeight = 1;
    while (m_textureHeight < height)
        m_textureHeight *= 2;
    // A 720 x 576 picture gives 1024 x 1024, with umax 0.703125 and vmax 0.5625.
    m_umax = float(width) / float(m_textureWidth);
    m_vmax = float(height) / float(m_textureHeight);
    if (m_detailedLog)
        DebugLog("TextureBase: Create texture %dx%d (%dx%d)", width, height, m_textureWidth, m_textureHeight);
    return true;
}
