#pragma once
// The device-neutral contract of the capture layer: the input records, the
// configuration interface every back-end offers, and the base of every
// enumerated capture device (capture cards and recorders).
//
// Threads: configuration runs on the main thread; a device's capture thread
// delivers pictures holding m_video_mutex and samples holding m_audio_mutex,
// and every change of a handler's settings is made under the same lock. One
// of the two locks at a time; never the other way round with a manager's
// lock (manager lock first).

#include "capture/DeviceCallbackHandler.h"
#include "capture/MediaTypeBase.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One video input of a device.
struct SVideoInputInfo
{
    enum EType : int32_t {
        OTHER = 0,
        SDI = 1,
        HDMI = 2,
        DVI = 3,
        SDTI = 4,
        OPTICAL_SDI = 5,
        COMPONENT = 6,
        COMPOSITE = 7,
        SVIDEO = 8,
        DV = 9,
    };
    int64_t m_id = 0;
    std::string m_name;
    EType m_type = OTHER;
};

// One audio input of a device.
struct SAudioInputInfo
{
    enum EType : int32_t {
        OTHER = 0,
        EMBEDDED = 1,
        SDI = 2,
        HDMI = 3,
        AES_EBU = 4,
        ANALOG = 5,
        ANALOG_XLR = 6,
        ANALOG_RCA = 7,
        SPDIF = 8,
        OPTICAL_SPDIF = 9,
        DV = 10,
    };
    int64_t m_id = 0;
    std::string m_name;
    EType m_type = OTHER;
};

// The configuration interface of a capture back-end. Refusals come back as
// false; nothing here throws to the caller.
class CaptureDevConfiguratorBase
{
public:
    virtual ~CaptureDevConfiguratorBase() = default;
    virtual std::string GetName() = 0;
    // Callers pass an empty vector.
    virtual void GetVideoInputs(std::vector<SVideoInputInfo> &inputs) = 0;
    virtual bool ActivateVideoInput(long long id) = 0;
    // Negative: no active input.
    virtual long long GetActiveVideoInput() = 0;
    // The audio inputs that go with the active video input.
    virtual void GetAudioInputs(std::vector<SAudioInputInfo> &inputs) = 0;
    virtual bool ActivateAudioInput(long long id) = 0;
    // Negative: no active audio input.
    virtual long long GetActiveAudioInput() = 0;
    // Replaces the vector's content.
    virtual void GetVideoInputMediaTypes(long long id, MediaTypeList &types) = 0;
    // False for an empty pointer or a media type of another back-end.
    virtual bool SetMediaType(MediaTypePtr type) = 0;
    // Empty when there is none.
    virtual MediaTypePtr GetMediaType() = 0;
    // The device's choice of inputs and format as an XmlChunk.
    virtual std::string SerializeConfig() = 0;
    // False when the chunk is not the device's or does not fit it.
    virtual bool UnserializeConfig(const char *text, unsigned long length) = 0;
};

// An enumerated capture device, held by std::shared_ptr in its enumerator's
// list and in the capture manager's selection.
class CaptureDevBase : public CaptureDevConfiguratorBase
{
public:
    CaptureDevBase();
    // Destroys the members only: a back-end stops capturing in its own destructor.
    ~CaptureDevBase() override = default;

    // "decklink://..." or "BMStreaming://...": stable for the same device.
    virtual std::string GetId() = 0;
    // Starts the handlers, then capture on the active input in the current format.
    virtual bool Start() = 0;
    // Stops capture, then the handlers.
    virtual void Stop() = 0;
    virtual bool Started() = 0;

    std::mutex m_video_mutex;
    DeviceCallbackHandlerVideo m_video_handler; // guarded by m_video_mutex
    std::mutex m_audio_mutex;
    DeviceCallbackHandlerAudio m_audio_handler; // guarded by m_audio_mutex
    bool m_audio_grabbing = false;              // guarded by m_audio_mutex: audio reaches the handler only while true
};
