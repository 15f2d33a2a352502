#pragma once
// QaltPreviewWindow: a spare preview panel of fixed size for pictures of
// exactly that size (nothing in the program opens it). A 12-bit picture's
// luminance plane shows as grey, a 32-bit picture as it is; other depths
// leave the panel as it was, and other sizes are refused with a log line.
//
// Threads: setImage on any thread; the rest on the main thread. The repaint
// request reaches the main thread as a posted event (RepaintRequest).
// Lock: m_lock guards the buffer.

#include "Control/Sync.h"
#include "toolkit/RepaintRequest.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

class QaltPreviewWindow : public QWidget
{
    Q_OBJECT
public:
    QaltPreviewWindow(int width, int height);
    ~QaltPreviewWindow() override;

    // The minimum and maximum size become the current size.
    void fixSize();
    // Any thread.
    void setImage(char *data, int width, int height, int bitsPerPixel);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const int m_width;  // each at least 1
    const int m_height;
    const int m_bitsPerPixel = 32; // informational
    Mutex m_lock;
    std::unique_ptr<uint8_t[]> m_buffer; // guarded by m_lock; m_width x m_height x 4 bytes
    QImage m_image;                      // made on m_buffer, never copied
    RepaintRequest m_repaint;
};
