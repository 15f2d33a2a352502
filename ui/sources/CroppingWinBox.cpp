/*
 * Implements the cropping window: it draws the background once, creates the buttons and edits, and
 * routes every crop change through the CroppingGeometry held under m_lock. Calls from any thread
 * change only that state; the widget effects they cause (edit texts, activation, repaint) go
 * through handOver, which runs them at once on the main thread or queues them there. Mouse, key,
 * arrow and edit input on the main thread changes the geometry, publishes the preview crop as the
 * painted crop, then writes the edit texts with the lock released and repaints if the painted crop
 * moved. Painting scales the latest picture into a fixed buffer, darkens the cut-away strips and
 * draws the red outline.
 */
#include "ui/sources/CroppingWinBox.h"

#include "Control/DebugLog.h"
#include "ImageProcessing/ColorConvert.h"
#include "ImageProcessing/Draw.h"
#include "ImageProcessing/Resize.h"
#include "ImageProcessing/Rotate.h"
#include "toolkit/Button.h"
#include "toolkit/Edit.h"
#include "toolkit/WindowImages.h"
#include "tools/TextStyle.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// The window's size: the background is drawn at this size, and sizeHint reports it through the
// background.
const int kWidth = 740;
const int kHeight = 554;
const int kSideX = 554;   // side labels
const int kEditX = 601;   // edits and their frames
const int kArrowX = 679;  // arrow buttons
const uint8_t kStripAlpha = 192;

// One row per side, in the order the edits are listed: Top, Right, Left, Bottom.
struct SideRow
{
    const char *label;
    int labelY;
    int frameY;
    int editY;
    int upY; // the down arrow sits 12 pixels lower
};
// Indexed by EditIndex, so this order must match the edits, the arrow button pairs and
// CroppingGeometry's side order; each row places a label, an edit frame, an edit and an up arrow.
const SideRow kSides[] = {
    {QT_TRANSLATE_NOOP("CroppingWinBox", "Top"), 368, 363, 365, 362},
    {QT_TRANSLATE_NOOP("CroppingWinBox", "Right"), 396, 392, 394, 390},
    {QT_TRANSLATE_NOOP("CroppingWinBox", "Left"), 340, 333, 336, 334},
    {QT_TRANSLATE_NOOP("CroppingWinBox", "Bottom"), 424, 419, 421, 418},
};

// Maps the geometry's hover outcome to a Qt cursor; Arrow falls through to the plain arrow.
Qt::CursorShape CursorOf(CroppingGeometry::Shape shape)
{
    switch (shape) {
    case CroppingGeometry::Shape::FDiag: return Qt::SizeFDiagCursor;
    case CroppingGeometry::Shape::BDiag: return Qt::SizeBDiagCursor;
    case CroppingGeometry::Shape::Hor: return Qt::SizeHorCursor;
    case CroppingGeometry::Shape::Ver: return Qt::SizeVerCursor;
    case CroppingGeometry::Shape::All: return Qt::SizeAllCursor;
    case CroppingGeometry::Shape::Arrow: break;
    }
    return Qt::ArrowCursor;
}

// The keys that hold free form on; the window's key handlers and the edit filter share this test,
// so a press and its release always agree.
bool FreeFormKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt;
}

} // namespace

CroppingWinBox::CroppingWinBox(QWidget *parent)
    : CustomDialog(parent)
    , m_scaled(new uint8_t[size_t(CroppingGeometry::kAreaWidth) * CroppingGeometry::kAreaHeight * 4]())
    , m_outline(QColor(255, 0, 0), 1)
    , m_repaint(this)
{
    DrawBackground();

    // Translucency must be asked for before the native window exists.
    setWindowFlags(WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Cropping"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, kWidth, kHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(0, 0), QSize(kWidth, kHeight));
        placed.moveCenter(screen->virtualGeometry().center());
        move(placed.topLeft());
    }

    CreateButtons();
    CreateEdits();
    // Starts with the area's own size as the frame, so a preview rectangle exists before any
    // picture arrives; on this thread handOver runs its effects directly.
    setPreviewRectSize(CroppingGeometry::kAreaWidth, CroppingGeometry::kAreaHeight);
}

