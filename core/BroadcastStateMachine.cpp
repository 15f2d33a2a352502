/*
 * Runs the broadcast life cycle as a state in m_state: idle, starting, live, stopping, then back
 * to idle or to waiting for a reconnect. Each request or notification handler checks the state
 * first and ignores calls that do not fit it. Handlers talk to the rest of the program through
 * commands run on m_root and packets sent through it. The first stopping error of a broadcast is
 * kept in m_errorCode until the stop finishes, where it decides between a reconnect and a message.
 * A stop pressed while starting is held in m_stopPending and run once the start completes.
 */
#include "core/BroadcastStateMachine.h"

#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/ModelessBox.h"
#include "Control/Packet.h"
#include "Control/PacketData.h"
#include "Control/Translate.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/BroadcastErrors.h"
#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "platform/SystemMemory.h"
#include "settings/SettingsObject.h"
#include "toolkit/HotKeyData.h"
#include "toolkit/MessageWindow.h"
#include "web/APIModule.h"
#include "web/MixPanel.h"

#include <memory>

namespace {

// The go-live hot key as the user sees it, or "GO LIVE" in quotes when none is set.
QString GoLiveKeyText()
{
    // A shortcut whose keyCode is -1 counts as unset, and so does a missing settings object; in
    // either case the quoted default text is returned.
    if (auto *s = GetSettings()) {
        const std::vector<ShortCutParameters> keys = s->GetGlobal()->Shortcuts();
        if (!keys.empty() && keys[SH_RECORD].keyCode != -1)
            return HotKeyData(keys[SH_RECORD]).getVisStr();
    }
    return TranslateText("\"GO LIVE\"");
}

// What the stopped broadcast freed goes back to the system, since the next
// start makes it again: the packet pool's frames, and the free pages the C
// library keeps in each thread's heap once the encoders and converters
// have let go of their pictures.
void ReleaseBroadcastMemory()
{
    PacketData::ReleasePooled();
    GiveFreedMemoryBack();
}

} // namespace

void BroadcastStateMachine::Exec(Command &cmd)
{
    // Commands run through the root before this returns, which is why callers read answer fields
    // such as m_answer straight after the call.
    m_root.execCommand(&cmd);
}

void BroadcastStateMachine::CheckCameraEnable()
{
    GetCameraModeCmd cmd;
    Exec(cmd);
    // The camera answer is kept because PictureMode reads it again when the start finishes.
    m_cameraMode = cmd.m_answer;
}

void BroadcastStateMachine::CheckAudioRecordEnable()
{
    // Cleared first so that a failed query cannot leave the previous broadcast's answer in place.
    m_audioRecordEnabled = false;
    DebugLog("Send GetAudioDeviceListCmd command");
    GetAudioDeviceListCmd first(1);
    Exec(first);
    GetAudioDeviceListCmd second(2);
    Exec(second);
    // Recording is enabled when either of the two device lists is non-empty.
    m_audioRecordEnabled = !first.m_devices.empty() || !second.m_devices.empty();
}

void BroadcastStateMachine::SetAudioTestState(int state)
{
    // Only the move between idle and the audio-setup test is allowed; any other requested state is
    // ignored.
    if (state != BS_AUDIO_SETUP_TEST && state != BS_IDLE)
        return;
    int from = state == BS_AUDIO_SETUP_TEST ? BS_IDLE : BS_AUDIO_SETUP_TEST;
    // The compare-exchange changes the state only from the expected one. For example, a request
    // for the test while live finds BS_LIVE instead of BS_IDLE and changes nothing.
    m_state.compare_exchange_strong(from, state);
}

int BroadcastStateMachine::PictureMode() const
{
    // Game mode or a missing camera forces mode 0, whatever the effect setting says.
    if (m_gameMode || !m_cameraMode)
        return 0;
    // Maps the effect_mode setting to a picture mode: 2 gives 1, 3 gives 2, 4 gives 4, and any
    // other value gives 0.
    switch (GlobalValue(settings::gkey::effect_mode)) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
    }
}

void BroadcastStateMachine::ShowWaitingWindow()
{
    if (m_gameMode)
        return;
    // Without a restart pending, only the waiting window is shown.
    int mask = WAITING_WINDOW;
    if (m_restartPending) {
        // A restart keeps the live windows up around the waiting window.
        const bool separatePreview = GlobalValue(settings::gkey::display_prewiev_result) && GlobalValue(settings::gkey::display_prewiev_in_win_result);
        mask |= CONTROL_BAR_WINDOW | CORNER_WINDOWS | (separatePreview ? PREVIEW_WINDOW : 0);
    }
    m_root.execCommandInQtThread(new ShowWindowsCmd(mask));
}

