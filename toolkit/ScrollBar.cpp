/*
 * A skinned scroll bar is drawn entirely through a style sheet that this file rebuilds from image
 * paths and their measured lengths. The background, the carriage and the two arrows each have a
 * slot for their image paths. Each arrow and the carriage keep four images: normal, hover, pressed
 * and disabled, at indices 0 to 3. Each of them also has a "current" path that mouse handling
 * switches. Each switch goes through updateStyle, which resizes the bar along its axis and sets
 * the whole sheet again.
 */
#include "toolkit/ScrollBar.h"

#include "toolkit/RangeSkin.h"

#include <QMouseEvent>
#include <QPixmap>

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
    , m_owner(parent)
{
    // Connecting the slider's press and release signals swaps the carriage image while it is
    // dragged.
    ClearRangeControlPalette(this);
    connect(this, &QAbstractSlider::sliderPressed, this, &ScrollBar::onCarriagePressed);
    connect(this, &QAbstractSlider::sliderReleased, this, &ScrollBar::onCarriageReleased);
}

ScrollBar::~ScrollBar() = default;

void ScrollBar::setImage(QString path, QString *slot)
{
    const QSize image = FitDepthToImage(this, orientation(), path);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = horizontal ? image.width() : image.height();
    // The slot is recognised by its address, so callers must pass one of the member slots. A
    // pointer to any other string only stores the path.
    if (slot == &m_background) {
        m_backgroundLength = length;
    } else if (slot >= m_carriage && slot < m_carriage + 4) {
        // A vertical carriage image counts for a third of its height, and its newest image decides
        // the length. For example, a 90-pixel image gives 30. A horizontal carriage and the arrows
        // keep the largest length seen.
        m_carriageLength = horizontal ? std::max(m_carriageLength, length) : length / 3;
    } else if (slot >= m_topLeft && slot < m_topLeft + 4) {
        m_topLeftLength = std::max(m_topLeftLength, length);
    } else if (slot >= m_bottomRight && slot < m_bottomRight + 4) {
        m_bottomRightLength = std::max(m_bottomRightLength, length);
    }
    *slot = path;
}

void ScrollBar::setFourImages(QString *images, QString &current, const QString (&paths)[4])
{
    for (int i = 0; i < 4; ++i)
        setImage(paths[i], &images[i]);
    // After the four images are loaded, the normal image becomes the one shown. The style is
    // rebuilt only once.
    current = images[0];
    updateStyle();
}

void ScrollBar::setBackgroundImage(QString path)
{
    setImage(path, &m_background);
    updateStyle();
}

void ScrollBar::setCarriageImage(QString normal, QString hover, QString pressed, QString disabled)
{
    setFourImages(m_carriage, m_currentCarriage, {normal, hover, pressed, disabled});
}

void ScrollBar::setTopLeftImage(QString normal, QString hover, QString pressed, QString disabled)
{
    setFourImages(m_topLeft, m_currentTopLeft, {normal, hover, pressed, disabled});
}

void ScrollBar::setBottomRightImage(QString normal, QString hover, QString pressed, QString disabled)
{
    setFourImages(m_bottomRight, m_currentBottomRight, {normal, hover, pressed, disabled});
}

QString ScrollBar::styleText() const
{
    const bool horizontal = orientation() == Qt::Horizontal;
    const QString o = horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
    // The arrow lengths become margins at the two ends, so the groove and handle sit between the
    // arrows. A horizontal bar with 16-pixel arrows gets "margin: 0px 16px 0px 16px;".
    const QString margin = horizontal
        ? QStringLiteral("margin: 0px %1px 0px %2px;").arg(m_bottomRightLength).arg(m_topLeftLength)
        : QStringLiteral("margin: %1px 0px %2px 0px;").arg(m_topLeftLength).arg(m_bottomRightLength);
    const QString handle = m_carriageLength < 1
        ? QStringLiteral("background: none;")
        : QStringLiteral("background: transparent;background-image: url(%1);").arg(m_currentCarriage);
    // The handle is never shorter than the carriage length.
    const QString handleMin = (horizontal ? QStringLiteral("min-width: %1px;") : QStringLiteral("min-height: %1px;")).arg(m_carriageLength);
    const QString sizeTemplate = horizontal ? QStringLiteral("width: %1px;") : QStringLiteral("height: %1px;");
    return QStringLiteral("QScrollBar:") + o + QStringLiteral(" {") + GrooveBackground(m_backgroundLength, m_background) +
           QStringLiteral("border: none;") + margin + QStringLiteral("}QScrollBar::handle:") + o + QStringLiteral(" {") + handle +
           handleMin + QStringLiteral("}QScrollBar::sub-line:") + o + QStringLiteral(" {") +
           GrooveBackground(m_topLeftLength, m_currentTopLeft) + QStringLiteral("border: none;") + sizeTemplate.arg(m_topLeftLength) +
           QStringLiteral("subcontrol-origin: margin;") +
           (horizontal ? QStringLiteral("subcontrol-position: left;") : QStringLiteral("subcontrol-position: top;")) +
           QStringLiteral("}QScrollBar::add-line:") + o + QStringLiteral(" {") +
           GrooveBackground(m_bottomRightLength, m_currentBottomRight) + QStringLiteral("border: none;") +
           sizeTemplate.arg(m_bottomRightLength) + QStringLiteral("subcontrol-origin: margin;") +
           (horizontal ? QStringLiteral("subcontrol-position: right;") : QStringLiteral("subcontrol-position: bottom;")) +
           QStringLiteral("}");
}

