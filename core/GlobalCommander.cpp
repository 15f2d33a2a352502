/*
 * Builds, wires and tears down the single root of the command tree and routes commands through it.
 * getGlobalCommander creates the root on first use; its constructor publishes it in
 * g_refGlobalCommander, installs process-wide hooks (posting, error code, thread-wrapper settings,
 * per-node query objects), then makes and connects the ten children. initialize sets up capture,
 * the picture memory budget, the badges and the crash warnings before the base class initialises
 * the tree. execCommand gives the five broadcast life-cycle commands to m_broadcast through
 * kHandlers and then passes every command to the base class. execCommandInQtThread wraps a heap
 * command in an ExecuteCommandEvent that ExecutePostedCommand runs on the main thread.
 */
#include "core/GlobalCommander.h"

#include "AudioProcessing/VolumeSliderScale.h"
#include "CaptureBlackMagic/BlackMagicH264DeviceEnumerator.h"

#include "Control/AppEvents.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/Packet.h"
#include "Control/PacketData.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"
#include "Commanders/video/ProcessorCommander.h"
#include "core/SettingsQueries.h"
#include "core/TestCommander.h"
#include "capture/DeviceAccess.h"
#include "capture/CaptureManager.h"
#include "toolkit/MessageWindow.h"
#include "RTMP/ReconnectCommander.h"
#include "web/APIModule.h"
#include "web/MixPanel.h"
#include "web/ServicePages.h"
#include "web/UpdateCommander.h"
#include "web/WebViewController.h"
#include "Commanders/audio/AudioGrabberCommander.h"
#include "Commanders/encoding/AudioVideoMuxerCommander.h"
#include "Commanders/encoding/EncoderCommander.h"
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"
#include "Commanders/encoding/MeasureCommander.h"
#include "Commanders/encoding/MuxBroadcastCommander.h"
#include "Commanders/sources/CameraCommander.h"
#include "Commanders/sources/FrameGrabberCommander.h"
#include "Commanders/sources/SourceCommander.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/WindowCommands.h"
#include "platform/SystemMemory.h"
#include "settings/SettingsObject.h"
#include "tools/DesktopServices.h"
#include "tools/TextStyle.h"
#include "toolkit/ComboBoxDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QStandardPaths>
#include <cmath>

namespace {

// The single root. The constructor sets it before any child is made, so a child that calls
// getGlobalCommander while being built reaches this object instead of creating a second root.
GlobalCommander *g_refGlobalCommander = nullptr;

// A function-local static, so the factory exists whenever SetUICommanderFactory or MakeUICommander
// first touches it, whatever the order of static initialisation.
UICommanderFactory &UIFactory()
{
    static UICommanderFactory factory;
    return factory;
}

std::shared_ptr<CommandTarget> MakeUICommander(CommandTarget *parent)
{
    // An empty std::function tests false, so with no factory installed the root still gets a plain
    // node in the UICommander slot.
    if (UIFactory())
        return UIFactory()(parent);
    DebugLog("GlobalCommander: no windows installed; UICommander is an empty node");
    return std::make_shared<CommandTarget>(parent, "UICommander", false);
}

settings::SettingsHandler<settings::GlobalSettings> Global()
{
    return GetSettings()->GetGlobal();
}

// Runs cmd synchronously on the caller's thread; getGlobalCommander builds the root first if none
// exists.
void Exec(Command &cmd)
{
    getGlobalCommander()->execCommand(&cmd);
}

// The thread wrappers read these at the first start packet of a broadcast,
// on the sender's thread; the settings store has its own lock.
ThreadWrapperSettings ReadThreadWrapperSettings()
{
    ThreadWrapperSettings t;
    // Without a settings store the default values of ThreadWrapperSettings are returned unchanged.
    if (!GetSettings())
        return t;
    auto g = Global();
    t.tcpTimeOutMs = g->Get(settings::gkey::tcp_time_out);
    t.startStopTimeOutMs = g->Get(settings::gkey::start_stop_time_out);
    t.displayDebugInfo = g->Get(settings::gkey::display_debug_info);
    t.antilagUse = g->Get(settings::gkey::antilag_use);
    t.muxerQueueSizeMax = g->Get(settings::gkey::muxer_queue_size_max);
    t.muxerQueueSizeDrop = g->Get(settings::gkey::muxer_queue_size_drop);
    t.muxerQueueSizeErrorPercent = g->Get(settings::gkey::muxer_queue_size_error_percent);
    return t;
}

} // namespace

