#pragma once
// Without a compositing manager the X server shows the clear pixels of a
// translucent window in black: a skinned window's rounded corners and soft
// edges become a black frame. InstallSkinShapes watches every top-level
// window with a translucent background and, when no compositor runs, gives
// it a shape each time it is shown or resized, or one of its controls
// shows, hides, moves or changes size: the pixels it paints at least half
// opaque. With a compositor nothing changes.
// Main thread only.

#include <QRegion>

class QImage;
class QWidget;

// Once, after the application object exists; later calls do nothing.
void InstallSkinShapes();

// A window that sets a mask of its own (to take clicks on part of itself
// only) calls this after setting it: where skin shapes apply, the shape of a
// visible window becomes its painted pixels again at once, which its own
// mask would otherwise widen to clear, black pixels. False where none apply
// (shapes not installed, a compositor, a hidden window): the caller's mask
// stands.
bool ShapeSkinNow(QWidget *window);

// The pixels of image whose alpha is at least 128.
QRegion OpaqueRegion(const QImage &image);
