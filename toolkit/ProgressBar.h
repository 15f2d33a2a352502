#pragma once
// A horizontal bar shown by revealing the left part of one image in
// proportion to value / |maximum - minimum| (the value is not offset by the
// minimum). The owner writes the public range and value, then calls
// update(). Main thread only.

#include <QImage>
#include <QWidget>

class ProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressBar(QWidget *parent);
    ~ProgressBar() override;

    // Resizes the bar to exactly the image's size.
    void setImage(QString path);
    QSize sizeHint() const override;

    // Pixels of the image shown for the current value: none for an empty
    // range, never more than the image.
    int shownWidth() const;

    int minimum;
    int maximum;
    int value;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
