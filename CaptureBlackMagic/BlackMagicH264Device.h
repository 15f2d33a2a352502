#pragma once
// One H.264 recorder, listed by BlackMagicH264DeviceEnumerator. It chooses the
// recorder's encoding mode from the detected input and the "bmh264_" settings,
// takes the H.264 and AAC packets the recorder sends, decodes them and hands
// the pictures (planar 4:2:0) and the samples to its handlers, both under
// device number 2 so that they share one time model. Audio time stamps are
// corrected by a fixed offset per display mode and connection.
//
// Threads: Start, Stop and the media type queries come from the main thread
// (through the capture manager); the recorder calls CInputCallback on a
// thread of its own; DeviceModeChanged comes on the discovery's thread.
// Lock order: m_VideoLock before m_video_mutex, m_AudioLock before
// m_audio_mutex; Stop takes m_VideoLock and, after it, m_AudioLock, never a
// handler lock.

#include "CaptureBlackMagic/BlackMagicMediaTypeBase.h"
#include "Codec/AacVsoftDecoder.h"
#include "Codec/H264vSoftsDecoder.h"
#include "Control/Sync.h"
#include "capture/AudioCallbackReceive.h"
#include "capture/CaptureDevBase.h"
#include "capture/VideoCallbackReceive.h"
#include "platform/DeckLinkAPI.h"
#include "tools/CComPtr.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// The recorder's format: the input display mode's name and frame rate, the
// encoder's output size, planar 4:2:0, always progressive.
class BlackMagicH264MediaType : public BlackMagicMediaTypeBase
{
public:
    BlackMagicH264MediaType() : BlackMagicMediaTypeBase(bmdModeUnknown) { SyncDisplayMode(); }

    std::string GetSrcFormatName() const override { return "H.264"; }
    VideoFrame::Format GetFormat() const override { return VideoFrame::YUV12; }
    bool IsInterlaced() const override { return false; }
    bool Has3D() const override { return false; }

    // The audio offset in ms for a display mode on a video input connection.
    static double AudioCorrection(uint32_t displayMode, int64_t connection);
    // Sets m_AudioCorrection from the display mode and m_VideoConnection.
    void SyncAudioCorrection() { m_AudioCorrection = AudioCorrection(m_DisplayMode, m_VideoConnection); }

    void SetDisplayMode(uint32_t mode)
    {
        m_DisplayMode = mode;
        SyncDisplayMode();
    }
    void SetSize(int32_t width, int32_t height)
    {
        m_Width = width;
        m_Height = height;
    }
    int32_t FrameDuration() const { return m_FrameDuration; }
    int32_t TimeScale() const { return m_TimeScale; }

    double m_AudioCorrection = 0;  // ms
    int64_t m_VideoConnection = 0; // as read at the last start; 2 is HDMI
};

class BlackMagicH264Device : public CaptureDevBase
{
public:
    BlackMagicH264Device(IDeckLink *device, CComPtr<IBMDStreamingDeviceInput> input,
                         CComPtr<IDeckLinkConfiguration> configuration, std::string name, std::string id);
    ~BlackMagicH264Device() override;

    std::string GetName() override;
    void GetVideoInputs(std::vector<SVideoInputInfo> &inputs) override;
    bool ActivateVideoInput(long long id) override;
    long long GetActiveVideoInput() override;
    void GetAudioInputs(std::vector<SAudioInputInfo> &inputs) override;
    bool ActivateAudioInput(long long id) override;
    long long GetActiveAudioInput() override;
    void GetVideoInputMediaTypes(long long id, MediaTypeList &types) override;
    bool SetMediaType(MediaTypePtr type) override;
    MediaTypePtr GetMediaType() override;
    std::string SerializeConfig() override;
    bool UnserializeConfig(const char *text, unsigned long length) override;
    std::string GetId() override;
    bool Start() override;
    void Stop() override;
    bool Started() override;

    // Chooses and applies the encoding mode, refreshes m_MediaType. Main thread.
    bool SyncMediaType();
    static CComPtr<IBMDStreamingVideoEncodingMode> GetDefaultEncodingMode(CComPtr<IBMDStreamingDeviceInput> input,
                                                                          unsigned displayMode);
    // The recorder's mode ('idle', 'enco', 'stop', 'munk'); any thread.
    void DeviceModeChanged(unsigned mode);
    unsigned DeviceMode() const { return m_Mode.load(); }

    // The longest Stop waits for the recorder to report a mode other than
    // encoding or stopping.
    static constexpr int kIdleWaitMs = 5000;

    // Handed to the recorder; owns the decoders and the capture state.
    class CInputCallback : public IBMDStreamingH264InputCallback,
                           public AudioCallbackReceive,
                           public VideoCallbackReceive
    {
    public:
        explicit CInputCallback(BlackMagicH264Device *device) : m_Device(device) {}
        HRESULT QueryInterface(REFIID iid, void **out) override;
        ULONG AddRef() override;
        ULONG Release() override;
        // Recorder thread; allocates nothing once the decoders are warm.
        HRESULT H264NALPacketArrived(IBMDStreamingH264NALPacket *packet) override;
        HRESULT H264AudioPacketArrived(IBMDStreamingAudioPacket *packet) override;
        HRESULT MPEG2TSPacketArrived(IBMDStreamingMPEG2TSPacket *packet) override;
        HRESULT H264VideoInputConnectorScanningChanged() override;
        HRESULT H264VideoInputConnectorChanged() override;
        HRESULT H264VideoInputModeChanged() override;
        ~CInputCallback() override;
        // Called by the decoders inside DecodeFrame, under m_AudioLock / m_VideoLock.
        void AddAudioPacket(double deviceTimeMs, double systemTimeMs, int size, unsigned char *data, int channels,
                            SampleFormat format, int sampleRate) override;
        void AddVideoFrame(double deviceTimeMs, double systemTimeMs, int size, unsigned char *data, int width,
                           int height, VideoFrame::Format format, int bytesPerLine, bool bottomUp) override;

        bool Start();
        void Stop();

        std::atomic<int32_t> m_RefCount{1}; // the owner's reference is never given up
        BlackMagicH264Device *m_Device;
        std::mutex m_VideoLock;
        H264vSoftsDecoder m_VideoDecoder;            // guarded by m_VideoLock
        // Atomic; 0 while not started. Cleared under m_AudioLock at stop: the
        // audio path reads it under that lock and divides only by non-zero.
        std::atomic<int32_t> m_VideoTimescale{0};
        std::atomic<int32_t> m_VideoFrameDuration{0}; // atomic
        double m_AudioCorrection = 0;                // ms; set before m_Running
        std::mutex m_AudioLock;
        AacVsoftDecoder m_AudioDecoder;              // guarded by m_AudioLock
        std::atomic<uint64_t> m_LastVideoTime{0};    // video ticks; written under m_VideoLock
        std::atomic<bool> m_VideoStopped{false};     // atomic
        std::atomic<bool> m_Running{false};          // atomic
    };

    CInputCallback &InputCallback() { return m_InputCallback; }

private:
    CInputCallback m_InputCallback;
    const std::string m_Id;
    const std::string m_DeviceName;
    IDeckLink *m_DeckLink; // identity only, no reference
    CComPtr<IDeckLinkConfiguration> m_Config;
    CComPtr<IBMDStreamingDeviceInput> m_Input;
    Event m_IdleEvent; // set while the recorder is not encoding
    BlackMagicH264MediaType m_MediaType; // main thread only
    std::atomic<unsigned> m_Mode{bmdStreamingDeviceUnknown};
};
