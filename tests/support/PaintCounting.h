#pragma once
// A widget of class W that counts its paints, for tests of when a widget
// repaints (at once, on a posted request, or not at all).

#include <QPaintEvent>

template <class W>
class PaintCounting : public W
{
public:
    using W::W;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        W::paintEvent(event);
    }
};
