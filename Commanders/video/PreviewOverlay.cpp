/*
 * Draws the preview node's text block and mixer timing strip straight into a picture's pixel
 * bytes, and finds flash pictures and loud clicks for the sync test. Each drawer derives bytes per
 * pixel from the format and a band row from the display position. It then refuses the call unless
 * the band lies inside the picture and width times height times bytes per pixel fits in the
 * buffer, so the font and rectangle drawers never run past the data.
 */
#include "Commanders/video/PreviewOverlay.h"

#include "Control/VideoFrame.h"
#include "ImageProcessing/Draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace preview_overlay {

namespace {

constexpr int kTextBand = 16;
constexpr int kMixerBand = 19;
constexpr int kMixerPitch = 20;
constexpr int kMixerMaxWidth = 300;
constexpr int kTextCapacity = 256;

} // namespace

int OverlayBytesPerPixel(int format)
{
    switch (format) {
    case VideoFrame::RGB24: return 3;
    case VideoFrame::RGB32:
    case VideoFrame::BGR32: return 4;
    default: return 0;
    }
}

int TextLineRow(int line, int height, bool bottomUp)
{
    return bottomUp ? kTextBand * line : height - kTextBand * line - kTextBand;
}

int MixerBandRow(int index, int height, bool bottomUp)
{
    // Mirror of the text rows: at height 480, channel 1 starts at row 480 - 20 - 19 = 441 when
    // bottom-up and at row 20 when top-down.
    return bottomUp ? height - kMixerPitch * index - kMixerBand : kMixerPitch * index;
}

int ToFontCodePage(const QString &text, char *out, int capacity)
{
    int n = 0;
    for (const QChar ch : text) {
        if (n >= capacity)
            break;
        const char16_t u = ch.unicode();
        char c = '?';
        // Capital and small letters map in order, so U+0410 becomes 0xC0 and U+044F becomes 0xFF.
        if (u < 0x80)
            c = char(u);
        else if (u >= 0x0410 && u <= 0x044f) // А..я
            c = char(0xc0 + (u - 0x0410));
        else if (u == 0x0401) // Ё
            c = char(0xa8);
        else if (u == 0x0451) // ё
            c = char(0xb8);
        out[n++] = c;
    }
    return n;
}

QString FrameLineText(unsigned frameNumber, double creationMs, double previousMs)
{
    // Truncated to whole milliseconds and hours are not wrapped, so 3723004.5 ms gives
    // Ts(01:02:03:004).
    const int64_t ms = int64_t(creationMs);
    return QStringLiteral("Frame %1 Ts(%2:%3:%4:%5) Dt(%6)")
        .arg(frameNumber)
        .arg(qlonglong(ms / 3600000), 2, 10, QLatin1Char('0'))
        .arg(qlonglong(ms / 60000 % 60), 2, 10, QLatin1Char('0'))
        .arg(qlonglong(ms / 1000 % 60), 2, 10, QLatin1Char('0'))
        .arg(qlonglong(ms % 1000), 3, 10, QLatin1Char('0'))
        .arg(creationMs - previousMs, 0, 'f', 2);
}

bool DrawTextLine(VideoFrame &frame, int line, const QString &text, uint32_t foreground, uint32_t background)
{
    const int bpp = OverlayBytesPerPixel(frame.m_format);
    const int row = TextLineRow(line, frame.m_height, frame.m_bottom_up);
    if (!bpp || !frame.GetData() || row < 0 || row + kTextBand > frame.m_height ||
        uint64_t(frame.m_width) * frame.m_height * bpp > frame.GetSize())
        return false;
    char bytes[kTextCapacity];
    const int len = ToFontCodePage(text, bytes, kTextCapacity);
    // Text starts 10 pixels from the left; the last argument tells the drawer the picture is
    // stored top-down.
    DrawTextDirect(frame.GetData(), frame.m_width, frame.m_height, bpp, bytes, len, 10, row, foreground, background,
                   uint8_t(!frame.m_bottom_up));
    return true;
}

