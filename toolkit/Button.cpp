/*
 * A skinned push button that shows one of four state images (normal, hover, pressed, disabled).
 * setImages loads the images and then calls this class's setGeometry, which nine-slices each image
 * to the widget size. setTextStyled renders captions through a TextStyle and paints them into the
 * images themselves. A later setGeometry reloads images that have a file path, so captions should
 * be set after the final size. paintEvent picks the image for the current state and draws the Qt
 * text, caption image, centre text and right icon over it. Qt's clicked, pressed and released
 * signals reach the three hooks through the slots.
 */
#include "toolkit/Button.h"

#include "tools/TextStyle.h"
#include "toolkit/WidgetCursor.h"
#include "toolkit/WindowImages.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// Does nothing when either image is null. This covers a missing style (Render returns a null
// image) and a state image that failed to load.
void DrawOn(QImage &target, const QImage &image, int x, int y)
{
    if (target.isNull() || image.isNull())
        return;
    QPainter p(&target);
    p.drawImage(QPoint(x, y), image);
}

// With no style the result is a null image: DrawOn skips it, and its width of 0 feeds the centring
// arithmetic.
QImage Render(const QString &text, const TextStyle *style)
{
    return style ? style->GenerateTextImage(text) : QImage();
}

// Maps textAlignH 0, 1 and 2 to Qt's left, centre and right flags; any other value adds no
// horizontal flag.
int HorizontalFlag(int align)
{
    switch (align) {
    case 0: return Qt::AlignLeft;
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    default: return 0;
    }
}

int VerticalFlag(int align)
{
    switch (align) {
    case 0: return Qt::AlignTop;
    case 1: return Qt::AlignVCenter;
    case 2: return Qt::AlignBottom;
    default: return 0;
    }
}

} // namespace

// By default the Qt text is left-aligned and vertically centred (textAlignV 1), in white 10-point
// Arial.
Button::Button(QWidget *parent)
    : QAbstractButton(parent)
    , font(QStringLiteral("Arial"), 10, QFont::Normal, false)
    , color(255, 255, 255)
    , textOffsetY(0)
    , textOffsetX(0)
    , captionX(0)
    , captionY(0)
    , textRightMargin(0)
    , textAlignH(0)
    , textAlignV(1)
    , lowPressedEvent(nullptr)
    , lowReleasedEvent(nullptr)
    , pressedEvent(nullptr)
    , currentImage(nullptr)
    , hovered(false)
{
    QPalette pal = palette();
    // A fully transparent Button brush, so any palette fill of the button role leaves the state
    // images showing through.
    pal.setBrush(QPalette::All, QPalette::Button, QBrush(QColor(255, 255, 255, 0)));
    setPalette(pal);
    // Qt's own signals are routed to the non-owned hooks through slotClicked, slotPressed and
    // slotReleased.
    connect(this, &QAbstractButton::clicked, this, &Button::slotClicked);
    connect(this, &QAbstractButton::pressed, this, &Button::slotPressed);
    connect(this, &QAbstractButton::released, this, &Button::slotReleased);
}

Button::~Button() = default;

void Button::setImages(std::string normal, std::string hover, std::string pressed, std::string disabled)
{
    pathNormal = std::move(normal);
    pathHover = std::move(hover);
    pathPressed = std::move(pressed);
    pathDisabled = std::move(disabled);
    // Paths are read as Latin-1. A file that fails to load gives a null image, which paintEvent
    // skips.
    imageNormal = QImage(QString::fromLatin1(pathNormal.c_str()));
    imageHover = QImage(QString::fromLatin1(pathHover.c_str()));
    imagePressed = QImage(QString::fromLatin1(pathPressed.c_str()));
    imageDisabled = QImage(QString::fromLatin1(pathDisabled.c_str()));
    // currentImage always points at one of this object's own images, so it lives as long as the
    // button.
    currentImage = &imageNormal;
    // The normal image's size becomes the widget size. This call resolves to Button::setGeometry,
    // which rescales all four images from the paths just stored.
    setGeometry(x(), y(), imageNormal.width(), imageNormal.height());
}

void Button::setImages(QImage normal, QImage hover, QImage pressed, QImage disabled)
{
    imageNormal = normal;
    imageHover = hover;
    imagePressed = pressed;
    imageDisabled = disabled;
    currentImage = &imageNormal;
    setGeometry(x(), y(), imageNormal.width(), imageNormal.height());
}

