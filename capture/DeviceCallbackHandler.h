#pragma once
// Callback handlers: turn what a capture back-end receives on its capture
// thread (a picture or a block of samples, with the device's time and the
// program time of arrival) into a VideoFrame or AudioFrame stamped on the
// program's clock through the device's time model, and hand it to the target
// node's AddPacket. The video and the audio handler of one device share one
// model through the device registry (capture/DiveCallbackSync.h).
//
// Threads: the deliveries run on the back-end's capture thread. The owner
// serialises them against the settings with its own handler lock (held around
// every delivery and every setter). Lock order: handler lock, then
// m_video_ts_sync, then g_global_starting_time_mutex; the registry lock is
// released before a packet is built or delivered.
//
// Ownership: the caller keeps its buffers (they are copied); a delivered
// packet belongs to the target; frames held in paired-offset mode belong to
// the audio handler until released or deleted.

#include "AudioProcessing/SoundLine.h"
#include "Control/AudioFrame.h"
#include "Control/Sync.h"
#include "Control/VideoFrame.h"

#include <array>
#include <atomic>
#include <string>

class CommandTarget;

class DeviceCallbackHandler
{
public:
    DeviceCallbackHandler() = default;
    DeviceCallbackHandler(const DeviceCallbackHandler &) = delete;
    DeviceCallbackHandler &operator=(const DeviceCallbackHandler &) = delete;
    virtual ~DeviceCallbackHandler();

    // Registers a source of deviceId in the registry, restarts the frame
    // numbers, withdraws a published paired offset and forgets the model.
    virtual void Start(int deviceId);
    // Unregisters the source when it is registered; the device id becomes -1.
    virtual void Stop();
    // Unregisters the source but keeps the device id; the model must be seen
    // valid again before frames flow. A later Stop does not unregister twice.
    void ResetDevice();

    void SetName(const std::string &name) { m_name = name; }
    const std::string &Name() const { return m_name; }
    // Paired-offset mode; call after Start, which clears it.
    void ApplyOspreySync() { m_osprey_sync = true; }
    int DeviceId() const { return m_device_id; }
    int FrameCounter() const { return m_frame_counter; }

    // Marks the record of deviceId as the global sync device (logged when
    // there is none). The mark ends with the record.
    static void SetGlobalSynkDevice(int deviceId);
    // The id of the first marked device whose model is valid, with its rate
    // and offset; -1 (values untouched) when there is none.
    static int GetGlobalSynkDevice(double &rate, double &offset);

    // Pictures still to throw away; set by the capture manager before start.
    int m_frames_to_drop = 0;

protected:
    // Where a stamp came from.
    enum StampSource {
        STAMP_NONE,    // drop the sample: the model starts and was never seen valid
        STAMP_ARRIVAL, // the arrival time (or the clock's present time): no model to ask
        STAMP_MODEL,   // the device's valid time model
    };
    // The stamp of a sample of the device (stream 0 video, 1 audio), taking
    // the registry lock for the lookup and the model step only. STAMP_NONE
    // when the sample must be dropped: the model is starting and this
    // handler has never seen it valid. A device without a record, or whose
    // model restarts, is stamped with systemTime, or with the clock's
    // present time when clockWhenNoRecord and there is no record.
    StampSource Stamp(double deviceTime, double systemTime, int stream, const char *name, bool clockWhenNoRecord,
                      double &stamp);

    int m_frame_counter = 0;
    int m_index = 0;     // becomes the packets' source id
    int m_device_id = -1;
    std::string m_name = "DeviceCallbackHandler";
    bool m_osprey_sync = false;
    bool m_model_seen = false;
    // One source of m_device_id is registered: Stop after ResetDevice must
    // not take away another handler's source of the same device.
    bool m_registered = false;

    // The system-minus-device offset published by a video handler in
    // paired-offset mode; -1.0 when none is published.
    static double m_current_video_ts; // guarded by m_video_ts_sync
    // Taken after a handler lock and before the registry lock.
    static Mutex m_video_ts_sync;
};

class DeviceCallbackHandlerVideo : public DeviceCallbackHandler
{
public:
    // Also forgets the last stamp.
    void Start(int deviceId) override;
    void SetAllocator(CommandTarget *target, int index);
    bool IsAllocatorValid() const { return m_target != nullptr; }

    // Capture thread, under the owner's handler lock. data holds height rows
    // of bytesPerLine bytes (for YUV12 the whole picture of size bytes);
    // secondImage, when set, a right-eye picture of the same layout, which
    // goes below the first (packing 2, twice the height). Rows are copied
    // once, top row first. Allocates the packet only.
    void ProcessVideoFrameCallback(double deviceTime, double systemTime, int size, char *data, int width,
                                   int height, VideoFrame::Format format, int bytesPerLine, bool bottomUp,
                                   char *secondImage);

private:
    CommandTarget *m_target = nullptr;
    // The last stamp handed out and its device time: a picture is never
    // stamped at or before its predecessor (see ProcessVideoFrameCallback).
    bool m_has_last = false; // cleared by Start
    double m_last_stamp = 0.0;
    double m_last_device = 0.0;
};

