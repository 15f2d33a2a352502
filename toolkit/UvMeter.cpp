#include "toolkit/UvMeter.h"

#include <QPainter>

#include <algorithm>

namespace {

// Truncates toward zero. Levels come from outside (a measuring thread, a
// caller's integers), so a far-off or undefined value is held to a range
// that keeps the integer sound; the bar clamps it further.
int Truncate(double v)
{
    if (!(v == v))
        return 0;
    return int(std::clamp(v, -1e6, 1e6));
}

// Made even by dropping its remainder, then held inside a bar of length
// length for a tick of extent tick.
int TickPosition(double at, int length, int tick)
{
    int p = Truncate(at);
    p -= p % 2;
    if (p < 0)
        p = 0;
    if (p + tick > length)
        p = length - tick;
    return p;
}

} // namespace

UvMeter::UvMeter(QWidget *parent) : QWidget(parent) {}

UvMeter::~UvMeter() = default;

double UvMeter::ratio(double db) const
{
    return (db - m_dbMin) / (m_dbMax - m_dbMin);
}

void UvMeter::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_imageGray);
    const QImage &lit = m_mute ? m_imageDark : m_imageColor;
    const QImage &tick = m_mute ? m_imagePeekBlack : m_imagePeek;
    const bool hasTick = m_imagePeek.width() > 0 && m_imagePeek.height() > 0;

    if (m_style != UV_STYLE_VERTICAL) {
        const int W = m_imageColor.width();
        const int n = std::clamp(Truncate(W * ratio(m_volume)), 0, W);
        if (n > 0)
            p.drawImage(QPoint(0, 0), lit, QRect(0, 0, n, lit.height()));
        if (hasTick)
            p.drawImage(QPoint(TickPosition(W * ratio(m_volumeMaxTick), W, m_imagePeek.width()), 0), tick);
        return;
    }

    const int H = m_imageColor.height();
    int n = std::max(Truncate(H * ratio(m_volume)), 0);
    if (n >= H)
        n = H - 1; // the bottom row stays grey
    if (n > 0) {
        const int y = H - 1 - n;
        p.drawImage(QPoint(0, y), lit, QRect(0, y, lit.width(), n));
    }
    if (hasTick)
        p.drawImage(QPoint(0, TickPosition(H * (1.0 - ratio(m_volumeMaxTick)), H, m_imagePeek.height())), tick);
}
