#pragma once
// The lost-stream exchange of one broadcast: a profile's RTMP writer (RTMP/)
// reports that its connection broke or came back; the fan-out and the
// measure node (Commanders/) note it, make the other chains drop their
// connections and later ask the lost writers to reconnect.

#include "Control/Command.h"

// Posted by an RTMP writer to the main thread when its stream becomes lost
// and after every failed reconnection attempt.
class NotifyConnectionLostCmd : public Command
{
public:
    explicit NotifyConnectionLostCmd(int level = 0) : m_level(level) {}
    QUILLON_COMMAND_TYPE(NotifyConnectionLostCmd)
    int m_level; // a settings::SettingsLevelType
};

// Posted by an RTMP writer to the main thread when a reconnection succeeded.
class NotifyConnectionLostReconnectSuccessfullCmd : public Command
{
public:
    explicit NotifyConnectionLostReconnectSuccessfullCmd(int level = 0) : m_level(level) {}
    QUILLON_COMMAND_TYPE(NotifyConnectionLostReconnectSuccessfullCmd)
    int m_level; // a settings::SettingsLevelType
};

// Posted by the lost-stream recovery; reaches every node on the main thread.
// A lost writer takes its profile's current entry points (when m_refresh)
// and reconnects on its next packet; every other node ignores it.
class ConnectionLostReconnectCmd : public Command
{
public:
    explicit ConnectionLostReconnectCmd(bool refresh = true) : m_refresh(refresh) {}
    QUILLON_COMMAND_TYPE(ConnectionLostReconnectCmd)
    bool m_refresh;
};

// Executed by the fan-out on each active chain's broadcast node, which
// passes it to its RTMP writer: a connected writer drops its connection.
class LoseConnectionCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(LoseConnectionCmd)
    virtual void execute() {}
};
