/*
 * Queues each picture in a power-of-two ring with its source and output positions, and on each Get
 * drops queued pictures until one falls in an output period not yet served. Put stamps each
 * picture from a running source counter that Initialize resets. GetNearest compares each picture's
 * output period with the last one it returned.
 */
#include "Commanders/video/FrameRateConvertor.h"

#include "Control/VideoFrame.h"

FrameRateConvertor::FrameRateConvertor() : m_ring(8) {}

FrameRateConvertor::~FrameRateConvertor()
{
    while (m_count > 0) {
        delete m_ring[m_head].frame;
        // The mask works only because the ring size stays a power of two: 8 at first, and doubled
        // by Push.
        m_head = (m_head + 1) & (m_ring.size() - 1);
        --m_count;
    }
}

bool FrameRateConvertor::Initialize(int sourceFrameDuration, int sourceTimeScale, int outputFrameDuration,
                                    int outputTimeScale)
{
    m_source_frame_duration = sourceFrameDuration;
    m_source_time_scale = sourceTimeScale;
    m_output_frame_duration = outputFrameDuration;
    m_output_time_scale = outputTimeScale;
    m_source_position = 0;
    m_last_slot = -1;
    return true;
}

void FrameRateConvertor::Push(const FrameUnit &unit)
{
    if (m_count == m_ring.size()) {
        // Doubling keeps the size a power of two. The queued pictures are copied oldest first, so
        // the new head is 0.
        std::vector<FrameUnit> bigger(m_ring.size() * 2);
        for (size_t i = 0; i < m_count; ++i)
            bigger[i] = m_ring[(m_head + i) & (m_ring.size() - 1)];
        m_ring.swap(bigger);
        m_head = 0;
    }
    m_ring[(m_head + m_count) & (m_ring.size() - 1)] = unit;
    ++m_count;
}

void FrameRateConvertor::Put(VideoFrame *frame)
{
    FrameUnit unit;
    unit.frame = frame;
    unit.sourcePosition = m_source_position;
    // A source clock of 0 ticks per second has no positions: every picture
    // stays at 0 and only the first one of the run is served.
    unit.outputPosition =
        m_source_time_scale != 0 ? m_source_position * int64_t(m_output_time_scale) / int64_t(m_source_time_scale) : 0;
    Push(unit);
    m_source_position += m_source_frame_duration;
}

VideoFrame *FrameRateConvertor::GetNearest()
{
    while (m_count > 0) {
        FrameUnit unit = m_ring[m_head];
        m_head = (m_head + 1) & (m_ring.size() - 1);
        --m_count;
        // Example: source 1000/50000 and output 1000/25000 give positions 0, 1000, 2000, output
        // positions 0, 500, 1000 and slots 0, 0, 1, so every second picture is deleted.
        const int32_t slot =
            m_output_frame_duration != 0 ? int32_t(unit.outputPosition / int64_t(m_output_frame_duration)) : 0;
        if (slot > m_last_slot) {
            m_last_slot = slot;
            return unit.frame;
        }
        delete unit.frame;
    }
    return nullptr;
}