CroppingWinBox::~CroppingWinBox()
{
    // The edits go before the dialog's own teardown hides the window: that
    // hiding takes their focus, and a focus-loss hook must never reach a
    // window that is half destroyed.
    for (Edit *&e : m_edits) {
        e->textChangedHook = nullptr;
        e->textEditedHook = nullptr;
        e->focusOutHook = nullptr;
        e->focusInHook = nullptr;
        e->keyPressHook = nullptr;
        delete e;
        e = nullptr;
    }
    for (Button *&b : m_buttons) {
        delete b;
        b = nullptr;
    }
}

void CroppingWinBox::DrawBackground()
{
    // Composited once; paintEvent then copies only the requested part of m_background.
    QImage face = PrepareWindowImage(kWidth, kHeight, 45);
    QPainter painter(&face);
    const QImage frame(QStringLiteral(":/res/transp/croppingBox_preview.png"));
    // Stretched 2 pixels larger than the area and placed one pixel up and left, so the frame rings
    // the preview by one pixel on every side.
    painter.drawImage(QPoint(CroppingGeometry::kAreaX - 1, CroppingGeometry::kAreaY - 1),
                      ImageCroppingResize(frame, CroppingGeometry::kAreaWidth + 2, CroppingGeometry::kAreaHeight + 2, 4, 4));
    // The window's title, above the preview as in the other source windows.
    painter.drawImage(QPoint(CroppingGeometry::kAreaX, CroppingGeometry::kAreaY - 17),
                      TextStyle::style_label_white_11.GenerateTextImage(tr("CROPPING")));
    const QImage editFrame = PrepareGrayEditImage(77, 20);
    for (const SideRow &side : kSides) {
        // The labels are marked with QT_TRANSLATE_NOOP in kSides and translated here through tr.
        painter.drawImage(QPoint(kSideX, side.labelY), TextStyle::style_label_gray.GenerateTextImage(tr(side.label)));
        painter.drawImage(QPoint(kEditX, side.frameY), editFrame);
    }
    painter.end();
    m_background = QPixmap::fromImage(face);
}

void CroppingWinBox::CreateButtons()
{
    Button *close = new Button(this);
    close->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                     ":/res/transp/close_d.png");
    close->move(buttonClosePos());

    Button *save = new Button(this);
    save->setImages(":/res/transp/button/button_green_20h/normal.png", ":/res/transp/button/button_green_20h/hight.png",
                    ":/res/transp/button/button_green_20h/pressed.png",
                    ":/res/transp/button/button_green_20h/disabled.png");
    save->setGeometry(604, 489, 100, 26);
    save->setTextStyled(tr("SAVE"), &TextStyle::style_button_colored_11, &TextStyle::style_button_colored,
                        QStringLiteral(":/res/transp/Icon/mark_norm.png"), QString());

    Button *cancel = new Button(this);
    cancel->setImages(":/res/transp/button/button_red_20h/normal.png", ":/res/transp/button/button_red_20h/hight.png",
                      ":/res/transp/button/button_red_20h/pressed.png",
                      ":/res/transp/button/button_red_20h/disabled.png");
    cancel->setGeometry(498, 489, 100, 26);
    cancel->setTextStyled(tr("CANCEL"), &TextStyle::style_button_colored_11, &TextStyle::style_button_colored,
                          QStringLiteral(":/res/transp/Icon/cross_norm.png"), QString());

    // The slots follow ButtonIndex, the order in which the controller binds the buttons.
    m_buttons[BtnClose] = close;
    m_buttons[BtnSave] = save;
    m_buttons[BtnCancel] = cancel;
    // Up then down for Top, Right, Left and Bottom: the button order.
    for (int side = 0; side < EditCount; ++side) {
        for (int down = 0; down < 2; ++down) {
            Button *arrow = new Button(this);
            const std::string image = down ? ":/res/transp/down_btn.png" : ":/res/transp/up_btn.png";
            arrow->setImages(image, image, image, image);
            arrow->move(kArrowX, kSides[side].upY + 12 * down);
            // Slot BtnTopUp + 2·side + down; for example Left (side 2), down gives 3 + 4 + 1 = 8,
            // which is BtnLeftDown.
            m_buttons[size_t(BtnTopUp + 2 * side + down)] = arrow;
        }
    }
}

