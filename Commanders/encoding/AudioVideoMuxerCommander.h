#pragma once
// AudioVideoMuxerCommander (kind 2): puts one quality profile's encoded video
// and audio into one creation-time order before the profile's broadcast
// node. While the broadcast has audio it holds back whichever stream runs
// ahead: a video packet leaves once an audio packet with a later creation
// time is queued, an audio packet once a video packet of the same or a
// later time is queued (equal times: audio first). Without audio it passes
// everything straight through. Packets created at or after a stop time
// point are deleted; the queue sizes go to the main window's statistics.
// At the stop the sound ends with the pictures: queued audio that starts at
// or after the last picture's end (the latest picture time plus the shortest
// step between two pictures in either direction) is left out, with a log line.
// Video does not wait for audio that has stopped: once the queued video
// spans more than kAudioWaitLimitMs of creation time with no audio queued,
// the oldest video leaves in order (logged once per broadcast).
//
// Pins: in 0 encoded video (VideoFrame, format 12), in 1 encoded audio
// (AudioFrame); out 0 video, out 1 audio. Command packets go through the
// base at once, never queued.
// Thread: none of its own; media, start and stop come on the chain
// wrapper's thread (kind 24). SetStopTimePointFromSourceCmd comes on its
// sender's thread: the time is stored, then the flag with release order;
// the chain thread reads the flag with acquire order, then the time.
// Locks: m_lock is held while a packet is queued and the queues drained
// (packets are sent downstream with it held; the broadcast node runs on the
// same thread). The queues own the packets they hold.
// Per packet: pointers move between the queues and the outputs; nothing is
// copied. One queue report is posted per packet whose frame number is a
// multiple of 7.

#include "Control/CommandTarget.h"
#include "Control/PacketQueue.h"
#include "Control/Sync.h"

#include <atomic>
#include <functional>

class AudioVideoMuxerCommander : public CommandTarget
{
public:
    // How long (ms of creation time) queued video waits for audio that does
    // not come before it goes on alone.
    static constexpr double kAudioWaitLimitMs = 3000.0;

    AudioVideoMuxerCommander(CommandTarget *parent, const char *name);
    // Deletes every queued packet.
    ~AudioVideoMuxerCommander() override;

    void initialize() override;
    // 52 and 185 with the enter and leave lines; every command then goes to
    // the base.
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    void onSetStopTimePointFromSourceCmd(Command *cmd);
    // Deletes every packet of the video queue, then of the audio queue.
    void FreeBuffers();

    // Whether the broadcast has audio (the root's audio-enabled flag, set
    // when the broadcast was started); installed from above. Without it the
    // node interleaves. Any thread.
    static void SetAudioEnabledQuery(std::function<bool()> query);

    // For tests and the statistics: the queue sizes now.
    int videoQueueSize() const { return m_videoQueue.Size(); }
    int audioQueueSize() const { return m_audioQueue.Size(); }
    bool isInterleaving() const { return m_interleave.load(std::memory_order_relaxed); }

private:
    // Caller holds m_lock.
    void Drain();
    // Caller holds m_lock: lets the oldest video go while it spans more
    // than the wait limit and no audio is queued.
    void ReleaseVideoWithoutAudio();
    void PostQueueSizes(int video, int audio);

    PacketQueue m_videoQueue; // guarded by m_lock (and its own lock)
    PacketQueue m_audioQueue; // guarded by m_lock (and its own lock)
    Mutex m_lock;
    std::atomic<bool> m_interleave{false};   // written on the chain thread; read by tests
    std::atomic<double> m_stopTime{0.0};     // see Thread above
    std::atomic<bool> m_stopTimeSet{false};  // see Thread above
    int m_profile = 1;                       // chain thread only; a settings::SettingsLevelType
    bool m_lagLogged = false;                // guarded by m_lock
    double m_videoBackTime = 0.0;            // guarded by m_lock: creation time of the newest queued video
    bool m_videoSeen = false;                // guarded by m_lock: a video packet came since the start
    double m_videoEndTime = 0.0;             // guarded by m_lock: the latest video creation time since the start
    double m_videoPeriod = 0.0;              // guarded by m_lock: the shortest step between two video times, 0 = none yet
};
