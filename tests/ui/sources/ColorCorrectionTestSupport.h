#pragma once
// Shared by the colour correction window's and controller's tests: a slider
// handle dragged and a check box clicked with the real mouse, as a user does.

#include <QCursor>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace colortest {

// The handle's rectangle as the slider's style places it now.
inline QRect HandleRect(const QSlider *slider)
{
    struct Opener : QSlider
    {
        static void Init(const QSlider *s, QStyleOptionSlider *o) { (s->*(&Opener::initStyleOption))(o); }
    };
    QStyleOptionSlider option;
    Opener::Init(slider, &option);
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Presses the handle, moves the mouse by pixels (down is positive) and
// releases it there.
inline void DragHandle(QSlider *slider, int pixels)
{
    const QPoint grip = HandleRect(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(slider, grip + QPoint(0, pixels));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, grip + QPoint(0, pixels));
}

// A click in the box's left part; the skinned box toggles when the button
// is released with the pointer over it, so the pointer goes there first.
inline void ClickBox(QWidget *box)
{
    const QPoint at(8, box->height() / 2);
    QCursor::setPos(box->mapToGlobal(at));
    QTest::mouseClick(box, Qt::LeftButton, {}, at);
}

} // namespace colortest
