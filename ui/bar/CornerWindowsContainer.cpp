/*
 * Holds the capture region as float left, top, width and height, together with the marker windows,
 * which it does not own. Edge drags (Move), zoom and autopan change the floats.
 * ApplyRegionInternal then truncates them to an integer rect under the region lock, moves every
 * marker to its PositionFor place and fires m_regionChanged. RegionControl is the per-tick driver;
 * the Zoom*Start and Zoom*Stop calls set the zoom state it reads. Show, Hide, Repaint and Close
 * apply to every marker.
 */
#include "ui/bar/CornerWindowsContainer.h"

#include "Control/Sync.h"
#include "core/GlobalCommander.h"
#include "toolkit/HandledEvent.h"
#include "tools/DesktopServices.h"
#include "ui/bar/CornerWindow.h"

#include <QCursor>

CornerWindowsContainer::CornerWindowsContainer() : m_desktop(DesktopHandler::CreateInstance()) {}

CornerWindowsContainer::~CornerWindowsContainer() = default;

// No duplicate check; a window added twice would be moved twice per update.
void CornerWindowsContainer::AddWindow(CornerWindow *window)
{
    m_windows.push_back(window);
}

QRect CornerWindowsContainer::GetRegion() const
{
    // int() truncates, so a left of 10.7 becomes 10, and a width of 640.9 gives a right edge of
    // left + 639.
    const int left = int(m_left);
    const int top = int(m_top);
    return QRect(QPoint(left, top), QPoint(left + int(m_width) - 1, top + int(m_height) - 1));
}

void CornerWindowsContainer::ApplyRegion(const QRect &rect)
{
    m_left = float(rect.left());
    m_top = float(rect.top());
    // Edges are inclusive: (0,0)-(1919,1079) becomes 1920 by 1080.
    m_width = float(rect.right() - rect.left() + 1);
    m_height = float(rect.bottom() - rect.top() + 1);
    ApplyRegionInternal();
}

void CornerWindowsContainer::ApplyRegionInternal()
{
    // The screen node holds this lock for a whole grab, so a grab sees
    // either the old region or the new one, never a mix.
    MutexLocker lock(getGlobalCommander()->regionLock());
    const QRect region = GetRegion();
    // The whole frame appears in one step.
    WindowDisableUpdate();
    // WindowEnableUpdate runs exactly once: here when there are no markers, otherwise just before
    // the last marker moves.
    if (m_windows.empty())
        WindowEnableUpdate();
    for (size_t i = 0; i < m_windows.size(); ++i) {
        CornerWindow *w = m_windows[i];
        if (w->type() == CornerWindow::TOP_MID || w->type() == CornerWindow::LEFT_MID)
            w->update(); // only the grips show the region's size
        if (i + 1 == m_windows.size())
            WindowEnableUpdate();
        w->move(w->PositionFor(region));
    }
    // Fired while the region lock is still held.
    FireHook(m_regionChanged);
}

// Corner grips move two edges and the mid grips move the whole region. An unknown type changes
// nothing but still re-applies the region.
void CornerWindowsContainer::Move(int dx, int dy, int type)
{
    const QRect bounds = m_desktop->GetVirtualScreenRect();
    const float fx = float(dx), fy = float(dy);
    switch (type) {
    case CornerWindow::TOP_LEFT:
    case CornerWindow::TOP_RIGHT:
        MoveTop(fy, bounds);
        break;
    case CornerWindow::BOTTOM_LEFT:
    case CornerWindow::BOTTOM_RIGHT:
        MoveBottom(fy, bounds);
        break;
    case CornerWindow::TOP_MID:
    case CornerWindow::LEFT_MID:
        MoveWhole(fx, fy, bounds);
        break;
    case CornerWindow::LEFT_UP:
    case CornerWindow::LEFT_DOWN:
        MoveLeft(fx, bounds);
        break;
    case CornerWindow::RIGHT_UP:
    case CornerWindow::RIGHT_DOWN:
        MoveRight(fx, bounds);
        break;
    case CornerWindow::TOP_LEFT_COR:
        MoveTop(fy, bounds);
        MoveLeft(fx, bounds);
        break;
    case CornerWindow::TOP_RIGHT_COR:
        MoveTop(fy, bounds);
        MoveRight(fx, bounds);
        break;
    case CornerWindow::BOT_LEFT_COR:
        MoveBottom(fy, bounds);
        MoveLeft(fx, bounds);
        break;
    case CornerWindow::BOT_RIGHT_COR:
        MoveBottom(fy, bounds);
        MoveRight(fx, bounds);
        break;
    default:
        break;
    }
    ApplyRegionInternal();
}