void CroppingWinBox::CreateEdits()
{
    QFont font = this->font();
    font.setPixelSize(12);
    for (int side = 0; side < EditCount; ++side) {
        Edit *e = new Edit(this);
        e->setFont(font);
        e->setOnlyDigital(true);
        // Digits only and at most four of them, so a typed value reaching setCropEdit lies in 0 to
        // 9999.
        e->setMaxLength(4);
        e->setText(QStringLiteral("0"));
        e->setGeometry(kEditX, kSides[side].editY, 70, 15);
        // Lets eventFilter see the edits' key releases, which would otherwise not reach the
        // window.
        e->installEventFilter(this);
        m_edits[size_t(side)] = e;
    }
}

QSize CroppingWinBox::sizeHint() const
{
    return m_background.size();
}

QRect CroppingWinBox::captionRect() const
{
    return QRect(25, 0, width() - 50, 60);
}

QPoint CroppingWinBox::buttonClosePos() const
{
    // Relative to the background's width: 740 − 51 = 689.
    return QPoint(sizeHint().width() - 51, 35);
}

void CroppingWinBox::setAspect(int width, int height)
{
    MutexLocker hold(m_lock);
    m_geometry.setAspect(width, height);
}

void CroppingWinBox::setPreview(int top, int right, int left, int bottom)
{
    MutexLocker hold(m_lock);
    m_geometry.setStored(CropSides{top, right, left, bottom});
}

void CroppingWinBox::getPreview(int &top, int &right, int &left, int &bottom, QRect &rect)
{
    MutexLocker hold(m_lock);
    // storedResult converts the source crop back to stored units; the preview rectangle is
    // returned with it.
    const CropSides stored = m_geometry.storedResult();
    top = stored.top;
    right = stored.right;
    left = stored.left;
    bottom = stored.bottom;
    rect = m_geometry.previewRect();
}

void CroppingWinBox::setPreviewRectSize(int frameWidth, int frameHeight)
{
    bool changed = false;
    {
        MutexLocker hold(m_lock);
        changed = m_geometry.fitPreviewRect(frameWidth, frameHeight);
    }
    // The lock is already released here, so the widget calls in doEffects never run inside m_lock.
    if (changed)
        handOver(Activate | Repaint);
}

void CroppingWinBox::setImage(QImage picture, bool bottomUp)
{
    int effects = 0;
    {
        MutexLocker hold(m_lock);
        // A steady feed keeps one size and format: its rows go into the
        // buffer the latest picture already owns.
        if (!m_latest.isNull() && m_latest.size() == picture.size() && m_latest.format() == picture.format()) {
            // Only the pixel bytes of each row are copied, e.g. 640 pixels at 24 bits gives 1920
            // bytes; per-row padding is left alone.
            const size_t rowBytes = size_t(picture.width()) * size_t(picture.depth()) / 8;
            for (int y = 0; y < picture.height(); ++y)
                std::memcpy(m_latest.scanLine(y), picture.constScanLine(y), rowBytes);
        } else {
            // copy() makes a deep copy, so the caller's buffer is not kept after this returns.
            m_latest = picture.copy();
        }
        m_bottomUp = bottomUp;
        // Read before takePictureSize: both scales at zero means fitPreviewRect reset them or no
        // picture came yet, and that first picture then activates the window.
        const bool newScales = m_geometry.scaleX() == 0.f && m_geometry.scaleY() == 0.f;
        // The edits are written after the state is complete: their change
        // events run the edit and aspect steps, which need the new scales.
        if (m_geometry.takePictureSize(picture.width(), picture.height()))
            effects |= WriteEdits;
        if (newScales)
            effects |= Activate;
    }
    // The repaint goes through the reused posted request rather than handOver, so a steady feed
    // queues no new call per picture.
    m_repaint.post();
    if (effects)
        handOver(effects);
}