void Button::setGeometry(int x, int y, int width, int height)
{
    // Pairs each state image with its path so the loop can reload it before scaling.
    const std::pair<QImage *, const std::string *> images[] = {
        {&imageNormal, &pathNormal}, {&imageHover, &pathHover}, {&imagePressed, &pathPressed},
        {&imageDisabled, &pathDisabled}};
    for (const auto &[image, path] : images) {
        // Reloading from the file lets repeated resizes start from the unscaled image, but it
        // discards any captions burned in earlier. An empty path or a failed load keeps and
        // rescales the image already held.
        if (!path->empty()) {
            const QImage reloaded(QString::fromLatin1(path->c_str()));
            if (!reloaded.isNull())
                *image = reloaded;
        }
        *image = ImageCroppingResize(*image, width, height, 6, 6);
    }
    // The base class is named explicitly; an unqualified call would recurse into this overload.
    QAbstractButton::setGeometry(x, y, width, height);
}

void Button::setState(Button::State state)
{
    // Normal and Hover set the same flags: the hover image is chosen at paint time from the
    // cursor. Disabled only disables and leaves the down and checked flags unchanged.
    switch (state) {
    case Normal:
    case Hover:
        setEnabled(true);
        setDown(false);
        if (isCheckable())
            setChecked(false);
        break;
    case Pressed:
        setEnabled(true);
        setDown(true);
        if (isCheckable())
            setChecked(true);
        break;
    case Disabled:
        setEnabled(false);
        break;
    }
}

void Button::burn(const QImage &text, const QImage &disabledText, int x, int y)
{
    DrawOn(imageNormal, text, x, y);
    DrawOn(imageHover, text, x, y);
    DrawOn(imagePressed, text, x, y);
    DrawOn(imageDisabled, disabledText, x, y);
}

void Button::setTextStyled(QString text, const TextStyle *style, const TextStyle *disabledStyle)
{
    const QImage t = Render(text, style);
    const QImage d = Render(text, disabledStyle ? disabledStyle : style);
    // Centres on the normal image. For example, a 100x30 image with 40x12 text gives (30, 9); the
    // other three images are assumed to be the same size.
    burn(t, d, (imageNormal.width() - t.width()) / 2, (imageNormal.height() - t.height()) / 2);
    update();
}

void Button::setTextStyled(QString text, const TextStyle *style, const TextStyle *disabledStyle, QString iconPath,
                           QString disabledIconPath)
{
    if (disabledIconPath.isEmpty())
        disabledIconPath = iconPath;
    const QImage icon(iconPath);
    const QImage disabledIcon(disabledIconPath);
    const QImage t = Render(text, style);
    const QImage d = Render(text, disabledStyle ? disabledStyle : style);
    // The text is centred and then moved right by half the icon width; the icon is centred in the
    // space left of the text. For example, a 120x30 image, 40x12 text and a 16x16 icon give tx 48,
    // ty 9, ix 16 and iy 7.
    const int tx = (imageNormal.width() - t.width()) / 2 + icon.width() / 2;
    const int ty = (imageNormal.height() - t.height()) / 2;
    const int ix = (tx - icon.width()) / 2;
    const int iy = (imageNormal.height() - icon.height()) / 2;
    burn(t, d, tx, ty);
    for (QImage *image : {&imageNormal, &imageHover, &imagePressed})
        DrawOn(*image, icon, ix, iy);
    DrawOn(imageDisabled, disabledIcon, ix, iy);
    update();
}

void Button::setTextStyled(QString text, int left, int right, int top, int bottom, const TextStyle *style,
                           const TextStyle *disabledStyle)
{
    const QImage t = Render(text, style);
    const QImage d = Render(text, disabledStyle ? disabledStyle : style);
    // Centres the text inside the image inset by the four margins. For example, width 100, left
    // 20, right 10 and text 30 give x = 20 + (100 - 20 - 10 - 30) / 2 = 40.
    burn(t, d, left + (imageNormal.width() - left - right - t.width()) / 2,
         top + (imageNormal.height() - top - bottom - t.height()) / 2);
    update();
}

void Button::setRightIcon(QIcon &icon)
{
    rightIcon = icon;
    update();
}

// The hook setters store a pointer they do not own and return this, so calls can be chained.
Button *Button::setPressedEvent(HandledEvent *hook)
{
    pressedEvent = hook;
    return this;
}

Button *Button::setLowPressedEvent(HandledEvent *hook)
{
    lowPressedEvent = hook;
    return this;
}

Button *Button::setLowReleasedEvent(HandledEvent *hook)
{
    lowReleasedEvent = hook;
    return this;
}

QSize Button::sizeHint() const
{
    // Before any images are set this is the current size; after that it is the size of the image
    // chosen by the last paint.
    return currentImage ? currentImage->size() : size();
}

void Button::slotClicked(bool)
{
    FireHook(pressedEvent);
}

void Button::slotPressed()
{
    FireHook(lowPressedEvent);
}

void Button::slotReleased()
{
    FireHook(lowReleasedEvent);
}

void Button::enterEvent(QEnterEvent *)
{
    update();
    hovered = true;
}

void Button::leaveEvent(QEvent *)
{
    update();
    hovered = false;
}

void Button::changeEvent(QEvent *)
{
    update();
}

