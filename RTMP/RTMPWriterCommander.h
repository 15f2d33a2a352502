#pragma once
// RTMPWriterCommander (kind 44): publishes one quality profile to the
// service's RTMP entry points. The start runs one pass of the connection
// ladder (port 1935, port 80, the HTTP tunnel on port 80; primary point,
// then backup), each rung a whole session: transport, handshake, connect,
// FCPublish, createStream, publish, metadata. Once connected every encoded
// packet becomes an RTMP media message with an FLV tag body, preceded once
// per connection by the AVC and AAC sequence headers.
//
// Pins: in 0 encoded video (VideoFrame, format 12), in 1 encoded audio
// (AudioFrame); every packet leaves on the out pin numbered like its in pin,
// sent or not. Before the start and after the stop packets are dropped.
// Thread: packets, the start and the stop come on the thread that carries
// the profile's packets (the chain wrapper's, which also carries the local
// recorder); the start's first connection runs there. From the start to the
// stop the writer has a sending thread of its own, so that a network that
// cannot keep up never holds back that thread (and with it the recording):
// ReceivePacket copies each packet to be sent into the network queue
// (m_queueLock; never waits on the network) and passes the packet on at
// once; the sending thread sends, flushes, measures, reconnects and at the
// stop closes the stream. The queue keeps to the limits of the internet
// queue (muxer_queue_size_max, muxer_queue_size_drop): past the limit its
// oldest packets are dropped up to a key frame, counted and logged. The
// queue is the profile's network lag, reported as the chain wrapper reports
// its own: NotifyAudioVideoMuxerQueueSizeCmd (the wrapper's queue, stamped
// on the packets, plus ours) synchronously through the root from the
// packets' thread outside m_queueLock, and NotifyMuxerInternetDropCmd
// posted after each cut. The stop gives the sending thread kStopGraceMs to send what is queued, then
// drops the rest (counted in the log), wakes the session's wait (socket
// shutdown, tunnel Abort) and joins the thread. "Sending thread only" below
// means that thread between the start and the stop, the packets' thread
// before and after. Commands come on their sender's thread: the queries
// read atomics, the bitrate sits under m_lock, the decoder record under
// m_recordLock (the encoder's thread writes it while the sending thread may
// read it), the point texts under m_pointLock (the main thread refreshes
// them for a reconnection) and the session pointer under m_sessionLock (a
// stuck-thread reset or the stop from another thread shuts its socket down
// or wakes its tunnel; the sending thread replaces or frees it only under
// the lock, and never blocks on the network while holding it).
// No two of these locks are ever held together.
// Lost stream: a failed send or LoseConnectionCmd makes the stream lost
// (NotifyConnectionLostCmd posted once); packets then pass through unsent
// until ConnectionLostReconnectCmd asks for an attempt, which runs on the
// next packet; after a reconnection the new stream starts at a key frame,
// its sound with it (sound before that picture is not sent, for at most
// kSoundWaitMs), so that picture and sound start together.
// Ownership: the session (with its transport), both reusable messages and
// the trace file are the node's and go with the next attempt, the stop or
// the destructor. Packets stay the chain's: the network queue holds copies
// of their bytes, in items it reuses (pictures' apart from sound's); the
// items a lag grew go on the sending thread once the queue has drained
// and kSpareSpanMs to 2 * kSpareSpanMs of stream time have passed.
// Secrets: the points' user and password are never logged; server texts
// and stream names only masked.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

class Command;
class Packet;
class RtmpProto;
class RtmpStream;
class RtmpPacketObjectRaw;
class RtmpPacketObjectVideo;
class RtmpPacketObjectAudio;