bool CroppingWinBox::onMainThread()
{
    if (QThread::currentThread() == thread())
        return true;
    // Atomic, since offThreadWidgetCalls may read it from any thread.
    ++m_offThreadCalls;
    DebugLog("CroppingWinBox: widget call off the main thread refused");
    return false;
}

void CroppingWinBox::handOver(int effects)
{
    // On the main thread the effects run synchronously, before handOver returns.
    if (QThread::currentThread() == thread()) {
        doEffects(effects);
        return;
    }
    // Queued, never blocking: the capture thread may hold the controller's
    // lock, which the main thread's edit hooks can wait for.
    QMetaObject::invokeMethod(this, [this, effects] { doEffects(effects); }, Qt::QueuedConnection);
}

void CroppingWinBox::doEffects(int effects)
{
    if (!onMainThread())
        return;
    // Edits first, then activation, then the repaint.
    if (effects & WriteEdits)
        writeEdits();
    if (effects & Activate)
        activateWindow();
    if (effects & Repaint)
        update();
}

void CroppingWinBox::writeEdits()
{
    if (!onMainThread())
        return;
    CropSides source;
    {
        MutexLocker hold(m_lock);
        source = m_geometry.sourceCrop();
    }
    // Top, right, left, bottom: the order of m_edits.
    const int values[EditCount] = {source.top, source.right, source.left, source.bottom};
    for (int side = 0; side < EditCount; ++side) {
        // An unchanged text raises no change, which ends the nested edit calls.
        const QString text = QString::number(values[side]);
        if (m_edits[size_t(side)]->text() != text)
            m_edits[size_t(side)]->setText(text);
    }
}

void CroppingWinBox::UpdateEdits(bool aspect)
{
    bool changed = false;
    {
        MutexLocker hold(m_lock);
        const CropSides before = m_geometry.paintedCrop();
        m_geometry.publish(aspect, m_freeForm);
        // Compared under the lock, so only a real move of the painted crop asks for a repaint; the
        // edits are rewritten regardless and writeEdits skips unchanged texts.
        changed = !(before == m_geometry.paintedCrop());
    }
    handOver(WriteEdits | (changed ? Repaint : 0));
}

void CroppingWinBox::setCropButton(int id)
{
    {
        MutexLocker hold(m_lock);
        m_geometry.arrowStep(id);
    }
    // After the lock is released: UpdateEdits takes it again and then writes the edits outside it;
    // the aspect step runs unless free form is held.
    UpdateEdits(true);
}

void CroppingWinBox::setCropEdit(int id)
{
    // Ids 20 to 23 map to 0 to 3, e.g. EditLeft 22 gives EdLeft 2; any other id does nothing.
    const int index = id - CroppingGeometry::EditTop;
    if (index < 0 || index >= EditCount)
        return;
    bool ok = false;
    // The text is read before taking the lock; an empty edit fails toInt and counts as 0.
    int value = m_edits[size_t(index)]->text().toInt(&ok);
    if (!ok)
        value = 0;
    {
        MutexLocker hold(m_lock);
        m_geometry.editValue(id, value);
    }
    UpdateEdits(true);
}

void CroppingWinBox::ApplyAspectRatio()
{
    MutexLocker hold(m_lock);
    m_geometry.applyAspectRatio();
}

