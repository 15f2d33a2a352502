/*
 * Sets up a label whose palette (transparent window, fixed text greys) is stored and reapplied on
 * every paint. The label paints its own image at the top-left before the base label draws its text
 * or pixmap. Setting an image only ever enlarges the widget.
 */
#include "toolkit/Label.h"

#include <QPainter>

Label::Label(QWidget *parent)
    : QLabel(parent)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 0)));
    pal.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(QColor(128, 128, 128)));
    pal.setBrush(QPalette::Active, QPalette::WindowText, QBrush(QColor(208, 208, 208)));
    pal.setBrush(QPalette::Inactive, QPalette::WindowText, QBrush(QColor(208, 208, 208)));
    setPalette(pal);
    m_palette = palette();
}

Label::~Label() = default;

void Label::setImage(QString path)
{
    // A path that fails to load gives a null, zero-sized image: the size stays as it was and
    // nothing is drawn.
    m_image = QImage(path);
    growToImage();
}

void Label::setImage(QImage image)
{
    m_image = image;
    growToImage();
}

void Label::growToImage()
{
    // Example: a 100x20 label given a 60x40 image becomes 100x40.
    resize(std::max(width(), m_image.width()), std::max(height(), m_image.height()));
}

QSize Label::sizeHint() const
{
    return QLabel::sizeHint().expandedTo(m_image.size());
}

void Label::paintEvent(QPaintEvent *event)
{
    {
        // The painter is scoped so it ends before the base paint opens its own.
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_image);
    }
    setPalette(m_palette);
    QLabel::paintEvent(event);
}
