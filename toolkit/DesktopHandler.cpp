/*
 * Answers monitor queries from the screen list that CurrentScreens builds, either from a replaced
 * source or from Qt's screens. The Qt handler turns a screen index into a MonitorInfo through
 * GetInfo, and the nearest, list and union queries loop over those indices. The base class clips
 * or centres a rectangle one axis at a time with Place, and window placement pairs a
 * nearest-monitor lookup with that step.
 */
#include "toolkit/DesktopHandler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Empty by default, which means the real screens are read.
DesktopHandler::ScreenSource g_source; // main thread only

// One dimension of ClipOrCenterRectToMonitor: the new start and length.
void Place(bool centre, int start, int length, int areaStart, int areaLength, int &newStart, int &newLength)
{
    newStart = start;
    newLength = length;
    const int areaEnd = areaStart + areaLength; // one past the last pixel
    // Centring ignores the old start; a length larger than the area is cut down to it in both
    // modes.
    if (centre) {
        if (length <= areaLength) {
            // For example, length 800 in an area starting at 0 with length 1920 starts at 560.
            newStart = areaStart + (areaLength - length) / 2;
        } else {
            newStart = areaStart;
            newLength = areaLength;
        }
    } else if (length > areaLength) {
        newStart = areaStart;
        newLength = areaLength;
    } else if (start < areaStart) {
        newStart = areaStart;
    } else if (start + length > areaEnd) {
        newStart = areaEnd - length;
    }
}

} // namespace

void DesktopHandler::SetScreenSource(ScreenSource source)
{
    g_source = std::move(source);
}

DesktopHandler::ScreenList DesktopHandler::CurrentScreens()
{
    if (g_source)
        return g_source();
    ScreenList list;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        list.screens.push_back({s->availableGeometry(), s->geometry()});
        // primary stays 0 if no listed screen is the primary one.
        if (s == QGuiApplication::primaryScreen())
            list.primary = int(list.screens.size()) - 1;
    }
    return list;
}

DesktopHandler::~DesktopHandler() = default;

std::shared_ptr<DesktopHandler> DesktopHandler::CreateInstance()
{
    return std::make_shared<DesktopHandlerQT>();
}

void DesktopHandler::GetDisplayDevicesList(std::list<std::wstring> &list)
{
    GetDisplayDevicesList(list, false);
}

std::wstring DesktopHandler::GetPrimaryDisplayDevice()
{
    std::list<std::wstring> list;
    GetDisplayDevicesList(list, true);
    return list.empty() ? std::wstring() : list.front();
}

void DesktopHandler::ClipOrCenterRectToMonitor(QRect &rect, int flags, MonitorInfo *monitor)
{
    MonitorInfo nearest;
    if (!monitor) {
        GetNearestMonitor(rect, nearest);
        monitor = &nearest;
    }
    const QRect area = (flags & 2) ? monitor->monitorRect : monitor->workRect;
    const bool centre = flags & 1;
    int left, width, top, height;
    Place(centre, rect.left(), rect.width(), area.left(), area.width(), left, width);
    Place(centre, rect.top(), rect.height(), area.top(), area.height(), top, height);
    rect = QRect(left, top, width, height);
}

void DesktopHandler::CenterRectToMonitor(QRect &rect, bool workArea)
{
    // workArea true gives flags 1 and false gives 3, so both centre; the clip variant below uses 0
    // or 2.
    ClipOrCenterRectToMonitor(rect, workArea ? 1 : 3, nullptr);
}

void DesktopHandler::ClipRectToMonitor(QRect &rect, bool workArea)
{
    ClipOrCenterRectToMonitor(rect, workArea ? 0 : 2, nullptr);
}

void DesktopHandler::placeWindow(QWidget *window, const QWidget *reference, int flags)
{
    if (!window)
        return;
    // The frame geometry counts the frame when fitting, but only the position changes: a window
    // taller than the area is moved to its top and keeps its height.
    QRect rect = window->frameGeometry();
    MonitorInfo monitor;
    if (reference)
        GetNearestMonitor(reference, monitor);
    else
        GetNearestMonitor(rect, monitor);
    ClipOrCenterRectToMonitor(rect, flags, &monitor);
    window->move(rect.topLeft());
}

void DesktopHandler::CenterWindowToMonitor(QWidget *window, const QWidget *reference)
{
    placeWindow(window, reference, 1);
}

void DesktopHandler::ClipWindowToMonitor(QWidget *window, const QWidget *reference)
{
    placeWindow(window, reference, 0);
}

void DesktopHandlerQT::GetInfo(int index, MonitorInfo &info)
{
    // Every screen reports its own full rectangle.
    const ScreenList list = CurrentScreens();
    info.index = index;
    // An index out of range sets only index and leaves both rects as they were, so with no screens
    // the primary query gets default rects.
    if (index < 0 || index >= int(list.screens.size()))
        return;
    info.workRect = list.screens[size_t(index)].available;
    info.monitorRect = list.screens[size_t(index)].full;
}

void DesktopHandlerQT::GetMonitorInfoList(std::list<MonitorInfo> &list)
{
    list.clear();
    const int n = int(CurrentScreens().screens.size());
    for (int i = 0; i < n; ++i) {
        MonitorInfo info;
        GetInfo(i, info);
        list.push_back(info);
    }
}

void DesktopHandlerQT::GetPrimaryMonitor(MonitorInfo &info)
{
    GetInfo(CurrentScreens().primary, info);
}

void DesktopHandlerQT::GetNearestMonitor(const QPoint &point, MonitorInfo &info)
{
    GetNearestMonitor(QRect(point, QSize(1, 1)), info);
}

void DesktopHandlerQT::GetNearestMonitor(const QRect &rect, MonitorInfo &info)
{
    const int n = int(CurrentScreens().screens.size());
    MonitorInfo best;
    // Because of >=, a later screen wins ties, and a rect that overlaps nothing scores 0
    // everywhere and gets the last screen; with no screens info becomes a default record.
    long long bestArea = 0;
    for (int i = 0; i < n; ++i) {
        MonitorInfo candidate;
        GetInfo(i, candidate);
        const QRect overlap = candidate.monitorRect.intersected(rect);
        // Computed in long long so that very large rectangles cannot overflow int.
        const long long area = overlap.isEmpty() ? 0 : (long long)overlap.width() * overlap.height();
        if (area >= bestArea) {
            best = candidate;
            bestArea = area;
        }
    }
    info = best;
}

void DesktopHandlerQT::GetNearestMonitor(const QWidget *widget, MonitorInfo &info)
{
    // A null widget becomes an empty rect, which overlaps nothing, so it gets the last screen.
    GetNearestMonitor(widget ? widget->frameGeometry() : QRect(), info);
}

QRect DesktopHandlerQT::GetVirtualScreenRect()
{
    // Starts null; uniting a null QRect with another yields the other, so the result bounds all
    // monitors, or stays null with none.
    QRect result;
    const int n = int(CurrentScreens().screens.size());
    for (int i = 0; i < n; ++i) {
        MonitorInfo info;
        GetInfo(i, info);
        result = result.united(info.monitorRect);
    }
    return result;
}

void DesktopHandlerQT::GetDisplayDevicesList(std::list<std::wstring> &, bool)
{
}
