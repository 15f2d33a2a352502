/*
 * Builds and runs the single root command target: it is created on first use, creates its child
 * commanders and links them into a chain. Every command passes through execCommand here before the
 * base class dispatches it. The broadcast life cycle is a state machine held in m_broadcastState,
 * together with m_errorCode, m_stopPending, m_restartPending and m_gameMode. A start or stop
 * request sends a packet down the chain, and the matching Finished command moves the state on.
 * Errors may turn a stop into a reconnect. Commands from other threads reach the main thread as
 * ExecuteCommandEvents posted to the application.
 */
#include "app/GlobalCommander.h"

#include "Control/AppEvents.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/PacketData.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"
#include "app/BroadcastErrors.h"
#include "app/ProcessorCommander.h"
#include "app/SettingsQueries.h"
#include "app/TestCommander.h"
#include "app/placeholders/CaptureManager.h"
#include "app/placeholders/MessageWindow.h"
#include "app/placeholders/PlaceholderNodes.h"
#include "app/placeholders/UICommander.h"
#include "app/placeholders/WebServices.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "Control/commands/AudioCommands.h"
#include "tools/TextStyle.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPainter>
#include <QUrl>
#include <cmath>

namespace {

// Set by the constructor and cleared by the destructor; getGlobalCommander creates the instance
// when this is null.
GlobalCommander *g_refGlobalCommander = nullptr;

// The global settings section; every read names its default.
settings::SettingsHandler<settings::GlobalSettings> Global()
{
    return GetSettings()->GetGlobal();
}

// Before the settings object is installed, or after it is cleared, the default is returned without
// touching the settings.
bool GlobalBool(const char *key, bool def)
{
    return GetSettings() ? Global()->GetItemValue<bool>(key, def) : def;
}

int GlobalInt(const char *key, int def)
{
    return GetSettings() ? Global()->GetItemValue<int>(key, def) : def;
}

void Exec(Command &cmd)
{
    // Goes through getGlobalCommander, so the command is handled by the root's execCommand and
    // from there by the children.
    getGlobalCommander()->execCommand(&cmd);
}

// The thread wrappers read these at the first start packet of a broadcast,
// on the sender's thread; the settings store has its own lock.
ThreadWrapperSettings ReadThreadWrapperSettings()
{
    // Each field keeps the struct's own default when no settings object exists or a key is absent.
    ThreadWrapperSettings t;
    if (!GetSettings())
        return t;
    auto g = Global();
    t.tcpTimeOutMs = g->GetItemValue<int>("tcp_time_out", t.tcpTimeOutMs);
    t.startStopTimeOutMs = g->GetItemValue<int>("start_stop_time_out", t.startStopTimeOutMs);
    t.displayDebugInfo = g->GetItemValue<bool>("display_debug_info", t.displayDebugInfo);
    t.antilagUse = g->GetItemValue<bool>("antilag_use", t.antilagUse);
    t.muxerQueueSizeMax = g->GetItemValue<int>("muxer_queue_size_max", t.muxerQueueSizeMax);
    t.muxerQueueSizeDrop = g->GetItemValue<int>("muxer_queue_size_drop", t.muxerQueueSizeDrop);
    t.muxerQueueSizeErrorPercent = g->GetItemValue<int>("muxer_queue_size_error_percent", t.muxerQueueSizeErrorPercent);
    return t;
}

// The page the Upgrade button of a trial message opens.
const char kDefaultPricingPage[] = "https://www.tolvane.com/pricing";

} // namespace

QTranslator GlobalCommander::g_translator;

GlobalCommander *getGlobalCommander()
{
    // Created lazily on first use; the pointer then stays until deleteGlobalCommander.
    if (!g_refGlobalCommander) {
        DebugLog("GlobalCommanderAccessor: createGlobalCommander");
        new GlobalCommander(); // publishes itself before creating its children
        DebugLog("GlobalCommanderAccessor: createGlobalCommander Done");
    }
    return g_refGlobalCommander;
}

bool GlobalCommanderExists()
{
    return g_refGlobalCommander != nullptr;
}

void deleteGlobalCommander()
{
    delete g_refGlobalCommander; // the destructor clears the pointer
}

