/*
 * Produces frames without hardware. The settings live process-wide under a lock and are copied
 * into a camera at open, which checks them, rounds the width to even, sizes the picture and builds
 * one background row and one bar unit ahead of time. Start launches a thread that runs Run on a
 * fixed schedule until stop sets m_stopping and joins it. Each frame is painted into m_picture and
 * handed on with a stamp from a device clock bent by skew, jumps and jitter, and silent frames are
 * skipped.
 */
#include "platform/SyntheticCamera.h"

#include "Control/DebugLog.h"
#include "platform/SystemCamera.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace {

std::mutex g_settingsLock;
SyntheticCameraSettings g_settings; // guarded by g_settingsLock

// Monotonic nanoseconds. The open time and the frame schedule both come from this clock, so their
// difference is exact.
int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One pixel of the given grey level and one of the bar colour, as bytes.
void PixelBytes(uint32_t code, bool bar, std::vector<uint8_t> &out)
{
    const uint8_t y = bar ? 235 : 60;
    // The YUV codes fill a whole two-pixel unit of four bytes, so bars must step by two pixels.
    // BGR24 gets three bytes, and every other code falls to the four-byte layout, whose last byte
    // is 255.
    switch (code) {
    case kCameraYUYV:
        out = {y, uint8_t(bar ? 90 : 128), y, uint8_t(bar ? 240 : 128)};
        break;
    case kCameraUYVY:
        out = {uint8_t(bar ? 90 : 128), y, uint8_t(bar ? 240 : 128), y};
        break;
    case kCameraBGR24:
        out = {uint8_t(bar ? 40 : y), uint8_t(bar ? 200 : y), y};
        break;
    default:
        out = {uint8_t(bar ? 40 : y), uint8_t(bar ? 200 : y), y, 255};
        break;
    }
}

// Bounds are inclusive. An empty list, or a pair whose first is above its last, matches nothing.
bool InRange(const std::vector<std::pair<int, int>> &ranges, int n)
{
    for (const auto &r : ranges)
        if (n >= r.first && n <= r.second)
            return true;
    return false;
}

} // namespace

// Affects only cameras opened afterwards, because an open camera keeps its own copy.
void SetSyntheticCameraSettings(const SyntheticCameraSettings &settings)
{
    std::lock_guard<std::mutex> g(g_settingsLock);
    g_settings = settings;
}

SyntheticCameraSettings GetSyntheticCameraSettings()
{
    std::lock_guard<std::mutex> g(g_settingsLock);
    return g_settings;
}

SyntheticCamera::~SyntheticCamera()
{
    stop();
}

bool SyntheticCamera::openDeviceOfInfo(const DeviceNameInfo &info, DeviceVideoCallback video,
                                       DeviceClockCallback clock, void *userData,
                                       std::shared_ptr<CaptureSession> session)
{
    BeginOpen(info, video, clock, userData, std::move(session));
    const auto &input = info.ActiveInput();
    m_settings = GetSyntheticCameraSettings();
    // The record's pixel code and size override the process-wide values only when they are
    // non-zero.
    if (input.m_pixelFormat)
        m_settings.fourcc = input.m_pixelFormat;
    if (input.m_width && input.m_height) {
        m_settings.width = int(input.m_width);
        m_settings.height = int(input.m_height);
    }
    const int bpp = CameraBytesPerPixel(m_settings.fourcc);
    // An unknown code gives 0 bytes per pixel and fails here, before anything is allocated. A
    // width of at least 2 survives the even-rounding below.
    if (!bpp || m_settings.width < 2 || m_settings.height < 1 || m_settings.fps <= 0) {
        DebugLog("QtVideo: **ERROR**: setDevice");
        return false;
    }
    // YUYV pairs need an even width.
    m_settings.width &= ~1;
    // E.g. a 641×480 YUYV request becomes 640 wide, with 1280 bytes a row and 614,400 bytes of
    // picture.
    m_bytesPerRow = m_settings.width * bpp;
    m_picture.assign(size_t(m_bytesPerRow) * size_t(m_settings.height), 0);
    std::vector<uint8_t> grey;
    PixelBytes(m_settings.fourcc, false, grey);
    m_background.resize(size_t(m_bytesPerRow));
    // The 2-, 3- or 4-byte grey pattern divides the row length evenly, so every row ends on a
    // whole unit.
    for (size_t x = 0; x < m_background.size(); ++x)
        m_background[x] = grey[x % grey.size()];
    PixelBytes(m_settings.fourcc, true, m_barPixel);
    // The device clock counts from here, not from start, so the first stamp already includes the
    // wait between open and start.
    m_openedNs = SteadyNs();
    m_open = true;
    return true;
}

