#pragma once
// ReconnectCommander (kind 47): the whole-broadcast restart policy. When
// the root posts ReconnectCmd after a broadcast stopped on an error that
// calls for a restart, it counts the attempt against "reconnect_count",
// counts down ten seconds in the waiting window (or, in game mode, through
// GameServiceMessageCmd) and then posts StartBroadcastRequestCmd; once the
// attempts are used up it reports code 23, makes the root stop and tells
// the user. A successful start (ResetReconnectCmd) resets the count.
//
// Pins: none is linked; ReceivePacket deletes what it gets.
// Thread: main thread for every command but GetReconnectCountCmd (the
// measure node's thread), and for the countdown ticks.
// Locks: m_lock guards the attempt count and the limit; the flags and the
// timer are main thread only.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <QObject>
#include <QString>

#include <memory>

class ReconnectCommander;

// Sent in game mode in place of each waiting-window text; nothing handles it.
class GameServiceMessageCmd : public Command
{
public:
    explicit GameServiceMessageCmd(QString text = QString()) : m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(GameServiceMessageCmd)
    QString m_text;
};

// The countdown: one tick a second on the main thread. Also receives the
// check that follows each restart request (see ReconnectCommander).
class ReconnectTimer : public QObject
{
public:
    explicit ReconnectTimer(ReconnectCommander &owner) : m_owner(owner) {}
    ~ReconnectTimer() override;

    // (Re)starts the 1000 ms timer; the tick count stays.
    void Restart();
    void Kill();
    int ticks() const { return m_ticks; }
    bool running() const { return m_timerId != 0; }
    int timerId() const { return m_timerId; }

    static const int kRestartCheckEvent;

protected:
    void timerEvent(QTimerEvent *event) override;
    bool event(QEvent *event) override;

private:
    ReconnectCommander &m_owner;
    int m_timerId = 0; // 0: no Qt timer
    int m_ticks = 0;
};

class ReconnectCommander : public CommandTarget
{
public:
    ReconnectCommander(CommandTarget *parent, const char *name);
    ~ReconnectCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;

    void onStartBroadcastBeginCmd(Command *cmd);
    void onStopBroadcastBeginCmd(Command *cmd);
    void onReconnectCmd(Command *cmd);
    void onResetReconnectCmd(Command *cmd);
    void onGetReconnectCountCmd(Command *cmd);

    // Called by the countdown (main thread).
    void SetProgress(int tick);
    void Reconnect();
    // The restart request was handled without a start: a failed attempt.
    void RestartRefused();

    // For tests.
    int attemptCount();
    int attemptLimit();
    bool startRequested() const { return m_startRequested; }
    const ReconnectTimer *timer() const { return m_timer.get(); }

private:
    // Counts an attempt; gives up past the limit, else shows the first text
    // and (re)starts the countdown.
    void CountAttempt();
    void GiveUp(int attempt, int limit);
    void StartBroadcast();
    // In game mode to the game service, else in the waiting window.
    void ShowText(const QString &text, int progress);
    // Makes the waiting window visible once per restart cycle.
    void ShowProgress();
    bool GameMode();

    Mutex m_lock;
    int m_attempts = 0;            // guarded by m_lock
    int m_limit = 0;               // guarded by m_lock
    bool m_progressShown = false;  // main thread only
    bool m_startRequested = false; // main thread only
    std::unique_ptr<ReconnectTimer> m_timer; // main thread only
};
