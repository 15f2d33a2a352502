#pragma once
// UpdateCommander: ties the Updater into the command tree. A child of the
// root without children or a thread of its own: it owns the Updater (made by
// initialize), starts the one update timer when a login has finished
// (StartUpdateCmd) and keeps checks from starting while a broadcast is live.
//
// Pins: none. Threads: initialize, the timer, the Updater and every check run
// on the main thread; the broadcast begin commands may come from any thread,
// so broadcastActive is atomic.

#include "Control/CommandTarget.h"

#include <QObject>
#include <QPointer>

#include <atomic>

class Command;
class Updater;
class UpdateCommander;

// Ticks every interval and runs a check on every period-th tick, beginning
// with the first. Main thread.
class UpdateTimer : public QObject
{
public:
    UpdateTimer(UpdateCommander *commander, int intervalMs, unsigned period);
    ~UpdateTimer() override;

    // One tick, as the Qt timer gives it.
    void Tick();
    unsigned ticks() const { return tickCount; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int timerId = 0;
    unsigned tickCount = 0; // main thread only
    const unsigned m_period;
    UpdateCommander *commander; // not owned
};

// The one update timer of the process; null until the first StartUpdateCmd.
extern UpdateTimer *g_updateTimer;

class UpdateCommander : public CommandTarget
{
public:
    static constexpr int kTickMs = 5000;
    static constexpr unsigned kTicksPerCheck = 720; // one hour

    UpdateCommander(CommandTarget *parent, const char *name, int tickMs = kTickMs,
                    unsigned ticksPerCheck = kTicksPerCheck);
    ~UpdateCommander() override;

    // Makes the Updater (with the application as its Qt parent). Main thread,
    // once; no children and no thread, so the base is not called.
    void initialize() override;
    // Handles ids 3, 8 and 87; every other command is ignored unlogged.
    void execCommand(Command *cmd) override;

    // One update check, unless a broadcast is live. Main thread.
    void onCheckUpdateCmd(Command *cmd);

    Updater *updater() const;
    bool broadcastActive() const { return m_broadcastActive.load(); }

private:
    void onStartBroadcastBeginCmd(Command *cmd);
    void onStopBroadcastBeginCmd(Command *cmd);
    void onStartUpdateCmd(Command *cmd);

    QPointer<Updater> m_updater;                // owned (the application may go first); main thread only
    std::atomic<bool> m_broadcastActive{false}; // atomic
    const int m_tickMs;
    const unsigned m_ticksPerCheck;
};
