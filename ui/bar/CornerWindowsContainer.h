#pragma once
// CornerWindowsContainer: the capture region of the screen source and the
// marker windows that frame it. The region is kept in floats so that zoom
// steps accumulate fractions of a pixel; every placement runs under the
// root's screen lock and ends in the region-changed hook, which hands the
// new rectangle to the screen node, so a grab never sees a half-changed
// region.
//
// Thread: main thread only. Lock order: the root's screen lock is taken
// here before anything the hook takes (the screen node's own area lock).

#include "toolkit/DesktopHandler.h"

#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

class CornerWindow;
class HandledEvent;

class CornerWindowsContainer
{
public:
    CornerWindowsContainer();
    CornerWindowsContainer(const CornerWindowsContainer &) = delete;
    CornerWindowsContainer &operator=(const CornerWindowsContainer &) = delete;
    ~CornerWindowsContainer();

    void AddWindow(CornerWindow *window);
    void SetRegionChangedHook(HandledEvent *hook) { m_regionChanged = hook; }

    // The region as a rectangle with inclusive edges.
    QRect GetRegion() const;
    void ApplyRegion(const QRect &rect);
    // Places the windows for the current region and calls the hook, under
    // the screen lock.
    void ApplyRegionInternal();
    // The full rectangle of the monitor the region overlaps most.
    QRect GetNearestDisplayRect();

    // One drag step of the window of that type, bounded by the virtual
    // screen, then a placement.
    void Move(int dx, int dy, int type);
    void MoveTop(float dy, const QRect &bounds);
    void MoveBottom(float dy, const QRect &bounds);
    void MoveLeft(float dx, const QRect &bounds);
    void MoveRight(float dx, const QRect &bounds);
    void MoveWhole(float dx, float dy, const QRect &bounds);
    // Fits the region onto the monitor it overlaps most (after a drag).
    void MoveToNearestDisplay();

    // One tick of dt milliseconds: autopan, then zoom.
    void RegionControl(float dt);
    void ZoomInControl(float dt);
    void ZoomTo(float cx, float cy, float dw);
    void AutopanControl(float dt);
    // Keeps the region on the rectangle d (the autopan rule).
    void RectangleRealCheck(const QRect &d);
    void SetAutopan(bool on) { m_autopan = on; }

    void ZoomInStart();
    void ZoomOutStart();
    void ZoomInStop();
    void ZoomOutStop();
    bool ZoomInStarted() const { return m_zoomingIn; }
    bool ZoomOutStarted() const { return m_zoomingOut; }
    float ZoomSpeed() const { return m_zoomSpeed; }

    void Show();
    void Hide();
    // True when there is a window and the first one is visible.
    bool isShow() const;
    // Repaints the visible windows at once.
    void Repaint();
    void Close();
    void Clear() { m_windows.clear(); }

    // The marker windows in creation order; not owned (their creator
    // deletes them).
    std::vector<CornerWindow *> m_windows;

private:
    std::shared_ptr<DesktopHandler> m_desktop;
    HandledEvent *m_regionChanged = nullptr; // not owned
    float m_maxZoomSpeed = 100.0f;  // pixels of width per tick
    float m_startZoomSpeed = 5.0f;
    float m_zoomSpeed = 0.0f;
    float m_zoomAcceleration = 2.0f; // gained per 83.3 ms of zooming
    bool m_zoomingIn = false;
    bool m_zoomingOut = false;
    bool m_autopan = false; // only tests switch it on
    float m_left = 0, m_top = 0, m_width = 0, m_height = 0; // global desktop pixels
    float m_minWidth = 160.0f;
    float m_minHeight = 120.0f;
};
