#pragma once
// The system camera side of the capture manager (web and DV cameras and the
// inputs of a Matrox box, as the system device lists give them).
//
// SystemCameraSide is what the capture manager calls while no capture card
// is selected; an interface so that tests of the capture manager can script
// it. MacCaptureManager is the one the program uses: it keeps the listed
// cameras as CaptureDeviceInfo entries (rebuilt only after a device notice),
// selects one by its "MacDevice://" path, opens it (and the sound device
// that belongs to a DV camera or a Matrox box) through the device access
// functions, turns their callbacks into its two callback handlers' frames,
// posts a command for every device that comes or goes, and offers a Matrox
// box's inputs as formats.
//
// Threads: every operation on the capture manager's callers, serialised by
// its lock; lists, selection and handles are not locked otherwise. The video
// callback runs on the camera's streaming thread under m_video_mutex, the
// audio callback on the sound device's thread under m_audio_mutex; the
// setters of the handlers take the same locks. The device notices run on the
// device watcher's thread and touch only the list generation (under its own
// lock) and the command queue.

#include "capture/CaptureDevBase.h"
#include "capture/CaptureDeviceInfo.h"
#include "capture/DeviceAccess.h"
#include "capture/DeviceCallbackHandler.h"

#include "Control/Sync.h"
#include "platform/DeviceNameInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CommandTarget;

class SystemCameraSide
{
public:
    virtual ~SystemCameraSide() = default;

    // Refreshes its list first, then appends its devices.
    virtual void AppendDeviceList(std::vector<CaptureDeviceInfo> &devices) = 0;
    // False when it does not know the id.
    virtual bool SelectDevice(const std::string &id) = 0;
    // False when nothing is selected.
    virtual bool GetSelectedDevice(CaptureDeviceInfo &info) const = 0;
    // Itself when its selected device is configurable, else empty.
    virtual std::shared_ptr<CaptureDevConfiguratorBase> GetDeviceConfigurator() = 0;
    virtual std::string SerializeDeviceConfig() = 0;
    virtual bool UnserializeDeviceConfig(const char *text, unsigned long length) = 0;
    virtual void GetMediaTypes(MediaTypeList &types) = 0;
    virtual MediaTypePtr GetMediaType() = 0;
    virtual bool SetMediaType(MediaTypePtr type) = 0;
    virtual void PickMediaType(long width, long height, double fps) = 0;
    virtual bool MediaPresent() = 0;
    virtual void GetResolution(long &width, long &height) = 0;
    virtual void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) = 0;
    virtual bool IsMediaInterlaced() = 0;
    virtual bool AudioPresent() = 0;
    virtual void StartMonitoring() = 0;
    virtual void StopMonitoring() = 0;
    virtual bool Monitoring() = 0;
    virtual void ResetDevice() = 0;
    virtual void SetVideoAllocator(CommandTarget *target, int index) = 0;
    virtual void SetAudioAllocator(CommandTarget *target, int index) = 0;
    virtual void SetAudioVolume(int volume, bool mute) = 0;
    virtual void SetAudioMono(bool mono) = 0;
    // Keeps (first, second) as given.
    virtual void SetSDIChannels(int first, int second) = 0;
    virtual void GetSDIChannels(int &first, int &second) = 0;
    virtual void EnableAudioGrabbing() = 0;
    virtual void DisableAudioGrabbing() = 0;
    virtual bool IsAudioGrabbingEnabled() = 0;
};

// One input of a Matrox box as a capture format, read from the input's name
// ("Matrox MXO2 - 1080i 59.94 YUV 8-bit").
class MacMatroxMediaType : public MediaTypeBase
{
public:
    std::string GetSrcFormatName() const override;
    std::string GetName() const override;
    VideoFrame::Format GetFormat() const override { return m_format; }
    long GetWidth() const override { return m_width; }
    long GetHeight() const override { return m_height; }
    void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) const override
    {
        ticksPerFrame = m_ticks_per_frame;
        ticksPerSec = m_ticks_per_sec;
    }
    bool IsInterlaced() const override { return m_interlaced; }
    bool Has3D() const override { return false; }

    // False (nothing changed) for a name that is not "<box> - <mode> YUV 8-bit"
    // with a mode of the table.
    bool SetInputName(const char *name);
    const std::string &InputName() const { return m_input_name; }

private:
    std::string m_input_name;
    int32_t m_mode_pos = -1;
    int32_t m_mode_len = 0;
    int32_t m_format_pos = -1;
    VideoFrame::Format m_format = VideoFrame::Format(0);
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_ticks_per_frame = 1000;
    int32_t m_ticks_per_sec = 30000;
    bool m_interlaced = false;
};

class MacCaptureManager : public SystemCameraSide, private CaptureDevConfiguratorBase
{
public:
    // Installs the camera back-end, starts the device layer and its notices.
    MacCaptureManager();
    // Stops monitoring, the notices and the device layer.
    ~MacCaptureManager() override;
    MacCaptureManager(const MacCaptureManager &) = delete;
    MacCaptureManager &operator=(const MacCaptureManager &) = delete;