int BroadcastStateMachine::onStartBroadcastRequestCmd(Command *)
{
    // Starts only from idle or from a pending reconnect, so a second start request during a start
    // or a live broadcast does nothing.
    if (m_state != BS_IDLE && m_state != BS_WAITING_RECONNECT)
        return 0;
    m_state = BS_STARTING;
    // The previous broadcast's error, pending stop and recording notice are cleared before
    // anything of this start can report new ones.
    m_errorCode = 0;
    m_errorDetail.clear();
    m_stopPending = false;
    m_recordingErrorTold = false;
    // The per-frame log, like the sources' own per-frame lines.
    SetFrequentCommandTrace(GlobalValue(settings::gkey::source_log));

    // A level the nodes cannot start with would end the start at once
    // without a word: say why instead and stay idle.
    if (auto *s = GetSettings()) {
        const std::string why = s->WhyLevelCannotStart(s->GetCurrentSettingsLevel());
        if (!why.empty()) {
            DebugLog("BroadcastStateMachine: the broadcast cannot start: %s", why);
            // The state goes back to idle before the box is shown, so the start counts as not
            // begun.
            m_state = BS_IDLE;
            MessageWindow::MessageShow(
                QStringLiteral("Tolvane Quillon - Error"),
                TranslateText("The broadcast cannot start with the chosen quality:") + QLatin1Char(' ') +
                    QString::fromStdString(why) + QLatin1Char('.') +
                    TranslateText("||Please choose another quality, or set this one's values again in the preferences."),
                MessageBtn(MWT_OK), nullptr, MIT_ERROR);
            return 0;
        }
    }

    GetGameModeCmd game;
    Exec(game);
    m_gameMode = game.m_answer;

    if (m_gameMode) {
        GameReadyCmd ready;
        Exec(ready);
        // Only readiness 1 goes on. Both failure texts name their cause, and the state returns to
        // idle before the box is shown.
        if (ready.m_readiness != 1) {
            m_state = BS_IDLE;
            QString text;
            if (ready.m_readiness == 0)
                text = TranslateText("To begin game casting, please open a DirectX or OpenGL game and press ") + GoLiveKeyText();
            else if (ready.m_readiness == -1)
                text = TranslateText("Game mode can not start because DirectX testing returned an error");
            MessageWindow::MessageShow(QStringLiteral("Tolvane Quillon - Game mode not ready"), text, MessageBtn(MWT_OK));
            return 0;
        }
    }

    // The no-audio question is asked only when the user has not switched this warning off.
    if (!GlobalValue(settings::gkey::NoAudioWarning)) {
        GetAllAudioDeviceCountCmd count;
        Exec(count);
        if (count.m_count == 0) {
            DebugLog("BroadcastStateMachine:: there is no any audio devices");
            const int answer = MessageWindow::MessageShow(
                QStringLiteral("Tolvane Quillon - Error No Audio Source"),
                TranslateText("It appears that you don't have any audio source selected. Is this intentional?"),
                MessageBtn(MWT_YES, MWT_NO), nullptr, MIT_ERROR);
            if (answer != MWT_YES) { // "No", or the box dismissed
                m_state = BS_IDLE;
                return 0;
            }
        }
    }

    const bool saveToFile = GlobalValue(settings::gkey::savetofile);
    const bool previewOnly = GlobalValue(settings::gkey::rtmp_preview_only);
    // A multi-quality level counts its profiles for the progress bar; any other level counts as
    // one.
    int profiles = 1;
    if (auto *s = GetSettings()) {
        const auto level = s->GetCurrentSettingsLevel();
        if (s->IsMultiQualityLevel(level))
            profiles = int(s->GetMultiQualityProfiles(level).size());
    }
    SetProgressMaxCmd max(StartProgressMaximum(saveToFile, previewOnly, profiles));
    Exec(max);
    ShowProgressCmd progress(0, TranslateText("Starting....."));
    Exec(progress);

    ShowWaitingWindow();
    CheckCameraEnable();

    ShowStartingProgressCmd audioStep(TranslateText("Get Audio Device List"));
    Exec(audioStep);
    CheckAudioRecordEnable();

    if (!previewOnly) {
        DebugLog("Requesting New Broadcast");
        APIModule *api = APIModule::getInstance();
        // A broadcast is created on the service only when the API is not already live. A failed
        // creation returns null and leaves the current broadcast unchanged.
        if (!api->IsLive()) {
            QString reply;
            int status = 0, http = 0;
            // The module keeps a clone; this record is ours to free.
            const std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, reply, status, http));
            if (b)
                api->SetCurrentBroadcast(b.get());
        }
    }

    DebugLog("Send StartBroadcastCmd command");
    StartBroadcastBeginCmd begin;
    Exec(begin);

    // The game timer is started only in game mode.
    if (m_gameMode) {
        GameTimerEventCmd timer;
        Exec(timer);
    }
    DebugLog("Send BroadcastingModeCmd command ");
    MixPanel::Instance()->DoMixpanelEvent(QStringLiteral("Quillon Start Streaming"), 3);
    // The mode is sent here and again once the start finishes, when game mode and the camera
    // answer are read as they then are.
    BroadcastingModeCmd mode(PictureMode());
    Exec(mode);

    if (auto *s = GetSettings())
        MultiQualityPrepareForStart(s);

    CheckStartingStateCmd check;
    Exec(check);

    // The start goes out as a packet; the state stays BS_STARTING until
    // onStartBroadcastFinishedCmd moves it to live.
    auto *start = new CommandPacket(CMD_START);
    if (auto *s = GetSettings())
        start->SetProfile(int(s->GetCurrentSettingsLevel()));
    ShowStartingProgressCmd pinStep(TranslateText("Starting Pin Graph"));
    Exec(pinStep);
    m_root.SendPacket(start, 0);
    return 0;
}

