/*
 * Runs one V4L2 camera node as a capture device. openDeviceOfInfo opens the node, and SetDevice
 * negotiates pixel format and size, derives the row stride and any vertical stretch, and maps the
 * buffers. start queues every buffer, turns streaming on and launches Run, which polls, dequeues a
 * filled buffer, passes it to Deliver and queues it again until m_stopping is set. stop joins that
 * thread before STREAMOFF, and close unmaps the buffers and frees them in the driver before
 * closing the descriptor.
 */
#include "platform/V4L2VideoDevice.h"

#include "Control/DebugLog.h"
#include "platform/SystemCamera.h"
#include "platform/V4L2Calls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

namespace {

struct CodePair
{
    uint32_t code;
    uint32_t pixfmt;
};
// Both lookups below return 0 for a value missing from this table, and SetDevice treats 0 as a
// format it cannot deliver.
constexpr CodePair kCodes[] = {
    {kCameraYUYV, V4L2_PIX_FMT_YUYV},
    {kCameraUYVY, V4L2_PIX_FMT_UYVY},
    {kCameraBGR24, V4L2_PIX_FMT_BGR24},
    {kCameraBGR32, V4L2_PIX_FMT_BGR32},
};

uint32_t PixFmtOf(uint32_t code)
{
    for (const auto &p : kCodes)
        if (p.code == code)
            return p.pixfmt;
    return 0;
}

uint32_t CodeOf(uint32_t pixfmt)
{
    for (const auto &p : kCodes)
        if (p.pixfmt == pixfmt)
            return p.code;
    return 0;
}

std::string CodeText(uint32_t code)
{
    return std::to_string(code);
}

// Repeats a call that a signal interrupted, so EINTR never reaches callers as a failure; other
// errors return below zero with errno set by the last try.
int Xioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = V4L2().ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// Waits this long for a buffer before looking at the stop flag again.
constexpr int kPollMs = 100;

} // namespace

V4L2VideoDevice::V4L2VideoDevice(std::string node) : m_node(std::move(node)) {}

V4L2VideoDevice::~V4L2VideoDevice()
{
    if (m_fd >= 0)
        close();
}

bool V4L2VideoDevice::openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback video,
                                       DeviceClockCallback clock, void *userData,
                                       std::shared_ptr<CaptureSession> session)
{
    BeginOpen(info, video, clock, userData, std::move(session));
    const auto &input = info.ActiveInput();

    m_fd = V4L2().open(m_node.c_str(), O_RDWR | O_NONBLOCK);
    if (m_fd < 0) {
        DebugLog("ERROR: Cant open video device(%s): %s", m_devId, std::strerror(errno));
        DebugLog("QtVideo: **ERROR**: setDevice");
        return false;
    }
    if (!SetDevice(input.m_pixelFormat, input.m_width, input.m_height)) {
        DebugLog("QtVideo: **ERROR**: setDevice");
        return false;
    }
    return true;
}

