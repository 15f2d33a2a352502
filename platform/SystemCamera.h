#pragma once
// The camera back-end of the device objects: finds the listed camera for a
// record and opens it as a V4L2 device (a node under /dev) or as the
// synthetic camera (a listed camera without a node). The four-character
// pixel codes below are what the cameras speak at their edge, whatever the
// device underneath uses.

#include "platform/CaptureDeviceObject.h"
#include "platform/CaptureDeviceSource.h"

#include <cstdint>
#include <string>

constexpr uint32_t CameraFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}
constexpr uint32_t kCameraYUYV = CameraFourCC('y', 'u', 'v', 's');
constexpr uint32_t kCameraUYVY = CameraFourCC('2', 'v', 'u', 'y');
constexpr uint32_t kCameraBGR24 = CameraFourCC('2', '4', 'B', 'G');
constexpr uint32_t kCameraBGR32 = CameraFourCC('B', 'G', 'R', 'A');

// Bytes per pixel of one of the four codes; 0 for any other.
int CameraBytesPerPixel(uint32_t code);

// The listed camera (cameras, then devices of picture and sound) whose
// display name is fullName (the name with its "#" tail) or devName; logs the
// list it chose from. False when none is.
bool FindListedCamera(const std::string &fullName, const std::string &devName, PlatformCaptureDevice &found,
                      std::string &node);

// What the V4L2 and the synthetic camera share: the record's name, the
// session, the callbacks, and the answers of a camera without a sound half.
class CameraDeviceObject : public CaptureDeviceObject
{
public:
    bool openDeviceOfName(const std::string &, const std::string &, DeviceAudioCallback, DeviceClockCallback, void *,
                          std::shared_ptr<CaptureSession>) override
    {
        return false;
    }
    bool isMatrox() override { return m_devId.find("Matrox") != std::string::npos; }
    bool isMuxed() override { return false; }
    int getSessionID() override;
    bool isVideo() override { return true; }
    std::string detDevId() override { return m_devId; }

protected:
    // Keeps what an open is given (a new session when none) and logs the open.
    void BeginOpen(const DeviceNameInfo &info, DeviceVideoCallback video, DeviceClockCallback clock, void *userData,
                   std::shared_ptr<CaptureSession> session);
    int SessionNumber() const { return m_session ? m_session->id() : 0; }
    // One frame to the callback, stamped with the device time and the clock.
    void Hand(void *data, int size, int bytesPerRow, int width, int height, int64_t timeValue, int64_t timeScale,
              uint32_t code);

    std::string m_devId;
    std::shared_ptr<CaptureSession> m_session;
    DeviceVideoCallback m_vcallback = nullptr;
    DeviceClockCallback m_stcallback = nullptr;
    void *m_userdata = nullptr;
};

// Installs the camera back-end as the maker of video device objects.
void InstallSystemCameras();

// Stretches rows rows of rowBytes bytes to dstRows rows, linearly between
// neighbouring rows. No allocation; the capture threads call it.
void StretchCameraRows(const uint8_t *src, int rows, int rowBytes, uint8_t *dst, int dstRows);