int MixerBarWidth(int w, double offsetMs, double rangeMs)
{
    const int half = w / 2;
    // The offset maps linearly onto half the strip around its centre. With w = 300, range 4000 and
    // offset 2000, this gives 149 / 4000 * 2000 + 150 = 224.5, kept within 1..298 and truncated to
    // 224. An offset of 0, or a range of zero or less, gives 150, the centre mark.
    const double scaled = rangeMs > 0 ? double(half - 1) / rangeMs * offsetMs : 0.0;
    // Clamped as a double first: a huge offset must not overflow the int.
    const double bar = std::clamp(scaled + half, 1.0, double(std::max(1, w - 2)));
    return int(bar);
}

int MixerBarRed(double offsetMs, double rangeMs)
{
    if (rangeMs <= 0)
        return 255;
    // Grows with the offset's share of the range and stops at 255: offset -2000 of 4000 gives 127.
    // The bar shifts from blue toward red as it grows.
    return int(std::min(255.0, 255.0 * std::fabs(offsetMs) / rangeMs));
}

void DrawMixerChannel(VideoFrame &frame, int index, int sourceId, double offsetMs, double rangeMs)
{
    const int bpp = OverlayBytesPerPixel(frame.m_format);
    const int h = frame.m_height;
    const int y = MixerBandRow(index, h, frame.m_bottom_up);
    if (!bpp || !frame.GetData() || y < 0 || y + kMixerBand > h ||
        uint64_t(frame.m_width) * h * bpp > frame.GetSize())
        return;
    uint8_t *img = frame.GetData();
    const int width = frame.m_width;
    const int rowBytes = width * bpp;
    const int extra = bpp == 4 ? 1 : 0;
    const int w = std::min(width, kMixerMaxWidth);
    // Layers drawn in order, each over the last: frame, inner field, 2-pixel green centre mark,
    // bar, then label.
    DrawImageColorRect(img, width, h, rowBytes, extra, 0, y, w, kMixerBand, 0, 0, 0, 64);
    DrawImageColorRect(img, width, h, rowBytes, extra, 1, y + 1, w - 2, 17, 255, 255, 255, 64);
    DrawImageColorRect(img, width, h, rowBytes, extra, w / 2, y + 1, 2, 17, 0, 255, 0, 192);
    const int t = MixerBarRed(offsetMs, rangeMs);
    DrawImageColorRect(img, width, h, rowBytes, extra, 1, y + 1, MixerBarWidth(w, offsetMs, rangeMs), 17, uint8_t(t),
                       0, uint8_t(255 - t), 128);
    char bytes[64];
    const int len = ToFontCodePage(QStringLiteral("%1: %2").arg(sourceId).arg(offsetMs, 0, 'f', 0), bytes, 64);
    DrawTextDirect(img, width, h, bpp, bytes, len, 4, y + 1, 0xffffffffu, 0, uint8_t(!frame.m_bottom_up));
}

bool IsFlash(const uint8_t *pixels, int width, int height, int bytesPerPixel)
{
    if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    // Reads width times height times bytes-per-pixel bytes. At 640 x 480 a flash needs more than
    // 199680 bright pixels.
    const int64_t total = int64_t(width) * height;
    int64_t bright = 0;
    for (int64_t i = 0; i < total; ++i) {
        const uint8_t *p = pixels + i * bytesPerPixel;
        if (p[0] > 64 || p[1] > 64 || p[2] > 64)
            ++bright;
    }
    return double(bright) > 0.65 * double(total);
}

long FirstClick(const int16_t *samples, long count)
{
    // The first loud sample wins, not the loudest; a count of zero or less gives -1.
    for (long i = 0; i < count; ++i)
        if (std::abs(int(samples[i])) > 30000)
            return i;
    return -1;
}

} // namespace preview_overlay
