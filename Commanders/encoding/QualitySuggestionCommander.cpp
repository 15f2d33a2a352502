/*
 * Watches the broadcast frame rate and suggests lowering the quality once per broadcast. On the
 * start command it reads the required fps, the tolerance and the opt-outs from settings, and may
 * start a global 10-second timer. Each tick asks the root for the total frame count, derives the
 * actual fps, and after two consecutive shortfalls shows a modeless warning whose text depends on
 * the broadcasting mode, the capture area and the camera frame interval. Those inputs arrive
 * through other commands under their own locks. The timer is disposed on stop, on the box's close,
 * or on destruction, and its deletion is deferred when disposal happens inside its own tick.
 */
#include "Commanders/encoding/QualitySuggestionCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/ModelessBox.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/SettingsObject.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimerEvent>

namespace {

// Checks run every 10 seconds; GetActualFps divides the frame difference by 10 to match.
constexpr int kCheckIntervalMs = 10000;
// The broadcasting mode that selects the camera messages in CheckDesktopResolution.
constexpr int kCameraMode = 1;

QString Tr(const char *text)
{
    return QCoreApplication::translate("QualitySuggestionCommander", text);
}

} // namespace

// One timer for all instances; a start creates it only if none exists.
SuggestionTimer *g_suggestTimer = nullptr;

SuggestionTimer::SuggestionTimer(QualitySuggestionCommander *owner) : m_owner(owner)
{
    // Kill treats a timer id of 0 as "no timer".
    m_timerId = startTimer(kCheckIntervalMs);
}

SuggestionTimer::~SuggestionTimer()
{
    Kill();
}

void SuggestionTimer::Kill()
{
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void SuggestionTimer::Dispose(SuggestionTimer *timer)
{
    if (!timer)
        return;
    // Killed first, so a deferred disposal gets no further ticks.
    timer->Kill();
    if (timer->m_inTick)
        timer->m_disposeAfterTick = true; // the tick below us still runs in this object
    else
        delete timer;
}

void SuggestionTimer::timerEvent(QTimerEvent *event)
{
    // Events for other timer ids are ignored.
    if (event->timerId() != m_timerId)
        return;
    // m_inTick tells Dispose that this object's code is still on the stack during the check, so it
    // must not delete it.
    m_inTick = true;
    m_owner->onQualitySuggestionCmd(nullptr);
    m_inTick = false;
    if (m_disposeAfterTick)
        deleteLater();
}

QualitySuggestionCommander::QualitySuggestionCommander(CommandTarget *parent, const char *name)
    : QObject(nullptr), CommandTarget(parent, name, false)
{
    setKind(node_kind::QualitySuggestionCommander);
}

QualitySuggestionCommander::~QualitySuggestionCommander()
{
    if (g_suggestTimer) {
        SuggestionTimer::Dispose(g_suggestTimer);
        g_suggestTimer = nullptr;
    }
}

void QualitySuggestionCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Quality Suggestion"));
    ExecuteThroughRoot(&progress);
    CommandTarget::initialize();
}

void QualitySuggestionCommander::execCommand(Command *cmd)
{
    // The command is dereferenced without a null check.
    switch (cmd->type()) {
    case cmd_id::StartBroadcastBeginCmd: {
        ExecCommandLogScope log(this, cmd);
        onStartBroadcastBeginCmd(cmd);
        break;
    }
    case cmd_id::StopBroadcastBeginCmd: {
        ExecCommandLogScope log(this, cmd);
        onStopBroadcastBeginCmd(cmd);
        break;
    }
    case cmd_id::CaptureAreaCmd:
        onCaptureAreaCmd(cmd); // frequent: no enter and leave lines
        break;
    case cmd_id::BroadcastingModeCmd: {
        ExecCommandLogScope log(this, cmd);
        onBroadcastingModeCmd(cmd);
        break;
    }
    default:
        break; // the node has no children to pass anything on to
    }
}

