/*
 * Connects update checks to the command tree. The commander creates the Updater in initialize,
 * records when a broadcast starts and stops, and creates the single process-wide UpdateTimer on
 * StartUpdateCmd. The timer calls back onCheckUpdateCmd on every period-th tick. That call skips
 * the check while a broadcast is live or while no Updater exists.
 */
#include "web/UpdateCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/commands/WindowCommands.h"
#include "QuillonVersion.h"
#include "web/Updater.h"

#include <QCoreApplication>

UpdateTimer *g_updateTimer = nullptr;

UpdateTimer::UpdateTimer(UpdateCommander *commander, int intervalMs, unsigned period)
    : m_period(period == 0 ? 1 : period), commander(commander)
{
    timerId = startTimer(intervalMs);
}

UpdateTimer::~UpdateTimer()
{
    if (timerId != 0)
        killTimer(timerId);
}

void UpdateTimer::timerEvent(QTimerEvent *)
{
    Tick();
}

void UpdateTimer::Tick()
{
    // Tick count 0 already checks, one interval after the start. With the defaults, 720 ticks of
    // 5000 ms put the later checks 3600 s apart.
    if (tickCount % m_period == 0)
        commander->onCheckUpdateCmd(nullptr);
    ++tickCount;
}

UpdateCommander::UpdateCommander(CommandTarget *parent, const char *name, int tickMs, unsigned ticksPerCheck)
    : CommandTarget(parent, name, false), m_tickMs(tickMs), m_ticksPerCheck(ticksPerCheck)
{
}

UpdateCommander::~UpdateCommander()
{
    // The global timer keeps a pointer to this commander, so it is deleted here and reset to null.
    delete g_updateTimer;
    g_updateTimer = nullptr;
    // The QPointer is already null if the application, the Updater's Qt parent, destroyed it
    // first.
    delete m_updater;
    m_updater = nullptr;
}

Updater *UpdateCommander::updater() const
{
    return m_updater.data();
}

void UpdateCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Updater"));
    ExecuteThroughRoot(&progress);
    m_updater = new Updater(QCoreApplication::instance());
}

void UpdateCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::StartBroadcastBeginCmd: {
        ExecCommandLogScope scope(this, cmd);
        onStartBroadcastBeginCmd(cmd);
        break;
    }
    case cmd_id::StopBroadcastBeginCmd: {
        ExecCommandLogScope scope(this, cmd);
        onStopBroadcastBeginCmd(cmd);
        break;
    }
    case cmd_id::StartUpdateCmd: {
        ExecCommandLogScope scope(this, cmd);
        onStartUpdateCmd(cmd);
        break;
    }
    default:
        break; // no children to pass it to
    }
}

void UpdateCommander::onStartBroadcastBeginCmd(Command *)
{
    DebugLog("UpdateCommander::onStartBroadcastBeginCmd");
    m_broadcastActive = true;
}

void UpdateCommander::onStopBroadcastBeginCmd(Command *)
{
    DebugLog("UpdateCommander::onStopBroadcastBeginCmd");
    m_broadcastActive = false;
}

void UpdateCommander::onStartUpdateCmd(Command *)
{
    if (g_updateTimer)
        return; // one timer per process, however often the user logs in
    g_updateTimer = new UpdateTimer(this, m_tickMs, m_ticksPerCheck);
}

void UpdateCommander::onCheckUpdateCmd(Command *)
{
    // m_updater is null before initialize, or after the application has destroyed the Updater.
    if (m_broadcastActive || !m_updater)
        return;
    // The version is set again before each check, because the manifest matches versions against
    // it.
    m_updater->set_version(QUILLON_VERSION);
    m_updater->check_update();
}
