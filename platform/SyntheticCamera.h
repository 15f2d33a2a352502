#pragma once
// SyntheticCamera: a camera without hardware, behind the same device-object
// interface as the V4L2 one, so that tests and machines without a camera run
// the whole capture path. Between start and stop its own thread delivers a
// moving bar at the chosen size, rate and pixel code, with the frame counter
// (since start, 32-bit little-endian) in the picture's first four bytes.
// Its frames carry the time of a device clock of its own, which may run
// fast or slow (skew), wobble (seeded jitter), jump, and fall silent for
// some frames, to exercise the time model.
//
// Threads: open, start, stop and close on the caller's thread; the callback
// on the camera's thread. The settings are process-wide, read at open.

#include "platform/SystemCamera.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

struct SyntheticCameraSettings
{
    int width = 640; // used when the record asks for no size
    int height = 480;
    uint32_t fourcc = 0x79757673; // 'yuvs'; used when the record asks for none
    double fps = 30.0;
    double skewPpm = 0.0;  // the device clock runs this much fast (negative: slow)
    double jitterMs = 0.0; // each stamp off by up to this much either way
    uint32_t seed = 1;
    std::vector<std::pair<int, double>> jumps;  // (frame, ms): the device clock jumps before that frame
    std::vector<std::pair<int, int>> silences;  // (first, last) frames that never arrive
};

void SetSyntheticCameraSettings(const SyntheticCameraSettings &settings);
SyntheticCameraSettings GetSyntheticCameraSettings();

class SyntheticCamera : public CameraDeviceObject
{
public:
    SyntheticCamera() = default;
    ~SyntheticCamera() override;

    // Fails for a pixel code it cannot paint.
    bool openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback video, DeviceClockCallback clock,
                          void *userData, std::shared_ptr<CaptureSession> session) override;
    void close() override;
    int start() override;
    void stop() override;
    bool isValidDevice() override { return m_open; }

private:
    void Run();
    void Paint(uint32_t counter);

    bool m_open = false;
    SyntheticCameraSettings m_settings;
    int m_bytesPerRow = 0;
    std::vector<uint8_t> m_picture; // camera thread while it runs
    std::vector<uint8_t> m_background;
    std::vector<uint8_t> m_barPixel;
    int64_t m_openedNs = 0;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_lock
    std::thread m_thread;
};
