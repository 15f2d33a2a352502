/*
 * Picks the object behind each capture device. There is one maker slot per kind, camera or sound,
 * guarded by a mutex and read by MakeCaptureDeviceObject. When a slot is empty or its maker
 * returns null, the caller gets an object whose opens log and fail and whose queries answer false,
 * zero or -1. Capture sessions take ids from a process-wide atomic counter.
 */
#include "platform/CaptureDeviceObject.h"

#include "Control/DebugLog.h"

#include <atomic>
#include <mutex>

namespace {

// Starting at 1 keeps 0, which the failing object reports as its session id, apart from every real
// session's id.
std::atomic<int> g_nextSession{1};

// Stands where no device back-end is installed: every open fails, logged.
class NoCaptureDeviceObject : public CaptureDeviceObject
{
public:
    explicit NoCaptureDeviceObject(DeviceType type) : m_video(type == DEVICE_VIDEO) {}
    bool openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback, DeviceClockCallback, void *,
                          std::shared_ptr<CaptureSession>) override
    {
        // The name is kept so detDevId can report it after the failed open.
        m_name = info.ActiveInput().m_devName;
        DebugLog("CaptureDeviceObject: no camera back-end to open '%s'", m_name);
        return false;
    }
    bool openDeviceOfName(const std::string &name, const std::string &, DeviceAudioCallback, DeviceClockCallback,
                          void *, std::shared_ptr<CaptureSession>) override
    {
        m_name = name;
        DebugLog("CaptureDeviceObject: no sound back-end to open '%s'", m_name);
        return false;
    }
    void close() override {}
    int start() override { return -1; }
    void stop() override {}
    bool isValidDevice() override { return false; }
    bool isMatrox() override { return false; }
    bool isMuxed() override { return false; }
    int getSessionID() override { return 0; }
    bool isVideo() override { return m_video; }
    std::string detDevId() override { return m_name; }

private:
    bool m_video;
    std::string m_name;
};

std::mutex g_lock;
CaptureDeviceObjectMaker g_makers[2]; // by DeviceType; guarded by g_lock

} // namespace

CaptureSession::CaptureSession() : m_id(g_nextSession++) {}

std::unique_ptr<CaptureDeviceObject> MakeCaptureDeviceObject(DeviceType type)
{
    CaptureDeviceObjectMaker maker;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Any type other than DEVICE_VIDEO uses the sound slot.
        maker = g_makers[type == DEVICE_VIDEO ? 0 : 1];
    }
    // A maker that returns null also falls back, so callers always get a non-null object.
    if (maker)
        if (auto made = maker(type))
            return made;
    return std::make_unique<NoCaptureDeviceObject>(type);
}

void SetCaptureDeviceObjectMaker(CaptureDeviceObjectMaker maker)
{
    std::lock_guard<std::mutex> g(g_lock);
    // The camera slot takes a copy first, because moving maker into the sound slot empties it.
    g_makers[0] = maker;
    g_makers[1] = std::move(maker);
}

void SetCaptureDeviceObjectMaker(DeviceType type, CaptureDeviceObjectMaker maker)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_makers[type == DEVICE_VIDEO ? 0 : 1] = std::move(maker);
}
