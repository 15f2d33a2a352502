// The codec kit's H.264 decoder over libavcodec's h264 decoder.

#include "platform/V4Decoder.h"
#include "platform/LibavLog.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Pictures a drain may hand out at once: the deepest reorder a stream can ask.
constexpr size_t kMaxReady = 20;

bool IsVcl(int type) { return type == 1 || type == 5; }

// Types that open a new access unit once a slice has been seen.
bool StartsAccessUnit(int type) { return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18); }

} // namespace

struct v4d_decoder {
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVBufferRef *auBuffer = nullptr; // the access unit being gathered, Annex B
    size_t auUsed = 0;
    int64_t auTimestamp = 0;
    bool auHasSlice = false;
    AVFrame *current = nullptr;       // the picture last handed out
    AVFrame *ring[kMaxReady] = {};   // a ring of received pictures not yet handed out
    size_t head = 0, count = 0;
    v4d_picture_t picture{};

    ~v4d_decoder()
    {
        for (AVFrame *&f : ring)
            av_frame_free(&f);
        av_frame_free(&current);
        av_buffer_unref(&auBuffer);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    // Moves every picture libavcodec has finished into the ring.
    void Receive()
    {
        for (;;) {
            if (count == kMaxReady) {
                // The caller fetches one picture per unit, so only a drain of
                // a deeper reorder than any stream may use reaches this.
                av_frame_unref(ring[head]);
                head = (head + 1) % kMaxReady;
                --count;
            }
            AVFrame *f = ring[(head + count) % kMaxReady];
            if (avcodec_receive_frame(context, f) != 0)
                return;
            ++count;
        }
    }

    bool Append(const uint8_t *data, size_t size)
    {
        const size_t need = auUsed + 4 + size + AV_INPUT_BUFFER_PADDING_SIZE;
        // The buffer is reused while libavcodec holds no reference to it.
        if (!auBuffer || !av_buffer_is_writable(auBuffer) || size_t(auBuffer->size) < need) {
            AVBufferRef *bigger = av_buffer_alloc(need * 2);
            if (!bigger)
                return false;
            if (auBuffer && auUsed)
                std::memcpy(bigger->data, auBuffer->data, auUsed);
            av_buffer_unref(&auBuffer);
            auBuffer = bigger;
        }
        static const uint8_t startCode[4] = {0, 0, 0, 1};
        std::memcpy(auBuffer->data + auUsed, startCode, 4);
        std::memcpy(auBuffer->data + auUsed + 4, data, size);
        auUsed += 4 + size;
        return true;
    }

    int Submit()
    {
        if (auUsed == 0)
            return V4E_OK;
        std::memset(auBuffer->data + auUsed, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        av_packet_unref(packet);
        packet->buf = av_buffer_ref(auBuffer);
        if (!packet->buf)
            return V4E_ERR_NO_MEMORY;
        packet->data = auBuffer->data;
        packet->size = int(auUsed);
        packet->pts = auTimestamp;
        auUsed = 0;
        auHasSlice = false;
        int r = avcodec_send_packet(context, packet);
        if (r == AVERROR(EAGAIN)) {
            Receive();
            r = avcodec_send_packet(context, packet);
        }
        av_packet_unref(packet);
        Receive();
        // A broken access unit is skipped; libavcodec conceals what follows.
        return r == 0 ? int(V4E_OK) : int(V4D_ERR_DECODER);
    }

    void Drain()
    {
        Submit();
        if (avcodec_send_packet(context, nullptr) == 0)
            Receive();
        avcodec_flush_buffers(context);
    }
};

extern "C" {

int v4d_default_settings(v4d_settings_t *settings, int)
{
    if (!settings)
        return V4E_ERR_BAD_ARGUMENT;
    *settings = v4d_settings_t{};
    settings->threads = 1;
    settings->low_delay = 1;
    return V4E_OK;
}

int v4d_open(v4d_decoder **handle, const v4d_settings_t *settings)
{
    if (!handle || !settings || settings->threads < 1)
        return V4E_ERR_BAD_ARGUMENT;
    *handle = nullptr;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return V4D_ERR_DECODER;
    auto *d = new v4d_decoder;
    d->context = avcodec_alloc_context3(codec);
    d->packet = av_packet_alloc();
    d->current = av_frame_alloc();
    if (!d->context || !d->packet || !d->current) {
        delete d;
        return V4E_ERR_NO_MEMORY;
    }
    d->context->thread_count = settings->threads;
    d->context->thread_type = FF_THREAD_SLICE; // frame threads would hold pictures back
    if (settings->low_delay)
        d->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    RouteLibavLogToOurLog();
    if (avcodec_open2(d->context, codec, nullptr) < 0) {
        delete d;
        return V4D_ERR_DECODER;
    }
    for (AVFrame *&f : d->ring)
        if (!(f = av_frame_alloc())) {
            delete d;
            return V4E_ERR_NO_MEMORY;
        }
    *handle = d;
    return V4E_OK;
}

int v4d_set_nal_unit(v4d_decoder *d, v4_media_sample_t *unit)
{
    if (!d)
        return V4E_ERR_BAD_ARGUMENT;
    if (!unit) {
        d->Drain();
        return V4E_OK;
    }
    if (!unit->data || unit->size < 1 || (unit->data[0] & 0x80))
        return V4D_ERR_REFUSED;
    const int type = unit->data[0] & 0x1F;
    // first_mb_in_slice is the slice header's first ue(v): a leading 1 bit
    // means 0, the first slice of a picture.
    const bool firstSlice = IsVcl(type) && unit->size > 1 && (unit->data[1] & 0x80);
    if (d->auHasSlice && (StartsAccessUnit(type) || firstSlice))
        d->Submit();
    if (d->auUsed == 0)
        d->auTimestamp = unit->timestamp;
    if (!d->Append(unit->data, size_t(unit->size)))
        return V4E_ERR_NO_MEMORY;
    if (IsVcl(type))
        d->auHasSlice = true;
    if (type == 10 || type == 11) // end of sequence or stream closes the access unit
        d->Submit();
    return V4E_OK;
}

int v4d_set_end_of_access_unit(v4d_decoder *d)
{
    if (!d)
        return V4E_ERR_BAD_ARGUMENT;
    return d->Submit();
}

int v4d_get_frame(v4d_decoder *d, v4d_picture_t **picture, v4d_frame_info_t *info)
{
    if (!d || !picture || !info)
        return V4E_ERR_BAD_ARGUMENT;
    *picture = nullptr;
    av_frame_unref(d->current);
    if (d->count == 0)
        return V4D_ERR_NO_FRAME;
    av_frame_move_ref(d->current, d->ring[d->head]);
    d->head = (d->head + 1) % kMaxReady;
    --d->count;

    const AVFrame *c = d->current;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(c->format));
    const int bytes = desc ? (desc->comp[0].depth + 7) / 8 : 1;
    *info = v4d_frame_info_t{};
    info->width = c->width;
    info->height = c->height;
    if (!desc || desc->nb_components < 3)
        info->chroma_format = 0;
    else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1)
        info->chroma_format = 1;
    else if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0)
        info->chroma_format = 2;
    else if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0)
        info->chroma_format = 3;
    else
        info->chroma_format = 0;
    v4d_picture_t &p = d->picture;
    p = v4d_picture_t{};
    for (int i = 0; i < 3; ++i)
        p.planes[i] = c->data[i];
    p.bytes_per_sample = bytes;
    p.luma_stride = c->linesize[0] / bytes;
    p.chroma_stride = c->linesize[1] / bytes;
    p.timestamp = c->pts != AV_NOPTS_VALUE ? c->pts : c->best_effort_timestamp;
    *picture = &p;
    return V4E_OK;
}

int v4d_close(v4d_decoder *d)
{
    if (!d)
        return V4E_ERR_BAD_ARGUMENT;
    delete d;
    return V4E_OK;
}

} // extern "C"
