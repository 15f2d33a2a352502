#pragma once
// MeasureCommander (kind 10): every encoded packet passes here between the
// encoder node and the fan-out node. It changes nothing in the media; it
// counts frames and bytes per second of stream time, measures the output
// frame rate (per profile in a multi-quality broadcast), gathers the
// writers' bitrate and connect time, feeds the control bar, the statistics
// and the on-picture debug text, keeps the control bar's broadcast status,
// asks for thumbnails and availability checks, lowers the source frame rate
// when the encoding queues run long, stops a broadcast whose queues run
// away or whose camera drops frames while settling, asks for the automatic
// restart, and watches memory and CPU load. The rules themselves are in
// MeasureRules.h. It also brings lost streams back: a profile lost for more
// than 10 s goes to the recovery worker (LostStreamRecovery.h), which makes
// sure the service has a live broadcast with an entry point for it; then
// every lost writer is asked to reconnect (ConnectionLostReconnectCmd).
// A profile whose reconnections fail "reconnect_count" times in a row ends
// the broadcast with the gave-up code instead of retrying for ever.
//
// Pins: in 0 video access units, in 1 AAC frames; each leaves unchanged on
// the out pin of its number (0, 1) towards the fan-out node.
// Thread: none of its own. Packets come on the encoder wrappers' threads,
// queue reports on the wrappers' threads, camera and lost-stream notices and
// the memory box on the main thread.
// Locks: m_statsLock over the whole measuring of a packet (per-second step
// included), released before the packet moves on; m_adaptLock over one
// frame-rate adaptation step, ChangeSourceFpsCmd included; m_cameraDropLock
// over the camera-drop figures. They never nest. Single values shared with
// other threads are atomics.
// Ownership: packets pass on with their ownership; posted commands belong
// to the main thread's event; queries live on this node's stack.

#include "Commanders/encoding/LostStreamRecovery.h"
#include "Commanders/encoding/MeasureRules.h"
#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "settings/HarvolySettings.h"

#include <QObject>

#include <array>
#include <atomic>
#include <memory>

class APIModule;

// One quality profile of a multi-quality broadcast.
struct ProfileFpsInfo
{
    std::atomic<int> totalFrames{0}; // read by GetTotalFramesCmd without the lock
    int secondFrames = 0;            // guarded by m_statsLock
    double fps = 0;                  // guarded by m_statsLock
    int level = 0;                   // settings::SettingsLevelType; written at start
};

class MeasureCommander : public QObject, public CommandTarget
{
    Q_OBJECT
public:
    MeasureCommander(CommandTarget *parent, const char *name);
    ~MeasureCommander() override;

    void execCommand(Command *cmd) override;
    // Per packet: counters under m_statsLock; allocates nothing except on
    // the per-second step and every 7th frame's statistics post.
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;

    // Frame-rate adaptation after a muxer or video encoder queue report.
    void ProcessFps();
    void CheckAutoRestart();
    // Memory against the budget; log: the figures go to the log too.
    void MemoryCheck(bool log);
    void CpuCheck();
    // The process's resident size and the budget, in KB; false when /proc
    // could not be read.
    bool GetMemoryInfo(double &used, double &total, bool log);

    // Figures for tests and the statistics.
    double outputFps() const;
    double rtmpBitrate() const;
    double cpuLoad() const { return m_cpuLoad.load(); }
    double currentFps() const;
    int status() const;
    bool memoryBoxOff() const { return m_memoryBoxOff.load(); }
    bool lost(int level) const { return level >= 0 && level < settings::LEVELS_COUNT && m_lost[size_t(level)].load(); }
    double lostTime(int level) const
    {
        return level >= 0 && level < settings::LEVELS_COUNT ? m_lostTime[size_t(level)].load() : -1;
    }

public slots:
    // The memory box closed: type 1 Ok, 12 the close button.
    void btnMessageBoxClose(int type, bool checked);

private:
    void CreateProfiles();
    int GetProfileFpsIndex(const Packet *packet) const;
    double GetMinProfileFps() const;
    int GetMinProfileFrames() const;
    // Called with m_statsLock held.
    void PerSecondStep(const Packet *packet);
    // Called with m_statsLock held.
    void CalcFpsBitrate(double now);
    // Called with m_statsLock held.
    void StatusStep(double now);
    // The lost-stream recovery step: hands the profiles lost for more than
    // 10 s to the recovery worker. Called with m_statsLock held, for every
    // video packet; no web call, no wait.
    void ConnectionLostProcess();
    // On the recovery worker: the answer for one due profile.
    void OnRecoveryResult(int level, bool found);
    void SendStats();

    void onGetTotalFramesCmd(Command *cmd);
    void onGetAverageBandWidthCmd(Command *cmd);
    void onSendStatsCmd(Command *cmd);
    void onNotifyMuxerInternetDropCmd(Command *cmd);
    void onDisplayDebugInfoCmd(Command *cmd);
    void onNotifyAudioVideoMuxerQueueSizeCmd(Command *cmd);
    void onNotifyVideoEncoderQueueSizeCmd(Command *cmd);
    void onNotifyProcessorQueueSizeCmd(Command *cmd);
    void onNotifyCameraDropFramesCmd(Command *cmd);
    void onDeviceSyncLostCmd(Command *cmd);
    void onMeasureResetCmd(Command *cmd);
    void onMemorySuggestionCmd(Command *cmd);
    void onNotifyConnectionLostCmd(Command *cmd);
    void onNotifyConnectionLostReconnectSuccessfullCmd(Command *cmd);

