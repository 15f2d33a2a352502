#pragma once
// The preview node's drawings into passing pictures and its flash/click
// detectors. Pure functions over caller-owned buffers: no state, no locks,
// no allocation, any thread.
//
// Bands: line i of the text block (16 rows) and channel i of the mixer strip
// (19 rows every 20) are placed by display position, so line 0 is always the
// bottom band of the picture as shown and mixer channel 0 the top one,
// whatever the picture's row order.

#include <QString>

#include <cstdint>

class VideoFrame;

namespace preview_overlay {

// Bytes per pixel the overlays draw on: 3 for RGB24, 4 for RGB32 and BGR32,
// 0 for any other format (nothing is drawn).
int OverlayBytesPerPixel(int format);
// The first stored row of text line i in a picture of that height.
int TextLineRow(int line, int height, bool bottomUp);
// The first stored row of mixer channel i.
int MixerBandRow(int index, int height, bool bottomUp);

// Writes text into out in the bitmap font's 8-bit code page (ASCII as is,
// Cyrillic to its 8-bit codes, anything else '?'), at most capacity bytes;
// returns the byte count (one byte per character).
int ToFontCodePage(const QString &text, char *out, int capacity);

// "Frame %1 Ts(hh:mm:ss:mmm) Dt(%6)".
QString FrameLineText(unsigned frameNumber, double creationMs, double previousMs);

// Draws one text line at column x of its band; false when the picture has no
// room for the band or a format without overlays.
bool DrawTextLine(VideoFrame &frame, int line, const QString &text, uint32_t foreground, uint32_t background);

// One channel's bar of the mixer strip: offsetMs is the channel's time minus
// the mix's, rangeMs the strip's full scale.
void DrawMixerChannel(VideoFrame &frame, int index, int sourceId, double offsetMs, double rangeMs);
// The bar's width and colour strength for a strip of width w (the testable
// arithmetic of DrawMixerChannel).
int MixerBarWidth(int w, double offsetMs, double rangeMs);
int MixerBarRed(double offsetMs, double rangeMs);

// True when more than 0.65 of the pixels of an RGB24/RGB32 picture have a
// colour byte above 64.
bool IsFlash(const uint8_t *pixels, int width, int height, int bytesPerPixel);
// The index of the first 16-bit sample whose magnitude exceeds 30000, or -1.
long FirstClick(const int16_t *samples, long count);

} // namespace preview_overlay
