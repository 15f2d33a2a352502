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
#include "Control/CommandsShared.h"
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

// ---- Commands of the application core ----

// Sent by the start request; handled by the nodes that prepare a start.
class StartBroadcastBeginCmd : public Command { public: QUILLON_COMMAND_TYPE(StartBroadcastBeginCmd) };
// Sent by the stop request; handled by the nodes that prepare a stop.
class StopBroadcastBeginCmd : public Command { public: QUILLON_COMMAND_TYPE(StopBroadcastBeginCmd) };
// Sent by windows and nodes (often posted); handled by the root.
class StopBroadcastRequestCmd : public Command { public: QUILLON_COMMAND_TYPE(StopBroadcastRequestCmd) };
// Posted by the frame clock (or the root from state 4); handled by the root and the nodes.
class StopBroadcastFinishedCmd : public Command { public: QUILLON_COMMAND_TYPE(StopBroadcastFinishedCmd) };
// Posted by the root after a stop; handled by the reconnection policy.
class ReconnectCmd : public Command { public: QUILLON_COMMAND_TYPE(ReconnectCmd) };
// Posted by the root after a successful start; handled by the reconnection policy.
class ResetReconnectCmd : public Command { public: QUILLON_COMMAND_TYPE(ResetReconnectCmd) };
// Sent by the windows and the reconnection policy; handled by the root.
class StartBroadcastRequestCmd : public Command { public: QUILLON_COMMAND_TYPE(StartBroadcastRequestCmd) };
// Posted by the frame clock; handled by the root.
class StartBroadcastFinishedCmd : public Command { public: QUILLON_COMMAND_TYPE(StartBroadcastFinishedCmd) };

// Handled by the main window controller: percent, -1.0 when a stop finished.
class ShowBackGroundProgressCmd : public GuiCommand
{
public:
    explicit ShowBackGroundProgressCmd(double percent = 0) : m_percent(percent) {}
    QUILLON_COMMAND_TYPE(ShowBackGroundProgressCmd)
    double m_percent;
};

class ShowStartingProgressCmd : public GuiCommand
{
public:
    explicit ShowStartingProgressCmd(QString text = QString()) : m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(ShowStartingProgressCmd)
    QString m_text;
};

// Posted by the root after a stop; the main window comes back with the code.
class ShowMainDialogOnStop : public Command
{
public:
    explicit ShowMainDialogOnStop(int code = 0) : m_code(code) {}
    QUILLON_COMMAND_TYPE(ShowMainDialogOnStop)
    int m_code;
};

class GetGameModeCmd : public Command { public: QUILLON_COMMAND_TYPE(GetGameModeCmd) bool m_answer = false; };
class GetCameraModeCmd : public Command { public: QUILLON_COMMAND_TYPE(GetCameraModeCmd) bool m_answer = false; };
class GetAllAudioDeviceCountCmd : public Command { public: QUILLON_COMMAND_TYPE(GetAllAudioDeviceCountCmd) int m_count = 0; };

// Nothing answers it; 1 means ready, so game mode starts like a normal
// broadcast until a game detector exists.
class GameReadyCmd : public Command { public: QUILLON_COMMAND_TYPE(GameReadyCmd) int m_readiness = 1; };

// One audio input device as the audio grabber lists it; the core only tests
// whether a list is empty.
struct AudioDevice
{
    QString name;
    QString id;
};

class GetAudioDeviceListCmd : public Command
{
public:
    explicit GetAudioDeviceListCmd(int kind = 1) : m_listKind(kind) {}
    QUILLON_COMMAND_TYPE(GetAudioDeviceListCmd)
    std::vector<AudioDevice> m_devices;
    bool m_flag = false;
    int m_listKind;
    bool m_flag1 = false;
    bool m_flag2 = false;
    bool m_flag3 = false;
};

// 0 screen, 1 camera, 2 screen-and-camera mix, 4 3D mix.
class BroadcastingModeCmd : public Command
{
public:
    explicit BroadcastingModeCmd(int mode = 0) : m_mode(mode) {}
    QUILLON_COMMAND_TYPE(BroadcastingModeCmd)
    int m_mode;
};

class GameTimerEventCmd : public Command { public: QUILLON_COMMAND_TYPE(GameTimerEventCmd) int m_value = 0; };

class GameErrorMessageCmd : public Command
{
public:
    explicit GameErrorMessageCmd(QString message = QString()) : m_message(std::move(message)) {}
    QUILLON_COMMAND_TYPE(GameErrorMessageCmd)
    QString m_message;
};

class GetMainWindowCmd : public Command { public: QUILLON_COMMAND_TYPE(GetMainWindowCmd) void *m_mainWindow = nullptr; };
class CheckStartingStateCmd : public Command { public: QUILLON_COMMAND_TYPE(CheckStartingStateCmd) };

// ---- Commands of start-up ----

// Sent when the program quits; the window controllers close their windows.
class QuitCmd : public Command { public: QUILLON_COMMAND_TYPE(QuitCmd) };

// Shows exactly the windows of the mask (1 waiting, 2 login, 4 main, 8
// control bar, 0x10 corner windows, 0x20 separate preview).
class ShowWindowsCmd : public GuiCommand
{
public:
    explicit ShowWindowsCmd(int mask = 0) : m_mask(mask) {}
    QUILLON_COMMAND_TYPE(ShowWindowsCmd)
    int m_mask;
};

class ShowProgressCmd : public GuiCommand
{
public:
    ShowProgressCmd(int percent = 0, QString text = QString()) : m_percent(percent), m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(ShowProgressCmd)
    int m_percent;
    QString m_text;
};

class SetProgressMaxCmd : public GuiCommand
{
public:
    explicit SetProgressMaxCmd(int max = 0) : m_max(max) {}
    QUILLON_COMMAND_TYPE(SetProgressMaxCmd)
    int m_max;
};

class ShowInitializingProgressCmd : public GuiCommand
{
public:
    explicit ShowInitializingProgressCmd(QString text = QString()) : m_text(std::move(text)) {}
    QUILLON_COMMAND_TYPE(ShowInitializingProgressCmd)
    QString m_text;
};

// Sent by main for a remembered user; the login controller presses Login.
class LoginCmd : public Command
{
public:
    LoginCmd(QString user = QString(), QString password = QString(), QString refreshToken = QString())
        : m_userName(std::move(user)), m_password(std::move(password)), m_refreshToken(std::move(refreshToken))
    {
    }
    QUILLON_COMMAND_TYPE(LoginCmd)
    QString m_userName;
    QString m_password;     // secret: never logged
    QString m_refreshToken; // secret: never logged
};
