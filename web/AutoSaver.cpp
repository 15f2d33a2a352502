/*
 * Batches the parent's saves: each change restarts one timer, and its expiry or a change that
 * comes too late calls the parent's save slot directly. The running timer is the only sign that a
 * save is pending, and m_firstChange times the current run of unsaved changes.
 */
#include "web/AutoSaver.h"

#include <QMetaObject>
#include <QTimerEvent>
#include <QtGlobal>

AutoSaver::AutoSaver(QObject *parent, int delayMs, int maxWaitMs)
    : QObject(parent), m_delayMs(delayMs), m_maxWaitMs(maxWaitMs)
{
}

AutoSaver::~AutoSaver()
{
    // A running timer here means a change was never saved; an owner that wants its last changes
    // kept calls saveIfNeccessary before this runs, as CookieJar's destructor does.
    if (m_timer.isActive())
        qWarning("AutoSaver: still active when destroyed, changes not saved.");
}

void AutoSaver::changeOccurred()
{
    if (!m_firstChange.isValid())
        m_firstChange.start();
    // Example with 3000 and 15000: changes every 2 s keep restarting the timer, and the first
    // change past 15 s saves at once.
    if (m_firstChange.elapsed() > m_maxWaitMs)
        saveIfNeccessary();
    else
        m_timer.start(m_delayMs, this);
}

void AutoSaver::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId())
        saveIfNeccessary();
    else
        QObject::timerEvent(event);
}

void AutoSaver::saveIfNeccessary()
{
    // Nothing is pending when the timer is stopped, so this does nothing and the parent's save is
    // not called.
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    // Invalidating starts the next run's maxWait clock at its own first change.
    m_firstChange.invalidate();
    if (!QMetaObject::invokeMethod(parent(), "save", Qt::DirectConnection))
        qWarning("AutoSaver: error invoking slot save() on parent");
}