class DeviceCallbackHandlerAudio : public DeviceCallbackHandler
{
public:
    // Held frames beyond this many drop the oldest: a paired video handler
    // that stops publishing must not make the queue grow without end.
    static constexpr int kMaxPendingFrames = 64;
    // Sound that comes while the device's time model starts is held, not
    // dropped, and stamped on the model once it is valid: at most this many
    // blocks and this much sound, the oldest dropped beyond.
    static constexpr int kMaxHeldFrames = 512;
    static constexpr double kMaxHeldMs = 5000.0;
    // A stream's blocks are laid end to end on its sample count (see Hand)
    // by the rules of AudioProcessing/SoundLine.h: the line they make moves
    // toward the time model only while the two are further apart than
    // kSlewDeadbandMs, by at most kSlewRate of each block's duration, and
    // starts again on the model when they are more than kReanchorMs apart.
    static constexpr double kSlewDeadbandMs = SoundLine::kDeadbandMs;
    static constexpr double kSlewRate = SoundLine::kSlewRate;
    static constexpr double kReanchorMs = SoundLine::kReanchorMs;

    ~DeviceCallbackHandlerAudio() override;

    // Also forgets the paired offset and deletes the held frames.
    void Start(int deviceId) override;
    int HeldCount() const { return m_held_count; }

    void SetAllocator(CommandTarget *target, int index);
    bool IsAllocatorValid() const { return m_target != nullptr; }
    void SetAudioSource(AudioFrame::Source source) { m_audio_source = source; }
    void SetAudioVolume(int volume, bool mute)
    {
        m_volume = volume;
        m_mute = mute;
    }
    void SetAudioVolume(int volume) { m_volume = volume; }
    void SetAudioMute(bool mute) { m_mute = mute; }
    void SetAudioMono(bool mono) { m_mono = mono; }
    bool GetAudioMono() const { return m_mono; }
    void SetRequiredChannels(int first, int second)
    {
        m_required_channel_1 = first;
        m_required_channel_2 = second;
    }
    void GetRequiredChannels(int &first, int &second) const
    {
        first = m_required_channel_1;
        second = m_required_channel_2;
    }
    void EnableChannelsDrop(bool on) { m_channels_drop = on; }
    int PendingCount() const { return m_pending_count; }

    // Capture thread, under the owner's handler lock. data holds size bytes
    // of interleaved samples; deviceTime is its first sample's, systemTime
    // the arrival of its last. The frame is stamped to end at the model's
    // time of that last sample, spanning the block's duration; while the
    // model starts it is held instead. A block without data, of a format
    // without a sample size or with no channels is dropped. Allocates the
    // frame only.
    void ProcessAudioFrameCallback(double deviceTime, double systemTime, int size, char *data, int channels,
                                   SampleFormat format, int sampleRate);

private:
    struct Held
    {
        AudioFrame *frame;
        double deviceEnd; // device time of its last sample
        double duration;  // ms
    };

    // Lays the frame on the stream's line (its creation time holds the
    // stamp from source, its first sample's exact device time is device),
    // then hands it to the paired-offset queue, the target, or deletes it
    // without one.
    void Hand(AudioFrame *frame, double device, double duration, StampSource source);
    void Hold(AudioFrame *frame, double deviceEnd, double duration);
    // Stamps the held sound on the now valid model and hands it on.
    void ReleaseHeld();
    void DeleteHeld();
    void DeletePending();
    void PushPending(AudioFrame *frame);
    // Hands the held frames on, shifted by the paired offset (deleted
    // instead when no target is set).
    void ReleasePending();

    CommandTarget *m_target = nullptr;
    int m_volume = 1000; // thousandths
    bool m_mute = false;
    bool m_mono = false; // stored only; the handler never down-mixes
    bool m_channels_drop = false;
    int m_required_channel_1 = 0; // numbered from 1; 0 no pair
    int m_required_channel_2 = 0;
    AudioFrame::Source m_audio_source = AudioFrame::SRC_DEVICE_CALLBACK;
    // Frames held in paired-offset mode, oldest at m_pending_head.
    std::array<AudioFrame *, kMaxPendingFrames> m_pending{};
    int m_pending_head = 0;
    int m_pending_count = 0;
    bool m_pending_overflow_logged = false;
    double m_audio_offset = -1.0; // ms; -1.0 not yet measured
    // Sound held while the model starts, oldest at m_held_head.
    std::array<Held, kMaxHeldFrames> m_held{};
    int m_held_head = 0;
    int m_held_count = 0;
    double m_held_ms = 0.0;
    bool m_held_overflow_logged = false;
    // The stream's line: where the last handed block ended (its stamp plus
    // its duration), ms, and the same on the device's clock.
    double m_next_stamp = 0.0;
    double m_next_device = 0.0;
    bool m_continued = false; // m_next_stamp holds; cleared by Start
};
