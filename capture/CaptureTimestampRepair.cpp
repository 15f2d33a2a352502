/*
 * Keeps, per device pointer, an offset and a time scale for each of video and audio, in one
 * process-wide map. Init adds a device's entry, and Fix rebases each sample time. Cleanup clears
 * one stream, and removes the entry once the other stream is idle as well. A device with no entry
 * passes through Fix unchanged.
 */
#include "capture/CaptureTimestampRepair.h"

#include <cstdio>
#include <map>

namespace {

struct TimestampEntry
{
    int64_t m_videoScale = 0;
    int64_t m_videoOffset = -1;
    int64_t m_audioScale = 0;
    int64_t m_audioOffset = -1;
};

std::map<const void *, TimestampEntry> &Table()
{
    // The function-local static is built on first use. It holds entries until the Cleanup calls
    // remove them.
    static std::map<const void *, TimestampEntry> table;
    return table;
}

TimestampEntry *Find(const void *device)
{
    auto it = Table().find(device);
    return it == Table().end() ? nullptr : &it->second;
}

// Moves an offset to a new scale, rounding half up in integer arithmetic.
void Rescale(int64_t &offset, int64_t &currentScale, int64_t scale)
{
    if (scale == currentScale)
        return;
    // Callers reach this only with currentScale above zero. Offset 3000 at scale 1000 moved to
    // 48000 becomes (3000 × 48000 + 500) / 1000 = 144000.
    offset = (offset * scale + currentScale / 2) / currentScale;
    currentScale = scale;
}

} // namespace

void InitVideoTimestamp(const void *device)
{
    // operator[] creates the entry with the other stream's defaults. Video scale 0 then makes the
    // next FixVideoTimestamp the arming frame.
    Table()[device].m_videoOffset = 0;
}

void InitAudioTimestamp(const void *device)
{
    Table()[device].m_audioOffset = 0;
}

bool FixVideoTimestamp(const void *device, int64_t &time, int64_t scale)
{
    TimestampEntry *e = Find(device);
    if (!e)
        return true;
    // The first frame after Init only records the scale. Offset -1 makes the next frame the base.
    if (e->m_videoScale <= 0) {
        e->m_videoOffset = -1;
        e->m_videoScale = scale;
        return false;
    }
    if (e->m_videoOffset < 0) {
        e->m_videoScale = scale;
        e->m_videoOffset = time;
        std::fprintf(stderr, "----#100----       sync video device_time=%.2f\n", double(time) * 1000.0 / double(scale));
        time = 0;
        return true;
    }
    Rescale(e->m_videoOffset, e->m_videoScale, scale);
    time -= e->m_videoOffset;
    return true;
}

bool FixAudioTimestamp(const void *device, int64_t &time, int64_t scale)
{
    TimestampEntry *e = Find(device);
    if (!e)
        return true;
    // Before video arms, audio passes unrebased only if no video was initialised (offset -1).
    // After InitVideoTimestamp the offset is 0, so audio is held back.
    if (e->m_videoScale <= 0)
        return e->m_videoOffset < 0;
    if (e->m_audioScale <= 0) {
        e->m_audioOffset = time;
        e->m_audioScale = scale;
        std::fprintf(stderr, "----#100----       sync audio device_time=%.2f\n", double(time) * 1000.0 / double(scale));
        time = 0;
        return true;
    }
    Rescale(e->m_audioOffset, e->m_audioScale, scale);
    time -= e->m_audioOffset;
    return true;
}

void CleanupVideoTimestamp(const void *device)
{
    auto it = Table().find(device);
    if (it == Table().end())
        return;
    // With audio idle (offset -1), the whole entry goes. Otherwise only video resets, and audio
    // then passes unrebased until video is initialised again.
    if (it->second.m_audioOffset < 0) {
        Table().erase(it);
        return;
    }
    it->second.m_videoScale = 0;
    it->second.m_videoOffset = -1;
}

void CleanupAudioTimestamp(const void *device)
{
    auto it = Table().find(device);
    if (it == Table().end())
        return;
    if (it->second.m_videoOffset < 0) {
        Table().erase(it);
        return;
    }
    it->second.m_audioScale = 0;
    it->second.m_audioOffset = -1;
}
