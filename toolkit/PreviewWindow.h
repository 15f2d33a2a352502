#pragma once
// PreviewWindow shows the live programme picture: as the small preview in
// the control bar, as the separate preview window (no parent), and in the
// capture device dialog. Pictures arrive on the thread that delivers them
// (the preview node's for the bar, the device's for the dialog); setImage
// copies or rescales each one into the widget's own buffer under the lock
// and asks the main thread for a repaint. It can show a still image instead
// (offline mode). A left click, and a close request, call the owner's
// handler; a right click toggles full screen.
//
// Threads: setImage on any thread; everything else on the main thread,
// where the widget lives. setImage touches no widget state: the repaint
// request reaches the main thread as a posted event (RepaintRequest), at
// most one in flight, and allocates nothing once warm.
// Lock: m_lock guards the buffer, its size, its QImage, the offline image
// and the offline flag. It is never held across anything that waits.

#include "Control/Sync.h"
#include "toolkit/HandledEvent.h"
#include "toolkit/RepaintRequest.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class QPainter;

class PreviewWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget *parent);
    ~PreviewWindow() override;

    // Any thread. A picture of width x height pixels of 24 or 32 bits, rows
    // width * bitsPerPixel / 8 bytes apart, bottom row first when
    // flipVertical. resizeMode: 0 nearest, 3 smooth. Other depths, a null
    // pointer and sizes outside 1..kMaxPictureSide are refused with a log
    // line; the window keeps its last picture. Allocates nothing once warm.
    void setImage(char *data, int width, int height, int bitsPerPixel, bool flipVertical, bool forceAlpha,
                  int resizeMode);
    void setOfflineMode(const QImage &image);
    void resetOfflineMode();
    bool IsOfflineMode() const;
    int ViewWidth() const;
    int ViewHeaight() const;
    void SetLeftClickHandler(HandledEvent *handler);

    // Hide QWidget's slots of the same names: the owner calls them through
    // a PreviewWindow pointer.
    void showFullScreen(); // title, minimise and maximise hints, then full screen
    void close();          // leaves full screen; the window stays open

    static constexpr int kMaxPictureSide = 8192;

signals:
    // A picture was taken (emitted inside the lock, on the delivering thread).
    void repaintedInternal();

public slots:
    // Main thread: repaints at once.
    void repaintInternal();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct PreviewWindowProbe; // tests read the buffer, the benchmark draws it

    // Main thread: the picture under the rectangle r (widget coordinates)
    // through the painter, under the lock. Allocates nothing.
    void drawPicture(QPainter &painter, const QRect &r);

    // Called with m_lock held: whether the picture can be read safely, with
    // one log line when a refused one differs from the last refused.
    bool acceptable(const char *data, int width, int height, int bitsPerPixel);

    Mutex m_lock;
    std::unique_ptr<uint8_t[]> m_buffer; // guarded by m_lock; view size x 4 bytes (opaque black when made), or none
    QImage m_frame;                      // guarded by m_lock; made on m_buffer, never copied
    std::atomic<int> m_viewWidth;        // written under m_lock on the main thread
    std::atomic<int> m_viewHeight;       // written under m_lock on the main thread
    QImage m_offlineImage;               // guarded by m_lock
    std::atomic<bool> m_offline;         // written under m_lock
    HandledEvent *m_leftClick = nullptr; // main thread only; not owned
    RepaintRequest m_repaint;
    // The last refused picture, so a source that keeps sending one kind logs once.
    struct Refused
    {
        bool null = false;
        int width = 0, height = 0, bits = 0;
    };
    Refused m_lastRefused; // guarded by m_lock
    bool m_refusedAny = false; // guarded by m_lock
};
