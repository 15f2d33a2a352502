#pragma once
// What the broadcast side tells the nodes of one profile's chain (the RTMP
// writer and the recorder): where to publish, which stream and level they
// serve. Sent by the fan-out and chain nodes, synchronously through the
// tree; the texts are copied by value.

#include "Control/Command.h"

#include <QString>
#include <utility>

// True: publish to the entry points of the service's current broadcast.
class RtmpWriterUseAkamaiCmd : public Command
{
public:
    explicit RtmpWriterUseAkamaiCmd(bool use = false) : m_use(use) {}
    QUILLON_COMMAND_TYPE(RtmpWriterUseAkamaiCmd)
    bool m_use;
};

// The broadcast's channel, its start time text ("%d%02d%02d-%02d%02d%02d")
// and the stream identifier number the metadata carries.
class SetHarvolyChannelCmd : public Command
{
public:
    SetHarvolyChannelCmd(const QString &channel = QString(), const QString &startTime = QString(),
                         int streamIdentifier = 0)
        : m_channel(channel), m_startTime(startTime), m_streamIdentifier(streamIdentifier)
    {
    }
    QUILLON_COMMAND_TYPE(SetHarvolyChannelCmd)
    QString m_channel;
    QString m_startTime;
    int m_streamIdentifier;
};

// The quality level (a settings::SettingsLevelType) the chain serves.
class SetProfileLevelTypeCmd : public Command
{
public:
    explicit SetProfileLevelTypeCmd(int level = 0) : m_level(level) {}
    QUILLON_COMMAND_TYPE(SetProfileLevelTypeCmd)
    int m_level;
};

class SetStreamNameCmd : public Command
{
public:
    explicit SetStreamNameCmd(QString name = QString()) : m_name(std::move(name)) {}
    QUILLON_COMMAND_TYPE(SetStreamNameCmd)
    QString m_name;
};

// Query, executed through the root by a profile's RTMP writer on its own
// thread: the broadcast chain node of that level answers with the stream
// name for the attempt number; nobody else writes m_name.
class RequestStreamNameCmd : public Command
{
public:
    RequestStreamNameCmd(int level = 0, int attempt = 0) : m_level(level), m_attempt(attempt) {}
    QUILLON_COMMAND_TYPE(RequestStreamNameCmd)
    int m_level; // a settings::SettingsLevelType
    int m_attempt;
    QString m_name;
};
