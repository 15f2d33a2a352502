#include "toolkit/ProgressBar.h"

#include <QPainter>

#include <cmath>

ProgressBar::ProgressBar(QWidget *parent)
    : QWidget(parent)
    , minimum(0)
    , maximum(100)
    , value(0)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 0)));
    setPalette(pal);
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::setImage(QString path)
{
    m_image = QImage(path);
    resize(m_image.width(), m_image.height());
}

QSize ProgressBar::sizeHint() const
{
    return m_image.size();
}

int ProgressBar::shownWidth() const
{
    // An empty range would divide by zero, and a value past the range would
    // ask for more than the image: both are bounded before the conversion.
    const double range = std::fabs(double(maximum) - double(minimum));
    if (range == 0.0)
        return 0;
    const double w = double(value) * (double(m_image.width()) / range);
    if (!(w > 0.0))
        return 0;
    return w >= m_image.width() ? m_image.width() : int(w);
}

void ProgressBar::paintEvent(QPaintEvent *event)
{
    const int w = shownWidth();
    if (w != 0) {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_image, QRect(0, 0, w, m_image.height()));
    }
    QWidget::paintEvent(event);
}
