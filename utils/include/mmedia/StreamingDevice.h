#pragma once

#include "mmedia/CaptureDevice.h"

#include <string>

namespace mmedia {

// Plays pictures and embedded sound out of one output connector.
class IStreamingDevice
{
public:
    class IObserver
    {
    public:
        // The frame shown at displayTime (in videoTimeScale units) was in time.
        virtual void EventComplete(long long displayTime, unsigned videoTimeScale) = 0;
        // A frame was late or dropped, or reporting a completion failed.
        virtual void OnFailed() = 0;
        virtual void OnStopped() = 0;

    protected:
        ~IObserver() = default;
    };

    virtual IStreamingDevice *Retain() = 0;
    virtual void Release() = 0;
    virtual int GetOutputsCount() const = 0;
    virtual void GetOutputInfo(int index, std::string &name) const = 0;
    virtual int GetOutput() const = 0;
    virtual void SetOutput(int index) = 0;
    virtual int GetCurrentOutputMediaTypesCount() const = 0;
    virtual void GetCurrentOutputMediaTypeInfo(int index, std::string &name, std::string &formatName) const = 0;
    virtual int GetCurrentOutputMediaType() const = 0;
    virtual void SetCurrentOutputMediaType(int index) = 0;
    virtual int GetCurrentOutputAudioTargetsCount() const = 0; // always 1
    virtual void GetCurrentOutputAudioTargetInfo(int index, std::string &name) const = 0;
    virtual int GetCurrentOutputAudioTarget() const = 0; // -1 for none
    virtual void SetCurrentOutputAudioTarget(int index) = 0;
    virtual void GetStreamingVideoParams(SVideoParams &params) const = 0;
    virtual void GetStreamingAudioParams(SAudioParams &params) const = 0;
    virtual void StartStreaming(IObserver *observer) = 0;
    virtual void StopStreaming() = 0;
    // Only the first scan is used; times in the video time scale.
    virtual void PassVideoFrame(long long time, const SImageScanRef *scan) = 0;
    // Interleaved samples; time in the audio time scale (48000).
    virtual void PassAudioSamples(long long time, const void *bytes, unsigned long frames) = 0;

protected:
    virtual ~IStreamingDevice() = default;
};

} // namespace mmedia