void QualitySuggestionCommander::ReceivePacket(Packet *, int) {}

void QualitySuggestionCommander::onStartBroadcastBeginCmd(Command *)
{
    DebugLog("QualitySuggestionCommander::onStartBroadcastBeginCmd");
    MutexLocker lock(m_checkLock);
    settings::HarvolySettings *s = GetSettings();
    // A scale of 0 leaves the required fps at 0.
    m_required_fps = 0;
    bool never = false, game = false;
    if (s) {
        auto global = s->GetGlobal();
        const auto current = s->GetCurrentSettingsLevel();
        // A multi-quality level checks against the frame rate of its highest profile. For example,
        // rate 30000 over scale 1000 gives 30.
        const auto rateLevel = settings::HarvolySettings::IsMultiQualityLevel(current)
                                   ? s->GetHighestProfileForMultiQualityLevel(current)
                                   : current;
        long scale = 0, rate = 0;
        GetSettingsBroadcastFrameRate(scale, rate, global, s->GetGeneralLevel(rateLevel));
        if (scale > 0)
            m_required_fps = int(rate / scale);
        m_tolerance = global->Get(settings::gkey::borderresolutionscreen);
        never = global->Get(settings::gkey::neverresolutionscreen);
        // The game-capture setting is read only when the never-show setting is off.
        if (!never)
            game = global->Get(settings::gkey::capture_game);
    }
    m_enabled = !never && !game;
    m_shown = false;
    m_shortOnce = false;
    m_previousFrames = 0;
    m_checkCount = 0;
    // The timer is created only when enabled and only if none exists; the counters above are reset
    // either way.
    if (!g_suggestTimer && m_enabled)
        g_suggestTimer = new SuggestionTimer(this);
    DebugLog("QualitySuggestionCommander::onStartBroadcastCmd started.");
}

void QualitySuggestionCommander::onStopBroadcastBeginCmd(Command *)
{
    DebugLog("QualitySuggestionCommander::onStopBroadcastBeginCmd");
    StopQualityCheck();
    DebugLog("QualitySuggestionCommander::onStopBroadcastBeginCmd stoped.");
}

void QualitySuggestionCommander::onCaptureAreaCmd(Command *cmd)
{
    auto *c = static_cast<CaptureAreaCmd *>(cmd);
    // Under its own lock because the tick reads these values in CheckDesktopResolution.
    MutexLocker lock(m_areaLock);
    m_captureWidth = c->m_width;
    m_captureHeight = c->m_height;
}

void QualitySuggestionCommander::onBroadcastingModeCmd(Command *cmd)
{
    MutexLocker lock(m_modeLock);
    m_mode = static_cast<BroadcastingModeCmd *>(cmd)->m_mode;
}

void QualitySuggestionCommander::onQualitySuggestionCmd(Command *)
{
    MutexLocker lock(m_checkLock);
    GetTotalFramesCmd frames;
    // Zeroed so that, if nothing answers, the frame count is 0 and the interval is 0.0.
    frames.m_total_frames = 0;
    frames.m_camera_frame_interval = 0.0;
    ExecuteThroughRoot(&frames);
    const int actual = GetActualFps(frames.m_total_frames);
    ShowMessageSuggestion(actual, frames.m_camera_frame_interval);
}

int QualitySuggestionCommander::GetActualFps(int frames)
{
    // Frames per second over the last 10-second interval, truncated. For example, 1000 frames at
    // the previous tick and 1300 now give 30.
    const int actual = (frames - m_previousFrames) / 10;
    m_previousFrames = frames;
    return actual;
}