// Bound once, during static initialisation, to the translator that InterfaceTranslator returns.
QTranslator &GlobalCommander::g_translator = InterfaceTranslator();

void SetUICommanderFactory(UICommanderFactory factory)
{
    UIFactory() = std::move(factory);
}

GlobalCommander *getGlobalCommander()
{
    // The new object is not kept here: the constructor stores itself in g_refGlobalCommander, and
    // deleteGlobalCommander frees it.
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

// Returns true when no root exists or it was deleted. Returns false when a node thread still runs
// after TerminateThread; then the tree is not deleted, so that thread does not run inside freed
// nodes.
bool deleteGlobalCommanderUnlessThreadsRun()
{
    if (!g_refGlobalCommander)
        return true;
    // As the destructor begins: nothing posted is run from here on.
    SetPostCommandFunction({});
    g_refGlobalCommander->TerminateThread(true);
    if (g_refGlobalCommander->AnyThreadRunning()) {
        DebugLog("GlobalCommander: a node thread is still running at the quit's bound; the tree is left as it is");
        return false;
    }
    deleteGlobalCommander();
    return true;
}

GlobalCommander::GlobalCommander()
    : CommandTarget(nullptr, "GlobalCommander", false),
      m_broadcast(*this),
      m_maxVolume(volume_scale::MaxVolume())
{
    setKind(node_kind::GlobalCommander);
    // Published before any hook or child is created, so lambdas and children that call
    // getGlobalCommander during construction get this root.
    g_refGlobalCommander = this;
    SetRootCommandTarget(this);
    SetRootScreenLock(&m_regionLock);
    // Goes through getGlobalCommander rather than capturing this, so a posted command reaches
    // whichever root exists at that moment.
    SetPostCommandFunction([](Command *cmd) { getGlobalCommander()->execCommandInQtThread(cmd); });
    // errorCode reads an atomic, so node threads can call this hook.
    SetBroadcastErrorCodeFunction([this] { return m_broadcast.errorCode(); });
    ThreadWrapperCommander::SetSettingsReader(ReadThreadWrapperSettings);
    // Only levels 0 to LEVELS_COUNT-1 are looked up in the table; any other value, e.g. -1, is
    // shown as its number "-1".
    ThreadWrapperCommander::SetLevelNameFunction([](int level) {
        return level >= 0 && level < settings::LEVELS_COUNT ? QString::fromLatin1(settings::LEVELS_NAMES[level].name)
                                                            : QString::number(level);
    });
    FrameGrabberQueries clock;
    clock.broadcastFrameRate = GetSettingsBroadcastFrameRate;
    clock.deviceFps = GetSettingDeviceFps;
    // These lambdas capture this, so each of the five registrations made here is cleared in the
    // destructor before the root goes.
    clock.broadcastState = [this] { return m_broadcast.state(); };
    FrameGrabberCommander::SetQueries(std::move(clock));
    CameraRootAccess camera;
    camera.captureManager = [this] { return m_captureManager; };
    camera.cameraEnabled = [this] { return m_broadcast.cameraMode(); };
    CameraCommander::SetRootAccess(std::move(camera));
    SourceRootAccess sources;
    sources.cameraEnabled = [this] { return m_broadcast.cameraMode(); };
    sources.audioEnabled = [this] { return m_broadcast.audioRecordEnabled(); };
    SourceCommander::SetRootAccess(std::move(sources));
    AudioVideoMuxerCommander::SetAudioEnabledQuery([this] { return m_broadcast.audioRecordEnabled(); });
    AudioGrabberRootAccess audio;
    audio.audioAvailable = [this] { return m_broadcast.audioRecordEnabled(); };
    audio.broadcastState = [this] { return m_broadcast.state(); };
    // The audio grabber changes the broadcast state only through SetAudioTestState, which allows
    // only the idle/audio-test changes.
    audio.setBroadcastState = [this](int state) { m_broadcast.SetAudioTestState(state); };
    // These two capture nothing from the root and read the settings when they are called.
    audio.prepareForStart = [] { MultiQualityPrepareForStart(GetSettings()); };
    audio.restoreAfterStop = [] { MultiQualityRestoreAfterStop(GetSettings()); };
    audio.checkAudioRecordEnable = [this] { CheckAudioRecordEnable(); };
    audio.checkCameraEnable = [this] { CheckCameraEnable(); };
    AudioGrabberCommander::SetRootAccess(std::move(audio));
    m_webViewController = nullptr;
    // Children come last, after every hook they may query during construction is installed.
    CreateChilds();
}

GlobalCommander::~GlobalCommander()
{
    // The main thread has left its event loop: nothing posted from here on
    // is run, and node threads waiting for its answer give up at once
    // (WaitForMainThreadAnswer) instead of being inside their nodes when the
    // nodes go.
    SetPostCommandFunction({});
    // Node threads are stopped before the capture manager, the web view controller and the query
    // hooks they use are released.
    TerminateThread(true);
    UninstallAudioOutputFilter();
    MixPanel::SetCaptureDeviceLister({});
    SetCaptureManager(nullptr);
    m_captureManager.reset();
    // The windows that use the web view factory are gone with the tree.
    delete m_webViewController;
    m_webViewController = nullptr;
    FrameGrabberCommander::SetQueries({});
    CameraCommander::SetRootAccess({});
    SourceCommander::SetRootAccess({});
    AudioVideoMuxerCommander::SetAudioEnabledQuery({});
    AudioGrabberCommander::SetRootAccess({});
    SetPostCommandFunction({});
    SetBroadcastErrorCodeFunction({});
    SetRootScreenLock(nullptr);
    SetRootCommandTarget(nullptr);
    // Cleared last, so GlobalCommanderExists stays true during teardown and a later
    // getGlobalCommander builds a fresh root.
    g_refGlobalCommander = nullptr;
}

void GlobalCommander::CreateChilds()
{
    m_testCommander = std::make_shared<TestCommander>(this, "TestkCommander");
    m_uiCommander = MakeUICommander(this);
    // The source node gets a factory for its audio grabber instead of a finished node, so the
    // grabber is created with the source node as its parent.
    m_sourceCommander = std::make_shared<SourceCommander>(this, "SourceCommander", [](CommandTarget *parent) {
        return std::make_shared<AudioGrabberCommander>(parent, "AudioGrabberCommander");
    });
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

    // Wiring needs every child to exist, so it runs only after all ten are made and added.
    MakeConnections();
}

void GlobalCommander::MakeConnections()
{
    // Each call links an out pin of the caller (second argument) to an in pin of the target
    // (third). The root's out 0 carries start and stop packets into the frame grabber's in 0. The
    // chain runs grabber, source, processor, encoder, measure, mux; source out 3 and out 4 both
    // feed processor in 0.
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
    // Installed before the capture manager is made, since the manager's card list builds the
    // recorder list.
    InstallRecorderListMaker(&MakeBlackMagicH264RecorderList); // the manager's card list makes it
    m_captureManager = std::make_shared<CaptureManager>();
    SetCaptureManager(m_captureManager);
    MixPanel::SetCaptureDeviceLister([] {
        std::vector<CaptureDeviceInfo> devices;
        GetCaptureDeviceList(devices);
        std::vector<MixPanel::CaptureDevice> list;
        for (const CaptureDeviceInfo &d : devices)
            list.emplace_back(QString::fromStdString(d.m_name), QString::fromStdString(d.m_id));
        return list;
    });

    // Before the node threads start: pictures freed at a stop must leave
    // the process, not stay in per-thread heaps (platform/SystemMemory.h).
    SetAllocatorForPictures();
    const int allocMb = GlobalValue(settings::gkey::alloc_max_size_mb);
    DebugLog("Allocation Maximum size %d mb", allocMb);
    // A negative setting is clamped to zero: -1 gives a budget of 0 MB, and 512 gives 512.
    PacketData::SetBudgetMegabytes(allocMb < 0 ? 0u : unsigned(allocMb));

    // The certified badges: the badge base with the translated word on it.
    const struct { const char *path; QImage *image; const TextStyle *style; } badges[] = {
        {":/res/transp/button/sertified/sertified.png", &m_certifiedImage, &TextStyle::style_certify_white},
        {":/res/transp/button/sertified/sertified_h.png", &m_certifiedHoverImage, &TextStyle::style_certify_blue},
    };
    for (const auto &b : badges) {
        // A badge image that fails to load gets no text drawn on it, but SetCertifiedBadges still
        // receives it.
        if (!b.image->load(QString::fromLatin1(b.path)))
            continue;
        QPainter p(b.image);
        // The text is drawn at offset (20, 1) straight into the loaded image, so the stored badge
        // already carries the translated word.
        p.drawImage(QPointF(20.0, 1.0), b.style->GenerateTextImage(tr("certified")));
    }
    SetCertifiedBadges(m_certifiedImage, m_certifiedHoverImage);

    // The crash flags live in the settings store, so without one the warnings are skipped.
    if (GetSettings())
        ShowCrashWarning(Global());

    // The root owns the controller from here on; setWebViewController deletes any previous one.
    setWebViewController(new WebViewController(WebViewController::Mode0));
    H264vSoftsEncoderCommander::CorrectProfileXml();

    ShowInitializingProgressCmd progress(tr("Initialize Capture Devices"));
    // Shown synchronously, before the base initialize starts the node threads.
    Exec(progress);

    // Runs last, once the capture manager, memory budget and allocator are in place.
    CommandTarget::initialize();
}

void GlobalCommander::setWebViewController(WebViewController *controller)
{
    // Setting the same pointer again must do nothing; deleting it first would leave the root
    // holding a freed controller.
    if (controller == m_webViewController)
        return;
    delete m_webViewController;
    m_webViewController = controller;
}

// execCommand scans these rows in order and runs only the first row whose type matches.
const GlobalCommander::Handler GlobalCommander::kHandlers[] = {
    {cmd_id::StartBroadcastRequestCmd, &GlobalCommander::onStartBroadcastRequestCmd},
    {cmd_id::StartBroadcastFinishedCmd, &GlobalCommander::onStartBroadcastFinishedCmd},
    {cmd_id::BroadcastErrorNotifyCmd, &GlobalCommander::onBroadcastErrorNotifyCmd},
    {cmd_id::StopBroadcastRequestCmd, &GlobalCommander::onStopBroadcastRequestCmd},
    {cmd_id::StopBroadcastFinishedCmd, &GlobalCommander::onStopBroadcastFinishedCmd},
};

void GlobalCommander::execCommand(Command *cmd)
{
    // Only logged: the command still runs on the calling thread.
    if (cmd->isGuiCommand() && !IsMainThread())
        DebugLog("*** ERROR *** (%s) command have to be executed in Main thread", cmd->typeStr());

    for (const Handler &h : kHandlers) {
        if (h.type == cmd->type()) {
            ExecCommandLogScope log(this, cmd);
            (this->*h.handle)(cmd);
            break;
        }
    }
    // Every command, whether or not a handler matched, is passed to the base class afterwards, so
    // the tree sees life-cycle commands only after the state machine has acted on them.
    CommandTarget::execCommand(cmd);
}

void GlobalCommander::execCommandInQtThread(Command *cmd)
{
    cmd->setPosted(1);
    // The event now owns cmd and deletes it when it is destroyed, so the caller must neither use
    // nor free it. PostHandedOver pairs with HandedOver in ExecutePostedCommand, so the poster's
    // writes to the command are visible when the main thread runs it.
    PostHandedOver(QCoreApplication::instance(), new ExecuteCommandEvent(cmd));
}

void GlobalCommander::ShowMessage(const QString &title, const QString &text)
{
    // In game mode only the text goes to the game's error message; the title is dropped.
    if (m_broadcast.gameMode()) {
        GameErrorMessageCmd game(text);
        Exec(game);
        return;
    }
    // Any text containing "trial" (case-sensitive) also offers an upgrade button, which opens the
    // pricing page.
    if (text.contains(QLatin1String("trial"))) {
        const int answer = MessageWindow::MessageShow(title, text, MessageBtn(MWT_CLOSE, MWT_UPGRADE), nullptr, MIT_ERROR);
        if (answer == MWT_UPGRADE)
            openUrl(ServicePageUrl(service_page::kPricing).toLatin1().constData());
        return;
    }
    MessageWindow::MessageShow(title, text, MessageBtn(MWT_OK), nullptr, MIT_ERROR);
}

QString GlobalCommander::GetVideoFolderPath()
{
    if (GetSettings()) {
        const QString stored = Global()->VideoSaveFolder();
        if (!stored.isEmpty())
            return stored;
    }
    // The desktop's own videos folder (XDG_VIDEOS_DIR, else ~/Videos).
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Falls back to "." when the system gives no videos location.
    if (movies.isEmpty())
        return QStringLiteral(".");
    QDir().mkpath(movies);
    // The result of mkpath is not used; existence is checked again instead. If the folder cannot
    // be created, e.g. on a read-only home, this returns ".".
    return QDir(movies).exists() ? movies : QStringLiteral(".");
}

void GlobalCommander::ShowCrashWarning(settings::SettingsHandler<settings::GlobalSettings> global)
{
    static const struct { const settings::gkey::DefaultedKey<bool> &key; const char *title; const char *text; } warnings[] = {
        {settings::gkey::directx10_render_crash_fail, "Tolvane Quillon - Error DirectX 10",
         "Quillon has detected an problem with DirectX 10 rendering. Quillon will use OpenGl for 2D/3D mixing"},
        {settings::gkey::opengl_crash_fail, "Tolvane Quillon - Error OpenGL",
         "Quillon has detected an problem with OpenGL, some features are disabled because of this reason. Updating "
         "your video card drivers might resolve this issue"},
        {settings::gkey::directx9_crash_fail, "Tolvane Quillon - Error DirectX 9",
         "Quillon has detected an problem with DirectX 9. Updating your video card drivers and DirectX might resolve "
         "this issue"},
        {settings::gkey::directx10_crash_fail, "Tolvane Quillon - Error DirectX 10",
         "Quillon has detected an problem with DirectX 10, some features are disabled because of this reason. "
         "Updating your video card drivers and DirectX might resolve this issue"},
        {settings::gkey::mac_cgdisplay_crash_fail, "Tolvane Quillon - Error Quartz",
         "Quillon has detected an problem with Quartz desktop capturing. Quillon will use OpenGl Desktop capturing. "
         "Perhaps there is no monitor."},
    };
    // One box for each warning whose flag is set. Retry clears the flag; Cancel keeps it, so that
    // warning appears again the next time this runs.
    for (const auto &w : warnings) {
        if (!global->Get(w.key))
            continue;
        const int answer = MessageWindow::MessageShow(QString::fromLatin1(w.title), tr(w.text),
                                                      MessageBtn(MWT_RETRY, MWT_CANCEL), nullptr, MIT_WARNING);
        if (answer == MWT_RETRY)
            global->Set(w.key, false);
    }

    std::vector<std::string> ids, names;
    global->GetCameraCrashList(ids, names);
    // With no crashed camera names, no camera box is shown.
    if (names.empty())
        return;
    QString text = tr("Quillon has detected problems with your web camera. We disabled the following web camera('s):");
    for (const std::string &n : names)
        text += QStringLiteral("\n -") + QString::fromStdString(n);
    const int answer = MessageWindow::MessageShow(QStringLiteral("Tolvane Quillon - Camera Crash"), text,
                                                  MessageBtn(MWT_RETRY, MWT_CANCEL), nullptr, MIT_WARNING);
    // Retry empties both the id and the name lists, so the camera warning is not shown again.
    if (answer == MWT_RETRY)
        global->SetCameraCrashList({}, {});
}

void GlobalCommander::CheckCameraEnable()
{
    m_broadcast.CheckCameraEnable();
}

void GlobalCommander::CheckAudioRecordEnable()
{
    m_broadcast.CheckAudioRecordEnable();
}

void GlobalCommander::ShowWaitingWindow()
{
    m_broadcast.ShowWaitingWindow();
}

// These forwarders exist because kHandlers holds GlobalCommander member pointers; the state itself
// lives in m_broadcast.
int GlobalCommander::onStartBroadcastRequestCmd(Command *cmd)
{
    return m_broadcast.onStartBroadcastRequestCmd(cmd);
}

int GlobalCommander::onStartBroadcastFinishedCmd(Command *cmd)
{
    return m_broadcast.onStartBroadcastFinishedCmd(cmd);
}

int GlobalCommander::onBroadcastErrorNotifyCmd(Command *cmd)
{
    return m_broadcast.onBroadcastErrorNotifyCmd(cmd);
}

int GlobalCommander::onStopBroadcastRequestCmd(Command *cmd)
{
    return m_broadcast.onStopBroadcastRequestCmd(cmd);
}

int GlobalCommander::onStopBroadcastFinishedCmd(Command *cmd)
{
    return m_broadcast.onStopBroadcastFinishedCmd(cmd);
}

// ---- Posted commands ----

ExecuteCommandEvent::ExecuteCommandEvent(Command *cmd)
    : QEvent(QEvent::Type(kExecuteCommandEventType)), m_cmd(cmd)
{
}

ExecuteCommandEvent::~ExecuteCommandEvent()
{
    // The command is deleted with the event, whether or not it was executed.
    delete m_cmd;
}

void ExecutePostedCommand(ExecuteCommandEvent *event)
{
    // HandedOver comes first so that the poster's writes are visible before the command is read.
    HandedOver(); // what the poster wrote into the command comes first
    // A null command is skipped.
    if (event->cmd())
        getGlobalCommander()->execCommand(event->cmd());
}
