#pragma once
// GlobalCommander: the root of the processing tree and the one object through
// which every part of the program sends commands.
//
// Role: creates the ten top-level nodes and wires their pins, initialises the
// tree (starting every node thread), routes commands synchronously
// (execCommand, caller's thread) or through the main thread's event queue
// (execCommandInQtThread). The life cycle of a broadcast (start, stop, the
// first error of a broadcast, reconnection) is its BroadcastStateMachine; the
// root's dispatch table hands it the five life-cycle commands.
// Pins: out 0 -> FrameGrabberCommander in 0: start and stop packets. Receives
// nothing.
// Thread: no thread of its own. The five life-cycle commands reach the
// handlers on the main thread only (their senders run there or post them).
// The children, the capture manager and the images are set while the root is
// built and initialised on the main thread and only read afterwards.
// Locks: regionLock() is held while the screen-capture region changes and
// around each screen grab; nothing else here is locked.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "Control/Translate.h"
#include "core/BroadcastStateMachine.h"

#include <QEvent>
#include <QImage>
#include <QString>
#include <QTranslator>
#include <functional>
#include <memory>

#include "settings/SettingsBase.h"

namespace settings {
class GlobalSettings;
} // namespace settings

class CaptureManager;
class WebViewController;

class GlobalCommander : public CommandTarget
{
public:
    GlobalCommander();
    ~GlobalCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    // Any thread; cmd must be on the heap and passes to the posted event.
    void execCommandInQtThread(Command *cmd);

    // The translation of text with "||" turned into line breaks; the same
    // lookup as TranslateText, for the code that names the root.
    static QString tr(const char *text) { return TranslateText(text); }
    // The interface translator (InterfaceTranslator()).
    static QTranslator &g_translator;

    // Main thread. The broadcast's message box (nothing in game mode).
    void ShowMessage(const QString &title, const QString &text);
    QString GetVideoFolderPath();
    void ShowCrashWarning(settings::SettingsHandler<settings::GlobalSettings> global);
    void CheckCameraEnable();
    void CheckAudioRecordEnable();
    // Posts the window set for a start or a stop.
    void ShowWaitingWindow();

    // The broadcast's state; its readers are safe from any thread.
    const BroadcastStateMachine &broadcast() const { return m_broadcast; }
    // Main thread: the audio test's state change (see BroadcastStateMachine).
    void SetAudioTestState(int state) { m_broadcast.SetAudioTestState(state); }

    std::shared_ptr<CaptureManager> captureManager() const { return m_captureManager; }
    // Main thread: a window test's capture manager for a root it does not initialise.
    void setCaptureManager(std::shared_ptr<CaptureManager> manager) { m_captureManager = std::move(manager); }
    WebViewController *webViewController() const { return m_webViewController; }
    // Main thread, before the windows that ask for views: replaces the web
    // view controller, which the root owns from then on (a window test gives
    // its window one without initialising the tree).
    void setWebViewController(WebViewController *controller);
    Mutex &regionLock() { return m_regionLock; }
    // The mixer sliders' top gain (+18 dB), from the one volume scale.
    double maxVolume() const { return m_maxVolume; }
    const QImage &certifiedImage() const { return m_certifiedImage; }
    const QImage &certifiedHoverImage() const { return m_certifiedHoverImage; }

    // The top-level nodes.
    CommandTarget *muxBroadcastCommander() const { return m_muxBroadcastCommander.get(); }
    CommandTarget *testCommander() const { return m_testCommander.get(); }
    CommandTarget *frameGrabberCommander() const { return m_frameGrabberCommander.get(); }
    CommandTarget *sourceCommander() const { return m_sourceCommander.get(); }
    CommandTarget *processorCommander() const { return m_processorCommander.get(); }
    CommandTarget *encoderCommander() const { return m_encoderCommander.get(); }
    CommandTarget *uiCommander() const { return m_uiCommander.get(); }
    CommandTarget *measureCommander() const { return m_measureCommander.get(); }
    CommandTarget *updateCommander() const { return m_updateCommander.get(); }
    CommandTarget *reconnectCommander() const { return m_reconnectCommander.get(); }

protected:
    int onStartBroadcastRequestCmd(Command *cmd);
    int onStartBroadcastFinishedCmd(Command *cmd);
    int onBroadcastErrorNotifyCmd(Command *cmd);
    int onStopBroadcastRequestCmd(Command *cmd);
    int onStopBroadcastFinishedCmd(Command *cmd);

private:
    // One row per command the root handles itself before passing it on.
    struct Handler
    {
        int type;
        int (GlobalCommander::*handle)(Command *);
    };
    static const Handler kHandlers[];

    void CreateChilds();
    void MakeConnections();

    BroadcastStateMachine m_broadcast;
    std::shared_ptr<CaptureManager> m_captureManager;
    std::shared_ptr<CommandTarget> m_muxBroadcastCommander;
    std::shared_ptr<CommandTarget> m_testCommander;
    std::shared_ptr<CommandTarget> m_frameGrabberCommander;
    std::shared_ptr<CommandTarget> m_sourceCommander;
    std::shared_ptr<CommandTarget> m_processorCommander;
    std::shared_ptr<CommandTarget> m_encoderCommander;
    std::shared_ptr<CommandTarget> m_uiCommander;
    std::shared_ptr<CommandTarget> m_measureCommander;
    std::shared_ptr<CommandTarget> m_updateCommander;
    std::shared_ptr<CommandTarget> m_reconnectCommander;
    WebViewController *m_webViewController = nullptr; // owned; lives until the root is destroyed at exit
    Mutex m_regionLock;
    const double m_maxVolume;
    QImage m_certifiedImage;
    QImage m_certifiedHoverImage;
};

// Makes the root of the window controllers (ui/UICommander) under parent.
// The root sits below the windows, so the program installs the real one
// before the root is first used and tests install their own; with none the
// root makes a bare node named "UICommander" and logs one line. Main thread,
// before getGlobalCommander() first creates the root.
using UICommanderFactory = std::function<std::shared_ptr<CommandTarget>(CommandTarget *parent)>;
void SetUICommanderFactory(UICommanderFactory factory);

GlobalCommander *getGlobalCommander();
bool GlobalCommanderExists();
void deleteGlobalCommander();
// At a quit: stops the node threads (their waits end by the quit's
// deadlines) and destroys the root only when every one has ended; a thread
// still inside its node keeps the tree, which is then left to the process's
// end. Whether the root is gone. Main thread, after the main loop.
bool deleteGlobalCommanderUnlessThreadsRun();

// Carries a posted command to the main thread; owns and deletes it.
class ExecuteCommandEvent : public QEvent
{
public:
    explicit ExecuteCommandEvent(Command *cmd);
    ~ExecuteCommandEvent() override;
    Command *cmd() const { return m_cmd; }

private:
    Command *m_cmd;
};

// Executes a posted command on the main thread (Application::event).
void ExecutePostedCommand(ExecuteCommandEvent *event);
