/*
 * Keeps a width x height x 4 byte buffer with a QImage laid over it. setImage copies a frame into
 * the buffer under m_lock from any thread and posts a repaint request. event() turns that request
 * into update() on the widget's thread, and paintEvent draws the damaged part of the image while
 * holding the same lock.
 */
#include "ui/bar/QaltPreviewWindow.h"

#include "Control/DebugLog.h"

#include <QIcon>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

QaltPreviewWindow::QaltPreviewWindow(int width, int height)
    : QWidget(nullptr)
    , m_width(std::max(1, width))
    , m_height(std::max(1, height))
    , m_buffer(new uint8_t[size_t(m_width) * size_t(m_height) * 4]())
    , m_image(m_buffer.get(), m_width, m_height, m_width * 4, QImage::Format_RGB32)
    , m_repaint(this)
{
    setWindowIcon(QIcon(QStringLiteral(":/res/transp/vex.png")));
    setGeometry(20, 20, width, height);
    setWindowIconText(tr("Qalt Preview"));
    setWindowTitle(tr("Tolvane Quillon - Preview Panel"));
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    show();
    fixSize();
}

QaltPreviewWindow::~QaltPreviewWindow()
{
    MutexLocker hold(m_lock);
    m_image = QImage();
    m_buffer.reset();
}

void QaltPreviewWindow::fixSize()
{
    setMinimumSize(size());
    setMaximumSize(size());
}

void QaltPreviewWindow::setImage(char *data, int width, int height, int bitsPerPixel)
{
    {
        MutexLocker hold(m_lock);
        if (!data || width != m_width || height != m_height) {
            DebugLog("QaltPreviewWindow::Bad image here !!");
            return;
        }
        uint8_t *dst = m_buffer.get();
        const auto *src = reinterpret_cast<const uint8_t *>(data);
        const size_t pixels = size_t(m_width) * size_t(m_height);
        if (bitsPerPixel == 12) {
            for (size_t i = 0; i < pixels; ++i) {
                // 12-bit input: the first width*height bytes are each read as one grey level, so
                // byte 128 becomes B=G=R=128 with alpha 255.
                dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = src[i];
                dst[4 * i + 3] = 255;
            }
        } else if (bitsPerPixel == 32) {
            std::memcpy(dst, src, pixels * 4);
        }
    }
    // update() is for the widget's own thread: the request goes there.
    m_repaint.post();
}

bool QaltPreviewWindow::event(QEvent *event)
{
    if (RepaintRequest::IsRequest(event)) {
        m_repaint.taken();
        update();
        return true;
    }
    return QWidget::event(event);
}

void QaltPreviewWindow::paintEvent(QPaintEvent *event)
{
    const QRect r = event->rect();
    QPainter painter(this);
    // Drawing happens with the lock held, so setImage cannot rewrite the buffer while it is being
    // copied to the screen.
    MutexLocker hold(m_lock);
    painter.drawImage(r, m_image, r);
}