void SyntheticCamera::close()
{
    DebugLog("QtKit Video[%s]: CLOSE session=0x%X", m_devId, SessionNumber());
    stop();
    m_open = false;
}

int SyntheticCamera::start()
{
    DebugLog("QtKit Video[%s]: START session=0x%X", m_devId, SessionNumber());
    if (!m_open)
        return -3;
    if (m_thread.joinable())
        return 0;
    {
        // Cleared before the thread exists, so the flag left by an earlier stop cannot end this
        // run at once.
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = false;
    }
    m_thread = std::thread([this] { Run(); });
    return 0;
}

void SyntheticCamera::stop()
{
    if (!m_thread.joinable())
        return;
    DebugLog("QtKit Video[%s]: STOP session=0x%X", m_devId, SessionNumber());
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the lock that the thread's wait predicate checks, so the notify cannot fall
        // between the test and the sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SyntheticCamera::Paint(uint32_t counter)
{
    const int bpp = CameraBytesPerPixel(m_settings.fourcc);
    // A bar a sixteenth of the width, moving 8 pixels a frame (whole pixel
    // pairs for the YUV codes).
    const int barWidth = std::max(2, m_settings.width / 16) & ~1;
    const int barX = int((uint64_t(counter) * 8) % uint64_t(m_settings.width)) & ~1;
    for (int y = 0; y < m_settings.height; ++y) {
        uint8_t *row = m_picture.data() + size_t(y) * size_t(m_bytesPerRow);
        std::memcpy(row, m_background.data(), size_t(m_bytesPerRow));
        const int pixelsPerUnit = int(m_barPixel.size()) / bpp; // 2 for YUV pairs
        // The x < width test clips a bar at the right edge rather than wrapping it.
        for (int x = barX; x < barX + barWidth && x < m_settings.width; x += pixelsPerUnit)
            std::memcpy(row + size_t(x) * size_t(bpp), m_barPixel.data(), m_barPixel.size());
    }
    // Written after the rows so the painting does not overwrite it, in the machine's byte order.
    std::memcpy(m_picture.data(), &counter, sizeof counter);
}

void SyntheticCamera::Run()
{
    // Seeded the same way on every start, so each run draws the same jitter sequence.
    std::mt19937 random(m_settings.seed);
    std::uniform_real_distribution<double> jitter(-m_settings.jitterMs, m_settings.jitterMs);
    const double periodNs = 1e9 / m_settings.fps;
    const int64_t startNs = SteadyNs();
    double jumpedMs = 0.0;
    for (uint32_t n = 0;; ++n) {
        // Due times are counted from the start, not from the last wake, so late wakes never add up
        // to drift. E.g. at 30 fps, frame 3 is due 100 ms after start.
        const auto due = std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds(startNs + int64_t(periodNs * n)));
        {
            std::unique_lock<std::mutex> g(m_lock);
            if (m_wake.wait_until(g, due, [this] { return m_stopping; }))
                return;
        }
        for (const auto &j : m_settings.jumps)
            if (j.first == int(n))
                jumpedMs += j.second;
        // Drawn even for silent frames, so later frames get the same noise whatever the silences
        // are.
        const double noise = m_settings.jitterMs > 0 ? jitter(random) : 0.0;
        // A silent frame still uses up its number, so the counter in the next picture shows the
        // gap.
        if (InRange(m_settings.silences, int(n)))
            continue;
        // The device clock: time since open, scaled by the skew, plus jumps.
        const double realMs = double(startNs + int64_t(periodNs * n) - m_openedNs) / 1e6;
        // E.g. 1000 ms real time with skewPpm 100 gives 1000.1 ms, before jumps and noise are
        // added.
        const double deviceMs = realMs * (1.0 + m_settings.skewPpm * 1e-6) + jumpedMs + noise;
        Paint(n);
        Hand(m_picture.data(), int(m_picture.size()), m_bytesPerRow, m_settings.width, m_settings.height,
             int64_t(deviceMs * 1000.0), 1000000, m_settings.fourcc);
    }
}
