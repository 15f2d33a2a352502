#pragma once
// Queries the measure node answers from the publishing nodes: built on the
// sender's stack with zeroed answers, executed synchronously through the
// root and read back. Every node that knows an answer writes it.

#include "Control/Command.h"

#include <cstdint>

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

// Out: the attempt count of the whole-broadcast reconnection; asked by the
// measure node at the stop, answered by the reconnection node.
class GetReconnectCountCmd : public Command
{
public:
    explicit GetReconnectCountCmd(int count = 0) : m_count(count) {}
    QUILLON_COMMAND_TYPE(GetReconnectCountCmd)
    int m_count;
};

// Posted by the measure node every 7th frame for the debug statistics.
class OutPutInfoCmd : public GuiCommand
{
public:
    OutPutInfoCmd(int fps1000 = 0, int frames = 0, int64_t bytes = 0, int time = 0)
        : m_fps(fps1000), m_frames(frames), m_bytes(bytes), m_time(time)
    {
    }
    QUILLON_COMMAND_TYPE(OutPutInfoCmd)
    int m_fps;       // output frame rate x 1000
    int m_frames;
    int64_t m_bytes; // video and audio since the start
    int m_time;      // creation time (ms) of the frame
};

// Posted by the measure node when the adaptation or the memory watch acts;
// the main window's controller writes its statistics block to the log.
class WriteStatsToLogCmd : public Command { public: QUILLON_COMMAND_TYPE(WriteStatsToLogCmd) };

// Posted by the measure node; the control bar shows the status (0 normal,
// 1 network drops, 2 long queue, 3 busy processor, 4 lost stream), stepping
// through the status's pictures with the sequence.
class BroadcastStatusMessageCmd : public Command
{
public:
    BroadcastStatusMessageCmd(int status = 0, int sequence = 0) : m_status(status), m_sequence(sequence) {}
    QUILLON_COMMAND_TYPE(BroadcastStatusMessageCmd)
    int m_status;
    int m_sequence;
};

// Posted by the measure node's memory check, in KB: packet buffers in use,
// memory used by the process and the budget it is measured against.
class NotifyMemoryInfoCmd : public Command
{
public:
    NotifyMemoryInfoCmd(double buffers = 0, double used = 0, double total = 0)
        : m_buffers(buffers), m_used(used), m_total(total)
    {
    }
    QUILLON_COMMAND_TYPE(NotifyMemoryInfoCmd)
    double m_buffers;
    double m_used;
    double m_total;
};

// Posted by the camera node when a delivered frame shows a gap; handled by
// the measure node and the main window's controller, which shows the first
// four values as camera drops, drop limit, camera queue and source drops.
class NotifyCameraDropFramesCmd : public Command
{
public:
    NotifyCameraDropFramesCmd(int32_t gapFrames = 0, int32_t droppedFrames = 0, int32_t queueSize = 0,
                              int32_t deviceDropped = 0, int32_t deviceTotal = 0, double warmupTime = 0)
        : m_gap_frames(gapFrames), m_dropped_frames(droppedFrames), m_queue_size(queueSize),
          m_device_dropped(deviceDropped), m_device_total(deviceTotal), m_warmup_time(warmupTime)
    {
    }
    QUILLON_COMMAND_TYPE(NotifyCameraDropFramesCmd)
    int32_t m_gap_frames;
    int32_t m_dropped_frames;
    int32_t m_queue_size;
    int32_t m_device_dropped;
    int32_t m_device_total;
    double m_warmup_time; // ms
};
