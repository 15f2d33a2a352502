/*
 * A check box drawn from six images selected by checked state, enabled state and hover. setImages
 * loads the images and ScaleImages resizes them. DrawImageText and DrawImageIcon paint into all
 * six images. paintEvent draws the current image, then the Qt text, then an owned caption image at
 * the origin. updateGeometry grows the widget to fit these parts. Every state change, whether from
 * a click or from setChecked, fires the changed hook.
 */
#include "toolkit/CheckBox.h"

#include "tools/TextStyle.h"
#include "toolkit/WidgetCursor.h"
#include "toolkit/WindowImages.h"

#include <QPaintEvent>
#include <QPainter>

CheckBox::CheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    setCheckable(true);
    setChecked(false);
    setAttribute(Qt::WA_MouseTracking);
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::Bold);
    setFont(f);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Button, QBrush(QColor(255, 255, 255, 0)));
    // This grey is the pen paintEvent uses for the Qt text.
    pal.setBrush(QPalette::All, QPalette::ButtonText, QBrush(QColor(153, 153, 153)));
    setPalette(pal);
    // stateChanged also fires for programmatic setChecked calls, so the hook runs then as well.
    connect(this, &QCheckBox::stateChanged, this, &CheckBox::slotStateChanged);
}

CheckBox::~CheckBox()
{
    delete m_caption;
}

// Indices 0 to 2 are checked normal, hover and disabled; 3 to 5 are the unchecked ones. There is
// no range check, so i must be 0 to 5.
QImage *CheckBox::allImages(int i)
{
    QImage *images[] = {&m_checkedNormal, &m_checkedHover, &m_checkedDisabled,
                        &m_uncheckedNormal, &m_uncheckedHover, &m_uncheckedDisabled};
    return images[i];
}

void CheckBox::setImages(std::string checkedNormal, std::string checkedHover, std::string checkedDisabled,
                         std::string uncheckedNormal, std::string uncheckedHover, std::string uncheckedDisabled)
{
    const std::string *paths[] = {&checkedNormal, &checkedHover, &checkedDisabled,
                                  &uncheckedNormal, &uncheckedHover, &uncheckedDisabled};
    for (int i = 0; i < 6; ++i)
        *allImages(i) = QImage(QString::fromLatin1(paths[i]->c_str()));
    // Before the first paint, updateGeometry sizes the widget from the unchecked normal image.
    m_current = &m_uncheckedNormal;
    updateGeometry();
}

void CheckBox::ScaleImages(int width, int height)
{
    for (int i = 0; i < 6; ++i)
        *allImages(i) = ImageCroppingResize(*allImages(i), width, height, 6, 6);
    updateGeometry();
}

void CheckBox::DrawImageText(QString text, int x, int y, int left, int top, int size, QString family, bool italic,
                             bool bold, unsigned int color, bool shadow)
{
    // The black copy is the 1-pixel shadow; the grey copy is drawn alone on the two disabled
    // images (indices 2 and 5).
    const QImage main = GenerateTextImageSmoothed(text, 0, 0, size, family, italic, bold, color);
    const QImage black = GenerateTextImageSmoothed(text, 0, 0, size, family, italic, bold, 0);
    const QImage grey = GenerateTextImageSmoothed(text, 0, 0, size, family, italic, bold, 0xFF404040);
    if (x == -1)
        x = left + (m_checkedNormal.width() - left - main.width()) / 2;
    if (y == -1)
        y = top + (m_checkedNormal.height() - top - main.height()) / 2;
    for (int i = 0; i < 6; ++i) {
        QImage *image = allImages(i);
        // Null images are skipped, since a painter cannot open on them.
        if (image->isNull())
            continue;
        QPainter p(image);
        const bool disabled = i == 2 || i == 5;
        if (disabled) {
            p.drawImage(QPoint(x, y), grey);
            continue;
        }
        if (shadow)
            p.drawImage(QPoint(x + 1, y + 1), black);
        p.drawImage(QPoint(x, y), main);
    }
    update();
}