    // Rebuilds the lists when a video device came or went since the last build.
    void SyncDeviceList();
    void AppendDeviceList(std::vector<CaptureDeviceInfo> &list) override;
    bool SelectDevice(const std::string &path) override;
    bool GetSelectedDevice(CaptureDeviceInfo &info) const override;
    // Stops monitoring and deselects; the lists stay.
    void ResetDevice() override;
    // Logs and posts BroadcastErrorNotifyCmd code 2 when the camera does not open.
    void StartMonitoring() override;
    void StopMonitoring() override;
    bool Monitoring() override { return m_video_handle != nullptr; }
    void GetMediaTypes(MediaTypeList &types) override;
    MediaTypePtr GetMediaType() override;
    bool SetMediaType(MediaTypePtr type) override;
    // A web camera is asked for that size in YUYV at its next open.
    void PickMediaType(long width, long height, double fps) override;
    std::shared_ptr<CaptureDevConfiguratorBase> GetDeviceConfigurator() override;
    // 1000 / 30000 unless a Matrox format says better.
    void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) override;
    void GetResolution(long &width, long &height) override;
    bool MediaPresent() override { return m_selected >= 0; }
    bool IsMediaInterlaced() override { return false; }
    bool AudioPresent() override { return Present(m_associated_audio); }
    std::string SerializeDeviceConfig() override;
    bool UnserializeDeviceConfig(const char *text, unsigned long length) override;

    void SetVideoAllocator(CommandTarget *target, int index) override;
    void SetAudioAllocator(CommandTarget *target, int index) override;
    void SetAudioVolume(int volume, bool mute) override;
    void SetAudioMono(bool mono) override;
    void SetSDIChannels(int first, int second) override;
    void GetSDIChannels(int &first, int &second) override;
    void EnableAudioGrabbing() override;
    void DisableAudioGrabbing() override;
    bool IsAudioGrabbingEnabled() override;

    static DeviceNameInfo GetAssociatedAudioDev(const DeviceNameInfo &video);
    static std::string GetDevicePath(const DeviceNameInfo &record);
    static bool SetMatroxInputName(DeviceNameInfo &record, const char *name);

    // (user, user, picture, bytes, bytes per line, width, height, time, pixel code)
    static void VideoCallback(void *user, void *, void *data, int size, int bytesPerLine, int width, int height,
                              DeviceFrameTimeInfo time, unsigned long code);
    // (user, user, samples, bytes, bits, rate, frames, channels, unused, time, format id, flags)
    static void AudioCallback(void *user, void *, void *data, int size, int bits, int rate, int frames, int channels,
                              double, DeviceFrameTimeInfo time, unsigned long formatId, unsigned long flags);
    static void DeviceConnectedNotification(const std::vector<DeviceNameInfo> &video,
                                            const std::vector<DeviceNameInfo> &audio);
    static void DeviceDisconnectedNotification(const std::vector<DeviceNameInfo> &video,
                                               const std::vector<DeviceNameInfo> &audio);

    // The generation the lists were built for (tests).
    uint64_t SyncedGeneration() const { return m_synced_generation; }
    // The selected record, or null, and its index (tests).
    const DeviceNameInfo *SelectedRecord() const;
    int32_t SelectedIndex() const { return m_selected; }

private:
    // The configurator side, reached only through GetDeviceConfigurator.
    std::string GetName() override;
    void GetVideoInputs(std::vector<SVideoInputInfo> &inputs) override;
    bool ActivateVideoInput(long long id) override { return id == 0; }
    long long GetActiveVideoInput() override { return 0; }
    void GetAudioInputs(std::vector<SAudioInputInfo> &inputs) override;
    bool ActivateAudioInput(long long id) override { return id == 0 && Present(m_associated_audio); }
    long long GetActiveAudioInput() override { return 0; }
    void GetVideoInputMediaTypes(long long, MediaTypeList &types) override { GetMediaTypes(types); }
    std::string SerializeConfig() override { return SerializeDeviceConfig(); }
    bool UnserializeConfig(const char *text, unsigned long length) override
    {
        return UnserializeDeviceConfig(text, length);
    }

    static bool Present(const DeviceNameInfo &record);
    static void Notice(const std::vector<DeviceNameInfo> &video, const std::vector<DeviceNameInfo> &audio,
                       bool connected);
    bool SelectedIsMatrox() const;

    uint64_t m_synced_generation = 0;
    std::vector<CaptureDeviceInfo> m_device_list;
    std::vector<DeviceNameInfo> m_qtkit_devices;
    int32_t m_selected = -1;
    DeviceNameInfo m_associated_audio{"", "", ""};
    void *m_video_handle = nullptr;
    Mutex m_video_mutex;
    DeviceCallbackHandlerVideo m_video_handler; // guarded by m_video_mutex
    void *m_audio_handle = nullptr;
    Mutex m_audio_mutex;
    bool m_audio_grabbing = false;              // guarded by m_audio_mutex
    DeviceCallbackHandlerAudio m_audio_handler; // guarded by m_audio_mutex
    std::vector<char> m_audio_scratch;          // audio thread, under m_audio_mutex
};
