#pragma once
// One running copy of the program per user. Main thread.

#include <QString>

// True when another copy of the program holds the lock in lockDir (the
// settings folder; empty: the per-user runtime folder). Otherwise this
// process takes the lock and holds it until it ends, so later calls answer
// false. When the lock cannot be made at all the answer is false (the
// program runs) with a log line.
bool IsSecondInstanceRunning(const QString &lockDir = QString());

// Brings the program's visible windows to the front and gives the active
// one the focus (the window manager may decline).
void ActivateApplication();