void Button::paintEvent(QPaintEvent *event)
{
    // Priority is disabled, then pressed (held down, or checked when checkable), then hover (which
    // needs both the hovered flag and the cursor actually inside), then normal.
    if (!isEnabled())
        currentImage = &imageDisabled;
    else if (isDown() || (isCheckable() && isChecked()))
        currentImage = &imagePressed;
    else if (hovered && CursorInside(this))
        currentImage = &imageHover;
    else
        currentImage = &imageNormal;

    // 25 pixels are reserved on the left for a Qt icon when one is set.
    const int iconOffset = icon().isNull() ? 0 : 25;
    QPainter painter(this);
    if (!currentImage->isNull())
        painter.drawImage(event->rect(), *currentImage, event->rect());

    const QString qtText = text();
    if (!qtText.isEmpty()) {
        painter.setFont(font);
        painter.setPen(isEnabled() ? color : QColor(128, 128, 128));
        const int flags = HorizontalFlag(textAlignH) | VerticalFlag(textAlignV);
        const QRect box = painter.boundingRect(QRect(0, 0, width(), height()), flags, qtText);
        // Horizontal pixels left for the text. For example, width 200, right margin 25, no offset
        // and no icons give 200 - 25 - 10 = 165; a right icon takes 66 more.
        const int room = width() - textRightMargin - textOffsetX - iconOffset - (rightIcon.isNull() ? 0 : 66) - 10;
        const QString shown = ButtonShortText(qtText, painter.fontMetrics(), room);
        if (iconOffset)
            icon().paint(&painter, QRect(10, 0, width() - 27, height()), Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal);
        painter.drawText(QPoint(box.left() + textOffsetX + iconOffset, ButtonTextBaseline(box, textOffsetY)), shown);
    }
    if (!captionImage.isNull())
        painter.drawImage(QPoint(captionX, captionY), captionImage);
    if (!centerText.isEmpty()) {
        painter.setFont(font);
        painter.setPen(color);
        const QFontMetrics fm(font);
        const int x = (currentImage->width() - fm.horizontalAdvance(centerText)) / 2;
        // The baseline sits below the middle. For example, an image 40 high with a font 12 high
        // gives (66 + 12) / 2 = 39.
        const int y = int((currentImage->height() * 1.65 + fm.height()) * 0.5);
        painter.drawText(QPoint(x, y), centerText);
    }
    if (!rightIcon.isNull())
        rightIcon.paint(&painter, QRect(0, 0, width() - 27, height()), Qt::AlignRight | Qt::AlignVCenter, QIcon::Normal);
}

// Keeps a share of the characters equal to room / width, treating every character as equally wide;
// the "..." is not counted in room. For example, 10 characters 200 pixels wide with room 100 give
// the first 5 plus "...". With room 10 the count is 0, which gives "..." alone.
QString ButtonShortText(const QString &text, const QFontMetrics &fm, int room)
{
    const int width = fm.horizontalAdvance(text);
    // Text with no width, such as an empty string, is returned as it is.
    if (width <= 0)
        return text;
    const double ratio = double(room) / double(width);
    if (ratio >= 1.0)
        return text;
    const int n = std::min(int(text.size()), int(double(text.size()) * ratio));
    if (n < 0)
        return text; // no room at all: the whole text
    return n < text.size() ? text.left(n) + QStringLiteral("...") : text;
}

int ButtonTextBaseline(const QRect &box, int textOffsetY)
{
    // With an offset, the baseline is the box top plus the offset. Otherwise it is the box height
    // minus its top: a box at top 0 and 14 high gives 14, and one at top 4 and 14 high gives 10.
    return textOffsetY != 0 ? box.top() + textOffsetY : box.bottom() + 1 - 2 * box.top();
}

EmbeddedButton::EmbeddedButton(QWidget *parent)
    : Button(parent)
{
    // Being checkable, each click toggles the checked state, and paintEvent shows the pressed
    // image while checked.
    setCheckable(true);
}

void EmbeddedButton::setEmbeddedTextStyled(QString text, const TextStyle *style, unsigned normal, unsigned hover,
                                           unsigned pressed, unsigned disabled)
{
    // A null style leaves the images unchanged.
    if (!style)
        return;
    const unsigned colours[] = {normal, hover, pressed, disabled};
    QImage *images[] = {&imageNormal, &imageHover, &imagePressed, &imageDisabled};
    QImage texts[4];
    for (int i = 0; i < 4; ++i) {
        // Each state gets a copy of the style that differs only in colour.
        TextStyle coloured = *style;
        coloured.color = colours[i];
        texts[i] = coloured.GenerateTextImage(text);
    }
    // All four captions are placed where the normal-colour caption is centred on the normal image.
    const int x = (imageNormal.width() - texts[0].width()) / 2;
    const int y = (imageNormal.height() - texts[0].height()) / 2;
    for (int i = 0; i < 4; ++i)
        DrawOn(*images[i], texts[i], x, y);
    update();
}
