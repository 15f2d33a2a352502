#pragma once
// The real program's windows as the go-live tests find them on their X
// server: their titles, the xdotool search for the top-level windows of a
// title, and the bounds of the waits for them.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline const QString kMainWindow = QStringLiteral("Tolvane Quillon");
inline const QString kMainWindowLive = QStringLiteral("Quillon Main Panel");
inline const QString kStreamSettings = QStringLiteral("Tolvane Quillon - Stream Settings");
inline const QString kControlBar = QStringLiteral("Quillon Control Bar");
inline const QString kEndBroadcast = QStringLiteral("Tolvane Quillon - End Broadcast?");
inline const QString kPostToEvent = QStringLiteral("Tolvane Quillon - Post to Event");

// An X client's bound: under load the X server answers a search of every
// window slowly, and a search given up on reads as no window at all.
constexpr int kXClientMs = 60000;
// The live window comes once every stream is up: on two cores under load
// that takes its time.
constexpr int kLiveWindowMs = 120000;

// xdotool's arguments for the visible top-level windows of that exact title.
// Depth 1: every widget is a native window of its own, and the children
// carry the program's name.
inline QStringList SearchTopLevel(const QString &title)
{
    return {QStringLiteral("search"), QStringLiteral("--maxdepth"), QStringLiteral("1"),
            QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^%1$").arg(QRegularExpression::escape(title))};
}
