#pragma once
// V4L2VideoDevice: one opened V4L2 camera node as a device object. It asks
// the camera for the size and pixel code the capture manager chose (a camera
// without YUYV is asked for BGR24, which libv4l2 decodes from its MJPEG),
// maps a few buffers and, between start and stop, runs its own streaming
// thread that hands every filled buffer to the video callback in place,
// stamped with the buffer's monotonic time. Every call goes through the V4L2
// call table (platform/V4L2Calls.h).
//
// Each buffer is judged by the format negotiated at open and by its own
// filled length: a buffer shorter than a whole picture is dropped rather than
// read past. The first frames after each start are dropped too (a camera's
// first pictures are often dark or half-exposed). A camera whose pixels are
// not square (the driver's pixel aspect) is stretched vertically into a
// scratch buffer made at open, so no frame allocates.
//
// Threads: open, start, stop and close on the caller's thread (the capture
// manager's); the callback on the streaming thread. m_stopping is the only
// field both touch while streaming; everything else is set before the thread
// starts and read after it is joined.

#include "platform/SystemCamera.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class V4L2VideoDevice : public CameraDeviceObject
{
public:
    // Frames dropped after each start.
    static constexpr int kDroppedAtStart = 24;
    static constexpr int kBufferCount = 4;

    // The format frames are described by (negotiated at open).
    struct Format
    {
        uint32_t fourcc = 0; // four-character code of the callback
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;
        int outputHeight = 0; // rows handed on (differs when stretched)
    };

    explicit V4L2VideoDevice(std::string node);
    ~V4L2VideoDevice() override;

    bool openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback video, DeviceClockCallback clock,
                          void *userData, std::shared_ptr<CaptureSession> session) override;
    void close() override;
    // 0, or -3 when streaming does not start.
    int start() override;
    void stop() override;
    bool isValidDevice() override { return m_fd >= 0; }

    Format actual() const { return m_actual; }

private:
    struct Buffer
    {
        void *start = nullptr;
        size_t length = 0;
    };

    // Negotiates the format and maps the buffers; false after logging.
    bool SetDevice(uint32_t wantCode, uint32_t wantWidth, uint32_t wantHeight);
    void Unmap();
    void Run();
    // One dequeued buffer; false when it was dropped.
    bool Deliver(uint32_t index, uint32_t bytesUsed, uint32_t flags, int64_t sec, int64_t usec);

    const std::string m_node;
    int m_fd = -1;
    Format m_actual;
    std::vector<Buffer> m_buffers;
    std::vector<uint8_t> m_scratch; // the stretched picture; sized at open
    int m_num_frame = 0;            // streaming thread while it runs
    bool m_short_logged = false;    // streaming thread while it runs
    bool m_streaming = false;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