void CroppingWinBox::done(int result)
{
    {
        MutexLocker hold(m_lock);
        // Set before QDialog::done so mouse moves and paints arriving during the close return
        // early.
        m_closing = true;
    }
    QDialog::done(result);
}

CroppingGeometry CroppingWinBox::cropState()
{
    MutexLocker hold(m_lock);
    // Returned by value, so the caller gets a snapshot that later changes under the lock do not
    // touch.
    return m_geometry;
}

bool CroppingWinBox::event(QEvent *event)
{
    // The requests setImage posts arrive here on the main thread and become an ordinary update().
    if (RepaintRequest::IsRequest(event)) {
        m_repaint.taken();
        update();
        return true;
    }
    return CustomDialog::event(event);
}

bool CroppingWinBox::eventFilter(QObject *watched, QEvent *event)
{
    // An edit passes presses of Shift, Control and Alt on to the window but
    // keeps their releases: without this, Control+A in an edit would leave
    // free form on and the aspect step off until the next press.
    if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (FreeFormKey(key->key())) {
            MutexLocker hold(m_lock);
            m_freeForm = false;
        }
    }
    // The release is only observed, never swallowed: the edit still gets it.
    return CustomDialog::eventFilter(watched, event);
}

void CroppingWinBox::mousePressEvent(QMouseEvent *event)
{
    CustomDialog::mousePressEvent(event);
    // Only the left button starts or ends a drag in the geometry.
    if (event->button() != Qt::LeftButton)
        return;
    MutexLocker hold(m_lock);
    m_geometry.press(event->position().toPoint());
}

void CroppingWinBox::mouseReleaseEvent(QMouseEvent *event)
{
    CustomDialog::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    MutexLocker hold(m_lock);
    m_geometry.release();
}

void CroppingWinBox::mouseMoveEvent(QMouseEvent *event)
{
    CustomDialog::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    bool hovered = false;
    bool published = false;
    bool changed = false;
    Qt::CursorShape shape = Qt::ArrowCursor;
    {
        MutexLocker hold(m_lock);
        // Returning here also releases m_lock through the locker's scope.
        if (m_closing)
            return;
        if (m_geometry.dragging()) {
            const CropSides before = m_geometry.paintedCrop();
            bool aspect = false;
            const bool moved = m_geometry.dragTo(pos, &aspect);
            // A refused move of the kept part changes nothing; a side always
            // runs the aspect step.
            if (moved || aspect) {
                m_geometry.publish(aspect, m_freeForm);
                published = true;
            }
            // Without a publish the painted crop is unchanged, so changed stays false.
            changed = !(before == m_geometry.paintedCrop());
        } else {
            // The hover test runs only while no side is dragged, so the cursor keeps its shape
            // during a drag.
            shape = CursorOf(m_geometry.hoverAt(pos));
            hovered = true;
        }
    }
    // Set only when the shape differs, to avoid redundant cursor changes on every move.
    if (hovered && cursor().shape() != shape)
        setCursor(shape);
    // After the lock is released, as writeEdits requires.
    if (published)
        writeEdits();
    if (changed)
        update();
}

void CroppingWinBox::keyPressEvent(QKeyEvent *event)
{
    DebugLog("Press %d", event->key());
    if (!FreeFormKey(event->key()))
        return; // not passed on: Escape and Return leave the window open
    MutexLocker hold(m_lock);
    m_freeForm = true;
}

void CroppingWinBox::keyReleaseEvent(QKeyEvent *event)
{
    DebugLog("Release %d", event->key());
    if (!FreeFormKey(event->key()))
        return;
    MutexLocker hold(m_lock);
    m_freeForm = false;
}

void CroppingWinBox::paintEvent(QPaintEvent *event)
{
    const QRect request = event->rect();
    // Held for the whole paint because drawPreview reads the picture, the crop and the scaled
    // buffer.
    MutexLocker hold(m_lock);
    if (m_closing || (request.width() == 10 && request.height() == 18))
        return;
    QPainter painter(this);
    painter.drawPixmap(request, m_background, request);
    drawPreview(painter);
}