// The near edge moves while the far one stays put.
static void MoveNearEdge(float delta, float &pos, float &size, float minSize, int boundsStart)
{
    // The far edge is fixed before the move. For top 100 and height 200 the far edge is 300; a
    // delta of -150 gives pos -50, which a bounds top of 0 clamps to pos 0 and height 300. If the
    // size drops below the minimum, the region keeps the minimum size against the far edge.
    const float farEdge = float(int(pos + size));
    pos += delta;
    size -= delta;
    if (size < minSize) {
        size = minSize;
        pos = farEdge - minSize;
    } else if (pos < float(boundsStart)) {
        pos = float(boundsStart);
        size = farEdge - float(boundsStart);
    }
}

static void MoveFarEdge(float delta, float pos, float &size, float minSize, int boundsEnd)
{
    size += delta;
    if (size < minSize)
        size = minSize;
    else if (pos + size > float(boundsEnd) + 1.0f)
        size = float(boundsEnd) + 1.0f - pos;
}

// Moves the region without resizing it. A region larger than the bounds ends up aligned to the
// start edge.
static void Shift(float delta, float &pos, float size, int boundsStart, int boundsEnd)
{
    pos += delta;
    if (pos < float(boundsStart))
        pos = float(boundsStart);
    else if (pos + size > float(boundsEnd) + 1.0f)
        pos = float(boundsEnd) + 1.0f - size;
}

// The top and left edges move with the far edge fixed; the bottom and right edges move with the
// position fixed.
void CornerWindowsContainer::MoveTop(float dy, const QRect &bounds)
{
    MoveNearEdge(dy, m_top, m_height, m_minHeight, bounds.top());
}

void CornerWindowsContainer::MoveLeft(float dx, const QRect &bounds)
{
    MoveNearEdge(dx, m_left, m_width, m_minWidth, bounds.left());
}

void CornerWindowsContainer::MoveBottom(float dy, const QRect &bounds)
{
    MoveFarEdge(dy, m_top, m_height, m_minHeight, bounds.bottom());
}

void CornerWindowsContainer::MoveRight(float dx, const QRect &bounds)
{
    MoveFarEdge(dx, m_left, m_width, m_minWidth, bounds.right());
}

void CornerWindowsContainer::MoveWhole(float dx, float dy, const QRect &bounds)
{
    // Each axis is clamped on its own, so a diagonal drag against one edge still slides along the
    // other.
    Shift(dx, m_left, m_width, bounds.left(), bounds.right());
    Shift(dy, m_top, m_height, bounds.top(), bounds.bottom());
}

void CornerWindowsContainer::MoveToNearestDisplay()
{
    const QRect region = GetRegion();
    QRect clipped = region;
    m_desktop->ClipRectToMonitor(clipped, false);
    // Applies only when clipping changed the region, so a region that already fits fires no hook.
    if (clipped != region)
        ApplyRegion(clipped);
}

void CornerWindowsContainer::RegionControl(float dt)
{
    // Autopan runs first, so a zoom in the same tick sees the panned region.
    if (m_autopan)
        AutopanControl(dt);
    ZoomInControl(dt);
}

void CornerWindowsContainer::ZoomInControl(float dt)
{
    // Reading the pointer is a round trip to the X server; the centre is
    // only needed while a zoom runs, so an idle tick asks nothing.
    if (!m_zoomingIn && !m_zoomingOut)
        return;
    const QPoint mouse = QCursor::pos();
    const float x = float(mouse.x()), y = float(mouse.y());
    float cx = x, cy = y;
    const bool inside = x >= m_left && x < m_left + m_width && y >= m_top && y < m_top + m_height;
    // The pointer is the zoom centre while autopanning or while it lies inside the region;
    // otherwise the region's centre is used.
    if (!m_autopan && !inside) {
        cx = m_left + m_width * 0.5f;
        cy = m_top + m_height * 0.5f;
    }
    // Speed grows by m_zoomAcceleration times dt/83.3 each tick, up to m_maxZoomSpeed. A dt of
    // 83.3 adds exactly one m_zoomAcceleration.
    m_zoomSpeed += dt * m_zoomAcceleration / 83.3f;
    if (m_zoomSpeed > m_maxZoomSpeed)
        m_zoomSpeed = m_maxZoomSpeed;
    if (m_zoomingIn)
        ZoomTo(cx, cy, -m_zoomSpeed);
    else
        ZoomTo(cx, cy, m_zoomSpeed);
}

