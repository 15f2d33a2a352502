#pragma once
// The picture packet: one raw picture, or one encoded H.264 access unit
// (format H264VSOFTS) after the video encoder. Besides the fields it holds the
// rules every node shares: format names for logs, bits per pixel for row and
// buffer sizes, and the aspect code of a new size.
// Ownership and threads as for every Packet.

#include "Control/Packet.h"

#include <cstdint>

class VideoFrame : public Packet
{
public:
    enum Format : int32_t {
        NONE = 0,
        RGB24 = 1,
        RGB32 = 2,
        ARGB32 = 3,
        BGR32 = 4,
        YUV12 = 5,
        UYVY = 6,
        YUVU = 7,
        HDYC = 8,
        YUVS422 = 9,
        V210 = 10,
        H264VSOFTS = 12,
    };

    // 0 one picture; 1..4 two pictures (3D) side by side or stacked.
    enum ChannelsPacking : int32_t {
        SINGLE = 0,
        SIDE_BY_SIDE_LEFT_FIRST = 1,
        TOP_BOTTOM_LEFT_FIRST = 2,
        SIDE_BY_SIDE_RIGHT_FIRST = 3,
        TOP_BOTTOM_RIGHT_FIRST = 4,
    };

    // A PAK_VIDEO packet of size bytes under the budget (force ignores it);
    // every field zero or false.
    VideoFrame(unsigned size, unsigned frameNumber, bool force);
    // Header copied from source with a new, uninitialised buffer; the fields
    // too when source is a video packet (logged otherwise).
    VideoFrame(const Packet *source, unsigned size, bool force);
    // Shares source's buffer and copies everything.
    VideoFrame(const VideoFrame &source) = default;

    // The name nodes print for a format; "Unknown" for values without one.
    static const char *FormatName(int format);
    // 24, 32, 12, 16 or 20 for the formats rows are sized by; 0 otherwise.
    static int BitsPerPixel(int format);
    // Bytes of one row without padding: width * bits / 8, integer arithmetic.
    static int RowBytes(int format, int width);
    // 1 for 4:3, 2 for 16:9 (each within 0.01 of the ratio), else 0; 0 for a
    // height of 0. Every node that gives a frame a new size uses it.
    static int AspectCode(int width, int height);
    // Sets m_aspect from m_width and m_height.
    void UpdateAspect() { m_aspect = AspectCode(m_width, m_height); }

    int32_t m_format = NONE;
    int32_t m_source_type = 0; // 1 screen, 2 capture device
    int32_t m_channels_packing = SINGLE;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bytes_per_line = 0;
    bool m_bottom_up = false;
    int32_t m_deinterlaced = 0;
    int32_t m_source_id = 0;
    bool m_black_frame = false;
    int32_t m_aspect = 0; // 0 other, 1 4:3, 2 16:9
    bool m_key_frame = false;

private:
    void copyFields(const VideoFrame &other);
};