void ScrollBar::updateStyle()
{
    // The bar is as long as the longer of its background and carriage.
    const int length = m_backgroundLength >= m_carriageLength ? m_backgroundLength : m_carriageLength;
    SetRangeLength(this, orientation(), length);
    setStyleSheet(styleText());
}

QSize ScrollBar::sizeHint() const
{
    return orientation() == Qt::Horizontal ? QSize(m_backgroundLength, height()) : QSize(width(), m_backgroundLength);
}

void ScrollBar::setCurrent(QString &current, const QString &image)
{
    // When the image has not changed, the sheet is not rebuilt. Moves within one arrow therefore
    // cost nothing.
    if (current == image)
        return;
    current = image;
    updateStyle();
}

void ScrollBar::updateMouseEvent(QMouseEvent *event)
{
    // This is off from a left press until its release, so moves while the button is held leave the
    // images alone.
    if (!m_arrowUpdates)
        return;
    const QPoint pos = mapFromGlobal(event->globalPosition().toPoint());
    if (pos.x() < 0 || pos.x() > width() || pos.y() < 0 || pos.y() > height()) {
        // A position outside the widget resets every image, as when the mouse leaves.
        leaveEvent(nullptr);
        return;
    }
    const int p = orientation() == Qt::Horizontal ? pos.x() : pos.y();
    const bool onTopLeft = p < m_topLeftLength;
    // The bottom-right arrow is tested against the background length, not the widget length. With
    // a 200-pixel background and a 16-pixel arrow, it covers positions above 184.
    const bool onBottomRight = p > m_backgroundLength - m_bottomRightLength;
    if (m_pressed) {
        // While pressed, only index 2 (pressed) and index 0 (normal) are shown. Hover images are
        // used only when no button is held.
        if (onTopLeft) {
            setCurrent(m_currentTopLeft, m_topLeft[2]);
        } else {
            setCurrent(m_currentTopLeft, m_topLeft[0]);
            setCurrent(m_currentBottomRight, onBottomRight ? m_bottomRight[2] : m_bottomRight[0]);
        }
    } else {
        setCurrent(m_currentTopLeft, onTopLeft ? m_topLeft[1] : m_topLeft[0]);
        setCurrent(m_currentBottomRight, onBottomRight ? m_bottomRight[1] : m_bottomRight[0]);
    }
}

void ScrollBar::enterEvent(QEnterEvent *)
{
    // Mouse tracking delivers moves without a button held, which is what drives the hover images.
    setAttribute(Qt::WA_MouseTracking, true);
}

void ScrollBar::leaveEvent(QEvent *)
{
    setAttribute(Qt::WA_MouseTracking, false);
    // All three images go back to normal and the sheet is rebuilt.
    m_currentBottomRight = m_bottomRight[0];
    m_currentTopLeft = m_topLeft[0];
    m_currentCarriage = m_carriage[0];
    updateStyle();
}

void ScrollBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // The update runs before updates are turned off, so the pressed arrow image is shown
        // first. After that the images stay fixed until release.
        updateMouseEvent(event);
        m_arrowUpdates = false;
    }
    QScrollBar::mousePressEvent(event);
}

void ScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_arrowUpdates = true;
        m_pressed = false;
        // The update runs after updates are turned back on, so the images at the release point
        // return to hover or normal.
        updateMouseEvent(event);
    }
    QScrollBar::mouseReleaseEvent(event);
}

void ScrollBar::mouseMoveEvent(QMouseEvent *event)
{
    updateMouseEvent(event);
    QScrollBar::mouseMoveEvent(event);
}

void ScrollBar::onCarriagePressed()
{
    // The carriage shows its pressed image while dragged and its normal image when released. It
    // has no hover image.
    m_currentCarriage = m_carriage[2];
    updateStyle();
}

void ScrollBar::onCarriageReleased()
{
    m_currentCarriage = m_carriage[0];
    updateStyle();
}

void ScrollBar::sliderChange(SliderChange change)
{
    QScrollBar::sliderChange(change);
    // Each value change while visible repaints the widget given as parent at construction, at
    // once.
    if (change == QAbstractSlider::SliderValueChange && isVisible() && m_owner)
        m_owner->repaint();
}