GlobalCommander::GlobalCommander()
    : CommandTarget(nullptr, "GlobalCommander", false),
      m_maxVolume(std::pow(10.0, (18.0 - (-20.0 * std::log10(32767.0))) / 20.0) / 32767.0)
{
    setKind(node_kind::GlobalCommander);
    g_refGlobalCommander = this;
    SetRootCommandTarget(this);
    // From here on, any code that posts a command has it run by execCommandInQtThread on the main
    // thread.
    SetPostCommandFunction([](Command *cmd) { getGlobalCommander()->execCommandInQtThread(cmd); });
    ThreadWrapperCommander::SetSettingsReader(ReadThreadWrapperSettings);
    ThreadWrapperCommander::SetLevelNameFunction([](int level) {
        // A level inside the table gets its name; any other value, negative ones included, is
        // shown as its number.
        return level >= 0 && level < settings::LEVELS_COUNT ? QString::fromLatin1(settings::LEVELS_NAMES[level].name)
                                                            : QString::number(level);
    });
    m_webViewController = nullptr;
    CreateChilds();
}

GlobalCommander::~GlobalCommander()
{
    // The thread is stopped before its users are released. The posting hook and the root are
    // cleared before the pointer, so no command is posted to an object being destroyed.
    TerminateThread(true);
    UninstallAudioOutputFilter();
    m_captureManager.reset();
    // The windows that use the web view factory are gone with the tree.
    delete m_webViewController;
    m_webViewController = nullptr;
    SetPostCommandFunction({});
    SetRootCommandTarget(nullptr);
    g_refGlobalCommander = nullptr;
}

void GlobalCommander::CreateChilds()
{
    // All children exist before MakeConnections runs, because it links them in pairs.
    m_testCommander = std::make_shared<TestCommander>(this, "TestkCommander");
    m_uiCommander = std::make_shared<UICommander>(this, "UICommander");
    m_sourceCommander = std::make_shared<SourceCommander>(this, "SourceCommander");
    m_processorCommander = std::make_shared<ProcessorCommander>(this, "ProcessorCommander");
    m_measureCommander = std::make_shared<MeasureCommander>(this, "MeasureCommander");
    m_updateCommander = std::make_shared<UpdateCommander>(this, "UpdateCommander");
    m_encoderCommander = std::make_shared<EncoderCommander>(this, "EncoderCommander");
    m_frameGrabberCommander = std::make_shared<FrameGrabberCommander>(this, "FrameGrabberCommander");
    m_reconnectCommander = std::make_shared<ReconnectCommander>(this, "ReconnectCommander");
    m_muxBroadcastCommander = std::make_shared<MuxBroadcastCommander>(this, "MuxBroadcastCommander");

    addCommandTarget(m_testCommander);
    addCommandTarget(m_uiCommander);
    addCommandTarget(m_measureCommander);
    addCommandTarget(m_encoderCommander);
    addCommandTarget(m_processorCommander);
    addCommandTarget(m_sourceCommander);
    addCommandTarget(m_updateCommander);
    addCommandTarget(m_frameGrabberCommander);
    addCommandTarget(m_reconnectCommander);
    addCommandTarget(m_muxBroadcastCommander);

    MakeConnections();
}

void GlobalCommander::MakeConnections()
{
    // The links form a chain from this root through the frame grabber, source, processor, encoder
    // and measure commanders to the mux broadcast commander.
    ConnectTo(*m_frameGrabberCommander, 0, 0);
    m_frameGrabberCommander->ConnectTo(*m_sourceCommander, 0, 9);
    m_sourceCommander->ConnectTo(*m_processorCommander, 3, 0);
    m_sourceCommander->ConnectTo(*m_processorCommander, 4, 0);
    m_sourceCommander->ConnectTo(*m_processorCommander, 5, 3);
    m_processorCommander->ConnectTo(*m_encoderCommander, 1, 0);
    m_processorCommander->ConnectTo(*m_encoderCommander, 4, 2);
    m_encoderCommander->ConnectTo(*m_measureCommander, 1, 0);
    m_encoderCommander->ConnectTo(*m_measureCommander, 3, 1);
    m_measureCommander->ConnectTo(*m_muxBroadcastCommander, 0, 0);
    m_measureCommander->ConnectTo(*m_muxBroadcastCommander, 1, 1);
}

