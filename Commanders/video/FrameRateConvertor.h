#pragma once
// FrameRateConvertor: thins a camera that delivers more pictures per second
// than the programme needs. Pictures go in at the source rate (their own
// time stamps are not used: they are taken to arrive exactly at that rate)
// and come out at most one per output period; the surplus is released.
//
// Thread: no lock of its own. The camera node calls Put and Get on the
// delivering camera's thread and Initialize on the main thread, always under
// that camera's mutex.
//
// Ownership: Put takes the picture; Get hands the returned picture to the
// caller; queued pictures are released by the destructor.
//
// Storage: a ring that only grows, so a steady Put/Get allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

class VideoFrame;

class FrameRateConvertor
{
public:
    struct FrameUnit
    {
        VideoFrame *frame = nullptr;
        int64_t sourcePosition = 0; // source ticks
        int64_t outputPosition = 0; // output ticks
    };

    FrameRateConvertor();
    virtual ~FrameRateConvertor();
    FrameRateConvertor(const FrameRateConvertor &) = delete;
    FrameRateConvertor &operator=(const FrameRateConvertor &) = delete;

    // New clocks; the source position and the last served period start
    // again. Pictures already queued stay queued. Always true.
    bool Initialize(int sourceFrameDuration, int sourceTimeScale, int outputFrameDuration, int outputTimeScale);
    // Takes ownership and queues the picture at the current source position.
    void Put(VideoFrame *frame);
    // The oldest queued picture that opens a new output period (the caller
    // owns it), releasing the queued ones before it whose period was served;
    // null when there is none.
    VideoFrame *Get() { return GetNearest(); }
    VideoFrame *GetNearest();
    int queued() const { return int(m_count); }

private:
    void Push(const FrameUnit &unit);

    int32_t m_source_frame_duration = 1000;
    int32_t m_source_time_scale = 25000;
    int64_t m_source_position = 0;
    int32_t m_output_frame_duration = 1000;
    int32_t m_output_time_scale = 25000;
    int32_t m_last_slot = -1;
    std::vector<FrameUnit> m_ring; // capacity a power of two
    size_t m_head = 0;
    size_t m_count = 0;
};