void CroppingWinBox::drawPreview(QPainter &painter)
{
    const QRect area = m_geometry.previewRect();
    const CropSides &crop = m_geometry.paintedCrop();
    const int depth = m_latest.depth();
    // Without a picture of 24 or 32 bits only the outline is drawn.
    if (!m_latest.isNull() && (depth == 24 || depth == 32)) {
        const int w = area.width();
        const int h = area.height();
        uint8_t *buffer = m_scaled.get();
        const uint8_t *src = m_latest.constBits();
        const int srcW = m_latest.width();
        const int srcH = m_latest.height();
        const int srcRow = int(m_latest.bytesPerLine());
        // Blue-first 24-bit pictures are widened in place to 32 bits, whose
        // bytes are already in the order Qt's RGB32 keeps in memory: Qt would
        // convert a 24-bit buffer on every paint, allocating each time.
        if (depth == 24) {
            // Scaled at 3 bytes a pixel into a buffer with room for 4, so the widening below can
            // work in place.
            ResizeNearest_24(src, srcW, srcH, srcRow, 0, 0, srcW, srcH, buffer, w, h, w * 3);
            if (m_bottomUp)
                ImageFlipVertical(buffer, w * 3, h);
            ColordepthConvert_24_32_same(buffer, w, h);
        } else {
            ResizeNearest_32(src, srcW, srcH, srcRow, 0, 0, srcW, srcH, buffer, w, h, w * 4);
            if (m_bottomUp)
                ImageFlipVertical(buffer, w * 4, h);
            // Alpha forced to 255 so the translucent window never shows through the picture.
            ColordepthConvertSetAlphaChannel32(buffer, w, h, 255);
        }
        const int rowBytes = w * 4;

        // The strips, clamped: a new preview rectangle may be smaller than
        // the crop painted for the old one until the next picture converts it.
        const int top = std::clamp(crop.top, 0, h);
        // Each later side is clamped to what is left; e.g. h = 270, top 300, bottom 50 gives top
        // 270, bottom 0 and middle 0.
        const int bottom = std::clamp(crop.bottom, 0, h - top);
        const int middle = h - top - bottom;
        const int left = std::clamp(crop.left, 0, w);
        const int right = std::clamp(crop.right, 0, w - left);
        // Top and bottom strips span the full width; the left and right strips cover only the
        // middle rows, so no corner is darkened twice.
        DrawImageColorRect(buffer, w, h, rowBytes, 1, 0, 0, w, top, 0, 0, 0, kStripAlpha);
        DrawImageColorRect(buffer, w, h, rowBytes, 1, 0, h - bottom, w, bottom, 0, 0, 0, kStripAlpha);
        DrawImageColorRect(buffer, w, h, rowBytes, 1, 0, top, left, middle, 0, 0, 0, kStripAlpha);
        DrawImageColorRect(buffer, w, h, rowBytes, 1, w - right, top, right, middle, 0, 0, 0, kStripAlpha);

        // A widened 24-bit buffer is painted as RGB32; a 32-bit picture keeps its own format.
        const QImage::Format format = depth == 24 ? QImage::Format_RGB32 : m_latest.format();
        // Rebuilt only when the buffer, size or format changes; the view wraps m_scaled without
        // owning it.
        if (m_scaledView.constBits() != buffer || m_scaledView.width() != w || m_scaledView.height() != h ||
            m_scaledView.format() != format)
            m_scaledView = QImage(buffer, w, h, rowBytes, format);
        painter.drawImage(area.topLeft(), m_scaledView);
    }
    // Right and bottom are the rectangle's last column and row.
    const int x0 = area.left() + crop.left;
    const int x1 = area.right() - crop.right;
    const int y0 = area.top() + crop.top;
    const int y1 = area.bottom() - crop.bottom;
    painter.setPen(m_outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(x0, y0, x1 - x0, y1 - y0));
}
