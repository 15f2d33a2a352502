#include "Control/VideoFrame.h"

#include "Control/DebugLog.h"

VideoFrame::VideoFrame(unsigned size, unsigned frameNumber, bool force) : Packet(size, frameNumber, PAK_VIDEO, force)
{
}

VideoFrame::VideoFrame(const Packet *source, unsigned size, bool force) : Packet(source, size, force)
{
    if (!source) {
        DebugLog("VideoFrame:: copy from empty frame");
        return;
    }
    if (source->GetType() != PAK_VIDEO) {
        DebugLog("VideoFrame:: Copy from not Video Frame (%s)", source->GetTypeStr());
        return;
    }
    copyFields(*static_cast<const VideoFrame *>(source));
}

void VideoFrame::copyFields(const VideoFrame &o)
{
    m_format = o.m_format;
    m_source_type = o.m_source_type;
    m_channels_packing = o.m_channels_packing;
    m_width = o.m_width;
    m_height = o.m_height;
    m_bytes_per_line = o.m_bytes_per_line;
    m_bottom_up = o.m_bottom_up;
    m_deinterlaced = o.m_deinterlaced;
    m_source_id = o.m_source_id;
    m_black_frame = o.m_black_frame;
    m_aspect = o.m_aspect;
    m_key_frame = o.m_key_frame;
}