bool V4L2VideoDevice::SetDevice(uint32_t wantCode, uint32_t wantWidth, uint32_t wantHeight)
{
    if (wantCode)
        DebugLog("QtVideo: set pixelBufferAttributes %s->%s", "PixelFormatType", CodeText(wantCode));
    if (wantWidth && wantHeight) {
        DebugLog("QtVideo: set pixelBufferAttributes %s->%d", "Width", int(wantWidth));
        DebugLog("QtVideo: set pixelBufferAttributes %s->%d", "Height", int(wantHeight));
    }

    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(m_fd, VIDIOC_G_FMT, &fmt) < 0) {
        DebugLog("QtVideo: **ERROR** reading the format of %s: %s", m_node, std::strerror(errno));
        return false;
    }
    uint32_t pixfmt = wantCode ? PixFmtOf(wantCode) : fmt.fmt.pix.pixelformat;
    // Only the camera's own formats are delivered as they are; anything else
    // (MJPEG above all) is asked for as BGR24, which libv4l2 decodes.
    bool offered = false;
    // The search ends at the first match or when ENUM_FMT runs past the last index. A format that
    // libv4l2 only emulates does not count as offered.
    for (uint32_t i = 0; pixfmt && !offered; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(m_fd, VIDIOC_ENUM_FMT, &desc) < 0)
            break;
        offered = desc.pixelformat == pixfmt && !(desc.flags & V4L2_FMT_FLAG_EMULATED);
    }
    if (!offered || !CodeOf(pixfmt))
        pixfmt = V4L2_PIX_FMT_BGR24;
    fmt.fmt.pix.pixelformat = pixfmt;
    if (wantWidth && wantHeight) {
        fmt.fmt.pix.width = wantWidth;
        fmt.fmt.pix.height = wantHeight;
    }
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = 0;
    if (Xioctl(m_fd, VIDIOC_S_FMT, &fmt) < 0) {
        DebugLog("QtVideo: **ERROR** setting the format of %s: %s", m_node, std::strerror(errno));
        return false;
    }
    // The driver may change the format and size it was asked for, so everything below comes from
    // what S_FMT returned.
    const uint32_t code = CodeOf(fmt.fmt.pix.pixelformat);
    const int bpp = CameraBytesPerPixel(code);
    if (!bpp || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) {
        DebugLog("QtVideo: **ERROR** %s gives no usable format", m_node);
        return false;
    }
    m_actual.fourcc = code;
    m_actual.width = int(fmt.fmt.pix.width);
    m_actual.height = int(fmt.fmt.pix.height);
    const int minRow = m_actual.width * bpp;
    // A stride below width times bytes per pixel cannot hold a row, so that minimum is used
    // instead: 640 wide YUYV at 2 bytes gives at least 1280.
    m_actual.bytesPerRow = int(fmt.fmt.pix.bytesperline) >= minRow ? int(fmt.fmt.pix.bytesperline) : minRow;

    // Non-square pixels: the picture the camera means is pixelaspect (y / x)
    // times as tall. Without an answer the picture is taken as it is.
    int deviceWidth = 0, deviceHeight = 0;
    v4l2_cropcap crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(m_fd, VIDIOC_CROPCAP, &crop) == 0 && crop.pixelaspect.numerator && crop.pixelaspect.denominator) {
        deviceWidth = int(int64_t(m_actual.width) * crop.pixelaspect.denominator);
        deviceHeight = int(int64_t(m_actual.height) * crop.pixelaspect.numerator);
    }
    m_actual.outputHeight = m_actual.height;
    if (deviceWidth >= 1 && deviceHeight >= 1) {
        DebugLog("QtVideo: device(%dx%d) frame(%dx%d)", deviceWidth, deviceHeight, m_actual.width, m_actual.height);
        // With a 720x480 frame and pixel aspect 10/11, the device size is 7920x4800 and
        // outputHeight is 4800 * 720 / 7920 = 436 rows.
        m_actual.outputHeight = int(int64_t(deviceHeight) * m_actual.width / deviceWidth);
    }
    m_scratch.clear();
    // m_scratch stays empty for square pixels, and Deliver uses that emptiness to decide whether
    // to stretch.
    if (m_actual.outputHeight != m_actual.height)
        m_scratch.resize(size_t(m_actual.outputHeight) * size_t(m_actual.bytesPerRow));

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant fewer buffers than kBufferCount. The count it returns is the one
    // mapped, and zero counts as a failure.
    if (Xioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) {
        DebugLog("QtVideo: **ERROR** Cant add video output");
        return false;
    }
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (Xioctl(m_fd, VIDIOC_QUERYBUF, &b) < 0) {
            DebugLog("QtVideo: **ERROR** Cant add video output");
            return false;
        }
        void *p = V4L2().mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
        if (p == MAP_FAILED) {
            DebugLog("QtVideo: **ERROR** Cant add video output");
            return false;
        }
        m_buffers.push_back(Buffer{p, b.length});
    }
    return true;
}

int V4L2VideoDevice::start()
{
    DebugLog("QtKit Video[%s]: START session=0x%X", m_devId, SessionNumber());
    if (m_fd < 0 || m_streaming)
        return m_streaming ? 0 : -3;
    m_num_frame = 0;
    m_short_logged = false;
    DebugLog("QtVideo: START SESSION=0x%x", SessionNumber());
    for (uint32_t i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        // Every mapped buffer is queued before STREAMON, so the driver has somewhere to write the
        // first frames.
        if (Xioctl(m_fd, VIDIOC_QBUF, &b) < 0)
            return -3;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
        DebugLog("QtVideo: **ERROR** streaming does not start on %s: %s", m_node, std::strerror(errno));
        return -3;
    }
    m_streaming = true;
    m_stopping = false;
    m_thread = std::thread([this] { Run(); });
    return 0;
}

