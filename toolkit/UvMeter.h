#pragma once
// The audio level meter: a passive bar of skin images. Its owner gives it
// the scale in dB, the five images in the bar's orientation and, on every
// level update, the level, the held peak and the mute state, then repaints
// it. It draws the grey (unlit) image, over it the lit part cut from the
// colour image (the dark one while muted) at the same place, and the peak
// tick (its black form while muted). No image is scaled.
//
// Style 1 is a vertical bar growing upwards, whose bottom row never lights;
// any other style a horizontal bar growing to the right. The colour image's
// width (horizontal) or height (vertical) is the length of the scale.
// Levels outside the scale are clamped to the bar; the tick sits on an even
// position and is pulled inside the bar at its ends.
//
// Main thread only; no lock.

#include <QImage>
#include <QWidget>

class UvMeter : public QWidget
{
    Q_OBJECT
public:
    enum UV_STYLE { UV_STYLE_HORIZONTAL = 0, UV_STYLE_VERTICAL = 1 };

    explicit UvMeter(QWidget *parent);
    ~UvMeter() override;

    // The setters store and do not repaint.
    void SetDbMin(double db) { m_dbMin = db; }
    void SetDbMax(double db) { m_dbMax = db; }
    void SetVolume(double db) { m_volume = db; }
    void SetVolumeMaxTick(double db) { m_volumeMaxTick = db; }
    void SetMute(bool mute) { m_mute = mute; }
    void SetStyle(UvMeter::UV_STYLE style) { m_style = style; }
    void SetImageColor(QImage &image) { m_imageColor = image; }
    void SetImageGray(QImage &image) { m_imageGray = image; }
    void SetImageDark(QImage &image) { m_imageDark = image; }
    void SetImagePeek(QImage &image) { m_imagePeek = image; }
    void SetImagePeekBlack(QImage &image) { m_imagePeekBlack = image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where a level lies on the scale: 0 at the lower end, 1 at the upper.
    double ratio(double db) const;

    double m_dbMin = -42.0;
    double m_dbMax = 12.0;
    double m_volume = -99.0;
    double m_volumeMaxTick = -99.0;
    bool m_mute = false;
    UV_STYLE m_style = UV_STYLE_HORIZONTAL;
    QImage m_imageColor;
    QImage m_imageGray;
    QImage m_imageDark;
    QImage m_imagePeek;
    QImage m_imagePeekBlack;
};
