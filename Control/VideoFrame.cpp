/*
 * Builds picture packets and holds the per-format rules the nodes share. The copying constructor
 * passes source to Packet first, then copies the picture fields only from a video source. The
 * static helpers give a format's log name, its bits per pixel, its row size and the aspect code of
 * a size.
 */
#include "Control/VideoFrame.h"

#include "Control/DebugLog.h"

#include <cmath>

VideoFrame::VideoFrame(unsigned size, unsigned frameNumber, bool force) : Packet(size, frameNumber, PAK_VIDEO, force)
{
}

VideoFrame::VideoFrame(const Packet *source, unsigned size, bool force) : Packet(source, size, force)
{
    // The fields keep their zero defaults when source is null or not a video packet.
    if (!source) {
        DebugLog("VideoFrame:: copy from empty frame");
        return;
    }
    if (source->GetType() != PAK_VIDEO) {
        DebugLog("VideoFrame:: Copy from not Video Frame (%s)", source->GetTypeStr());
        return;
    }
    // The type check above makes this downcast valid.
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

const char *VideoFrame::FormatName(int format)
{
    switch (format) {
    case NONE: return "None";
    case RGB24: return "RGB24";
    case RGB32: return "RGB32";
    case ARGB32: return "ARGB32";
    case BGR32: return "BGR32";
    case YUV12: return "YUV12";
    case UYVY: return "UYVY";
    case HDYC: return "HDYC";
    case YUVS422: return "YUVS422";
    case V210: return "V210";
    case H264VSOFTS: return "H264VSOFTS";
    default: return "Unknown";
    }
}

int VideoFrame::BitsPerPixel(int format)
{
    switch (format) {
    case RGB24: return 24;
    case RGB32:
    case BGR32: return 32;
    case YUV12: return 12;
    case UYVY:
    case HDYC:
    case YUVS422: return 16;
    case V210: return 20;
    default: return 0; // ARGB32 included: no node sizes rows by it
    }
}

int VideoFrame::RowBytes(int format, int width)
{
    // The width is widened to 64 bits so width times bits cannot overflow before the division; for
    // example, V210 at width 1920 gives 1920*20/8 = 4800.
    return static_cast<int>(int64_t(width) * BitsPerPixel(format) / 8);
}

int VideoFrame::AspectCode(int width, int height)
{
    if (height == 0)
        return 0;
    // For example, 1920x1080 gives 1.7778, within 0.01 of 16:9, so the code is 2; 720x576 gives
    // 1.25, so the code is 0.
    const double r = double(width) / double(height);
    if (std::fabs(r - 4.0 / 3.0) <= 0.01)
        return 1;
    if (std::fabs(r - 16.0 / 9.0) <= 0.01)
        return 2;
    return 0;
}
