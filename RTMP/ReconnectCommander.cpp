/*
 * Runs the restart loop for a broadcast that stopped on an error. Each ReconnectCmd counts an
 * attempt under m_lock, and while the count stays within the limit a ReconnectTimer ticks once a
 * second on the main thread to update the countdown text, then asks the root to start the
 * broadcast again. A start or stop command deletes the timer, which also drops the check event
 * queued behind each start request; if that event is delivered, the request was handled without a
 * start and counts as one more failed attempt. Past the limit the broadcast is stopped and the
 * user told, in game mode through game commands instead of a window.
 */
#include "RTMP/ReconnectCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/SettingsObject.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

namespace {

constexpr int kTickMs = 1000;
// Ten ticks of kTickMs: the text counts 10 down to 1, and the restart comes on the eleventh tick,
// about eleven seconds after the attempt was counted.
constexpr int kTicks = 10;

} // namespace

// Registered once at static initialization, so the restart check gets an event type no other event
// shares.
const int ReconnectTimer::kRestartCheckEvent = QEvent::registerEventType();

// ---- countdown ----

ReconnectTimer::~ReconnectTimer()
{
    Kill();
}

void ReconnectTimer::Restart()
{
    // Killing first keeps one Qt timer at most, so an attempt counted during a countdown does not
    // double the ticks.
    Kill();
    m_timerId = startTimer(kTickMs);
}

void ReconnectTimer::Kill()
{
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void ReconnectTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    // Tick 0 shows 10 seconds left at progress 0, tick 9 shows 1 second at progress 90.
    if (m_ticks < kTicks) {
        m_owner.SetProgress(m_ticks);
        ++m_ticks;
        return;
    }
    // Reset before Reconnect, so the next countdown on this timer starts from 10 again.
    m_ticks = 0;
    m_owner.Reconnect();
}

bool ReconnectTimer::event(QEvent *event)
{
    if (event->type() == kRestartCheckEvent) {
        m_owner.RestartRefused();
        return true;
    }
    return QObject::event(event);
}

// ---- node ----

ReconnectCommander::ReconnectCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::ReconnectCommander);
}

ReconnectCommander::~ReconnectCommander() = default;

void ReconnectCommander::ReceivePacket(Packet *packet, int)
{
    delete packet; // no pin of this node is linked
}

void ReconnectCommander::execCommand(Command *cmd)
{
    using Handler = void (ReconnectCommander::*)(Command *);
    Handler handler = nullptr;
    // Only the five handled ids open a log scope; every other command returns untouched.
    switch (cmd ? cmd->type() : 0) {
    case cmd_id::StartBroadcastBeginCmd: handler = &ReconnectCommander::onStartBroadcastBeginCmd; break;
    case cmd_id::StopBroadcastBeginCmd: handler = &ReconnectCommander::onStopBroadcastBeginCmd; break;
    case cmd_id::ReconnectCmd: handler = &ReconnectCommander::onReconnectCmd; break;
    case cmd_id::ResetReconnectCmd: handler = &ReconnectCommander::onResetReconnectCmd; break;
    case cmd_id::GetReconnectCountCmd: handler = &ReconnectCommander::onGetReconnectCountCmd; break;
    default:
        return; // no children to pass it to
    }
    ExecCommandLogScope log(this, cmd);
    (this->*handler)(cmd);
}

int ReconnectCommander::attemptCount()
{
    MutexLocker hold(m_lock);
    return m_attempts;
}

int ReconnectCommander::attemptLimit()
{
    MutexLocker hold(m_lock);
    return m_limit;
}

void ReconnectCommander::onStartBroadcastBeginCmd(Command *)
{
    // 50 applies when there is no settings object; the limit is read again at each broadcast
    // start.
    int limit = 50;
    if (settings::HarvolySettings *s = GetSettings())
        limit = s->GetGlobal()->Get(settings::gkey::reconnect_count);
    {
        MutexLocker hold(m_lock);
        m_limit = limit;
    }
    DebugLog("ReconnectCommander::onStartBroadcastBeginCmd");
    m_progressShown = false;
    m_startRequested = true;
    // Deleting the timer ends any countdown and discards a pending restart check, so a start that
    // did happen is never counted as refused.
    m_timer.reset();
}

void ReconnectCommander::onStopBroadcastBeginCmd(Command *)
{
    DebugLog("ReconnectCommander::onStopBroadcastBeginCmd");
    m_startRequested = false;
    m_timer.reset();
}

void ReconnectCommander::onReconnectCmd(Command *)
{
    CountAttempt();
}

void ReconnectCommander::onResetReconnectCmd(Command *)
{
    MutexLocker hold(m_lock);
    m_attempts = 0;
}

void ReconnectCommander::onGetReconnectCountCmd(Command *cmd)
{
    MutexLocker hold(m_lock);
    static_cast<GetReconnectCountCmd *>(cmd)->m_count = m_attempts;
}

