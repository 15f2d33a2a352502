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

// Installs the camera back-end as the maker of video device objects.
void InstallSystemCameras();

// Stretches rows rows of rowBytes bytes to dstRows rows, linearly between
// neighbouring rows. No allocation; the capture threads call it.
void StretchCameraRows(const uint8_t *src, int rows, int rowBytes, uint8_t *dst, int dstRows);
