/*
 * Moves a frameless window when its caption is dragged, and builds window flags from a global
 * setting. The drag state lives in the window class; Fields carries references to it, so writes
 * made through a copy of Fields reach that state. The calls go Press, then Move for each mouse
 * move, then Release. Move does nothing unless Press saw a left button inside the caption.
 */
#include "toolkit/CaptionDrag.h"

#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "settings/XmlValue.h"
#include "settings/GlobalSettings.h"

#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

namespace caption_drag {

void Press(QWidget *window, const QRect &caption, QMouseEvent *event, Fields f)
{
    // position() is local to the window, matching the caption rectangle's coordinates.
    if (event->button() != Qt::LeftButton || !caption.contains(event->position().toPoint()))
        return;
    f.dragging = true;
    const QPoint global = event->globalPosition().toPoint();
    f.lastGlobalX = global.x();
    f.lastGlobalY = global.y();
    // dragTargetY follows the mouse freely and is kept apart from the window's real top, so
    // movement absorbed by the clamp is not lost.
    f.dragTargetY = window->y();
}

void Move(QWidget *window, QMouseEvent *event, Fields f)
{
    QScreen *screen = window->screen();
    const int A = screen ? screen->availableGeometry().top() : 0;
    const int S = screen ? screen->geometry().top() : 0;
    if (!f.dragging)
        return;
    const QPoint global = event->globalPosition().toPoint();
    f.dragTargetY += global.y() - f.lastGlobalY;
    // With both screen tops at 0: a target of -10 is kept, -40 becomes -28, and -60 (past -48) is
    // kept.
    const int top = (f.dragTargetY > A - 28 || f.dragTargetY < S - 48) ? f.dragTargetY : A - 28;
    const int left = window->x() + global.x() - f.lastGlobalX;
    window->setGeometry(left, top, window->width(), window->height());
    // Storing the position after every move makes each delta relative to the previous event.
    f.lastGlobalX = global.x();
    f.lastGlobalY = global.y();
}

void Release(QMouseEvent *event, Fields f)
{
    if (event->button() == Qt::LeftButton)
        f.dragging = false;
}

Qt::WindowFlags WithAlwaysOnTop(Qt::WindowFlags base)
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return base;
    // A missing or empty value is written "false"; an unknown word reads false.
    auto global = store->GetGlobal();
    const std::string key = settings::gkey::alwaysOnTop.name;
    const std::string text = global->GetItemContent(key);
    // The check uses the text as read, so an empty value reads false through ToBool's default.
    if (text.empty())
        global->SetItemContent(key, settings::XmlValue(false).Text());
    const bool onTop = settings::XmlValue(text).ToBool(false);
    return onTop ? base | Qt::WindowStaysOnTopHint : base;
}

} // namespace caption_drag
