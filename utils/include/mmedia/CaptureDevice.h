#pragma once

// How the device library describes pictures and sound to its users, and the
// capture device interface the capture layer drives.

#include <cstdint>
#include <string>

namespace mmedia {

enum EImageFormat : uint32_t
{
    kImageFormatYUV422_8bit = 0x40550010,  // 2vuy
    kImageFormatYUV422_10bit = 0x40550100, // v210
    kImageFormatRGB_8bit = 0x10008000,     // BGRA
    // Added to the two YUV codes for a mode in the Rec. 709 colour space.
    kImageFormatRec709Bit = 1,
};

// Field and 3D flags word: low bits 0 progressive, 1 upper field first, 2
// lower field first; a dual-stream 3D mode adds this.
constexpr uint32_t kVideoFlagsDualStream3D = 0x81000000;

// Picture aspect, numerator * 65536 + denominator.
constexpr uint32_t kAspect4x3 = 0x40003;
constexpr uint32_t kAspect16x9 = 0x100009;

// One image plane.
struct SImageScanRef
{
    const void *pixels; // the first row
    int32_t rowBytes;
};

struct SVideoParams
{
    uint32_t imageFormat; // EImageFormat
    uint32_t flags;       // field and 3D flags
    uint32_t aspect;
    uint32_t width;
    uint32_t height;
    uint32_t timeScale;     // units per second of frame times
    uint32_t frameDuration; // in timeScale units
};

struct SAudioParams
{
    // Low byte: channels; top byte: bytes per sample (4 or 2, signed
    // little-endian integers).
    uint32_t sampleFormat;
    uint32_t timeScale; // 48000
    uint32_t divisor;   // the sample rate is timeScale / divisor
};

class ICaptureDevice
{
public:
    class IObserver
    {
    public:
        // scans[0] is the picture (left eye in 3D); scans[1] is filled only in
        // a dual-stream 3D media type. Valid only during the call.
        virtual void OnVideoFrame(long long time, const SImageScanRef *scans) = 0;
        // Interleaved samples in the format of SAudioParams.
        virtual void OnAudioSamples(long long time, const void *bytes, unsigned long frames) = 0;
        virtual void OnFailed() = 0;
        virtual void OnStopped() = 0;

    protected:
        ~IObserver() = default;
    };

    virtual ICaptureDevice *Retain() = 0;
    virtual void Release() = 0;
    virtual int GetInputsCount() const = 0;
    virtual void GetInputInfo(int index, std::string &name) const = 0;
    virtual int GetInput() const = 0;
    virtual void SetInput(int index) = 0;
    virtual int GetCurrentInputMediaTypesCount() const = 0;
    virtual void GetCurrentInputMediaTypeInfo(int index, std::string &name, std::string &formatName) const = 0;
    virtual int GetCurrentInputMediaType() const = 0;
    virtual void SetCurrentInputMediaType(int index) = 0;
    virtual int GetCurrentInputAudioSourcesCount() const = 0;
    virtual void GetCurrentInputAudioSourceInfo(int index, std::string &name) const = 0;
    virtual int GetCurrentInputAudioSource() const = 0; // -1 for none
    virtual void SetCurrentInputAudioSource(int index) = 0;
    virtual void GetCaptureVideoParams(SVideoParams &params) const = 0;
    virtual void GetCaptureAudioParams(SAudioParams &params) const = 0;
    virtual void StartCapture(IObserver *observer) = 0;
    virtual void StopCapture() = 0;

protected:
    // Destroyed through Release, never deleted by its users.
    virtual ~ICaptureDevice() = default;
};

} // namespace mmedia
