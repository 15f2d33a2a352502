#pragma once
// The small progress window shown while the program loads and while a
// broadcast starts or stops: a fixed face with the logo, a progress bar and
// two text lines under it. The controller drives the public bar and labels
// directly. Main thread only.

#include "toolkit/CustomDialog.h"

#include <QPixmap>

class Label;
class ProgressBar;

class WaitingWindow : public CustomDialog
{
    Q_OBJECT
public:
    explicit WaitingWindow(QWidget *parent);
    ~WaitingWindow() override;

    // The image with the logo drawn on it becomes the face; the window keeps its size.
    void setBackgroundImage(QString path);

    QSize sizeHint() const override;
    QRect captionRect() const override;

    ProgressBar *progressBar = nullptr; // owned (child)
    Label *stepLabel = nullptr;          // the current step, under the bar
    Label *backgroundLabel = nullptr;    // background processing; hidden at start

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
};