void V4L2VideoDevice::stop()
{
    DebugLog("QtKit Video[%s]: STOP session=0x%X", m_devId, SessionNumber());
    if (!m_streaming)
        return;
    DebugLog("QtVideo: STOP SESSION=0x%x", SessionNumber());
    // Run checks the flag after each poll of up to kPollMs, so the join returns once the current
    // wait or delivery ends.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    // Joining first keeps Run from dequeuing or queueing buffers while the driver takes them back.
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(m_fd, VIDIOC_STREAMOFF, &type); // also takes every buffer back
    m_streaming = false;
}

void V4L2VideoDevice::close()
{
    DebugLog("QtKit Video[%s]: CLOSE session=0x%X", m_devId, SessionNumber());
    stop();
    if (m_fd >= 0) {
        DebugLog("QtVideo: Try close video device name=%s", m_devId);
        Unmap();
        V4L2().close(m_fd);
        m_fd = -1;
    } else {
        DebugLog("QtVideo: **ERROR** Try close a closed video device");
    }
    m_session.reset();
    DebugLog("QtVideo: Full close video device");
}

void V4L2VideoDevice::Unmap()
{
    for (const Buffer &b : m_buffers)
        V4L2().munmap(b.start, b.length);
    m_buffers.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // Requesting zero buffers frees the driver's buffers. It comes after the munmap calls, so no
    // mapping still refers to them.
    Xioctl(m_fd, VIDIOC_REQBUFS, &req);
}

void V4L2VideoDevice::Run()
{
    while (!m_stopping) {
        const int ready = V4L2().poll(m_fd, POLLIN, kPollMs);
        // A timeout or an interrupted poll loops back to the stop check; any other poll error ends
        // the thread.
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0) {
            DebugLog("QtVideo: **ERROR** waiting for %s: %s", m_node, std::strerror(errno));
            return;
        }
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(m_fd, VIDIOC_DQBUF, &b) < 0) {
            // The descriptor is non-blocking, so EAGAIN means no filled buffer was there after
            // all, and the loop polls again.
            if (errno == EAGAIN)
                continue;
            DebugLog("QtVideo: **ERROR** reading a frame of %s: %s", m_node, std::strerror(errno));
            return;
        }
        Deliver(b.index, b.bytesused, b.flags, b.timestamp.tv_sec, b.timestamp.tv_usec);
        // The buffer is queued again even when Deliver dropped it, so the driver keeps all its
        // buffers.
        if (Xioctl(m_fd, VIDIOC_QBUF, &b) < 0) {
            DebugLog("QtVideo: **ERROR** giving a buffer back to %s: %s", m_node, std::strerror(errno));
            return;
        }
    }
}

bool V4L2VideoDevice::Deliver(uint32_t index, uint32_t bytesUsed, uint32_t flags, int64_t sec, int64_t usec)
{
    // m_num_frame counts every dequeued buffer, so with kDroppedAtStart at 24 the 25th buffer
    // after start is the first handed on.
    if (++m_num_frame <= kDroppedAtStart)
        return false;
    const size_t picture = size_t(m_actual.bytesPerRow) * size_t(m_actual.height);
    // A buffer is dropped when its index is not mapped, when the driver flagged an error, when it
    // holds less than stride times height (1280 * 480 = 614400 bytes for 640x480 YUYV), or when it
    // claims more than its mapping.
    if (index >= m_buffers.size() || (flags & V4L2_BUF_FLAG_ERROR) || bytesUsed < picture
        || bytesUsed > m_buffers[index].length) {
        // Only the first dropped buffer after each start is logged, so a camera sending short
        // frames does not flood the log.
        if (!m_short_logged)
            DebugLog("QtVideo: frame of %d bytes dropped, %d expected", int(bytesUsed), int(picture));
        m_short_logged = true;
        return false;
    }
    uint8_t *data = static_cast<uint8_t *>(m_buffers[index].start);
    int rows = m_actual.height;
    if (!m_scratch.empty()) {
        StretchCameraRows(data, m_actual.height, m_actual.bytesPerRow, m_scratch.data(), m_actual.outputHeight);
        data = m_scratch.data();
        rows = m_actual.outputHeight;
    }
    // The timestamp is in microseconds, with 1000000 units per second. The size is rows times
    // stride of whichever picture is handed on, raw or stretched.
    Hand(data, rows * m_actual.bytesPerRow, m_actual.bytesPerRow, m_actual.width, rows, sec * 1000000 + usec, 1000000,
         m_actual.fourcc);
    return true;
}