class RTMPWriterCommander : public CommandTarget
{
public:
    // Longest stretch of sound (stream time) a reconnected stream holds back
    // while its first key frame has not come.
    static constexpr double kSoundWaitMs = 2000;
    // How long the stop lets the sending thread send what is queued (and
    // close the stream) before it drops the rest and wakes the session.
    static constexpr int kStopGraceMs = 2000;
    // Stream time between two samples of the share of pictures dropped.
    static constexpr double kDropSampleMs = 5000;
    // The network queue keeps as many items of a kind as were in use at
    // once in the current span of this much stream time and the one before;
    // what a lag grew beyond that is given back once the queue has drained.
    static constexpr double kSpareSpanMs = 10000;

    RTMPWriterCommander(CommandTarget *parent, const char *name);
    ~RTMPWriterCommander() override;

    void execCommand(Command *cmd) override;
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;
    // Per packet: allocates nothing once the network queue's items and the
    // message buffers have grown (the sequence headers, once per
    // connection, and a cut's drop notice aside); a queue deeper than in
    // the last one or two spans of kSpareSpanMs grows its items again.
    void ReceivePacket(Packet *packet, int pin) override;

    // One pass of the ladder; true when a rung connected and published.
    bool ConnectTry();
    // One attempt: transport 0 RTMP over TCP, 1 RTMP in HTTP, others fail
    // at once without touching the network.
    bool Connect(QString server, QString streamName, int port, int transport, QString variant, QString user,
                 QString password);
    void PrepareToConnect();
    void Disconnect();

    // The host and the application of an RTMP URL: the text between the
    // second and the third separator ('/' or '\'), and all after the third.
    static QString GetServerAddr(const QString &url);
    static QString GetServerApp(const QString &url);

    void onInitRTMPWriterCmd(Command *cmd);
    void onRequestRtmpBitrateCmd(Command *cmd);
    void onRequestStreamStartTime(Command *cmd);
    void onGetServerIpCmd(Command *cmd);
    void onGetPingTimeCmd(Command *cmd);
    void onRtmpWriterUseAkamaiCmd(Command *cmd);
    void onSetHarvolyChannelCmd(Command *cmd);
    void onSetProfileLevelTypeCmd(Command *cmd);
    void onLoseConnectionCmd(Command *cmd);
    void onConnectionLostReconnectCmd(Command *cmd);
    void onForceResetCommanderOnStuckCmd(Command *cmd);

    // State, for the owner's statistics and for tests.
    bool isConnected() const { return m_connected.load(); }
    bool isLost() const { return m_lost.load(); }
    bool reconnectRequested() const { return m_reconnect.load(); }
    double connectTime() const { return m_connectTime.load(); }
    int attemptCount() const { return m_attempt; }
    int videoCapacity() const { return m_videoCapacity; }
    int audioCapacity() const { return m_audioCapacity; }
    // For tests: waits up to ms until the sending thread has handled every
    // packet queued so far; false when it has not by then.
    bool WaitUntilSent(int ms) const;
    // Packets the network queue dropped since the start: past its limit and
    // at the stop.
    int droppedForNetwork() const { return m_dropped.load(); }
    // For tests and the bench: the bytes the network queue's items hold
    // (their buffers' reserve), queued or spare; an item being sent is not
    // counted.
    size_t queueBytes() const;

private:
    // One packet's bytes and what the sending needs of it.
    struct Outgoing {
        int pin = 0;
        bool video = false; // an H.264 access unit on pin 0, else sound on pin 1
        bool key = false;
        double time = 0;    // the packet's creation time
        int encoding = 0, rate = 0, channels = 0;
        std::vector<uint8_t> bytes;
    };

    // The network queue's order, oldest first: a ring of items that only
    // grows (doubling when full), so steady queueing allocates nothing.
    class OutgoingRing
    {
    public:
        size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        // The i-th item, oldest first; i below size().
        std::unique_ptr<Outgoing> &operator[](size_t i) { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
        const std::unique_ptr<Outgoing> &operator[](size_t i) const
        {
            return m_slots[(m_head + i) & (m_slots.size() - 1)];
        }
        void push_back(std::unique_ptr<Outgoing> item);
        // The oldest item; the ring is not empty.
        std::unique_ptr<Outgoing> pop_front();

    private:
        std::vector<std::unique_ptr<Outgoing>> m_slots; // a power of two long, or empty
        size_t m_head = 0;
        size_t m_count = 0;
    };

