#pragma once
// The log file and Qt's message handler. After InitializeMsgHandling every
// line goes to the log file ("qt.log") as
// "LEVEL - MM.dd.yyyy hh:mm:ss.zzz  message", and only WARNING and ASSERT
// lines also go to standard output; while no file is open every line goes
// to standard output. Standard output gets the line without "LEVEL - ".
// The file is moved aside to "<name>_old.log" when it grows
// past 5 MiB. qDebug/qInfo give INFO, qWarning WARNING, qCritical/qFatal
// ASSERT; an ASSERT asks the user (on the main thread) whether to abort,
// except during a quit (QuitUnderWay), when it is logged and the quit goes
// on.
// g_debug_mutex (recursive) guards the file and every write; it is not held
// while an assertion box is shown or awaited.

#include <QString>
#include <QtGlobal>

// Size above which the log file is moved aside before the next line.
constexpr qint64 kLogRotateBytes = 5242880;

// Exit status after the user chose Abort on an assertion box. A failed run
// must not look like success to whoever started the program.
constexpr int kAssertionAbortExitCode = 3;

void MsgHandler(QtMsgType type, const QString &message);
void MsgHandlerChar(QtMsgType type, const QMessageLogContext &context, const QString &message);
void PrintMessage(const QString &stampedText, const char *level);

// Opens path for appending (lines before go to standard output only) and
// installs the Qt message handler.
void InitializeMsgHandling(const QString &path);
// Closes the file and gives Qt back its own handler.
void ReleaseMsgHandling();
// The path the log file was opened with; empty when none.
QString LogFilePath();

// The main thread is the one that created the application object; only it
// shows assertion boxes, other threads hand them over through AssertionEvent.
void SetMainThread();
bool IsMainThread();

// Main thread: shows the assertion box for message and returns true when the
// user chose Abort. stop offers Abort only. During a quit: no box, false.
bool AskAssertion(const QString &message, bool stop);

// What the main thread runs when a QuitEvent arrives after an aborted
// assertion on another thread (the application closes every window there).
void SetQuitHandler(void (*handler)());