void GlobalCommander::initialize()
{
    m_captureManager = std::make_shared<CaptureManager>();

    const int allocMb = GlobalInt("alloc_max_size_mb", 3584);
    DebugLog("Allocation Maximum size %d mb", allocMb);
    // A negative setting is clamped to 0 before the unsigned conversion; for example -5 becomes 0
    // rather than a value near the unsigned maximum.
    PacketData::SetBudgetMegabytes(allocMb < 0 ? 0u : unsigned(allocMb));

    // The certified badges: the badge base with the translated word on it.
    const struct { const char *path; QImage *image; const TextStyle *style; } badges[] = {
        {":/res/transp/button/sertified/sertified.png", &m_certifiedImage, &TextStyle::style_certify_white},
        {":/res/transp/button/sertified/sertified_h.png", &m_certifiedHoverImage, &TextStyle::style_certify_blue},
    };
    for (const auto &b : badges) {
        // A badge whose image fails to load is skipped and left empty; otherwise the translated
        // word is drawn onto it at offset (20, 1).
        if (!b.image->load(QString::fromLatin1(b.path)))
            continue;
        QPainter p(b.image);
        p.drawImage(QPointF(20.0, 1.0), b.style->GenerateTextImage(tr("certified")));
    }

    if (GetSettings())
        ShowCrashWarning(Global());

    m_webViewController = new WebViewController(WebViewController::Mode0);
    H264vSoftsEncoderCommander::CorrectProfileXml();

    ShowInitializingProgressCmd progress(tr("Initialize Capture Devices"));
    Exec(progress);

    // The base initialize runs last, once the capture manager, the packet budget and the web view
    // controller exist.
    CommandTarget::initialize();
}

void GlobalCommander::execCommand(Command *cmd)
{
    // A GUI command on the wrong thread is only logged and is still executed.
    if (cmd->isGuiCommand() && !IsMainThread())
        DebugLog("*** ERROR *** (%s) command have to be executed in Main thread", cmd->typeStr());

    // The five broadcast commands get their handler here first; after the switch, every command,
    // these included, goes on to the base dispatch.
    switch (cmd->type()) {
    case cmd_id::StartBroadcastRequestCmd: {
        ExecCommandLogScope log(this, cmd);
        onStartBroadcastRequestCmd(cmd);
        break;
    }
    case cmd_id::StartBroadcastFinishedCmd: {
        ExecCommandLogScope log(this, cmd);
        onStartBroadcastFinishedCmd(cmd);
        break;
    }
    case cmd_id::BroadcastErrorNotifyCmd: {
        ExecCommandLogScope log(this, cmd);
        onBroadcastErrorNotifyCmd(cmd);
        break;
    }
    case cmd_id::StopBroadcastRequestCmd: {
        ExecCommandLogScope log(this, cmd);
        onStopBroadcastRequestCmd(cmd);
        break;
    }
    case cmd_id::StopBroadcastFinishedCmd: {
        ExecCommandLogScope log(this, cmd);
        onStopBroadcastFinishedCmd(cmd);
        break;
    }
    default:
        break;
    }
    CommandTarget::execCommand(cmd);
}

void GlobalCommander::execCommandInQtThread(Command *cmd)
{
    // Marked as posted; the event owns the command and deletes it once the main thread has run it.
    cmd->setPosted(1);
    QCoreApplication::postEvent(QCoreApplication::instance(), new ExecuteCommandEvent(cmd));
}

QString GlobalCommander::tr(const char *text)
{
    // A missing translation falls back to the source text, and "||" becomes a line break: "a||b"
    // gives "a" and "b" on two lines.
    QString t = g_translator.translate("GlobalCommander", text, nullptr);
    if (t.isEmpty())
        t = QString::fromLatin1(text);
    t.replace(QLatin1String("||"), QLatin1String("\n"));
    return t;
}