void ReconnectCommander::CountAttempt()
{
    int n = 0, limit = 0;
    {
        MutexLocker hold(m_lock);
        // Read together under the lock, then used outside it, so ShowText and GiveUp never run
        // while m_lock is held.
        n = ++m_attempts;
        limit = m_limit;
    }
    // With a limit of 3, attempts 1 to 3 each get a countdown and the fourth gives up.
    if (n > limit) {
        GiveUp(n, limit);
        return;
    }
    DebugLog("Connection failed. Try to reconnect (%i of %i) after 10...", n, limit);
    ShowText(TranslateText("Try to reconnect (%1 of %2) after 10...").arg(n).arg(limit), 0);
    // Created on first need and kept across attempts; only the start and stop handlers delete it.
    if (!m_timer)
        m_timer = std::make_unique<ReconnectTimer>(*this);
    m_timer->Restart();
}

void ReconnectCommander::GiveUp(int attempt, int limit)
{
    DebugLog("ReconnectCommander:: count reconnect %i > max %d", attempt, limit);
    DebugLog("ReconnectCommander:: Send Notify ERROR_NO");
    // Code 23: the root ends the broadcast for good instead of restarting.
    PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_RECONNECT_GAVE_UP));
    DebugLog("ReconnectCommander:: Send StopBroadcastRequest");
    StopBroadcastRequestCmd stop;
    ExecuteThroughRoot(&stop);
    const QString text = TranslateText("Could not reconnect after %1 retries").arg(limit);
    if (GameMode()) {
        GameErrorMessageCmd game(text);
        ExecuteThroughRoot(&game);
        return;
    }
    ModalQuestion box;
    box.title = QStringLiteral("Reconnect");
    box.text = text;
    box.buttons = modal::Ok;
    box.defaultButton = modal::Ok;
    AskModal(box);
}

void ReconnectCommander::SetProgress(int tick)
{
    int n = 0, limit = 0;
    {
        MutexLocker hold(m_lock);
        n = m_attempts;
        limit = m_limit;
    }
    ShowText(TranslateText("Try to reconnect (%1 of %2) after %3...").arg(n).arg(limit).arg(kTicks - tick),
             tick * 10);
}

void ReconnectCommander::Reconnect()
{
    // The Qt timer stops while the restart is pending, but the object stays so the check posted by
    // StartBroadcast has a receiver.
    if (m_timer)
        m_timer->Kill();
    int n = 0, limit = 0;
    {
        MutexLocker hold(m_lock);
        n = m_attempts;
        limit = m_limit;
    }
    ShowText(TranslateText("Reconnecting (%1 of %2)...").arg(n).arg(limit), 100);
    StartBroadcast();
}

void ReconnectCommander::StartBroadcast()
{
    // At most one request is outstanding; the flag is cleared by a stop or by RestartRefused.
    if (m_startRequested)
        return;
    DebugLog("ReconnectCommander::StartBroadcast - Try to connect again");
    m_startRequested = true;
    PostCommandToMainThread(new StartBroadcastRequestCmd);
    // Queued behind the request: when the root has handled the request
    // without a start, the timer (deleted by every start and stop) is still
    // here to say so, and the attempt counts as failed instead of leaving
    // the broadcast waiting for a restart that never comes.
    if (m_timer)
        QCoreApplication::postEvent(m_timer.get(), new QEvent(QEvent::Type(ReconnectTimer::kRestartCheckEvent)));
    DebugLog("ReconnectCommander::StartBroadcast - Try to connect again done");
}

void ReconnectCommander::RestartRefused()
{
    // If a stop came first the flag is already clear and nothing is counted.
    if (!m_startRequested)
        return;
    DebugLog("ReconnectCommander: the restart did not begin; counted as a failed attempt");
    m_startRequested = false;
    CountAttempt();
}

void ReconnectCommander::ShowText(const QString &text, int progress)
{
    if (GameMode()) {
        GameServiceMessageCmd game(text);
        ExecuteThroughRoot(&game);
        return;
    }
    ShowProgress();
    ShowProgressCmd show(progress, text);
    ExecuteThroughRoot(&show);
}

void ReconnectCommander::ShowProgress()
{
    if (m_progressShown)
        return;
    m_progressShown = true;
    // The current visibility mask is asked for first so the waiting window is added to the windows
    // already shown, not shown in their place.
    GetVisibleWindowsCmd visible;
    ExecuteThroughRoot(&visible);
    PostCommandToMainThread(new ShowWindowsCmd(visible.m_mask | WAITING_WINDOW));
}

bool ReconnectCommander::GameMode()
{
    GetGameModeCmd game;
    ExecuteThroughRoot(&game);
    return game.m_answer;
}
