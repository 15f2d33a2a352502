#pragma once
// CaptureDeviceSource: the system's capture devices as three lists (cameras,
// devices that deliver picture and sound together, sound inputs), the default
// sound input, and notices that a device came or went.
//
// The Linux source lists V4L2 capture nodes, PulseAudio sources (ALSA capture
// devices when no PulseAudio server answers) and watches udev and PulseAudio
// on a thread of its own; the synthetic source lists what a test or the
// synthetic back-end puts in it and sends notices when told. Lists are taken
// afresh on every call. Any thread may list; notices arrive on the source's
// own thread (Linux) or the thread that posts them (synthetic).

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PlatformCaptureDevice
{
    std::string uniqueId;    // the device's own id: a /dev path, a source name
    std::string modelId;     // "VendorID_<dec> ProductID_<dec>" for a USB camera;
                             // "<backend>:<source-name>" for a sound input; may be empty
    std::string displayName; // what the user sees
};

enum class PlatformMediaType { Video, Muxed, Sound };

class CaptureDeviceSource
{
public:
    // connected: true when devices arrived, false when some left.
    using NoticeFn = std::function<void(bool connected)>;

    virtual ~CaptureDeviceSource() = default;

    virtual std::vector<PlatformCaptureDevice> Devices(PlatformMediaType type) = 0;
    // The display name of the default sound input, empty when there is none.
    virtual std::string DefaultSoundInputName() = 0;
    // The V4L2 node behind a camera, empty when it has none (a synthetic one).
    virtual std::string VideoNodeOf(const PlatformCaptureDevice &device) = 0;

    // Notices go to fn until StopNotices returns; StopNotices waits for a
    // notice in flight. Start twice replaces the function.
    virtual void StartNotices(NoticeFn fn) = 0;
    virtual void StopNotices() = 0;
};

// The process-wide source: the synthetic one when QUILLON_CAPTURE_BACKEND is
// "synthetic", else the Linux one. Made on first use.
std::shared_ptr<CaptureDeviceSource> SystemCaptureDevices();
// Replaces the process-wide source (tests); null makes it anew on next use.
void SetSystemCaptureDevices(std::shared_ptr<CaptureDeviceSource> source);
// True when the capture back-end is the synthetic one (read once).
bool SyntheticCaptureBackend();

// A sound input that hears what the computer plays: a PulseAudio monitor
// source (PulseAudio names every sink's monitor "<sink>.monitor").
bool IsDesktopAudioModelId(const std::string &modelId);
