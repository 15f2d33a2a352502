#pragma once
// GlobalCommander: the root of the processing tree and the one object through
// which every part of the program sends commands.
//
// Role: creates the ten top-level nodes and wires their pins, initialises the
// tree (starting every node thread), routes commands synchronously
// (execCommand, caller's thread) or through the main thread's event queue
// (execCommandInQtThread), and drives the life cycle of a broadcast: start,
// stop, the first error of a broadcast, reconnection.
// Pins: out 0 -> FrameGrabberCommander in 0: start and stop packets. Receives
// nothing.
// Thread: no thread of its own. The five life-cycle commands reach the
// handlers on the main thread only (their senders run there or post them), so
// the state members are written on the main thread only and read elsewhere
// without a lock; they are single words.
// Locks: m_regionLock is held while the screen-capture region changes and
// around each screen grab; nothing else here is locked.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <QEvent>
#include <QImage>
#include <QString>
#include <QTranslator>
#include <memory>
#include <vector>

#include "settings/SettingsBase.h"

namespace settings {
class GlobalSettings;
} // namespace settings

class CaptureManager;
class WebViewController;

// Broadcast states of the root.
enum BroadcastState : int {
    BS_IDLE = 0,
    BS_STARTING = 1,
    BS_LIVE = 2,
    BS_STOPPING = 3,
    BS_WAITING_RECONNECT = 4,
    BS_AUDIO_SETUP_TEST = 5,
};

class GlobalCommander : public CommandTarget
{
public:
    GlobalCommander();
    ~GlobalCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    // Any thread; cmd must be on the heap and passes to the posted event.
    void execCommandInQtThread(Command *cmd);

    // The translation of text with "||" turned into line breaks.
    static QString tr(const char *text);
    static QTranslator g_translator;

    // Main thread. The broadcast's message box (nothing in game mode).
    void ShowMessage(const QString &title, const QString &text);
    QString GetVideoFolderPath();
    void ShowCrashWarning(settings::SettingsHandler<settings::GlobalSettings> global);
    void CheckCameraEnable();
    void CheckAudioRecordEnable();
    // Posts the window set for a start or a stop.
    void ShowWaitingWindow();

    // Read by other subsystems directly (see the class comment).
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
    bool m_gameMode = false;
    bool m_audioRecordEnabled = false;
    bool m_cameraMode = false;
    int m_broadcastState = BS_IDLE; // main thread writes
    int m_errorCode = 0;            // main thread writes
    Mutex m_regionLock;
    double m_maxVolume;
    QImage m_certifiedImage;
    QImage m_certifiedHoverImage;
    bool m_restartPending = false;
    // A stop pressed while starting, carried out when the start finishes.
    bool m_stopPending = false;

protected:
    int onStartBroadcastRequestCmd(Command *cmd);
    int onStartBroadcastFinishedCmd(Command *cmd);
    int onBroadcastErrorNotifyCmd(Command *cmd);
    int onStopBroadcastRequestCmd(Command *cmd);
    int onStopBroadcastFinishedCmd(Command *cmd);

private:
    void CreateChilds();
    void MakeConnections();
    // The picture mode for BroadcastingModeCmd from game and camera mode.
    int PictureMode() const;
    void ShowMessageForError(int code);
};

GlobalCommander *getGlobalCommander();
bool GlobalCommanderExists();
void deleteGlobalCommander();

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
