#pragma once
// Queries the measure node answers from the publishing nodes: built on the
// sender's stack with zeroed answers, executed synchronously through the
// root and read back. Every node that knows an answer writes it.

#include "Control/Command.h"

// In/out: each connected RTMP writer adds its current rate (kbit/s).
class RequestRtmpBitrateCmd : public Command
{
public:
    explicit RequestRtmpBitrateCmd(double bitrate = 0.0) : m_bitrate(bitrate) {}
    QUILLON_COMMAND_TYPE(RequestRtmpBitrateCmd)
    double m_bitrate;
};

// In/out: the time (ms, monotonic clock) the stream was connected.
class RequestStreamStartTime : public Command
{
public:
    explicit RequestStreamStartTime(double time = 0.0) : m_time(time) {}
    QUILLON_COMMAND_TYPE(RequestStreamStartTime)
    double m_time;
};

// Out: the ingest server's IPv4 address (host order as the socket gave it).
class GetServerIpCmd : public Command
{
public:
    explicit GetServerIpCmd(int ip = 0) : m_ip(ip) {}
    QUILLON_COMMAND_TYPE(GetServerIpCmd)
    int m_ip;
};

// Out: the handshake's round trip (ms).
class GetPingTimeCmd : public Command
{
public:
    explicit GetPingTimeCmd(int ping = 0) : m_ping(ping) {}
    QUILLON_COMMAND_TYPE(GetPingTimeCmd)
    int m_ping;
};

// Posted by each profile's interleaver (about one per 7 packets of each
// stream, and with 0 and 0 at the stop); the main window's controller keeps
// the two sizes of the profile for its statistics.
class NotifyAudioVideoMuxerInternalQueueSizeCmd : public GuiCommand
{
public:
    NotifyAudioVideoMuxerInternalQueueSizeCmd(int video = 0, int audio = 0, int profile = 1)
        : m_videoQueueSize(video), m_audioQueueSize(audio), m_profile(profile)
    {
    }
    QUILLON_COMMAND_TYPE(NotifyAudioVideoMuxerInternalQueueSizeCmd)
    int m_videoQueueSize;
    int m_audioQueueSize;
    int m_profile; // a settings::SettingsLevelType
};