    // The packets' thread: a copy of the packet into the network queue,
    // the queue cut past its limit, the lag reported. Allocates nothing
    // once the queue's items have grown, but the drop notice of a cut.
    void Enqueue(Packet *packet, int pin);
    // With m_queueLock: keeps a sent or dropped item for the next packet
    // of its kind.
    void Recycle(std::unique_ptr<Outgoing> item);
    // With m_queueLock: a spare item the drained queue no longer needs (more
    // of its kind than the last spans had in use at once), taken from the
    // spare list; null when there is none or the queue holds packets.
    std::unique_ptr<Outgoing> TakeUnneeded();
    // What one cut dropped: counts and the first and last creation times.
    struct Cut {
        int video = 0, audio = 0;
        double first = 0, last = 0;
    };
    // Drops the oldest queued packets up to a key frame; with m_queueLock.
    Cut CutQueue();
    void StartSending();
    // Sends or drops what is queued, closes the stream and ends the sending
    // thread within kStopGraceMs and the wake-up's effect.
    void StopSending();
    void SendingLoop();
    void SendQueued(const Outgoing &item);
    // Ends the session's wait in progress and fails its later exchanges.
    void WakeSession();
    // The network half of Disconnect: closes and deletes the stream.
    void CloseStream();
    // The rest of Disconnect: frees the session and the messages.
    void FreeSession();

    // The primary point, then the backup, on one port and transport.
    bool ConnectBoth(const QString &primary, const QString &backup, int port, int transport);
    // True (logged) once the stuck-node reset asked the ladder to end.
    bool Aborted();
    void ReadStartSettings();
    // Connects to the entry points of the level; false when the service
    // names none for its quality.
    bool TakeEntryPoints();
    // Copies the level's entry points of the service's current broadcast
    // (by the only_use_point rule); false, with the texts left as they
    // were, when the service names none.
    bool CopyEntryPoints();
    void ClearEntryPoints();
    // The stream becomes lost (once): texts emptied, loss posted.
    void MakeLost();
    // The attempt a reconnection request asked for, on the sending thread,
    // with the creation time of the packet that came.
    void ReconnectAttempt(double packetTime);
    // The level's display name, translated, for the progress texts.
    QString LevelDisplayName() const;
    void PostProgress(const QString &text);
    bool SendVideo(const Outgoing &item, int64_t timestamp);
    bool SendAudio(const Outgoing &item, int64_t timestamp);
    // Grows a message's body buffer to at least size bytes.
    static void Reserve(RtmpPacketObjectRaw &message, int &capacity, int size);
    void OpenTrace();
    void CloseTrace();
    void Trace(const char *format, const RtmpPacketObjectRaw &message);
    bool SendMetaData();

    std::unique_ptr<RtmpStream> m_stream;       // sending thread only
    std::unique_ptr<RtmpPacketObjectVideo> m_video; // sending thread only
    std::unique_ptr<RtmpPacketObjectAudio> m_audio; // sending thread only
    int m_videoCapacity = 0;                    // sending thread only
    int m_audioCapacity = 0;                    // sending thread only

    Mutex m_recordLock;
    std::vector<uint8_t> m_record; // guarded by m_recordLock: the AVC decoder configuration record

    struct Points {
        QString primaryUrl, primaryStream, primaryUser, primaryPassword;
        QString backupUrl, backupStream, backupUser, backupPassword;
    };
    Mutex m_pointLock;
    Points m_points;                 // guarded by m_pointLock
    Points m_pass;                   // sending thread only: the texts of the running ladder pass
    Mutex m_sessionLock;             // guards m_stream's replacement against the reset's shutdown
    RtmpProto *m_proto = nullptr;    // guarded by m_sessionLock: the session's transport, for the wake-up
    bool m_wakeNew = false;          // guarded by m_sessionLock: the stop woke the session; later transports too