void CheckBox::DrawImageIcon(QString path, int x, int y)
{
    const QImage icon(path);
    for (int i = 0; i < 6; ++i) {
        if (allImages(i)->isNull())
            continue;
        QPainter p(allImages(i));
        p.drawImage(QPoint(x, y), icon);
    }
    update();
}

void CheckBox::setTextStyled(QString text, const TextStyle *style)
{
    if (!style)
        return;
    const QImage t = style->GenerateTextImage(text);
    // The text starts 3 pixels right of the box image and is vertically centred. The left margin
    // is left transparent so that, drawn at (0, 0) in paintEvent, the text sits beside the box.
    const int ox = m_checkedNormal.width() + 3;
    const int oy = (m_checkedNormal.height() - t.height()) / 2;
    QImage caption(t.width() + ox, t.height() + oy, QImage::Format_ARGB32);
    if (!caption.isNull()) {
        // Transparent, so only the text covers the images under it.
        caption.fill(0);
        QPainter p(&caption);
        p.drawImage(QPoint(ox, oy), t);
    }
    setTextImage(caption);
}

void CheckBox::setTextImage(QImage image)
{
    // The previous caption is freed before the new owned copy replaces it.
    delete m_caption;
    m_caption = new QImage(image);
    updateGeometry();
}

void CheckBox::setTextImage(std::string path)
{
    delete m_caption;
    m_caption = new QImage(QString::fromLatin1(path.c_str()));
    updateGeometry();
}

void CheckBox::setChangedEvent(HandledEvent *hook)
{
    m_changed = hook;
}

// Width adds the image, the text and a 7-pixel gap; height takes the largest part. The caption is
// drawn from the origin over the other parts, so it only raises the maximums.
void CheckBox::updateGeometry()
{
    int w = 0;
    int h = 0;
    if (m_current) {
        w += m_current->width();
        h += m_current->height();
    }
    if (!text().isEmpty()) {
        const QFontMetrics fm(font());
        w += fm.horizontalAdvance(text());
        h = std::max(h, fm.height());
        w += 7;
    }
    if (m_caption) {
        w = std::max(w, m_caption->width());
        h = std::max(h, m_caption->height());
    }
    resize(std::max(width(), w), std::max(height(), h));
}

QSize CheckBox::sizeHint() const
{
    return size();
}

void CheckBox::slotStateChanged(int)
{
    FireHook(m_changed);
}

// Any button released with the cursor inside toggles, wherever the press began. pressed and
// clicked are emitted here because the base handler is not called.
void CheckBox::mouseReleaseEvent(QMouseEvent *)
{
    if (!CursorInside(this))
        return;
    setChecked(!isChecked());
    emit pressed();
    emit clicked(isChecked());
}

void CheckBox::enterEvent(QEnterEvent *)
{
    update();
}

void CheckBox::leaveEvent(QEvent *)
{
    update();
}

void CheckBox::changeEvent(QEvent *)
{
    update();
}

void CheckBox::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const bool inside = CursorInside(this);
    // Within each checked state, disabled wins over hover, and hover over normal.
    if (isChecked())
        m_current = !isEnabled() ? &m_checkedDisabled : inside ? &m_checkedHover : &m_checkedNormal;
    else
        m_current = !isEnabled() ? &m_uncheckedDisabled : inside ? &m_uncheckedHover : &m_uncheckedNormal;
    if (!m_current->isNull())
        p.drawImage(event->rect(), *m_current, event->rect());
    if (!text().isEmpty()) {
        // The 7-pixel gap matches the one updateGeometry reserves.
        const int x0 = m_current->width() + 7;
        p.setPen(palette().brush(QPalette::ButtonText).color());
        p.drawText(QRect(x0, 0, std::max(width() - x0, 0), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // The caption is drawn last, over the image and the text.
    if (m_caption)
        p.drawImage(QPoint(0, 0), *m_caption);
}

// Created without a parent, so whoever creates it must delete it.
GroupBox::GroupBox()
    : QButtonGroup(nullptr)
{
}
