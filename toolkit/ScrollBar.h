#pragma once
// The image-skinned scroll bar. It paints nothing itself: it measures its
// images, sizes itself to them and applies a style sheet built from them,
// rebuilt whenever an image or a visual state (arrow hover or press,
// carriage press) changes. A value change of a visible bar repaints the
// owner at once. Main thread only.

#include <QScrollBar>
#include <QString>

class ScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    ScrollBar(Qt::Orientation orientation, QWidget *parent);
    ~ScrollBar() override;

    void setBackgroundImage(QString path);
    void setCarriageImage(QString normal, QString hover, QString pressed, QString disabled);
    void setTopLeftImage(QString normal, QString hover, QString pressed, QString disabled);
    void setBottomRightImage(QString normal, QString hover, QString pressed, QString disabled);
    // Sets the bar's length and applies the sheet built from the current images.
    void updateStyle();
    // The sheet updateStyle() applies.
    QString styleText() const;

    QSize sizeHint() const override;

    // Loads and measures one image and stores its path into slot (one of the members).
    void setImage(QString path, QString *slot);
    // Chooses the arrow images from the mouse position.
    void updateMouseEvent(QMouseEvent *event);

public slots:
    void onCarriagePressed();
    void onCarriageReleased();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void sliderChange(SliderChange change) override;

private:
    void setCurrent(QString &current, const QString &image);
    // Measures four images into images (normal, hover, pressed, disabled);
    // the normal one becomes current.
    void setFourImages(QString *images, QString &current, const QString (&paths)[4]);

    QWidget *m_owner; // repainted on value changes; not owned
    int m_backgroundLength = 0;
    int m_carriageLength = 0;
    int m_topLeftLength = 0;
    int m_bottomRightLength = 0;
    QString m_background;
    QString m_currentCarriage;
    QString m_currentTopLeft;
    QString m_currentBottomRight;
    QString m_carriage[4];    // normal, hover, pressed, disabled
    QString m_topLeft[4];
    QString m_bottomRight[4];
    bool m_pressed = false;      // left button down on the bar
    bool m_arrowUpdates = true;  // false between a left press and its release
};