int BroadcastStateMachine::onStartBroadcastFinishedCmd(Command *)
{
    if (m_state != BS_STARTING)
        return 0;
    // The state is set to live before the deferred stop, because onStopBroadcastRequestCmd only
    // stops a live broadcast and would otherwise just remember the request again.
    m_state = BS_LIVE;
    if (m_errorCode != 0 || m_stopPending) {
        // An error while starting, or a stop pressed meanwhile: stop now.
        m_stopPending = false;
        StopBroadcastRequestCmd stop;
        Exec(stop);
        return 0;
    }
    // A start that succeeds ends any restart cycle, so a later connection error stops the
    // broadcast instead of restarting it.
    m_restartPending = false;
    DebugLog("Send BroadcastingModeCmd command ");
    BroadcastingModeCmd mode(PictureMode());
    Exec(mode);
    DebugLog("Send ResetReconnectCmd command");
    m_root.execCommandInQtThread(new ResetReconnectCmd);
    return 0;
}

int BroadcastStateMachine::onBroadcastErrorNotifyCmd(Command *cmd)
{
    const int code = static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code;
    // Recording failures leave the broadcast running. The exchange shows their notice only once
    // per broadcast, since the flag is cleared only by the next start request.
    if (!BroadcastErrorStopsBroadcast(code)) {
        if (!m_recordingErrorTold.exchange(true))
            ShowNoticeForError(code);
        return 0;
    }
    // The first stopping error is kept, with its detail, and later ones are ignored, so the
    // message and the restart decision follow the original cause.
    if (m_errorCode == 0) {
        m_errorCode = code;
        m_errorDetail = static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_detail;
    }
    // Only a live broadcast is stopped here. During a start, the stored code makes
    // onStartBroadcastFinishedCmd stop it; during a stop, nothing more is needed.
    if (m_state == BS_LIVE) {
        StopBroadcastRequestCmd stop;
        Exec(stop);
    }
    return 0;
}