void GlobalCommander::ShowMessage(const QString &title, const QString &text)
{
    // In game mode the text goes to the game as a command instead of a message box.
    if (m_gameMode) {
        GameErrorMessageCmd game(text);
        Exec(game);
        return;
    }
    // Any text containing the lowercase word "trial" gets Close and Upgrade buttons instead of OK.
    if (text.contains(QLatin1String("trial"))) {
        const int answer = MessageWindow::MessageShow(title, text, MessageBtn(MWT_CLOSE, MWT_UPGRADE), nullptr, MIT_ERROR);
        if (answer == MWT_UPGRADE) {
            QString page = QString::fromLatin1(kDefaultPricingPage);
            if (GetSettings()) {
                std::string stored;
                // A non-empty stored page is used; otherwise the default is stored so the setting
                // exists for later reads.
                if (Global()->GetItemContent(stored, "pricing_page_url") && !stored.empty())
                    page = QString::fromStdString(stored);
                else
                    Global()->SetItemContentNoCustomize("pricing_page_url", kDefaultPricingPage);
            }
            const QUrl url(page);
            // Only http and https addresses are opened.
            if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
                QDesktopServices::openUrl(url);
            else
                DebugLog("GlobalCommander: pricing page address refused (not http or https)");
        }
        return;
    }
    MessageWindow::MessageShow(title, text, MessageBtn(MWT_OK), nullptr, MIT_ERROR);
}

QString GlobalCommander::GetVideoFolderPath()
{
    if (GetSettings()) {
        // A stored folder is returned as stored, without checking that it exists.
        const std::string stored = Global()->GetItemContent("video_save_folder");
        if (!stored.empty())
            return QString::fromStdString(stored);
    }
    const QString movies = QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/Movies");
    // The fallback folder under HOME is created if needed; when that fails, the current directory
    // is used.
    QDir().mkpath(movies);
    return QDir(movies).exists() ? movies : QStringLiteral(".");
}

void GlobalCommander::ShowCrashWarning(settings::SettingsHandler<settings::GlobalSettings> global)
{
    static const struct { const char *key; const char *title; const char *text; } warnings[] = {
        {"directx10_render_crash_fail", "Tolvane Quillon - Error DirectX 10",
         "Quillon has detected an problem with DirectX 10 rendering. Quillon will use OpenGl for 2D/3D mixing"},
        {"opengl_crash_fail", "Tolvane Quillon - Error OpenGL",
         "Quillon has detected an problem with OpenGL, some features are disabled because of this reason. Updating "
         "your video card drivers might resolve this issue"},
        {"directx9_crash_fail", "Tolvane Quillon - Error DirectX 9",
         "Quillon has detected an problem with DirectX 9. Updating your video card drivers and DirectX might resolve "
         "this issue"},
        {"directx10_crash_fail", "Tolvane Quillon - Error DirectX 10",
         "Quillon has detected an problem with DirectX 10, some features are disabled because of this reason. "
         "Updating your video card drivers and DirectX might resolve this issue"},
        {"mac_cgdisplay_crash_fail", "Tolvane Quillon - Error Quartz",
         "Quillon has detected an problem with Quartz desktop capturing. Quillon will use OpenGl Desktop capturing. "
         "Perhaps there is no monitor."},
    };
    for (const auto &w : warnings) {
        // Each crash flag that is set shows its warning. Retry clears the flag; Cancel keeps it,
        // so the warning shows again at the next start.
        if (!global->GetItemValue<bool>(w.key, false))
            continue;
        const int answer = MessageWindow::MessageShow(QString::fromLatin1(w.title), tr(w.text),
                                                      MessageBtn(MWT_RETRY, MWT_CANCEL), nullptr, MIT_WARNING);
        if (answer == MWT_RETRY)
            global->SetItemValue(w.key, settings::XmlValue(false));
    }

    std::vector<std::string> ids, names;
    global->GetCameraCrashList(ids, names);
    // With no disabled cameras there is no message; Retry empties the crash list.
    if (names.empty())
        return;
    QString text = tr("Quillon has detected problems with your web camera. We disabled the following web camera('s):");
    for (const std::string &n : names)
        text += QStringLiteral("\n -") + QString::fromStdString(n);
    const int answer = MessageWindow::MessageShow(QStringLiteral("Tolvane Quillon - Camera Crash"), text,
                                                  MessageBtn(MWT_RETRY, MWT_CANCEL), nullptr, MIT_WARNING);
    if (answer == MWT_RETRY)
        global->SetCameraCrashList({}, {});
}

