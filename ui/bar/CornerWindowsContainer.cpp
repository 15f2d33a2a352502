#include "ui/bar/CornerWindowsContainer.h"

#include "Control/Sync.h"
#include "core/GlobalCommander.h"
#include "toolkit/HandledEvent.h"
#include "tools/DesktopServices.h"

CornerWindowsContainer::CornerWindowsContainer() : m_desktop(DesktopHandler::CreateInstance()) {}

CornerWindowsContainer::~CornerWindowsContainer() = default;

void CornerWindowsContainer::AddWindow(QWidget *window)
{
    m_windows.push_back(window);
}

QRect CornerWindowsContainer::GetRegion() const
{
    const int left = int(m_left);
    const int top = int(m_top);
    return QRect(QPoint(left, top), QPoint(left + int(m_width) - 1, top + int(m_height) - 1));
}

void CornerWindowsContainer::ApplyRegion(const QRect &rect)
{
    m_left = float(rect.left());
    m_top = float(rect.top());
    m_width = float(rect.right() - rect.left() + 1);
    m_height = float(rect.bottom() - rect.top() + 1);
    ApplyRegionInternal();
}

void CornerWindowsContainer::ApplyRegionInternal()
{
    // The screen node holds this lock for a whole grab, so a grab sees
    // either the old region or the new one, never a mix.
    MutexLocker lock(getGlobalCommander()->regionLock());
    // The whole frame appears in one step.
    WindowDisableUpdate();
    WindowEnableUpdate();
    FireHook(m_regionChanged);
}

QRect CornerWindowsContainer::GetNearestDisplayRect()
{
    DesktopHandler::MonitorInfo monitor;
    m_desktop->GetNearestMonitor(GetRegion(), monitor);
    return monitor.monitorRect;
}

void CornerWindowsContainer::ZoomInStart()
{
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
    for (QWidget *w : m_windows) {
        w->setVisible(true);
        WidgetDisableShadow(w);
    }
}

void CornerWindowsContainer::Hide()
{
    for (QWidget *w : m_windows)
        w->setVisible(false);
}

bool CornerWindowsContainer::isShow() const
{
    return !m_windows.empty() && m_windows.front()->isVisible();
}

void CornerWindowsContainer::Repaint()
{
    for (QWidget *w : m_windows)
        if (w->isVisible())
            w->repaint();
}

void CornerWindowsContainer::Close()
{
    for (QWidget *w : m_windows)
        w->close();
}
