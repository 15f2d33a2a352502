#pragma once
// AutoSaver: batches the saves of its parent, which must have a slot named
// "save" without arguments. A run of changes is saved delay ms after the
// last one; while changes keep coming, at the first change that comes more
// than maxWait ms after the first unsaved one.
//
// Belongs to its parent's thread and needs that thread's event loop; the
// save runs there. Nothing is locked.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

class AutoSaver : public QObject
{
    Q_OBJECT
public:
    // The two intervals are the program's 3000 and 15000 ms unless a test
    // shrinks them.
    explicit AutoSaver(QObject *parent, int delayMs = 3000, int maxWaitMs = 15000);
    ~AutoSaver() override;

    // Saves at once when a save is pending.
    void saveIfNeccessary();

public slots:
    void changeOccurred();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    QElapsedTimer m_firstChange; // invalid while nothing is unsaved
    int m_delayMs;
    int m_maxWaitMs;
};
