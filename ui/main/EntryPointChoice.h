#pragma once
// The choice of the RTMP entry point nearest to the computer: the one whose
// IP text shares the longest leading part with the computer's address text.
// Pure functions; any thread.

#include "web/WebEntryPoint.h"

#include <QList>
#include <QString>

// Automatic start: the first of the best scores wins, and the first entry
// point when none scores above 0. -1 for an empty list.
int ChooseEntryPointAutomatic(const QList<WebEntryPoint> &points, const QString &address);

// Game mode: going through the list, an entry point is taken when it scores
// above the best so far or scores 0; the last one taken wins (so a 0 after
// a better one is taken). -1 for an empty list.
int ChooseEntryPointGame(const QList<WebEntryPoint> &points, const QString &address);
