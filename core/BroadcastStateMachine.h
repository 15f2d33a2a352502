#pragma once
// BroadcastStateMachine: the life cycle of a broadcast as the root drives it
// (start, stop, the first error of a broadcast, reconnection), kept apart
// from the root's routing and tree.
//
// The root hands it the five life-cycle commands; it answers through the
// root: synchronous commands with execCommand, posted ones with
// execCommandInQtThread, the start and stop packets on the root's out pin 0.
// Thread: the handlers run on the main thread only (the senders run there or
// post them), so only the main thread writes the state; other threads read
// it, hence every member is atomic. No locks.

#include <QString>

#include <atomic>

class Command;
class GlobalCommander;

// Broadcast states of the root.
enum BroadcastState : int {
    BS_IDLE = 0,
    BS_STARTING = 1,
    BS_LIVE = 2,
    BS_STOPPING = 3,
    BS_WAITING_RECONNECT = 4,
    BS_AUDIO_SETUP_TEST = 5,
};

class BroadcastStateMachine
{
public:
    explicit BroadcastStateMachine(GlobalCommander &root) : m_root(root) {}

    // Main thread: the handlers of the life-cycle commands.
    int onStartBroadcastRequestCmd(Command *cmd);
    int onStartBroadcastFinishedCmd(Command *cmd);
    int onBroadcastErrorNotifyCmd(Command *cmd);
    int onStopBroadcastRequestCmd(Command *cmd);
    int onStopBroadcastFinishedCmd(Command *cmd);

    // Main thread: asks the camera node and the audio grabber.
    void CheckCameraEnable();
    void CheckAudioRecordEnable();
    // Posts the window set for a start or a stop.
    void ShowWaitingWindow();
    // Main thread: the audio test's state (5) from idle, or idle again from
    // it; any other change is ignored, so a broadcast's state is never lost.
    void SetAudioTestState(int state);

    // Any thread.
    int state() const { return m_state.load(); }
    int errorCode() const { return m_errorCode.load(); }
    bool gameMode() const { return m_gameMode.load(); }
    bool cameraMode() const { return m_cameraMode.load(); }
    bool audioRecordEnabled() const { return m_audioRecordEnabled.load(); }
    bool restartPending() const { return m_restartPending.load(); }
    bool stopPending() const { return m_stopPending.load(); }

private:
    // The picture mode for BroadcastingModeCmd from game and camera mode.
    int PictureMode() const;
    void ShowMessageForError(int code);
    // The message of an error that does not stop the broadcast, without
    // waiting for it to be closed.
    void ShowNoticeForError(int code);
    void Exec(Command &cmd);

    GlobalCommander &m_root;
    std::atomic<int> m_state{BS_IDLE};           // main thread writes
    std::atomic<int> m_errorCode{0};             // the first error of the broadcast; main thread writes
    QString m_errorDetail;                       // the first error's detail; main thread only
    std::atomic<bool> m_gameMode{false};         // main thread writes
    std::atomic<bool> m_cameraMode{false};       // main thread writes
    std::atomic<bool> m_audioRecordEnabled{false};
    std::atomic<bool> m_restartPending{false};
    // A stop pressed while starting, carried out when the start finishes.
    std::atomic<bool> m_stopPending{false};
    // A recording failure of this broadcast was told (once for every profile).
    std::atomic<bool> m_recordingErrorTold{false}; // main thread writes
};