void GlobalCommander::CheckCameraEnable()
{
    GetCameraModeCmd cmd;
    Exec(cmd);
    m_cameraMode = cmd.m_answer;
}

void GlobalCommander::CheckAudioRecordEnable()
{
    m_audioRecordEnabled = false;
    DebugLog("Send GetAudioDeviceListCmd command");
    GetAudioDeviceListCmd first(1);
    Exec(first);
    GetAudioDeviceListCmd second(2);
    Exec(second);
    // Audio recording counts as available when either query returns any device.
    m_audioRecordEnabled = !first.m_devices.empty() || !second.m_devices.empty();
}

// ---- Broadcast life cycle ----

int GlobalCommander::PictureMode() const
{
    // Game mode or no camera gives 0. Otherwise effect_mode 2, 3 and 4 map to 1, 2 and 4, any
    // other value gives 0, and an absent key (default 2) gives 1.
    if (m_gameMode || !m_cameraMode)
        return 0;
    switch (GlobalInt("effect_mode", 2)) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
    }
}

void GlobalCommander::ShowWaitingWindow()
{
    if (m_gameMode)
        return;
    int mask = 1;
    // Without a pending restart the mask is 1; with one, the mask depends on both preview settings
    // being true.
    if (m_restartPending) {
        const bool separatePreview = GlobalBool("display_prewiev_result", true) && GlobalBool("display_prewiev_in_win_result", false);
        mask = separatePreview ? 57 : 25;
    }
    // Posted, so the windows are shown by the main thread's event loop.
    getGlobalCommander()->execCommandInQtThread(new ShowWindowsCmd(mask));
}

int GlobalCommander::onStartBroadcastRequestCmd(Command *)
{
    // A start is accepted only from idle or while waiting to reconnect; a request while starting,
    // live or stopping is ignored.
    if (m_broadcastState != BS_IDLE && m_broadcastState != BS_WAITING_RECONNECT)
        return 0;
    m_broadcastState = BS_STARTING;
    // The error and the pending stop of an earlier attempt are cleared for the new one.
    m_errorCode = 0;
    m_stopPending = false;

    GetGameModeCmd game;
    Exec(game);
    m_gameMode = game.m_answer;

    if (m_gameMode) {
        GameReadyCmd ready;
        Exec(ready);
        // Only readiness 1 lets a game-mode start go on; otherwise the state returns to idle and a
        // message is shown.
        if (ready.m_readiness != 1) {
            m_broadcastState = BS_IDLE;
            QString text;
            if (ready.m_readiness == 0)
                text = tr("To begin game casting, please open a DirectX or OpenGL game and press ") + tr("\"GO LIVE\"");
            else if (ready.m_readiness == -1)
                text = tr("Game mode can not start because DirectX testing returned an error");
            MessageWindow::MessageShow(QStringLiteral("Tolvane Quillon - Game mode not ready"), text, MessageBtn(MWT_OK));
            return 0;
        }
    }

    // The check is skipped when NoAudioWarning is set. With no devices, No returns to idle and Yes
    // goes on with the start.
    if (!GlobalBool("NoAudioWarning", false)) {
        GetAllAudioDeviceCountCmd count;
        Exec(count);
        if (count.m_count == 0) {
            DebugLog("GlobalCommander:: there is no any audio devices");
            const int answer = MessageWindow::MessageShow(
                QStringLiteral("Tolvane Quillon - Error No Audio Source"),
                tr("It appears that you don't have any audio source selected. Is this intentional?"),
                MessageBtn(MWT_YES, MWT_NO), nullptr, MIT_ERROR);
            if (answer == MWT_NO) {
                m_broadcastState = BS_IDLE;
                return 0;
            }
        }
    }

    const bool saveToFile = GlobalBool("savetofile", true);
    const bool previewOnly = GlobalBool("rtmp_preview_only", false);
    // One profile unless the current level is multi-quality; then it is the level's profile count.
    int profiles = 1;
    if (auto *s = GetSettings()) {
        const auto level = s->GetCurrentSettingsLevel();
        if (s->IsMultiQualityLevel(level))
            profiles = int(s->GetMultiQualityProfiles(level).size());
    }
    SetProgressMaxCmd max(StartProgressMaximum(saveToFile, previewOnly, profiles));
    Exec(max);
    ShowProgressCmd progress(0, tr("Starting....."));
    Exec(progress);

    ShowWaitingWindow();
    CheckCameraEnable();

    ShowStartingProgressCmd audioStep(tr("Get Audio Device List"));
    Exec(audioStep);
    CheckAudioRecordEnable();

    // Preview-only runs create no web broadcast. A broadcast is created only when none is live,
    // and a failed creation leaves the current one as it was while the start goes on.
    if (!previewOnly) {
        DebugLog("Requesting New Broadcast");
        APIModule *api = APIModule::getInstance();
        if (!api->IsLive()) {
            QString reply;
            int status = 0, http = 0;
            if (WebBroadcast *b = api->CreateBroadcast(false, reply, status, http))
                api->SetCurrentBroadcast(b);
        }
    }

    DebugLog("Send StartBroadcastCmd command");
    StartBroadcastBeginCmd begin;
    Exec(begin);

    if (m_gameMode) {
        GameTimerEventCmd timer;
        Exec(timer);
    }
    DebugLog("Send BroadcastingModeCmd command ");
    MixPanel::DoMixpanelEvent(QStringLiteral("Quillon Start Streaming"), 3);
    BroadcastingModeCmd mode(PictureMode());
    Exec(mode);

    // Prepared before the start packet; MultiQualityRestoreAfterStop undoes it when the stop
    // finishes.
    if (auto *s = GetSettings())
        MultiQualityPrepareForStart(s);

    CheckStartingStateCmd check;
    execCommand(&check);

    // The start packet carries the current level as its profile; its completion comes back as
    // StartBroadcastFinishedCmd.
    auto *start = new CommandPacket(CMD_START);
    if (auto *s = GetSettings())
        start->SetProfile(int(s->GetCurrentSettingsLevel()));
    ShowStartingProgressCmd pinStep(tr("Starting Pin Graph"));
    Exec(pinStep);
    SendPacket(start, 0);
    return 0;
}

