#pragma once
// A label that paints an image of its own under its text or pixmap and
// keeps its text colours (light grey, mid grey when disabled, unless the
// owner sets a palette of its own). Grows to its image, never shrinks.
// Main thread only.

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
    // The colour of the enabled text; the disabled text stays mid grey.
    void setTextColor(const QColor &colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void growToImage();

    QImage m_image;
    QPalette m_palette; // applied again on every paint; follows the owner's setPalette
    bool m_reapplying = false;
};