    // The network queue.
    mutable Mutex m_queueLock;
    OutgoingRing m_queue;                           // guarded by m_queueLock
    // Guarded by m_queueLock: items for reuse, [0] sound and [1] pictures,
    // so that a picture's bytes never land in a buffer grown for sound.
    std::vector<std::unique_ptr<Outgoing>> m_spare[2];
    size_t m_made[2] = {0, 0};                      // guarded by m_queueLock: the items of each kind
    // Guarded by m_queueLock: the most items of each kind in use at once
    // (queued or being sent) in the current span of kSpareSpanMs stream
    // time, from its first packet's, and in the span before.
    size_t m_inUse[2] = {0, 0};
    size_t m_inUseBefore[2] = {0, 0};
    double m_spanStart = -1;
    // Packets' thread only: the largest packet of each kind so far ([0]
    // sound, [1] pictures); an item that must grow grows to it at once.
    size_t m_largest[2] = {0, 0};
    int m_queuedVideo = 0;                          // guarded by m_queueLock
    Semaphore m_queued;                             // one unit per item queued, one for the stop
    std::thread m_sender;                           // the packets' thread starts and joins it
    std::atomic<bool> m_stopSending{false};
    Event m_senderDone;                             // the sending thread has closed the stream
    std::atomic<int> m_fed{0};                      // items queued since the start
    std::atomic<int> m_handled{0};                  // items sent or dropped since the start
    std::atomic<int> m_dropped{0};
    int m_queueLimit = 300;                         // packets' thread: video packets queued before a cut
    int m_queueDrop = 60;                           // packets' thread: least video packets of one cut
    // The network lag's reports, packets' thread only: the chain wrapper's
    // queue sizes stamped on the last video and audio packet, and the
    // figures of NotifyMuxerInternetDropCmd (dropped totals, the summed
    // time spans of the cuts, the smoothed share of pictures dropped and
    // its last sample).
    int m_chainVideoQueue = 0;
    int m_chainAudioQueue = 0;
    int m_netVideoIn = 0;
    int m_netVideoTotal = 0;
    int m_netAudioTotal = 0;
    double m_netDropMs = 0.0;
    double m_netDropPercent = 0.0;
    int m_netSampleVideoIn = -1;
    int m_netSampleDropped = -1;
    double m_netSampleTime = -1.0;
    // Sending thread only.
    QString m_variant;
    QString m_serviceName;

    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_reconnect{false};
    std::atomic<bool> m_abort{false};
    bool m_avcSent = false;       // sending thread only
    bool m_aacSent = false;       // sending thread only
    bool m_videoSkipped = false;  // sending thread only
    bool m_waitKeyFrame = false;  // sending thread only: a reconnected stream waits for a key frame
    bool m_basePending = false;   // sending thread only: the stream base follows the first message sent
    std::atomic<bool> m_useAkamai{false};

    int m_attempt = 0;               // sending thread only
    std::atomic<int> m_socket{0};
    std::atomic<int> m_serverIp{0};
    std::atomic<int> m_pingTime{0};
    Mutex m_lock;
    double m_bitrate = 0;            // guarded by m_lock
    double m_lastFlush = 0;          // sending thread only
    std::atomic<double> m_connectTime{0};
    double m_lastStop = -8000;       // sending thread only
    int64_t m_streamBase = 0;        // sending thread only

    std::atomic<int> m_level{1};
    std::atomic<unsigned> m_streamIdentifier{0};
    // Sending thread only, read at each start.
    bool m_ignore1935 = false;
    bool m_ignore80 = false;
    bool m_ignoreHttp = true;
    double m_measureInterval = 2000;
    double m_flushInterval = 500;
    bool m_traceOn = false;
    FILE *m_trace = nullptr;         // sending thread only
};
