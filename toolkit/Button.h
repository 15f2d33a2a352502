#pragma once
// The skinned push button: four state images (normal, hover, pressed,
// disabled) nine-sliced with 6-pixel borders to the button's size, captions
// burned into them in a text style, or drawn from the Qt text at paint time.
// Reports through hooks it does not own. Main thread only.

#include "toolkit/HandledEvent.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>

#include <string>

class TextStyle;

class Button : public QAbstractButton
{
    Q_OBJECT
public:
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    explicit Button(QWidget *parent);
    ~Button() override;

    void setImages(std::string normal, std::string hover, std::string pressed, std::string disabled);
    void setImages(QImage normal, QImage hover, QImage pressed, QImage disabled);
    // Rescales the state images (reloaded from their paths when they have
    // them, which drops burned captions), then places the widget.
    void setGeometry(int x, int y, int width, int height);
    void setState(Button::State state);

    // A null disabled style means the style; an empty disabled icon path the icon path.
    void setTextStyled(QString text, const TextStyle *style, const TextStyle *disabledStyle);
    void setTextStyled(QString text, const TextStyle *style, const TextStyle *disabledStyle, QString iconPath,
                       QString disabledIconPath);
    void setTextStyled(QString text, int left, int right, int top, int bottom, const TextStyle *style,
                       const TextStyle *disabledStyle);

    void setRightIcon(QIcon &icon);
    Button *setPressedEvent(HandledEvent *hook);
    Button *setLowPressedEvent(HandledEvent *hook);
    Button *setLowReleasedEvent(HandledEvent *hook);

    QSize sizeHint() const override;

public slots:
    void slotClicked(bool checked);
    void slotPressed();
    void slotReleased();

public:
    // Paint-time text; the windows set these directly.
    QString centerText;
    QFont font;
    QColor color;
    int textOffsetY; // baseline below the text box's top; 0 = automatic
    int textOffsetX;
    QImage captionImage;
    int captionX;
    int captionY;
    int textRightMargin;
    int textAlignH; // 0 left, 1 centre, 2 right
    int textAlignV; // 0 top, 1 centre, 2 bottom

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

    // Draws text at (x, y) on the three enabled images and disabledText on the disabled one.
    void burn(const QImage &text, const QImage &disabledText, int x, int y);

    HandledEvent *lowPressedEvent;  // not owned
    HandledEvent *lowReleasedEvent; // not owned
    HandledEvent *pressedEvent;     // not owned
    QImage imageNormal;
    QImage imageHover;
    QImage imagePressed;
    QImage imageDisabled;
    QImage *currentImage; // the image chosen by the last paint
    std::string pathNormal;
    std::string pathHover;
    std::string pathPressed;
    std::string pathDisabled;
    QIcon rightIcon;
    bool hovered;
};

// The Qt text as a button draws it: the first characters that fit room
// pixels, with "..." when some were cut (the whole text when room is
// negative); and its baseline from the text's box.
QString ButtonShortText(const QString &text, const QFontMetrics &fm, int room);
int ButtonTextBaseline(const QRect &box, int textOffsetY);

// A toggle: its pressed image shows while checked; its caption may take a
// different colour on each state image.
class EmbeddedButton : public Button
{
    Q_OBJECT
public:
    explicit EmbeddedButton(QWidget *parent);

    // Colours 0xAARRGGBB for the normal, hover, pressed and disabled images.
    void setEmbeddedTextStyled(QString text, const TextStyle *style, unsigned normal, unsigned hover,
                               unsigned pressed, unsigned disabled);
};
