#pragma once
// MMediaDevice: one capture device of the DeckLink device library as a
// capture card of the program. Opening lists the device's video inputs and,
// per input, its audio sources and capture formats (fixed from then on); the
// current choice of input, format and audio source lives in the library's
// device and is read back from it. While capturing, the observer turns the
// library's pictures and samples into calls of the two callback handlers.
//
// Threads: configuration, Start and Stop run on the main thread (the
// constructor and sometimes the destructor on the device manager's thread,
// never at the same time as the others); the observer runs on the library's
// capture thread. Pictures are handed over under m_video_mutex, samples under
// m_audio_mutex. The observer's fields are written by Start and Stop while
// nothing is delivered and read by the capture thread without a lock.
//
// Ownership: the device owns its library device (released in the
// destructor); the packets the handlers build belong to their target.

#include "capture/CaptureDevBase.h"
#include "mmedia/CaptureDevice.h"
#include "mmedia/DeviceManager.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class MMediaDevice : public CaptureDevBase
{
public:
    class CObserver : public mmedia::ICaptureDevice::IObserver
    {
    public:
        explicit CObserver(MMediaDevice *owner) : m_owner(owner) {}

        // Capture thread. Allocate nothing but the packet the handler makes.
        void OnVideoFrame(long long time, const mmedia::SImageScanRef *scans) override;
        void OnAudioSamples(long long time, const void *bytes, unsigned long sampleFrames) override;
        // Post state 2 for the device, except while its Stop or destructor runs.
        void OnFailed() override;
        void OnStopped() override;

        // Before the library starts delivering / after it stopped.
        void Start(const mmedia::SVideoParams &video, const mmedia::SAudioParams &audio);
        void Stop();
        bool Capturing() const { return m_format.load() != VideoFrame::NONE; }

        // The sample format of the top byte of the library's sample format word.
        static SampleFormat SampleFormatOf(uint32_t sampleFormatWord);

    private:
        MMediaDevice *m_owner;
        int32_t m_width = 0;
        int32_t m_height = 0;
        std::atomic<VideoFrame::Format> m_format{VideoFrame::NONE}; // also read by Started() on any thread
        bool m_3d = false;
        bool m_bottom_up = false;
        uint32_t m_video_time_scale = 0;
        int32_t m_channels = 0;
        SampleFormat m_sample_format = SF_INVALID;
        int32_t m_sample_rate = 0;
        uint32_t m_audio_time_scale = 0;
    };

    // Opens the device at path and lists it; throws what opening or listing
    // throws (nothing is kept then).
    MMediaDevice(mmedia::IDeviceManager *manager, const char *path, const wchar_t *name);
    // Stops as Stop does, then releases the library's device.
    ~MMediaDevice() override;
    MMediaDevice(const MMediaDevice &) = delete;
    MMediaDevice &operator=(const MMediaDevice &) = delete;

    std::string GetName() override;
    void GetVideoInputs(std::vector<SVideoInputInfo> &inputs) override;
    bool ActivateVideoInput(long long id) override;
    long long GetActiveVideoInput() override;
    void GetAudioInputs(std::vector<SAudioInputInfo> &inputs) override;
    bool ActivateAudioInput(long long id) override;
    long long GetActiveAudioInput() override;
    // An id that is not one of the device's inputs gives an empty list.
    void GetVideoInputMediaTypes(long long id, MediaTypeList &types) override;
    bool SetMediaType(MediaTypePtr type) override;
    // The current input's format whose library index is the current one.
    MediaTypePtr GetMediaType() override;
    std::string SerializeConfig() override;
    bool UnserializeConfig(const char *text, unsigned long length) override;
    std::string GetId() override { return m_id; }
    // False while a capture runs or when the library refuses.
    bool Start() override;
    void Stop() override;
    bool Started() override { return m_observer.Capturing(); }

    static SVideoInputInfo::EType VideoInputKind(const std::string &name);
    static SAudioInputInfo::EType AudioInputKind(const std::string &name);

private:
    void ListAudioSources(size_t input);
    void ListMediaTypes(size_t input);
    void StopCapture();

    CObserver m_observer;
    mmedia::ICaptureDevice *m_device = nullptr; // owned
    std::string m_id;
    std::wstring m_name;
    std::vector<SVideoInputInfo> m_video_inputs;
    std::vector<std::vector<SAudioInputInfo>> m_audio_inputs; // per video input
    std::vector<MediaTypeList> m_media_types;                 // per video input
    // atomic: Stop or the destructor runs; the library's own OnStopped on a
    // stop must not start the camera node's restart.
    std::atomic<bool> m_stopping{false};
};
