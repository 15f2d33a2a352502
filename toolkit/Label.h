#pragma once
// A label that paints an image of its own under its text or pixmap and
// keeps fixed text colours (light grey, mid grey when disabled). Grows to
// its image, never shrinks. Main thread only.

#include <QImage>
#include <QLabel>
#include <QPalette>

class Label : public QLabel
{
    Q_OBJECT
public:
    explicit Label(QWidget *parent);
    ~Label() override;

    void setImage(QString path);
    void setImage(QImage image);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void growToImage();

    QImage m_image;
    QPalette m_palette; // applied again on every paint
};
