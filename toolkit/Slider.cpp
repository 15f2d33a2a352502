/*
 * Builds a slider whose look is a style sheet made from measured images. Setting an image records
 * its length along the bar and rebuilds the sheet. Pressing, releasing or changing the enabled
 * state swaps which carriage image the sheet names, then rebuilds it. Every value change passes
 * through onValueChanged, which may pull a held carriage to the snap value before firing
 * changedEvent.
 */
#include "toolkit/Slider.h"

#include "toolkit/RangeSkin.h"

#include <QEvent>

#include <cstdlib>

Slider::Slider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
    ClearRangeControlPalette(this);
    setMinimum(0);
    setMaximum(100);
    // Focus comes from a click only, not from tabbing.
    setFocusPolicy(Qt::ClickFocus);
    // Press and release swap the carriage image; valueChanged drives snapping and the hook.
    connect(this, &QAbstractSlider::sliderPressed, this, &Slider::onCarriagePressed);
    connect(this, &QAbstractSlider::sliderReleased, this, &Slider::onCarriageReleased);
    connect(this, &QAbstractSlider::valueChanged, this, &Slider::onValueChanged);
}

Slider::~Slider() = default;

void Slider::setImage(QString path, QString *slot)
{
    const QSize image = FitDepthToImage(this, orientation(), path);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = horizontal ? image.width() : image.height();
    // The background keeps its own length. A horizontal carriage keeps the largest of its images:
    // widths 10, 12, 11 give 12, and a later, smaller set never shrinks it. A vertical one keeps
    // the last length measured.
    if (slot == &m_background)
        m_backgroundLength = length;
    else
        m_carriageLength = horizontal ? std::max(m_carriageLength, length) : length;
    *slot = path;
}

void Slider::setBackgroundImage(QString path)
{
    setImage(path, &m_background);
    updateStyle();
}

void Slider::setCarriageImage(QString first, QString second, QString third, QString fourth)
{
    const QString paths[] = {first, second, third, fourth};
    for (int i = 0; i < 4; ++i)
        setImage(paths[i], &m_carriage[i]);
    m_currentCarriage = m_carriage[0];
    updateStyle();
}

void Slider::setSnap(int value, int range)
{
    m_snapValue = value;
    m_snapRange = range;
}

QString Slider::styleText() const
{
    const bool horizontal = orientation() == Qt::Horizontal;
    const QString o = horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
    const QString handle = m_carriageLength < 1
        ? QStringLiteral("background: none;")
        : QStringLiteral("background: transparent;background-image: url(%1);").arg(m_currentCarriage);
    const QString size = (horizontal ? QStringLiteral("width: %1px;") : QStringLiteral("height: %1px;")).arg(m_carriageLength);
    return QStringLiteral("QSlider::groove:") + o + QStringLiteral(" {") + GrooveBackground(m_backgroundLength, m_background) +
           QStringLiteral("border: none;}QSlider::handle:") + o + QStringLiteral(" {") + handle + size + QStringLiteral("}");
}

void Slider::updateStyle()
{
    // The bar takes the longer of the two lengths, so a 200-pixel groove with a 12-pixel carriage
    // gives 200.
    SetRangeLength(this, orientation(), std::max(m_backgroundLength, m_carriageLength));
    setStyleSheet(styleText());
}

void Slider::onCarriagePressed()
{
    m_held = true;
    m_currentCarriage = m_carriage[2];
    updateStyle();
}

void Slider::onCarriageReleased()
{
    m_held = false;
    m_currentCarriage = m_carriage[0];
    updateStyle();
}

// With snap value 50 and range 5, a held drag to 53 is set back to 50 (distance 3 is under 5),
// while 55 stays (distance 5 is not).
void Slider::onValueChanged(int)
{
    // Only a held carriage snaps; the snap's own setValue comes back here,
    // so a snapped move runs the hook twice.
    if (m_snapRange > 0 && m_held && std::abs(m_snapValue - value()) < m_snapRange)
        setValue(m_snapValue);
    FireHook(changedEvent);
}

void Slider::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A disabled slider shows the fourth image; enabling it shows the first, even while the
        // carriage is held.
        m_currentCarriage = isEnabled() ? m_carriage[0] : m_carriage[3];
        updateStyle();
    }
    QAbstractSlider::changeEvent(event);
}
