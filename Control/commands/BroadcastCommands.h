#pragma once
// Commands of a broadcast's life cycle and of the broadcast modes. The root
// handles the requests and the first error; the nodes of every library handle
// the begin and finished notices, so the classes sit here, below all of them.

#include "Control/Command.h"

#include <QString>
#include <atomic>
#include <utility>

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
// Executed by the frame clock on its own thread just before its stop packet
// leaves, so the sources break off first; handled by the audio capture node
// and the main window's controller.
class StopBroadcastBreakSourceCmd : public Command { public: QUILLON_COMMAND_TYPE(StopBroadcastBreakSourceCmd) };
// Posted by the frame clock; handled by the root.
class StartBroadcastFinishedCmd : public Command { public: QUILLON_COMMAND_TYPE(StartBroadcastFinishedCmd) };
class CheckStartingStateCmd : public Command { public: QUILLON_COMMAND_TYPE(CheckStartingStateCmd) };

// Posted by any node that fails during a broadcast; handled by the root.
class BroadcastErrorNotifyCmd : public Command
{
public:
    explicit BroadcastErrorNotifyCmd(int code = 0, QString detail = QString())
        : m_code(code), m_detail(std::move(detail))
    {
    }
    QUILLON_COMMAND_TYPE(BroadcastErrorNotifyCmd)
    int m_code;
    // What the sender knows of the cause (the refused quality and size, the
    // quality without an entry point); the box shows it under the message.
    QString m_detail;
};

// Posted by the root after a stop; the main window comes back with the code.
// Its handler tells the service of the stop (the broadcast deleted): until
// it says so (ServiceCallsDone) or the command is gone, the stop counts as
// one whose service calls are pending, which a quit waits for. Created,
// handled and deleted on the main thread; the count is read on it too.
class ShowMainDialogOnStop : public Command
{
public:
    explicit ShowMainDialogOnStop(int code = 0) : m_code(code) { ++s_pending; }
    ShowMainDialogOnStop(const ShowMainDialogOnStop &other) : Command(other), m_code(other.m_code) { ++s_pending; }
    ShowMainDialogOnStop &operator=(const ShowMainDialogOnStop &) = delete;
    ~ShowMainDialogOnStop() override { ServiceCallsDone(); }
    QUILLON_COMMAND_TYPE(ShowMainDialogOnStop)
    void ServiceCallsDone()
    {
        if (!m_done) {
            m_done = true;
            --s_pending;
        }
    }
    static int ServiceCallsPending() { return s_pending.load(); }
    int m_code;

private:
    bool m_done = false;
    static inline std::atomic<int> s_pending{0};
};

// 0 screen, 1 camera, 2 screen-and-camera mix, 4 3D mix.
class BroadcastingModeCmd : public Command
{
public:
    explicit BroadcastingModeCmd(int mode = 0) : m_mode(mode) {}
    QUILLON_COMMAND_TYPE(BroadcastingModeCmd)
    int m_mode;
};

// Answered by the root.
class GetGameModeCmd : public Command { public: QUILLON_COMMAND_TYPE(GetGameModeCmd) bool m_answer = false; };
class GetCameraModeCmd : public Command { public: QUILLON_COMMAND_TYPE(GetCameraModeCmd) bool m_answer = false; };

// Nothing answers it; 1 means ready, so game mode starts like a normal
// broadcast until a game detector exists.
class GameReadyCmd : public Command { public: QUILLON_COMMAND_TYPE(GameReadyCmd) int m_readiness = 1; };

class GameTimerEventCmd : public Command { public: QUILLON_COMMAND_TYPE(GameTimerEventCmd) int m_value = 0; };

class GameErrorMessageCmd : public Command
{
public:
    explicit GameErrorMessageCmd(QString message = QString()) : m_message(std::move(message)) {}
    QUILLON_COMMAND_TYPE(GameErrorMessageCmd)
    QString m_message;
};
