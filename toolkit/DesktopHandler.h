#pragma once
// Monitor geometry: the monitors with their usable and full areas, the
// primary one, the monitor nearest a point, rectangle or window (largest
// overlap, the later screen on ties), the rectangle covering all monitors,
// and centring or clipping a rectangle or window onto a monitor. Nothing is
// cached: every query reads the current screens. Main thread only.

#include <QPoint>
#include <QRect>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class QWidget;

class DesktopHandler
{
public:
    struct MonitorInfo
    {
        int index = 0;     // screen number
        QRect workRect;    // usable area (no panels)
        QRect monitorRect; // full area
    };

    // One screen as the handler sees it; the source of the list can be
    // replaced (tests), the default reads QGuiApplication::screens().
    struct ScreenGeometry
    {
        QRect available;
        QRect full;
    };
    struct ScreenList
    {
        std::vector<ScreenGeometry> screens;
        int primary = 0;
    };
    using ScreenSource = std::function<ScreenList()>;
    // Main thread only; an empty function restores the real screens.
    static void SetScreenSource(ScreenSource source);
    static ScreenList CurrentScreens();

    virtual ~DesktopHandler();

    static std::shared_ptr<DesktopHandler> CreateInstance();

    virtual void GetMonitorInfoList(std::list<MonitorInfo> &list) = 0;
    virtual void GetPrimaryMonitor(MonitorInfo &info) = 0;
    virtual void GetNearestMonitor(const QPoint &point, MonitorInfo &info) = 0;
    virtual void GetNearestMonitor(const QRect &rect, MonitorInfo &info) = 0;
    virtual void GetNearestMonitor(const QWidget *widget, MonitorInfo &info) = 0;
    virtual QRect GetVirtualScreenRect() = 0;
    virtual void GetDisplayDevicesList(std::list<std::wstring> &list, bool primaryOnly) = 0;

    void GetDisplayDevicesList(std::list<std::wstring> &list);
    std::wstring GetPrimaryDisplayDevice();

    // flags: 1 centre (else clip), 2 the full monitor (else the work area).
    // A null monitor means the one nearest rect.
    void ClipOrCenterRectToMonitor(QRect &rect, int flags, MonitorInfo *monitor);
    void CenterRectToMonitor(QRect &rect, bool workArea);
    void ClipRectToMonitor(QRect &rect, bool workArea);
    // Moves the window (its size stays) onto the monitor nearest reference,
    // or nearest the window itself when reference is null.
    void CenterWindowToMonitor(QWidget *window, const QWidget *reference);
    void ClipWindowToMonitor(QWidget *window, const QWidget *reference);

private:
    void placeWindow(QWidget *window, const QWidget *reference, int flags);
};

class DesktopHandlerQT : public DesktopHandler
{
public:
    void GetMonitorInfoList(std::list<MonitorInfo> &list) override;
    void GetPrimaryMonitor(MonitorInfo &info) override;
    void GetNearestMonitor(const QPoint &point, MonitorInfo &info) override;
    void GetNearestMonitor(const QRect &rect, MonitorInfo &info) override;
    void GetNearestMonitor(const QWidget *widget, MonitorInfo &info) override;
    QRect GetVirtualScreenRect() override;
    // There are no display device names here: the list stays unchanged.
    void GetDisplayDevicesList(std::list<std::wstring> &list, bool primaryOnly) override;
    using DesktopHandler::GetDisplayDevicesList;

    // Fills the record of one screen from its own geometry.
    void GetInfo(int index, MonitorInfo &info);
};
