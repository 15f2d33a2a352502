/*
 * Keeps an acquired instance lock in a process-wide holder so that it is released only at exit;
 * ActivateApplication restores and raises the program's visible windows.
 */
#include "tools/SingleInstance.h"

#include "platform/InstanceLock.h"

#include <QApplication>
#include <QWidget>

#include <memory>

namespace {

std::unique_ptr<InstanceLock> g_lock; // main thread only; held until exit

} // namespace

bool IsSecondInstanceRunning(const QString &lockDir)
{
    // This process already holds the lock, so it is the first copy and no second attempt is made.
    if (g_lock)
        return false;
    auto lock = std::make_unique<InstanceLock>(lockDir);
    switch (lock->tryAcquire()) {
    case InstanceLock::Acquired:
        g_lock = std::move(lock);
        return false;
    case InstanceLock::HeldByOther:
        return true;
    case InstanceLock::Failed:
        break;
    }
    return false;
}

void ActivateApplication()
{
    // The active window keeps the focus; when there is none, the first visible top-level window
    // gets it.
    QWidget *focus = QApplication::activeWindow();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        if (!focus)
            focus = w;
    }
    if (focus) {
        focus->raise();
        focus->activateWindow();
    }
}