void CornerWindowsContainer::ZoomTo(float cx, float cy, float dw)
{
    // An empty region has no aspect to keep.
    if (dw == 0.0f || m_width <= 0.0f || m_height <= 0.0f)
        return;
    // Height follows width to keep the aspect: 800 by 600 with dw -8 becomes 792 by 594. The
    // clamps to the minimum size and to the nearest display act on each axis separately, so the
    // aspect can change when one of them bites.
    const float oldWidth = m_width, oldHeight = m_height;
    m_width += dw;
    m_height = m_width * oldHeight / oldWidth;
    const QRect d = GetNearestDisplayRect();
    if (m_width < m_minWidth)
        m_width = m_minWidth;
    else if (m_width > float(d.width()))
        m_width = float(d.width());
    if (m_height < m_minHeight)
        m_height = m_minHeight;
    else if (m_height > float(d.height()))
        m_height = float(d.height());
    // Keeps the centre point fixed on screen. With left 100, cx 500 and width 800 going to 792,
    // the new left is 500 - 400 * 0.99 = 104.
    m_left = cx + (m_left - cx) * m_width / oldWidth;
    m_top = cy + (m_top - cy) * m_height / oldHeight;
    if (m_left < float(d.left()))
        m_left = float(d.left());
    else if (m_left + m_width > float(d.left() + d.width()))
        m_left = float(d.left() + d.width()) - m_width;
    if (m_top < float(d.top()))
        m_top = float(d.top());
    else if (m_top + m_height > float(d.top() + d.height()))
        m_top = float(d.top() + d.height()) - m_height;
    ApplyRegionInternal();
}

void CornerWindowsContainer::AutopanControl(float dt)
{
    const QPoint mouse = QCursor::pos();
    // Each tick moves the region's centre toward the pointer by 0.1 * dt / 83.3 of the distance. A
    // dt of 83.3 with the pointer 300 to the right moves the region 30 right.
    const float step = 0.1f * dt / 83.3f;
    m_left += (float(mouse.x()) - (m_left + m_width * 0.5f)) * step;
    m_top += (float(mouse.y()) - (m_top + m_height * 0.5f)) * step;
    RectangleRealCheck(GetNearestDisplayRect());
    ApplyRegionInternal();
}

// On an axis where the region is smaller than the display, it is clamped inside. Where it is
// larger, it is centred, offset by half the excess: a 2000-wide region on a 1920-wide display
// starting at 0 gets left -40. When both axes are larger, only the one with the bigger excess is
// centred; when both equal the display, nothing changes.
void CornerWindowsContainer::RectangleRealCheck(const QRect &d)
{
    const float dW = m_width - float(d.width());
    const float dH = m_height - float(d.height());
    const auto clamp = [](float &pos, float size, int start, int extent) {
        if (pos < float(start))
            pos = float(start);
        if (pos + size > float(start + extent))
            pos = float(start + extent) - size;
    };
    if (dW < 0)
        clamp(m_left, m_width, d.left(), d.width());
    else if (dH < 0)
        m_left = float(d.left()) - dW * 0.5f;
    if (dH < 0)
        clamp(m_top, m_height, d.top(), d.height());
    else if (dW < 0)
        m_top = float(d.top()) - dH * 0.5f;
    if (dW > 0 && dH > 0) {
        if (dH > dW)
            m_left = float(d.left()) - dW * 0.5f;
        else
            m_top = float(d.top()) - dH * 0.5f;
    }
}

QRect CornerWindowsContainer::GetNearestDisplayRect()
{
    DesktopHandler::MonitorInfo monitor;
    // Uses monitorRect, the whole monitor, not its work area.
    m_desktop->GetNearestMonitor(GetRegion(), monitor);
    return monitor.monitorRect;
}

void CornerWindowsContainer::ZoomInStart()
{
    // Repeated starts keep the ramped speed. Switching from zooming out resets the speed to its
    // start value.
    if (m_zoomingIn)
        return;
    m_zoomSpeed = m_startZoomSpeed;
    m_zoomingIn = true;
    m_zoomingOut = false;
}

void CornerWindowsContainer::ZoomOutStart()
{
    if (m_zoomingOut)
        return;
    m_zoomSpeed = m_startZoomSpeed;
    m_zoomingOut = true;
    m_zoomingIn = false;
}

void CornerWindowsContainer::ZoomInStop()
{
    // Also zeroes the shared speed, so a zoom out still running ramps up again from zero.
    m_zoomSpeed = 0.0f;
    m_zoomingIn = false;
}

void CornerWindowsContainer::ZoomOutStop()
{
    m_zoomSpeed = 0.0f;
    m_zoomingOut = false;
}

void CornerWindowsContainer::Show()
{
    for (CornerWindow *w : m_windows) {
        w->setVisible(true);
        // Shadows are turned off again after each marker is shown.
        WidgetDisableShadow(w);
    }
}

void CornerWindowsContainer::Hide()
{
    for (CornerWindow *w : m_windows)
        w->setVisible(false);
}

bool CornerWindowsContainer::isShow() const
{
    // Judged by the first marker alone; with no markers the result is false.
    return !m_windows.empty() && m_windows.front()->isVisible();
}

void CornerWindowsContainer::Repaint()
{
    // Repaints visible markers immediately; hidden ones are skipped.
    for (CornerWindow *w : m_windows)
        if (w->isVisible())
            w->repaint();
}

void CornerWindowsContainer::Close()
{
    // Closes the markers without deleting them; the container never deletes them.
    for (CornerWindow *w : m_windows)
        w->close();
}
