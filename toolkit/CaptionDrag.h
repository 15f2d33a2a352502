#pragma once
// The caption drag and the window flags shared by the two skinned window
// bases (TopLevelWindow and CustomDialog). Main thread only.

#include <QRect>
#include <Qt>

class QMouseEvent;
class QWidget;

namespace caption_drag {

// The drag state, in the order the window bases hold it.
struct Fields
{
    bool &dragging;
    int &lastGlobalY;
    int &lastGlobalX;
    int &dragTargetY;
};

// A left press inside caption starts a drag.
void Press(QWidget *window, const QRect &caption, QMouseEvent *event, Fields f);
// Moves the window with the mouse while dragging; the top stops 28 pixels
// above the work area unless the target has gone past the screen's top - 48.
void Move(QWidget *window, QMouseEvent *event, Fields f);
// A left release ends a drag.
void Release(QMouseEvent *event, Fields f);

// base, plus stays-on-top when the global "alwaysOnTop" is true; a missing
// or empty value is written "false". Without a settings object, base alone.
Qt::WindowFlags WithAlwaysOnTop(Qt::WindowFlags base);

} // namespace caption_drag
