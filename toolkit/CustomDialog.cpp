/*
 * Forwards each mouse press, release and move to the caption_drag helpers together with the four
 * drag fields, which hold the drag state between events, and then lets QDialog handle the event as
 * usual.
 */
#include "toolkit/CustomDialog.h"

#include "toolkit/CaptionDrag.h"

CustomDialog::CustomDialog(QWidget *parent)
    : QDialog(parent)
    , dragging(false)
    , lastGlobalY(0)
    , lastGlobalX(0)
    , dragTargetY(0)
{
}

CustomDialog::~CustomDialog() = default;

Qt::WindowFlags CustomDialog::WndFlags()
{
    return caption_drag::WithAlwaysOnTop(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
}

void CustomDialog::mousePressEvent(QMouseEvent *event)
{
    caption_drag::Press(this, captionRect(), event, {dragging, lastGlobalY, lastGlobalX, dragTargetY});
    QDialog::mousePressEvent(event);
}

void CustomDialog::mouseReleaseEvent(QMouseEvent *event)
{
    caption_drag::Release(event, {dragging, lastGlobalY, lastGlobalX, dragTargetY});
    QDialog::mouseReleaseEvent(event);
}

void CustomDialog::mouseMoveEvent(QMouseEvent *event)
{
    caption_drag::Move(this, event, {dragging, lastGlobalY, lastGlobalX, dragTargetY});
    QDialog::mouseMoveEvent(event);
}
