#pragma once
// MixerCommander (kind 42): mixes the audio of up to 32 capture channels into
// the one programme sound track, time-aligned with the video. Each captured
// frame is converted to the mix format and added into one accumulator at the
// position of its time stamp; on every video frame tick the node emits each
// whole chunk (one video frame of audio) that every enabled channel has
// reached, then posts a level report (AudioMixerUvMeterValueCmd) to the main
// thread. A channel silent for the channel time-out stops holding the mix
// back; a lag past the buffer span counts the laggards as silent. Sound that
// belongs before what has already been emitted is left out.
//
// Pins: in 0 video (anything but audio and ticks) -> out 0 unchanged; in 1
// AudioFrames tagged with their channel (source id 0..31); out 1 mixed
// AudioFrames (source id 65536). PAK_SYNC_SOURCE ticks are consumed on either
// pin. CMD_AUDIO_LAST and the stop flush the buffered sound (whole chunks).
// Thread: no thread of its own. Packets come on the processor wrapper's
// thread; commands (69, 71, 74, 75, 33, 183) on whichever thread executes
// them, as a rule the main thread.
// Lock: m_lock guards every field below it (channels, accumulator, master,
// positions and the settings-derived values). The sync step sends its chunks
// after releasing it; the flush sends while holding it. It is never held
// across anything that waits for the main thread.

#include "AudioProcessing/SoundLine.h"
#include "Control/AudioFrame.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <cstdint>
#include <memory>
#include <vector>

class AudioFrameConvertor;
class Command;

class MixerCommander : public CommandTarget
{
public:
    static constexpr int kChannels = 32;
    // A channel's frames laid end to end follow their stamps by a sample
    // frame each once the two are this far apart (see MixAudio and
    // AudioProcessing/SoundLine.h).
    static constexpr int kFollowAfterMs = int(SoundLine::kFollowAfterMs);

    // One input channel, or the master (the mix).
    struct MixerChannel
    {
        MixerChannel();
        ~MixerChannel();
        void Reset();

        int id = -1;
        bool enabled = false;
        int64_t endPosition = 0; // interleaved samples, just after the last one placed
        std::unique_ptr<AudioFrameConvertor> converter;
        double peak[2];
        double level[2];
        int overload[2];
        bool restartLevels = false;
        int sourceChannels = 1;
        bool sourceMute = false;
        double lastTime = 0.0;  // ms, stream time of the last converted frame
        double lastClock = 0.0; // ms, sync clock when it was converted
        double lastRangeReport = 0.0;
    };

    MixerCommander(CommandTarget *parent, const char *name);
    ~MixerCommander() override;

    void initialize() override;
    // Handles 33, 69, 71, 74, 75 and 183; passes nothing on.
    void execCommand(Command *cmd) override;
    // Per audio frame and per tick: allocates nothing once warm beyond the
    // packets the conversion and the chunks need (recycled) and, rarely, a
    // larger accumulator or chunk list.
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;

    void onAudioMixerSettingsCmd(Command *cmd);
    void onSetVolAudioMixerCmd(Command *cmd);
    void onSetMonoModeCmd(Command *cmd);
    void onEnableAudioDeviceMixerCmd(Command *cmd);
    void onDisableAudioDeviceMixerCmd(Command *cmd);
    void onAudioMixerFlushCmd(Command *cmd);

    // A consistent copy of the state, taken under the lock, for tests.
    struct State
    {
        int64_t basePosition;
        int64_t accumulatorSize;
        int chunk; // interleaved samples of one video frame of audio
        int sampleRate;
        int channelCount;
        double masterVolume;
        bool masterMute;
        int monoMode;
        bool enabled[kChannels];
        int64_t endPosition[kChannels];
    };
    State state();

private:
    // Takes m_lock; the functions below expect the caller to hold it, except
    // SendMixerRest, which takes it.
    void InitAudio();
    int64_t PositionOf(double ms) const;
    void ConvertAudioFrame(AudioFrame *frame, int channel);
    void MixAudio(AudioFrame *frame, int channel);
    // False when the accumulator could not be had (dropped, size 0).
    bool GrowAccumulator(int64_t offset, int64_t &count, int channel);
    void SilenceDeadChannelPut(double timeout, double step);
    int64_t GetMixedAudioSize();
    AudioFrame *GetMixedAudio(int64_t n);
    void SendMixed(std::vector<AudioFrame *> &list);
    void SendUvValues();
    void SendMixerRest();
    std::unique_ptr<AudioFrameConvertor> NewConverter(MonoMode mode) const;
    void TakeLevels(MixerChannel &channel, const AudioFrameConvertor &converter) const;
    void LargestAndSmallestEnd(int64_t &smallest, int64_t &largest) const;
    int64_t ChunkSamples() const;

    Mutex m_lock;
    MixerChannel m_channels[kChannels];   // guarded by m_lock
    MixerChannel m_master;                // guarded by m_lock
    int64_t m_basePosition = 0;           // guarded by m_lock
    bool m_masterMute = false;            // guarded by m_lock
    double m_masterVolume = 1.0;          // guarded by m_lock
    double m_lastSyncTime = 0.0;          // guarded by m_lock
    double m_lastSyncClock = 0.0;         // guarded by m_lock
    MonoMode m_monoMode = MONO_SUM_CLIP;  // guarded by m_lock
    double m_lastOverflowReport = -1.0e18; // guarded by m_lock; never
    double m_timeRange = 4000.0;          // guarded by m_lock
    double m_channelTimeOut = 3000.0;     // guarded by m_lock
    double m_bufferSpan = 10000.0;        // guarded by m_lock
    double m_reportInterval = 10000.0;    // guarded by m_lock
    int32_t *m_accumulator = nullptr;     // guarded by m_lock; owned
    int64_t m_accumulatorSize = 0;        // guarded by m_lock; samples
    int64_t m_accumulatorUsed = 0;        // guarded by m_lock; nothing but zeros from here on
    unsigned m_frameCounter = 0;          // guarded by m_lock
    SampleFormat m_accumulatorFormat = SF_INVALID; // guarded by m_lock
    int m_accumulatorSampleBytes = 0;     // guarded by m_lock
    int m_sampleRate = 44100;             // guarded by m_lock
    int m_channelCount = 2;               // guarded by m_lock
    SampleFormat m_outputFormat = SF_S16LE; // guarded by m_lock
    bool m_addNoise = true;               // guarded by m_lock
    double m_uvMinimum = -90.0;           // guarded by m_lock
    double m_uvFall = 0.18;               // guarded by m_lock
    double m_uvCalibration = 0.0;         // guarded by m_lock
    int m_overloadThreshold = 10;         // guarded by m_lock
    int m_framesPerSecond = 10;           // guarded by m_lock
    std::vector<AudioFrame *> m_syncList; // packet thread only; the chunks of one tick
};
