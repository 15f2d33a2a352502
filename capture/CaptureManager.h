#pragma once
// CaptureManager: the one object through which the program lists, selects,
// configures and runs the video capture device. A selected capture card
// (CaptureDevBase from the enumerator) takes every operation; otherwise the
// system camera side (SystemCameraSide, MacCaptureManager in the program)
// does. Held by std::shared_ptr: the
// root creates it in its initialisation and shares it with the camera node
// and the dialogs.
//
// Lock: m_lock (recursive) guards the selection, the drop count and every
// forwarded call, since node threads query while the main thread selects.
// Order: m_lock, then a device's handler lock (m_video_mutex or
// m_audio_mutex, one at a time). Never taken inside a capture callback.

#include "capture/CCaptureDevEnumerator.h"
#include "capture/CaptureDevBase.h"
#include "capture/CaptureDeviceInfo.h"
#include "capture/MacCaptureManager.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CommandTarget;

class CaptureManager
{
public:
    // Without one given, the system's own cameras (MacCaptureManager).
    explicit CaptureManager(std::shared_ptr<SystemCameraSide> mac = nullptr);
    // The system camera side stops monitoring and goes first; the selection
    // is released without Stop (a card stops itself when destroyed); the
    // enumerator goes last.
    ~CaptureManager();
    CaptureManager(const CaptureManager &) = delete;
    CaptureManager &operator=(const CaptureManager &) = delete;

    // Capture cards first (in the enumerator's order), then the system's
    // cameras. Callers pass an empty vector.
    void GetDeviceList(std::vector<CaptureDeviceInfo> &list);
    // Stops a deselected card; false only when no card matches and the
    // system side does not know the id.
    bool SelectDevice(const std::string &id);
    bool GetSelectedDevice(CaptureDeviceInfo &info) const;
    std::shared_ptr<CaptureDevConfiguratorBase> GetDeviceConfigurator();
    std::string SerializeDeviceConfig();
    bool UnserializeDeviceConfig(const char *text, unsigned long length);
    void GetMediaTypes(MediaTypeList &types);
    MediaTypePtr GetMediaType();
    bool SetMediaType(MediaTypePtr type);
    void PickMediaType(long width, long height, double fps);
    // The format nearest to the size, preferring 24 fps or more, then the
    // same aspect; the first format when width or height is 0.
    void SetBestMediaType(int width, int height);
    bool MediaPresent();
    // 0 x 0 without a format.
    void GetResolution(long &width, long &height);
    // 1000 / 30000 (30 fps) without a format.
    void GetFrameRate(long &ticksPerFrame, long &ticksPerSec);
    bool IsMediaInterlaced();
    bool AudioPresent();
    void DropFirstBMFrames(int count);
    // A card that does not start posts BroadcastErrorNotifyCmd code 2.
    void StartMonitoring();
    void StopMonitoring();
    bool Monitoring();
    void ResetDevice();
    void SetVideoAllocator(CommandTarget *target, int index);
    void SetAudioAllocator(CommandTarget *target, int index);
    // volume in thousandths (1000 = unchanged).
    void SetAudioVolume(int volume, bool mute);
    void SetAudioMono(bool mono);
    // On a card: (first, second) when both are non-zero, else (1, 2).
    void SetSDIChannels(int first, int second);
    void GetSDIChannels(int &first, int &second);
    void EnableAudioGrabbing();
    void DisableAudioGrabbing();
    bool IsAudioGrabbingEnabled();
    // No figures are kept: 0 and 0, false.
    bool GetDroppedInfo(long &dropped, long &total);
    void ForceInterlacing(bool) {}
    void RenderAudioToSpeakers(bool) {}

    // The discovery observers add cards here (and tests).
    CCaptureDevEnumerator &enumerator() { return m_enumerator; }

private:
    // Fills a record from a capture card.
    static void FillInfo(CaptureDevBase &device, CaptureDeviceInfo &info);

    mutable std::recursive_mutex m_lock;
    int m_drop_first_frames = 0;                 // guarded by m_lock
    CCaptureDevEnumerator m_enumerator;
    std::shared_ptr<CaptureDevBase> m_selected_device; // guarded by m_lock
    std::shared_ptr<SystemCameraSide> m_mac_manager;  // set once; calls under m_lock
};
