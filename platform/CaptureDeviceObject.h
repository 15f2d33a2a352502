#pragma once
// CaptureDeviceObject: one opened system capture device (a camera or a sound
// input) as the device registry drives it: open once, start, stop, close,
// and a few queries. Implementations live beside this header (the V4L2
// camera, the PulseAudio input, the synthetic devices) and are made through
// one maker, which the registry calls; until one is installed every open
// fails with a log line, so no device pretends to run.
//
// Also the callback types and the time stamp that the devices hand with each
// frame and sample buffer, and the capture session that the two halves of one
// device share. Threads: open, start, stop and close on the caller's thread;
// the callbacks on the device's own capture thread.

#include "platform/DeviceNameInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The time stamp of one frame or sample buffer, passed by value.
struct DeviceFrameTimeInfo
{
    int64_t reserved[2] = {0, 0}; // zero; read by nobody
    int64_t time_value = 0;       // presentation time in units of time_scale
    int64_t time_scale = 0;       // units per second
    int64_t clock_ms = 0;         // the clock callback's reading at arrival
};

// (user data, user data, picture, bytes, bytes per line, width, height, time, pixel code)
using DeviceVideoCallback = void (*)(void *, void *, void *, int, int, int, int, DeviceFrameTimeInfo, unsigned long);
// (user data, user data, samples, bytes, bits per channel, rate, frames, channels,
//  unused, time, format id, format flags)
using DeviceAudioCallback = void (*)(void *, void *, void *, int, int, int, int, int, double, DeviceFrameTimeInfo,
                                     unsigned long, unsigned long);
// The current time in milliseconds.
using DeviceClockCallback = int64_t (*)();
using DeviceErrorCallback = void (*)(long);

// What the two halves of one device run in. Its id is a number from a
// process-wide counter (never an address), so two halves compare equal.
class CaptureSession
{
public:
    CaptureSession();
    int id() const { return m_id; }

private:
    const int m_id;
};

class CaptureDeviceObject
{
public:
    virtual ~CaptureDeviceObject() = default;

    // A camera: the record as listed, with the format the manager chose.
    virtual bool openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback video, DeviceClockCallback clock,
                                  void *userData, std::shared_ptr<CaptureSession> session) = 0;
    // A sound input, by its display name (the class is not needed to find it).
    virtual bool openDeviceOfName(const std::string &name, const std::string &devClass, DeviceAudioCallback audio,
                                  DeviceClockCallback clock, void *userData,
                                  std::shared_ptr<CaptureSession> session) = 0;
    virtual void close() = 0;
    virtual int start() = 0;
    virtual void stop() = 0;
    virtual bool isValidDevice() = 0;
    virtual bool isMatrox() = 0;
    virtual bool isMuxed() = 0;
    // The session's id.
    virtual int getSessionID() = 0;
    virtual bool isVideo() = 0;
    // The name it was opened with.
    virtual std::string detDevId() = 0;
};

using CaptureDeviceObjectMaker = std::function<std::unique_ptr<CaptureDeviceObject>(DeviceType type)>;

// A new, unopened device object of that kind.
std::unique_ptr<CaptureDeviceObject> MakeCaptureDeviceObject(DeviceType type);
// Installs the maker for both kinds (null puts back the one whose opens
// fail). Set before devices are opened; main thread.
void SetCaptureDeviceObjectMaker(CaptureDeviceObjectMaker maker);
// The same for one kind only, so the camera and the sound back-ends install
// themselves independently.
void SetCaptureDeviceObjectMaker(DeviceType type, CaptureDeviceObjectMaker maker);
