/*
 * Builds a frameless main window moved by its caption. Each mouse handler passes the four drag
 * fields together to the matching caption_drag helper; press also passes captionRect(). The
 * handler then lets QMainWindow handle the event as well.
 */
#include "toolkit/TopLevelWindow.h"

#include "toolkit/CaptionDrag.h"

TopLevelWindow::TopLevelWindow(QWidget *parent)
    : QMainWindow(parent)
    , dragging(false)
    , lastGlobalY(0)
    , lastGlobalX(0)
    , dragTargetY(0)
{
}

TopLevelWindow::~TopLevelWindow() = default;

Qt::WindowFlags TopLevelWindow::WndFlags()
{
    // These are frameless flags, with always-on-top added by caption_drag.
    return caption_drag::WithAlwaysOnTop(Qt::FramelessWindowHint);
}

void TopLevelWindow::mousePressEvent(QMouseEvent *event)
{
    caption_drag::Press(this, captionRect(), event, {dragging, lastGlobalY, lastGlobalX, dragTargetY});
    QMainWindow::mousePressEvent(event);
}

void TopLevelWindow::mouseReleaseEvent(QMouseEvent *event)
{
    caption_drag::Release(event, {dragging, lastGlobalY, lastGlobalX, dragTargetY});
    QMainWindow::mouseReleaseEvent(event);
}

void TopLevelWindow::mouseMoveEvent(QMouseEvent *event)
{
    caption_drag::Move(this, event, {dragging, lastGlobalY, lastGlobalX, dragTargetY});
    QMainWindow::mouseMoveEvent(event);
}
