#pragma once
// Whether the mouse cursor is over a widget, read from the global cursor
// position (the skinned widgets choose their hover image by it at paint
// time). Main thread only.

#include <QCursor>
#include <QWidget>

inline bool CursorInside(const QWidget *widget)
{
    const QPoint p = widget->mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.x() < widget->width() && p.y() >= 0 && p.y() < widget->height();
}
