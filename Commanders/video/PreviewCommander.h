#pragma once
// PreviewCommander (kind 11): the tap that feeds the preview window and the
// headphone monitor. Every packet is passed on at once, unchanged, on the
// out-pin numbered like its in-pin; the node keeps shallow copies of the
// pictures (in 0) and of the mixed sound (in 1, only while a player exists)
// and its own thread plays them out at their own pace: each picture goes to
// the root as a PreviewCmd, in step with the sound played through an
// AudioPlayBase when audio preview is on. The debug text block and the mixer
// timing strip are drawn into the passing pictures, so they reach the
// broadcast too; the optional sync test measures flash/click offsets.
//
// Threads: the tap, the overlays, the sync test and start/stop run on the
// sender's thread (the processor's thread wrapper); pacing and the player
// check on the node thread; commands on any thread.
// Locks: the text lock, the channel-table lock, each private queue's own
// lock (video before audio when both are held) and the player lock (the
// innermost: taken alone or inside the two queue locks, never around them). Stop only clears running and empties the
// queues under their locks; the node thread releases the player when its
// step ends, so nothing it uses is freed under it.

#include "Control/CommandTarget.h"
#include "Control/PacketQueue.h"
#include "Control/Sync.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

class AudioPlayBase;
class AudioMixerUvMeterValueCmd;
class AudioPreviewSetCmd;
class DisplayDebugInfoCmd;
class DisplayTextCmd;
class MixerDebugPreviewCmd;
class VideoFrame;

class PreviewCommander : public CommandTarget
{
public:
    struct DisplayTextInfo
    {
        QString text;
        uint32_t foreground = 0;
        uint32_t background = 0;
    };
    struct ChannelTime
    {
        int sourceId = -1;
        double time = 0.0;
    };

    static constexpr int kVideoQueueLimit = 10;
    static constexpr int kVideoQueueTrimmed = 8;
    static constexpr int kAvQueueLimit = 20;
    static constexpr int kAvQueueTrimmed = 15;
    static constexpr double kBufferingEnterMs = 100.0;
    static constexpr double kBufferingLeaveMs = 400.0;
    static constexpr double kTopUpMs = 400.0;
    static constexpr double kInTimeMs = 20.0;
    static constexpr double kIdleMs = 100.0;
    static constexpr int kInitialLines = 10;
    // A text line at or above this number is refused: one command must not
    // grow the list without bound.
    static constexpr int kMaxLines = 64;
    static constexpr int kMaxChannels = 32;

    PreviewCommander(CommandTarget *parent, const char *name);
    ~PreviewCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;
    void ReceivePacketNotification(Packet *packet, int inPin) override;
    void ReceivePacketPostNotification(int inPin) override;
    int ThreadFunction() override;

    void onAudioMixerUvMeterValueCmd(AudioMixerUvMeterValueCmd *cmd);
    void onDisplayTextCmd(DisplayTextCmd *cmd);
    void onDisplayDebugInfoCmd(DisplayDebugInfoCmd *cmd);
    void onMixerDebugPreviewCmd(MixerDebugPreviewCmd *cmd);
    void onAudioPreviewSetCmd(AudioPreviewSetCmd *cmd);

    // One pacing step of each kind and the player check; the node thread
    // runs them, tests may drive them on a node built without it.
    void PreviewFrameNoAudio();
    void PreviewFrameWithAudio();
    void AudioPlayerCheck();

    // Read-outs for tests and the bench.
    bool Running() const { return m_running.load(); }
    bool Buffering() const { return m_buffering; }
    bool HasPlayer() const { return m_hasPlayer.load(); }
    int VideoQueueSize() const { return m_videoQueue.Size(); }
    int AudioQueueSize() const { return m_audioQueue.Size(); }
    std::vector<DisplayTextInfo> TextLines();
    std::vector<ChannelTime> ChannelTimes();
    double LastFlashTime() const { return m_lastFlash; }
    double LastBeepTime() const { return m_lastBeep; }

    // The PreviewCmd's bits per pixel for a picture format.
    static int PreviewBitsPerPixel(int format);

private:
    void TakePacingReset();
    void LimitVideoQueueSize();
    void LimitAudioVideoQueueSize();
    void Idle(unsigned run);
    // Waits for the pacing timer in slices, leaving early once the run the
    // step began in has been stopped (even when a start follows at once) or
    // the thread is ending, so neither waits out a long stamp gap.
    void WaitPacingTimer(unsigned run);
    void SendPreview(VideoFrame *frame);
    void ReleasePlayer();
    // Under the player lock.
    void CreatePlayerLocked();
    void DrawDebugInfo(VideoFrame &frame);
    void DrawMixerStatus(VideoFrame &frame);
    void DetectAudioVideoAsync(Packet *packet);
    void ReportAsync(double offset, const char *format);

    std::atomic<bool> m_running{false};
    WaitableTimer m_timer; // node thread only
    std::atomic<bool> m_debugOverlay{false};
    std::atomic<bool> m_asyncTest{false};
    std::atomic<bool> m_mixerStatus{false};
    std::atomic<bool> m_audioPreview{false};
    bool m_buffering = false;      // node thread
    double m_carry = 0.0;          // node thread
    std::atomic<bool> m_resetPacing{false}; // set by start: the next step clears carry and buffering
    std::atomic<unsigned> m_stops{0};        // counts stops: a step's wait ends when it moves
    double m_previousDebugTime = -1.0; // sender's thread
    double m_lastFlash = 0.0;      // sender's thread
    double m_lastBeep = 0.0;       // sender's thread
    std::atomic<double> m_mixerRange{4000.0};

    Mutex m_channelLock;
    double m_mixTime = 0.0;               // under m_channelLock
    ChannelTime m_channels[kMaxChannels]; // under m_channelLock
    int m_channelCount = 0;               // under m_channelLock

    Mutex m_textLock;
    std::vector<DisplayTextInfo> m_lines; // under m_textLock

    PacketQueue m_videoQueue;
    PacketQueue m_audioQueue;

    Mutex m_playerLock;
    AudioPlayBase *m_player = nullptr; // owned; under m_playerLock
    std::atomic<bool> m_hasPlayer{false};
    int m_audioRate = 0;     // under m_playerLock
    int m_audioChannels = 0; // under m_playerLock
};
