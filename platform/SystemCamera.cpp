/*
 * Connects camera records to devices. The maker installed by InstallSystemCameras builds a
 * SystemCamera, whose open finds the listed camera by display name. It then creates and opens a
 * V4L2 device for the camera's node, or the synthetic camera when there is no node, and forwards
 * every later call to it. CameraDeviceObject keeps what an open receives and stamps each frame
 * with the clock callback's time before passing it to the video callback.
 */
#include "platform/SystemCamera.h"

#include "Control/DebugLog.h"
#include "platform/SyntheticCamera.h"
#include "platform/V4L2VideoDevice.h"

#include <cstring>

namespace {

// Chooses the device at open time: until then it is unknown whether the
// record names a V4L2 node or the synthetic camera.
class SystemCamera : public CaptureDeviceObject
{
public:
    bool openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback video, DeviceClockCallback clock,
                          void *userData, std::shared_ptr<CaptureSession> session) override
    {
        const auto &input = info.ActiveInput();
        // Kept so detDevId still has an answer when the lookup fails or no device exists yet.
        m_name = input.m_devName;
        PlatformCaptureDevice device;
        std::string node;
        if (!FindListedCamera(input.m_devName + info.m_nameSuffix, input.m_devName, device, node)) {
            DebugLog("QtVideo: **ERROR**: setDevice");
            return false;
        }
        // An empty node, which VideoNodeOf gives for an entry without one, selects the synthetic
        // camera.
        if (node.empty())
            m_device = std::make_unique<SyntheticCamera>();
        else
            m_device = std::make_unique<V4L2VideoDevice>(node);
        // If this open fails, m_device stays set, and isValidDevice then depends on the device's
        // own answer.
        return m_device->openDeviceOfInfo(info, video, clock, userData, std::move(session));
    }
    bool openDeviceOfName(const std::string &, const std::string &, DeviceAudioCallback, DeviceClockCallback, void *,
                          std::shared_ptr<CaptureSession>) override
    {
        // A camera record has no sound half, so opening by name fails.
        return false;
    }
    void close() override
    {
        if (m_device)
            m_device->close();
    }
    // With no device yet, start gives -3, the same value the synthetic camera returns when it is
    // not open.
    int start() override { return m_device ? m_device->start() : -3; }
    void stop() override
    {
        if (m_device)
            m_device->stop();
    }
    bool isValidDevice() override { return m_device && m_device->isValidDevice(); }
    bool isMatrox() override { return m_device && m_device->isMatrox(); }
    bool isMuxed() override { return m_device && m_device->isMuxed(); }
    int getSessionID() override { return m_device ? m_device->getSessionID() : 0; }
    bool isVideo() override { return true; }
    std::string detDevId() override { return m_device ? m_device->detDevId() : m_name; }

private:
    std::string m_name;
    std::unique_ptr<CaptureDeviceObject> m_device;
};

} // namespace

int CameraDeviceObject::getSessionID()
{
    DebugLog("QtVideo: Session3 video 0x%X", SessionNumber());
    return SessionNumber();
}

void CameraDeviceObject::BeginOpen(const DeviceNameInfo &info, DeviceVideoCallback video, DeviceClockCallback clock,
                                   void *userData, std::shared_ptr<CaptureSession> session)
{
    m_devId = info.ActiveInput().m_devName;
    // A caller that passes no session gets a new one, so SessionNumber reads a real session after
    // every open.
    m_session = session ? std::move(session) : std::make_shared<CaptureSession>();
    DebugLog("QtKit Video[%s]: OPEN session=0x%X", m_devId, SessionNumber());
    DebugLog("QtVideo: session2 video 0x%X", SessionNumber());
    m_vcallback = video;
    m_stcallback = clock;
    m_userdata = userData;
}

void CameraDeviceObject::Hand(void *data, int size, int bytesPerRow, int width, int height, int64_t timeValue,
                              int64_t timeScale, uint32_t code)
{
    DeviceFrameTimeInfo time;
    // Without a clock callback clock_ms is 0, and without a video callback the frame goes nowhere.
    time.clock_ms = m_stcallback ? m_stcallback() : 0;
    time.time_value = timeValue;
    time.time_scale = timeScale;
    if (m_vcallback)
        m_vcallback(m_userdata, m_userdata, data, size, bytesPerRow, width, height, time, code);
}

int CameraBytesPerPixel(uint32_t code)
{
    switch (code) {
    case kCameraYUYV:
    case kCameraUYVY:
        return 2;
    case kCameraBGR24:
        return 3;
    case kCameraBGR32:
        return 4;
    default:
        return 0;
    }
}

bool FindListedCamera(const std::string &fullName, const std::string &devName, PlatformCaptureDevice &found,
                      std::string &node)
{
    auto source = SystemCaptureDevices();
    auto list = source->Devices(PlatformMediaType::Video);
    const auto muxed = source->Devices(PlatformMediaType::Muxed);
    // Cameras come before muxed devices, so when names are equal the camera wins.
    list.insert(list.end(), muxed.begin(), muxed.end());
    const int count = int(list.size());
    DebugLog("QtVideo: Try open video device name=%s, count=%d", fullName, count);
    std::string report = "Selecting " + fullName + " from list(" + std::to_string(count)
                         + "):\n================================\n";
    // The whole name wins over the name without its tail: "USB Camera #2"
    // must not open the "USB Camera" listed before it.
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        const std::string &text = list[size_t(i)].displayName;
        report += std::to_string(i) + ") " + text + "\n";
        DebugLog("QtVideo: device %d is '%s(%s)'", i, text, devName);
        // An exact full-name match replaces any earlier devName match and ends the search.
        // Otherwise the first devName match stays chosen, e.g. when no entry carries the "#" tail.
        if (text == fullName || (chosen < 0 && text == devName))
            chosen = i;
        if (text == fullName)
            break;
    }
    if (chosen >= 0) {
        found = list[size_t(chosen)];
        // When nothing matched, found and node are left untouched.
        node = source->VideoNodeOf(found);
        report += "Selected " + found.displayName + "\n================================";
    }
    DebugLog(report);
    return chosen >= 0;
}

void InstallSystemCameras()
{
    SetCaptureDeviceObjectMaker(DEVICE_VIDEO, [](DeviceType) { return std::make_unique<SystemCamera>(); });
}

void StretchCameraRows(const uint8_t *src, int rows, int rowBytes, uint8_t *dst, int dstRows)
{
    if (rows <= 0 || dstRows <= 0)
        return;
    // Source position of each output row in 16.16 fixed point, ends matched.
    const int64_t step = dstRows > 1 ? (int64_t(rows - 1) << 16) / (dstRows - 1) : 0;
    for (int y = 0; y < dstRows; ++y) {
        const int64_t pos = step * y;
        const int i = int(pos >> 16);
        const uint32_t f = uint32_t(pos & 0xFFFF);
        const uint8_t *a = src + size_t(i) * size_t(rowBytes);
        uint8_t *out = dst + size_t(y) * size_t(rowBytes);
        // The i + 1 test keeps b inside the source on the last row.
        if (f == 0 || i + 1 >= rows) {
            std::memcpy(out, a, size_t(rowBytes));
            continue;
        }
        const uint8_t *b = a + rowBytes;
        for (int x = 0; x < rowBytes; ++x)
            out[x] = uint8_t((a[x] * (65536u - f) + b[x] * f) >> 16);
    }
}
