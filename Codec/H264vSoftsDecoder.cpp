/*
 * Feeds H.264 byte-stream chunks to the kit's NAL extractor, passes each extracted unit to the kit
 * decoder, and after each unit fetches a decoded picture, packs its three planes tightly into one
 * reused buffer and hands it to the receiver as YUV12. Initialize must succeed before DecodeFrame
 * does anything. Destroy closes both kit objects but keeps the buffer, which the destructor frees.
 */
#include "Codec/H264vSoftsDecoder.h"

#include "Control/DebugLog.h"
#include "capture/VideoCallbackReceive.h"

#include <cstdio>
#include <cstring>

H264vSoftsDecoder::H264vSoftsDecoder()
{
    DebugLog("H264vSoftsDecoder::H264vSoftsDecoder()");
}

H264vSoftsDecoder::~H264vSoftsDecoder()
{
    DebugLog("H264vSoftsDecoder::~H264vSoftsDecoder()");
    Destroy();
    delete[] m_picture;
}

// Calling again after success returns true without reopening. The extractor is made first and
// closed again if the decoder fails to open, so a failed call leaves both pointers null.
bool H264vSoftsDecoder::Initialize()
{
    if (m_initialized)
        return true;
    DebugLog("H264vSoftsDecoder::Initialize enter");
    v4d_settings_t settings;
    v4d_default_settings(&settings, 1);
    m_extractor = v4d_nal_extractor_create_ex(8192, 1);
    if (!m_extractor) {
        std::printf("H264vSoftsDecoder:: v4d_nal_extractor_create_ex() failed\n");
        return false;
    }
    const int r = v4d_open(&m_decoder, &settings);
    if (r != 0) {
        DebugLog("H264vSoftsDecoder:: v4d_open_ex() failed (%d): %s", r, v4_error_text(r));
        v4d_nal_extractor_close(m_extractor);
        m_extractor = nullptr;
        m_decoder = nullptr;
        return false;
    }
    m_initialized = true;
    m_skipping = false;
    DebugLog("H264vSoftsDecoder::Initialize leave");
    return true;
}

void H264vSoftsDecoder::Destroy()
{
    // The flag lets the destructor call Destroy after an explicit one without closing the kit
    // objects twice.
    if (!m_initialized)
        return;
    m_initialized = false;
    DebugLog("H264vSoftsDecoder::Destroy()");
    v4d_close(m_decoder);
    v4d_nal_extractor_close(m_extractor);
    m_decoder = nullptr;
    m_extractor = nullptr;
}

void H264vSoftsDecoder::DecodeFrame(unsigned char *data, int size, long long timestamp, double systemTimeMs,
                                    VideoCallbackReceive *receiver)
{
    if (!m_initialized)
        return;
    // A negative size is fed as 0. A feed failure is only logged; units already queued are still
    // decoded.
    const int fed = v4d_nal_extractor_feed_data(m_extractor, data, size > 0 ? size : 0, 1, timestamp);
    if (fed != 0)
        DebugLog("H264vSoftsDecoder:: v4d_nal_extractor_feed_data() failed (%d): %s", fed, v4_error_text(fed));
    for (;;) {
        v4_media_sample_t *unit = v4d_nal_extractor_get_nalu(m_extractor);
        if (unit) {
            // A unit the decoder refuses is freed here; an accepted one is not freed by this code.
            if (v4d_set_nal_unit(m_decoder, unit) != 0)
                v4_free_media_sample(unit);
        } else if (size <= 0) {
            v4d_set_nal_unit(m_decoder, nullptr);
            v4d_set_end_of_access_unit(m_decoder);
        }
        // Fetch runs after every unit and once more after the last, which bounds the pictures
        // delivered per call.
        Fetch(systemTimeMs, receiver);
        if (!unit)
            break;
    }
}

namespace {

// Packs rows of width bytes; a plane whose stride is its width (the usual
// case at widths the decoder need not pad) goes over in one call.
unsigned char *CopyPlane(unsigned char *out, const uint8_t *src, ptrdiff_t stride, int width, int rows)
{
    if (stride == width) {
        std::memcpy(out, src, size_t(width) * size_t(rows));
        return out + size_t(width) * size_t(rows);
    }
    // Otherwise each row is copied on its own, leaving the stride's padding behind.
    for (int row = 0; row < rows; ++row, out += width)
        std::memcpy(out, src + ptrdiff_t(row) * stride, size_t(width));
    return out;
}

} // namespace

// Called on the device callback thread; allocates only when a picture is
// larger than every one before it.
void H264vSoftsDecoder::Fetch(double systemTimeMs, VideoCallbackReceive *receiver)
{
    // Pictures without a size or with a missing plane are passed over and the next is tried; the
    // first 8-bit 4:2:0 picture is delivered and ends the call.
    for (;;) {
        v4d_picture_t *p = nullptr;
        v4d_frame_info_t info{};
        if (v4d_get_frame(m_decoder, &p, &info) != 0 || !p)
            return;
        const int w = info.width, h = info.height;
        // 1920×1080 needs 2,073,600 luma bytes plus half that for both chroma planes: 3,110,400.
        const size_t needed = size_t(w) * size_t(h) * 3 / 2;
        if (w <= 0 || h <= 0 || needed == 0 || !p->planes[0] || !p->planes[1] || !p->planes[2])
            continue;
        if (info.chroma_format != 1 || p->bytes_per_sample != 1) {
            // The buffer holds 8-bit 4:2:0 only; anything else would overrun it.
            if (!m_skipping)
                DebugLog("H264vSoftsDecoder::DecodeFrame skips pictures that are not 8-bit 4:2:0 "
                         "(chroma format %d, %d bytes per sample)",
                         info.chroma_format, p->bytes_per_sample);
            m_skipping = true;
            return;
        }
        m_skipping = false;
        if (m_capacity < needed) {
            // Pointer and capacity are cleared before new, so if the allocation throws the object
            // holds no freed pointer.
            delete[] m_picture;
            m_picture = nullptr;
            m_capacity = 0;
            m_picture = new unsigned char[needed];
            m_capacity = needed;
        }
        unsigned char *out = m_picture;
        out = CopyPlane(out, p->planes[0] + info.luma_offset, p->luma_stride, w, h);
        for (int plane = 1; plane <= 2; ++plane)
            out = CopyPlane(out, p->planes[plane] + info.chroma_offset, p->chroma_stride, w / 2, h / 2);
        // p->timestamp counts m_VideoTimescale ticks per second: 180000 at 90000 gives 2000 ms;
        // without a timescale the time is 0.
        const double timeMs = m_VideoTimescale > 0 ? double(p->timestamp) * 1000.0 / m_VideoTimescale : 0.0;
        // The length passed is the bytes actually packed and the stride is the width, since the
        // planes are now tight. With a null receiver the picture is fetched but not delivered.
        if (receiver)
            receiver->AddVideoFrame(timeMs, systemTimeMs, int(out - m_picture), m_picture, w, h, VideoFrame::YUV12,
                                    w, false);
        return;
    }
}