int GlobalCommander::onStartBroadcastFinishedCmd(Command *)
{
    // Ignored unless a start is in progress.
    if (m_broadcastState != BS_STARTING)
        return 0;
    // Set to live first so that the stop request below passes its own live check.
    m_broadcastState = BS_LIVE;
    if (m_errorCode != 0 || m_stopPending) {
        // An error while starting, or a stop pressed meanwhile: stop now.
        m_stopPending = false;
        StopBroadcastRequestCmd stop;
        Exec(stop);
        return 0;
    }
    // A successful start ends any restart cycle.
    m_restartPending = false;
    DebugLog("Send BroadcastingModeCmd command ");
    BroadcastingModeCmd mode(PictureMode());
    Exec(mode);
    DebugLog("Send ResetReconnectCmd command");
    getGlobalCommander()->execCommandInQtThread(new ResetReconnectCmd);
    return 0;
}

int GlobalCommander::onBroadcastErrorNotifyCmd(Command *cmd)
{
    const int code = static_cast<BroadcastErrorNotifyCmd *>(cmd)->m_code;
    // The first error is kept and later ones do not overwrite it. While starting, no stop is sent
    // here; onStartBroadcastFinishedCmd sees the code and stops.
    if (m_errorCode == 0)
        m_errorCode = code;
    if (m_broadcastState == BS_LIVE) {
        StopBroadcastRequestCmd stop;
        Exec(stop);
    }
    return 0;
}

