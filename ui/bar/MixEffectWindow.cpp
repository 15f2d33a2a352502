/*
 * Draws a frame and, in mode 2, an outline for each surface, with a translucent red fill on the
 * one under the pointer. Mouse moves set m_hovered and the cursor, and repaint only when that
 * index changes; paintEvent reads the same index and m_surfaces. A release in mode 2 fires the
 * owner's hook and records the point, and in other modes it only repaints.
 */
#include "ui/bar/MixEffectWindow.h"

#include "Control/DebugLog.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

MixEffectWindow::MixEffectWindow(QWidget *parent)
    : QWidget(parent)
    , m_background(QStringLiteral(":/res/Picture.png"))
{
    setAttribute(Qt::WA_MouseTracking);
    setWindowTitle(tr("Tolvane Quillon - Mix Effect"));
}

MixEffectWindow::~MixEffectWindow() = default;

void MixEffectWindow::addSurfaces(std::vector<EffectSurface> surfaces)
{
    m_surfaces = std::move(surfaces);
}

void MixEffectWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Outside mode 2 the hovered index and the cursor are left as they were.
    if (m_mode != 2)
        return;
    const QPoint at = event->position().toPoint();
    Qt::CursorShape shape = Qt::ArrowCursor;
    int hovered = -1;
    for (int i = 0; i < int(m_surfaces.size()); ++i) {
        DebugLog("----- x=%d", at.x());
        if (m_surfaces[size_t(i)].rect().contains(at)) {
            hovered = i; // the last surface under the pointer wins
            shape = Qt::PointingHandCursor;
        }
    }
    // Repainting only on a change keeps motion inside one surface from redrawing: with surfaces at
    // x 0..50 and 40..90, x=45 hovers index 1 until the pointer leaves it.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        repaint();
    }
    if (shape != cursor().shape())
        setCursor(shape);
}

void MixEffectWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mode == 2) {
        // The hook fires before m_lastRelease is written, so the handler still sees the previous
        // release point.
        FireHook(m_releaseHandler);
        m_lastRelease = event->position().toPoint();
    } else {
        repaint();
    }
}

void MixEffectWindow::paintEvent(QPaintEvent *event)
{
    const QRect r = event->rect();
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 100));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, r.width() - 2, r.height() - 2);
    if (m_mode != 2)
        return;
    painter.setPen(QColor(100, 100, 100));
    painter.setBrush(QColor(0, 0, 0, 0));
    for (const EffectSurface &surface : m_surfaces)
        painter.drawRect(surface.rect());
    // The range check keeps an old index from reading past the vector after addSurfaces has put in
    // a shorter list.
    if (m_hovered >= 0 && m_hovered < int(m_surfaces.size())) {
        painter.setPen(QColor(255, 0, 0));
        painter.setBrush(QColor(255, 0, 0, 50));
        painter.drawRect(m_surfaces[size_t(m_hovered)].rect());
    }
}