// Called with the check lock held.
void QualitySuggestionCommander::ShowMessageSuggestion(int actual, double interval)
{
    // Only the first ten checks are logged.
    if (m_checkCount <= 9)
        DebugLog("- ShowMessageSuggestion -");
    if (!m_shown) {
        if (m_checkCount <= 9)
            DebugLog("Check Quality Suggestion m_required_fps(%i) - act_fps(%i) > %i fd(%.3f)", m_required_fps, actual,
                     m_tolerance, interval);
        // A check without frames neither counts as a shortfall nor resets one.
        if (actual > 0) {
            // Two consecutive short checks show the box, and a good check in between resets the
            // count. For example, with 30 required and a tolerance of 5, actual 24 twice shows it,
            // while 24, 26, 24 does not.
            if (m_required_fps - actual <= m_tolerance) {
                m_shortOnce = false;
            } else if (m_shortOnce) {
                DebugLog("Check Quality Suggestion m_required_fps(%i) - act_fps(%i) > %i fd(%.3f)", m_required_fps,
                         actual, m_tolerance, interval);
                // m_shown keeps the box to once per broadcast; only the next start clears it.
                m_shown = true;
                int mode = 0;
                {
                    MutexLocker modeLock(m_modeLock);
                    mode = m_mode;
                }
                CheckDesktopResolution(mode, int(interval));
            } else {
                m_shortOnce = true;
            }
        }
    }
    ++m_checkCount;
}

void QualitySuggestionCommander::CheckDesktopResolution(int mode, int interval)
{
    int width = 0, height = 0;
    {
        MutexLocker lock(m_areaLock);
        width = m_captureWidth;
        height = m_captureHeight;
    }
    QString text;
    if (mode == kCameraMode) {
        DebugLog("QualitySuggestionCommander::CheckDesktopResolution Show message box quaity suggestion for web cam "
                 "mode");
        // In camera mode an interval of at most 100 blames the broadcast; a larger one blames the
        // camera.
        text = interval <= 100 ? Tr("It seems that the broadcast is not able to reach the FPS requested. You might "
                                    "want to lower the quality in the Broadcast tab.")
                               : Tr("It seems that the camera cannot reach the FPS requested. You can reduce camera "
                                    "resolution (Video tab, Settings button), or increase the light");
    } else {
        DebugLog("QualitySuggestionCommander::CheckDesktopResolution Show message box quaity suggestion for screen "
                 "mode or 3d mode");
        // Both dimensions must exceed 1024x768. For example, a 1280x720 area gives the second text
        // because 720 is not above 768.
        text = width > 1024 && height > 768
                   ? Tr("It seems that the broadcast is not able to reach the FPS requested. You might want to reduce "
                        "your screen resolution to 1024 x 768.")
                   : Tr("It seems that the broadcast is not able to reach the FPS requested. You might want to lower "
                        "the quality in the main Quillon dialog.");
    }
    ModelessBoxRequest box;
    box.title = Tr("Quality resolution suggestion");
    box.text = text;
    box.buttons = {msgbox::Ok};
    box.image = msgbox::WarningImage;
    box.checkText = Tr("Don't show me any more quality suggestions");
    box.checked = true;
    // The box may outlive the node (a person leaves it open at exit).
    QPointer<QualitySuggestionCommander> self(this);
    ShowModelessBox(box, [self](int type, bool ticked) {
        if (self)
            self->btnMessageBoxClose(type, ticked);
    });
}

void QualitySuggestionCommander::btnMessageBoxClose(int type, bool ticked)
{
    // Only Ok with a changed choice writes the setting. Ticking it disables the checks and stores
    // never-show; unticking it does the opposite.
    if (type == msgbox::Ok && !ticked != m_enabled) {
        m_enabled = !ticked;
        if (settings::HarvolySettings *s = GetSettings())
            s->GetGlobal()->Set(settings::gkey::neverresolutionscreen, ticked);
    }
    // Checks stop for the rest of this broadcast whichever way the box was closed.
    StopQualityCheck();
}

void QualitySuggestionCommander::StopQualityCheck()
{
    // Taking the check lock means a check that is running on another thread finishes before the
    // timer is disposed.
    MutexLocker lock(m_checkLock);
    SuggestionTimer::Dispose(g_suggestTimer);
    g_suggestTimer = nullptr;
}