int GlobalCommander::onStopBroadcastRequestCmd(Command *)
{
    MixPanel::DoMixpanelEvent(QStringLiteral("Quillon Stop Streaming"), 3);

    // While waiting to reconnect nothing is running, so the stop goes straight to its finished
    // step through a posted command.
    if (m_broadcastState == BS_WAITING_RECONNECT) {
        m_broadcastState = BS_STOPPING;
        m_restartPending = false;
        getGlobalCommander()->execCommandInQtThread(new StopBroadcastFinishedCmd);
        return 0;
    }

    GetGameModeCmd game;
    Exec(game);
    m_gameMode = game.m_answer;

    if (m_broadcastState == BS_STARTING) {
        // Remembered: the start cannot be interrupted halfway, so the stop
        // runs as soon as the start has gone through.
        m_stopPending = true;
        return 0;
    }
    if (m_broadcastState != BS_LIVE)
        return 0;

    m_broadcastState = BS_STOPPING;
    // When the error calls for a restart, the live web broadcast is deleted and released, so the
    // next start, which creates one only when none is live, makes a new one.
    if (BroadcastErrorCallsForRestart(m_errorCode, m_restartPending)) {
        m_restartPending = true;
        APIModule *api = APIModule::getInstance();
        if (!GlobalBool("rtmp_preview_only", false) && api->IsLive()) {
            DebugLog("DeleteBroadcast 1");
            QString reply;
            int status = 0, http = 0;
            api->DeleteBroadcast(GlobalBool("rtmp_broadcast_limit", false), reply, status, http);
            api->ReleaseBroadcast();
        }
    } else {
        m_restartPending = false;
    }

    SetProgressMaxCmd max(12);
    execCommand(&max);
    ShowProgressCmd progress(0, tr("Stopping....."));
    execCommand(&progress);
    ShowWaitingWindow();
    StopBroadcastBeginCmd begin;
    execCommand(&begin);

    // The stop packet goes down the chain; its completion comes back as StopBroadcastFinishedCmd.
    SendPacket(new CommandPacket(CMD_STOP), 0);
    return 0;
}

int GlobalCommander::onStopBroadcastFinishedCmd(Command *)
{
    // Ignored unless a stop is in progress.
    if (m_broadcastState != BS_STOPPING)
        return 0;
    if (auto *s = GetSettings())
        MultiQualityRestoreAfterStop(s);
    ShowBackGroundProgressCmd background(-1.0);
    Exec(background);
    m_broadcastState = BS_IDLE;

    if (m_errorCode != 0) {
        // Attempts used up end the broadcast even when every error restarts.
        const bool gaveUp = m_errorCode == BEC_RECONNECT_GAVE_UP;
        // Reconnect when the error calls for a restart, or when automatic restart is on and the
        // error is not that the reconnect attempts are used up. The waiting-reconnect state lets
        // the next start request through.
        if ((!gaveUp && GlobalBool("automatic_restart_on_error", false)) || BroadcastErrorCallsForRestart(m_errorCode, m_restartPending)) {
            getGlobalCommander()->execCommandInQtThread(new ReconnectCmd);
            m_broadcastState = BS_WAITING_RECONNECT;
        } else {
            ShowMessageForError(m_errorCode);
        }
    }
    // The main dialog is shown only when no restart is pending.
    if (!m_restartPending)
        getGlobalCommander()->execCommandInQtThread(new ShowMainDialogOnStop(m_errorCode));
    // Cleared so the next attempt starts without an error.
    m_errorCode = 0;
    return 0;
}

void GlobalCommander::ShowMessageForError(int code)
{
    const bool previewOnly = GlobalBool("rtmp_preview_only", false);
    // The time limit depends on the mode: preview-only defaults to 300, otherwise 0.
    const int timeLimit = previewOnly ? GlobalInt("preview_only_time_limit", 300) : GlobalInt("rtmp_broadcast_time_limit", 0);
    const BroadcastErrorMessage m = BroadcastErrorMessageFor(code, GlobalInt("encode_only_x_frames", 0), timeLimit);
    // No message when both the title and the text are empty.
    if (!m.title.isEmpty() || !m.text.isEmpty())
        ShowMessage(m.title, m.text);
}

// ---- Posted commands ----

ExecuteCommandEvent::ExecuteCommandEvent(Command *cmd)
    : QEvent(QEvent::Type(kExecuteCommandEventType)), m_cmd(cmd)
{
}

ExecuteCommandEvent::~ExecuteCommandEvent()
{
    // The event owns the command, so it is deleted with the event after ExecutePostedCommand has
    // run it.
    delete m_cmd;
}

void ExecutePostedCommand(ExecuteCommandEvent *event)
{
    // An event without a command is skipped.
    if (event->cmd())
        getGlobalCommander()->execCommand(event->cmd());
}
