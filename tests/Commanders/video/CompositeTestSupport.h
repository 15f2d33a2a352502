#pragma once
// Pictures and a small composing harness for the renderer tests: patterned
// 32-bit pictures (blue, green, red, alpha bytes), one composed picture
// through a renderer, a render effect and a layout animation, and PNG output
// for a person to look at.

#include "Commanders/video/EffectsLayout.h"
#include "Commanders/video/GlEffectAnimation.h"
#include "Commanders/video/RenderBase.h"
#include "Commanders/video/RenderEffect.h"
#include "QuillonTestPaths.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px; // rows of w pixels

    Picture() = default;
    Picture(int width, int height, uint32_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint32_t &at(int x, int y) { return px[size_t(y) * w + x]; }
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    void *data() { return px.data(); }
    // The same picture with its rows in the other order.
    Picture RowsReversed() const
    {
        Picture r(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(&r.px[size_t(y) * w], &px[size_t(h - 1 - y) * w], size_t(w) * 4);
        return r;
    }
};

inline uint32_t Bgra(int r, int g, int b, int a = 255) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
inline int RedOf(uint32_t p) { return int(p >> 16 & 0xFF); }
inline int GreenOf(uint32_t p) { return int(p >> 8 & 0xFF); }
inline int BlueOf(uint32_t p) { return int(p & 0xFF); }

// Every pixel names its own place: blue = x, green = y (both below 256),
// red 200, so a drawn pixel tells which texel it came from.
inline Picture CoordPicture(int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = Bgra(200, y, x);
    return p;
}

// Four by four blocks of distinct colours.
inline uint32_t BlockColour(int bx, int by) { return Bgra(40 + bx * 50, 40 + by * 50, 250 - bx * 30 - by * 20); }
inline Picture BlockPicture(int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = BlockColour(x * 4 / w, y * 4 / h);
    return p;
}

// A picture a person recognises: a painted card with a label.
inline Picture PaintedPicture(int w, int h, const QString &label, QColor base)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(base);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 8; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv((base.hue() + i * 40) % 360, 180, 230));
        p.drawEllipse(QRectF(i * w / 8.0, h * 0.1 + (i % 2) * h * 0.3, w / 8.0, w / 8.0));
    }
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(h / 5);
    p.setFont(f);
    p.drawText(QRect(0, 0, w, h), Qt::AlignBottom | Qt::AlignHCenter, label);
    p.setPen(QPen(Qt::yellow, 3));
    p.drawLine(0, 0, w / 4, 0); // marks the top-left corner
    p.end();
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out.px[size_t(y) * w], img.constScanLine(y), size_t(w) * 4);
    return out;
}

// One composed picture: renderer already created at the output size.
// pictures[slot] may be null. Returns the output top row first.
struct Composer {
    RenderBase *renderer;
    RenderEffect effect;
    explicit Composer(RenderBase *r) : renderer(r)
    {
        renderer->SetBackground(0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0, 0);
        effect.Create(r);
    }
    Picture Compose(const GlEffectAnimation &layout, Picture *const pictures[4], const bool flips[4] = nullptr)
    {
        for (int s = 0; s < 4; ++s)
            if (pictures[s])
                effect.SetFrame(RenderEffect::FrameSourceId(s), pictures[s]->data(), pictures[s]->w, pictures[s]->h,
                                32, flips ? flips[s] : false);
        for (int s = 0; s < 4; ++s) {
            const FrameState st = layout.CurrentState(s);
            effect.SetFrameState(RenderEffect::FrameSourceId(s), &st);
        }
        Picture out(renderer->GetWidth(), renderer->GetHeight(), 0xFF00FF00u);
        renderer->Activate();
        renderer->RenderBegin(reinterpret_cast<unsigned char *>(out.data()));
        effect.DrawAll();
        renderer->RenderEnd();
        bool bottomUp = true;
        renderer->GetBuffer(out.data(), bottomUp);
        return bottomUp ? out.RowsReversed() : out;
    }
};

inline QImage ToImage(const Picture &p)
{
    QImage img(p.w, p.h, QImage::Format_ARGB32);
    for (int y = 0; y < p.h; ++y)
        std::memcpy(img.scanLine(y), &p.px[size_t(y) * p.w], size_t(p.w) * 4);
    return img;
}

// Pictures side by side, written under the build tree for a person to look
// at; returns the path.
inline QString WriteStrip(const QString &name, const std::vector<Picture> &pictures)
{
    int w = 0, h = 0;
    for (const Picture &p : pictures) {
        w += p.w + 4;
        h = std::max(h, p.h);
    }
    QImage strip(w, h, QImage::Format_ARGB32);
    strip.fill(Qt::magenta);
    QPainter painter(&strip);
    int x = 0;
    for (const Picture &p : pictures) {
        painter.drawImage(x, 0, ToImage(p));
        x += p.w + 4;
    }
    painter.end();
    const QString dir = (QuillonTestBuildDir() + QStringLiteral("/test-output/compositor"));
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    strip.save(path);
    return path;
}
