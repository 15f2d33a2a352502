/*
 * Pictures take one path through this file: setImage checks each picture under the lock, then
 * copies, converts or rescales it into a 32-bit buffer of the widget's size that m_frame wraps,
 * and emits repaintedInternal. That signal posts a RepaintRequest directly, and event() later
 * turns the request into a synchronous repaint on the main thread, where drawPicture draws the
 * offline image or m_frame. resizeEvent is what creates the buffer and sets the view size, so a
 * picture arriving before the first resize, or after a resize to zero, is dropped.
 */
#include "toolkit/PreviewWindow.h"

#include "Control/DebugLog.h"
#include "ImageProcessing/ColorConvert.h"
#include "ImageProcessing/Resize.h"
#include "ImageProcessing/Rotate.h"
#include "toolkit/DesktopHandler.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cstring>

// m_viewWidth and m_viewHeight start at no less than 1. The first real size comes from
// resizeEvent.
PreviewWindow::PreviewWindow(QWidget *parent)
    : QWidget(parent)
    , m_viewWidth(std::max(1, width()))
    , m_viewHeight(std::max(1, height()))
    , m_offline(false)
    , m_repaint(this)
{
    const QIcon icon(QStringLiteral(":/res/transp/vex.png"));
    setWindowIcon(icon);

    // Half the desktop, in its middle.
    const QRect desktop = DesktopHandler::CreateInstance()->GetVirtualScreenRect();
    const int W = desktop.width(), H = desktop.height();
    // For a 1920 x 1080 desktop at 0,0 this gives a 960 x 540 window at 480, 270.
    setGeometry(desktop.left() + W / 2 - W / 4, desktop.top() + H / 2 - H / 4, W / 2, H / 2);

    setWindowIconText(tr("Quillon Preview"));
    setWindowTitle(tr("Quillon Preview"));
    setWindowIcon(icon);
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setToolTip(parent ? tr("Left-click to toggle big preview")
                      : tr("Left-click to toggle small preview, Right-click to toggle full screen"));
    setCursor(Qt::PointingHandCursor);
    // The signal keeps its role (a picture was taken); the request it makes
    // travels without a queued signal's allocation.
    connect(this, &PreviewWindow::repaintedInternal, this, [this] { m_repaint.post(); }, Qt::DirectConnection);
}

PreviewWindow::~PreviewWindow()
{
    // m_frame wraps m_buffer's memory, so it is dropped before the buffer is freed. This happens
    // under the lock so that a setImage on another thread never writes into a freed buffer.
    MutexLocker hold(m_lock);
    m_frame = QImage();
    m_buffer.reset();
}

bool PreviewWindow::acceptable(const char *data, int width, int height, int bitsPerPixel)
{
    const bool good = data && (bitsPerPixel == 24 || bitsPerPixel == 32) && width > 0 && height > 0 &&
                      width <= kMaxPictureSide && height <= kMaxPictureSide;
    if (good)
        return true;
    const Refused now{data == nullptr, width, height, bitsPerPixel};
    // Only a refusal that differs from the previous one is logged. A source that keeps sending
    // 16-bit 640 x 480 pictures logs once; if it then sends a null pointer, that is logged again.
    if (!m_refusedAny || now.null != m_lastRefused.null || now.width != m_lastRefused.width ||
        now.height != m_lastRefused.height || now.bits != m_lastRefused.bits) {
        DebugLog("PreviewWindow::setImage: picture refused (%s, %d x %d, %d bits per pixel)",
                 data ? "data" : "no data", width, height, bitsPerPixel);
    }
    m_refusedAny = true;
    m_lastRefused = now;
    return false;
}

void PreviewWindow::setImage(char *data, int width, int height, int bitsPerPixel, bool flipVertical,
                             bool forceAlpha, int resizeMode)
{
    MutexLocker hold(m_lock);
    // With no buffer there is no view size to draw into, so the picture is dropped without a log
    // line.
    if (!acceptable(data, width, height, bitsPerPixel) || !m_buffer)
        return;
    const int vw = m_viewWidth.load(std::memory_order_relaxed);
    const int vh = m_viewHeight.load(std::memory_order_relaxed);
    const auto *src = reinterpret_cast<const uint8_t *>(data);
    uint8_t *dst = m_buffer.get();
    // A picture already at the view size skips resizing. A 24-bit one is widened into the 4-byte
    // buffer.
    if (width == vw && height == vh) {
        if (bitsPerPixel == 32)
            std::memcpy(dst, src, size_t(vw) * size_t(vh) * 4);
        else
            ColordepthConvert_24_32(src, vw, vh, dst);
    } else {
        // The source stride assumes rows with no padding. For example, 1920 pixels at 24 bits
        // gives 5760 bytes.
        const int srcRowBytes = width * bitsPerPixel / 8;
        const double aspect = double(vw) / double(vh);
        if (bitsPerPixel == 32) {
            ImageResizeAspect(src, width, height, srcRowBytes, 0, 0, width, height, dst, vw, vh, vw * 4, 32, aspect,
                              aspect, resizeMode, 0, 0, 0);
        } else {
            // A 24-bit picture is resized at 3 bytes per pixel into the front of the 4-byte
            // buffer, which has room for it. It is then widened to 32 bits in place.
            ImageResizeAspect(src, width, height, srcRowBytes, 0, 0, width, height, dst, vw, vh, vw * 3, 24, aspect,
                              aspect, resizeMode, 0, 0, 0);
            ColordepthConvert_24_32_same(dst, vw, vh);
        }
    }
    if (flipVertical)
        ImageFlipVertical(dst, vw * 4, vh);
    if (forceAlpha)
        ColordepthConvertSetAlphaChannel32(dst, vw, vh, 255);
    // This is emitted while the lock is still held. The repaint it asks for runs on the main
    // thread and waits for the lock in drawPicture.
    emit repaintedInternal();
}