int BroadcastStateMachine::onStopBroadcastRequestCmd(Command *)
{
    MixPanel::Instance()->DoMixpanelEvent(QStringLiteral("Quillon Stop Streaming"), 3);

    // While waiting to reconnect nothing is running, so the finish is posted at once and takes the
    // state back to idle. Clearing the restart flag lets the main dialog return.
    if (m_state == BS_WAITING_RECONNECT) {
        m_state = BS_STOPPING;
        m_restartPending = false;
        m_root.execCommandInQtThread(new StopBroadcastFinishedCmd);
        return 0;
    }

    GetGameModeCmd game;
    Exec(game);
    // Game mode is read again because the waiting window and the notices depend on it.
    m_gameMode = game.m_answer;

    if (m_state == BS_STARTING) {
        // Remembered: the start cannot be interrupted halfway, so the stop
        // runs as soon as the start has gone through.
        m_stopPending = true;
        return 0;
    }
    if (m_state != BS_LIVE)
        return 0;

    m_state = BS_STOPPING;
    // For a restart, the service's broadcast is deleted and released, since the next start creates
    // a new broadcast only when the API is not live.
    if (BroadcastErrorCallsForRestart(m_errorCode, m_restartPending)) {
        m_restartPending = true;
        APIModule *api = APIModule::getInstance();
        if (!GlobalValue(settings::gkey::rtmp_preview_only) && api->IsLive()) {
            DebugLog("DeleteBroadcast 1");
            QString reply;
            int status = 0, http = 0;
            api->DeleteBroadcast(GlobalValue(settings::gkey::rtmp_broadcast_limit), reply, status, http);
            api->ReleaseBroadcast();
        }
    } else {
        m_restartPending = false;
    }

    // A stop uses a fixed twelve progress steps.
    SetProgressMaxCmd max(12);
    Exec(max);
    ShowProgressCmd progress(0, TranslateText("Stopping....."));
    Exec(progress);
    ShowWaitingWindow();
    StopBroadcastBeginCmd begin;
    Exec(begin);

    // The state stays BS_STOPPING until onStopBroadcastFinishedCmd completes the stop.
    m_root.SendPacket(new CommandPacket(CMD_STOP), 0);
    return 0;
}

int BroadcastStateMachine::onStopBroadcastFinishedCmd(Command *)
{
    if (m_state != BS_STOPPING)
        return 0;
    if (auto *s = GetSettings())
        MultiQualityRestoreAfterStop(s);
    ShowBackGroundProgressCmd background(-1.0);
    Exec(background);
    // The state is idle before the reconnect is posted, so a reconnect then only has to change it
    // to waiting.
    m_state = BS_IDLE;
    ReleaseBroadcastMemory();

    if (m_errorCode != 0) {
        // Attempts used up end the broadcast even when every error restarts.
        const bool gaveUp = m_errorCode == BEC_RECONNECT_GAVE_UP;
        // Automatic restart applies to every error except used-up reconnect attempts. For example,
        // BEC_RECONNECT_GAVE_UP with automatic restart on reaches the restart test, which returns
        // false for it, so the message is shown instead.
        if ((!gaveUp && GlobalValue(settings::gkey::automatic_restart_on_error)) || BroadcastErrorCallsForRestart(m_errorCode, m_restartPending)) {
            m_root.execCommandInQtThread(new ReconnectCmd);
            m_state = BS_WAITING_RECONNECT;
        } else {
            ShowMessageForError(m_errorCode);
        }
    }
    // During a restart cycle the main dialog stays hidden, since the broadcast is about to start
    // again.
    if (!m_restartPending)
        m_root.execCommandInQtThread(new ShowMainDialogOnStop(m_errorCode));
    // Cleared last because both ShowMessageForError and ShowMainDialogOnStop above still use the
    // code and detail.
    m_errorCode = 0;
    m_errorDetail.clear();
    return 0;
}

void BroadcastStateMachine::ShowMessageForError(int code)
{
    const bool previewOnly = GlobalValue(settings::gkey::rtmp_preview_only);
    // The time limit shown is the preview-only one or the broadcast one, following the current
    // mode.
    const int timeLimit = previewOnly ? GlobalValue(settings::gkey::preview_only_time_limit) : GlobalValue(settings::gkey::rtmp_broadcast_time_limit);
    const BroadcastErrorMessage m =
        BroadcastErrorMessageFor(code, GlobalValue(settings::gkey::encode_only_x_frames), timeLimit, m_errorDetail);
    // Codes without a message return an empty pair, and then nothing is shown.
    if (!m.title.isEmpty() || !m.text.isEmpty())
        m_root.ShowMessage(m.title, m.text);
}

void BroadcastStateMachine::ShowNoticeForError(int code)
{
    // Both limits are 0 because notices come only from recording failures, whose messages do not
    // use the limits.
    const BroadcastErrorMessage m = BroadcastErrorMessageFor(code, 0, 0);
    if (m_gameMode) {
        m_root.ShowMessage(m.title, m.text); // the game's own overlay
        return;
    }
    // Outside game mode the notice is a warning box with a single Ok button, shown through
    // ShowModelessBox.
    ModelessBoxRequest box;
    box.title = m.title;
    box.text = m.text;
    box.buttons = {msgbox::Ok};
    box.image = msgbox::WarningImage;
    ShowModelessBox(box, {});
}
