#pragma once
// What the root does with each broadcast error code: whether the stop
// request restarts (deleting the broadcast on the service), whether the
// finished stop reconnects, and which message it shows. Also the texts and
// numbers the life cycle computes from settings.

#include <QString>

struct BroadcastErrorMessage
{
    QString title;
    QString text;
};

// Whether a stop request with this first error of the broadcast is an
// automatic restart, and so whether the finished stop reconnects instead of
// showing a message. Code 1 restarts only inside a restart cycle.
bool BroadcastErrorCallsForRestart(int code, bool restartPending);

// Whether the code says the local recording is not being made (it could
// not start, or stopped): the root tells the user at once, once a broadcast,
// and the broadcast goes on.
bool BroadcastErrorIsRecordingFailure(int code);

// Whether the code ends the broadcast: all but the recording's failures.
bool BroadcastErrorStopsBroadcast(int code);

// The message shown after the stop (at once for a code that does not stop
// the broadcast), empty title and text for none. The two
// limits are only read for codes 19 and 20; the sender's detail names the
// refused quality and size (8) or the quality without an entry point (25).
BroadcastErrorMessage BroadcastErrorMessageFor(int code, int frameLimit, int timeLimitSeconds,
                                               const QString &detail = QString());

// The limit as a duration: "5 minutes", "1 hour", "1:01:01", "0:00" ...
QString TimeLimitText(int seconds);

// Progress steps of a start: per profile 1 for saving to file plus 2 for
// preview only or 3 for a broadcast, times the profiles, plus 10.
int StartProgressMaximum(bool saveToFile, bool previewOnly, int profiles);