void PreviewWindow::setOfflineMode(const QImage &image)
{
    MutexLocker hold(m_lock);
    // The stored image is a copy made under the lock, so later changes to the caller's image do
    // not reach the preview.
    m_offlineImage = image.copy();
    m_offline.store(true);
}

void PreviewWindow::resetOfflineMode()
{
    MutexLocker hold(m_lock);
    m_offline.store(false);
}

bool PreviewWindow::IsOfflineMode() const
{
    return m_offline.load();
}

int PreviewWindow::ViewWidth() const
{
    return m_viewWidth.load();
}

int PreviewWindow::ViewHeaight() const
{
    return m_viewHeight.load();
}

void PreviewWindow::SetLeftClickHandler(HandledEvent *handler)
{
    m_leftClick = handler;
}

void PreviewWindow::showFullScreen()
{
    // setWindowFlags hides a shown window, which is why show() follows.
    setWindowFlags(windowFlags() | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // The minimised and maximised bits are cleared and any other state bits are kept.
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
    show();
    activateWindow();
}

void PreviewWindow::close()
{
    // The window returns to its normal state and is never closed here.
    showNormal();
}

void PreviewWindow::repaintInternal()
{
    m_repaint.taken();
    // repaint() paints at once, unlike update(). The in-flight flag is cleared first, so a picture
    // taken during this paint posts a new request.
    repaint();
}

bool PreviewWindow::event(QEvent *event)
{
    // The request is consumed here and never reaches QWidget::event.
    if (RepaintRequest::IsRequest(event)) {
        repaintInternal();
        return true;
    }
    return QWidget::event(event);
}

void PreviewWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        FireHook(m_leftClick);
    } else if (event->button() == Qt::RightButton) {
        // A right click toggles between full screen and normal.
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    }
}

void PreviewWindow::mouseDoubleClickEvent(QMouseEvent *)
{
    // A double click is not a further press.
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    // The owner decides what a close request means.
    event->ignore();
    // A close request runs the same handler as a left click.
    FireHook(m_leftClick);
}

void PreviewWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    {
        MutexLocker hold(m_lock);
        const int w = event->size().width(), h = event->size().height();
        m_frame = QImage();
        // The old buffer is dropped even when the new size is empty. A zero size then leaves no
        // buffer but keeps the last view size.
        m_buffer.reset();
        if (w > 0 && h > 0) {
            m_viewWidth.store(w);
            m_viewHeight.store(h);
            // The buffer is 4 bytes per pixel and starts zeroed. For example, a 640 x 360 widget
            // gets a buffer of 921,600 bytes.
            m_buffer.reset(new uint8_t[size_t(w) * size_t(h) * 4]());
            m_frame = QImage(m_buffer.get(), w, h, w * 4, QImage::Format_RGB32);
            // Opaque black until the first picture. Zero bytes would be clear
            // pixels: drawn into a translucent window's image (a skinned
            // window's shape is taken from one) the preview reads as a hole,
            // the shape leaves it out and no picture is shown there after.
            m_frame.fill(Qt::black);
        }
    }
    QWidget::resizeEvent(event);
}

void PreviewWindow::paintEvent(QPaintEvent *event)
{
    const QRect r = event->rect();
    if (r.width() == 10 && r.height() == 18)
        return;
    QPainter painter(this);
    drawPicture(painter, r);
}

void PreviewWindow::drawPicture(QPainter &painter, const QRect &r)
{
    MutexLocker hold(m_lock);
    const QImage *image = nullptr;
    // The offline image is used only when one is set. Otherwise the live frame is drawn, or
    // nothing if there is no buffer.
    if (m_offline.load(std::memory_order_relaxed) && !m_offlineImage.isNull())
        image = &m_offlineImage;
    else if (m_buffer)
        image = &m_frame;
    if (!image)
        return;
    // The whole picture goes over the whole widget: its columns one to one,
    // its rows over the widget's height. A partial repaint draws the part of
    // that under its rectangle, so the buffer (of the widget's size) is
    // drawn one to one.
    const double rowScale = double(image->height()) / double(std::max(1, height()));
    // Suppose the offline image is 1080 rows tall and the widget is 360 pixels high, so rowScale
    // is 3. A dirty rectangle at y 10 with height 20 then reads source rows 30 to 90.
    const QRectF source(r.x(), r.y() * rowScale, r.width(), r.height() * rowScale);
    painter.drawImage(QRectF(r), *image, source);
}