    std::atomic<bool> m_previewOnly{false}; // written at start
    Mutex m_statsLock;
    std::atomic<int> m_totalFrames{0};      // single quality; read without the lock
    int m_secondFrames = 0;                 // guarded by m_statsLock
    int m_secondBytes = 0;                  // guarded by m_statsLock
    std::atomic<bool> m_debugDisplay{false};
    int m_shownFps = -1;                    // guarded by m_statsLock
    std::atomic<int> m_shownEncoderQueue{-1};
    int64_t m_totalBytes = 0;               // guarded by m_statsLock
    // Internet-drop figures, from NotifyMuxerInternetDropCmd.
    std::atomic<int> m_dropTotal{0};
    std::atomic<int> m_dropNow{0};
    std::atomic<int> m_dropTime{0};         // accumulated ms
    std::atomic<int> m_dropReportTime{0};
    int m_previousDropTime = 0;             // guarded by m_statsLock
    bool m_antilag = false;                 // written at start, read under m_statsLock
    int m_muxerQueueLimit = 500;            // written at start, read under m_statsLock

    // Lost streams per level (settings::SettingsLevelType): flag, and the
    // time of the loss still waiting for recovery (-1: none or request out).
    std::array<std::atomic<bool>, settings::LEVELS_COUNT> m_lost{};
    std::array<std::atomic<double>, settings::LEVELS_COUNT> m_lostTime{};
    // Failed reconnections in a row per level, and whether the broadcast
    // was given up; written on the main thread, cleared at start.
    std::array<std::atomic<int>, settings::LEVELS_COUNT> m_failedReconnects{};
    std::atomic<bool> m_gaveUp{false};

    double m_outputFps = 0;                 // guarded by m_statsLock
    double m_rtmpBitrate = 0;               // guarded by m_statsLock
    std::atomic<double> m_averageBandwidth{0};
    int m_thumbnailSecond = 0;              // guarded by m_statsLock
    int m_thumbnailPeriod = 60;             // guarded by m_statsLock
    int m_checkSecond = 0;                  // guarded by m_statsLock
    double m_lastStepTime = 0;              // guarded by m_statsLock
    std::atomic<double> m_tickTime{-1};     // reset by MeasureResetCmd from the camera's thread
    std::atomic<double> m_firstPacketTime{-1};
    double m_firstVideoTime = -1;           // guarded by m_statsLock
    APIModule *m_web = nullptr;             // the process's one web client; not owned
    std::atomic<double> m_cpuLoad{0};
    measure::StatusState m_status;          // guarded by m_statsLock
    std::array<ProfileFpsInfo, settings::LEVELS_COUNT> m_profiles;
    std::atomic<int> m_profileCount{0};     // entries of m_profiles in use
    std::atomic<bool> m_multiQuality{false};

    // Frame-rate adaptation and queue watch.
    std::atomic<int> m_videoEncoderQueue{0};
    std::atomic<int> m_muxerVideoQueue{0};
    std::atomic<int> m_muxerVideoPeak{0};   // largest muxer video figure since the last status step
    std::atomic<int> m_muxerAudioQueue{0};
    std::atomic<int> m_processorQueue{0};
    Mutex m_cameraDropLock;
    measure::CameraDropState m_cameraDrop;  // guarded by m_cameraDropLock
    double m_queueThreshold = 5;            // written at start
    double m_queueAffect = 10000;           // written at start
    // Serialises the adaptation steps the media threads ask for at once, so
    // the current rate, the drop-log time and the sync time never interleave.
    Mutex m_adaptLock;
    measure::FpsState m_fps;                // guarded by m_adaptLock
    double m_restartInterval = -1;          // seconds; written at start
    std::atomic<bool> m_deviceSyncLost{false};

    // Memory and CPU watch.
    double m_memoryPercent = 0;             // guarded by m_statsLock (start: before media)
    measure::CpuTicks m_cpuTicks;           // guarded by m_statsLock
    double m_cpuSampleTime = -1;            // guarded by m_statsLock
    std::atomic<bool> m_memoryBoxOff{false};
    std::atomic<double> m_memoryBoxTime{0};

    // Last, so that its worker stops before the state it writes goes.
    std::unique_ptr<LostStreamRecovery> m_recovery;
};

// Answered by this node at the stop: the average bandwidth, which nothing
// measures (0).
class GetAverageBandWidthCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(GetAverageBandWidthCmd)
    double m_bandwidth = 0;
};

// Posted by this node at the stop with the figures of the broadcast; this
// node's handler only logs it.
class SendStatsCmd : public Command
{
public:
    SendStatsCmd(int serverIp = 0, int reconnectCount = 0, int pingTime = 0, double bandwidth = 0,
                 int residentKb = 0)
        : m_serverIp(serverIp), m_reconnectCount(reconnectCount), m_pingTime(pingTime), m_averageBandwidth(bandwidth),
          m_residentKb(residentKb)
    {
    }
    QUILLON_COMMAND_TYPE(SendStatsCmd)
    int m_serverIp;
    int m_reconnectCount;
    int m_pingTime;
    double m_averageBandwidth;
    int m_residentKb;
};

// Posted by this node's memory check above 80 %; this node opens the memory
// box on the main thread.
class MemorySuggestionCmd : public Command
{
public:
    QUILLON_COMMAND_TYPE(MemorySuggestionCmd)
};
