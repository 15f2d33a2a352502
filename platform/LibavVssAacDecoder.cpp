// The codec kit's AAC decoder over libavcodec's AAC decoder.

#include "platform/VssAacDecoder.h"
#include "platform/LibavLog.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The value is scaled by 32768, rounded in the current rounding mode, and clamped. So 1.0 becomes
// 32767 and -1.0 becomes -32768.
int16_t ToS16(float v)
{
    const float s = std::nearbyint(v * 32768.0f);
    return int16_t(s > 32767.0f ? 32767.0f : s < -32768.0f ? -32768.0f : s);
}

} // namespace

// The decoder opens with no stream parameters and learns them from each ADTS frame. `last`
// describes only the most recent vssaac_decode_frame call.
struct vssaac_decoder {
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    // av_buffer_is_writable is true only while this struct holds the sole reference, which lets
    // the buffer be reused without disturbing the decoder.
    AVBufferRef *input = nullptr; // the frame handed to libavcodec, reused while unreferenced
    vssaac_frame_info_t last{};

    ~vssaac_decoder()
    {
        av_buffer_unref(&input);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    // Writes the received frame as 16-bit interleaved samples; false when
    // its format is not one libavcodec's AAC decoder gives.
    bool Convert(int16_t *pcm)
    {
        // `pcm` must hold channels*n samples. The caller checks its running total, and this check
        // bounds a single frame.
        const int channels = frame->ch_layout.nb_channels;
        const int n = frame->nb_samples;
        if (channels * n > VSSAAC_MAX_FRAME_SAMPLES)
            return false;
        switch (frame->format) {
        case AV_SAMPLE_FMT_FLTP:
            for (int c = 0; c < channels; ++c) {
                const auto *src = reinterpret_cast<const float *>(frame->extended_data[c]);
                for (int i = 0; i < n; ++i)
                    pcm[i * channels + c] = ToS16(src[i]);
            }
            return true;
        case AV_SAMPLE_FMT_S16P:
            for (int c = 0; c < channels; ++c) {
                const auto *src = reinterpret_cast<const int16_t *>(frame->extended_data[c]);
                for (int i = 0; i < n; ++i)
                    pcm[i * channels + c] = src[i];
            }
            return true;
        case AV_SAMPLE_FMT_S16:
            // Packed S16 is already interleaved, so it is copied as it is.
            std::memcpy(pcm, frame->data[0], sizeof(int16_t) * size_t(n * channels));
            return true;
        default:
            return false;
        }
    }
};

extern "C" {

// If any allocation or the open fails, the partial object is deleted and null is returned.
vssaac_decoder *vssaac_new_decoder(void)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec)
        return nullptr;
    auto *d = new vssaac_decoder;
    d->context = avcodec_alloc_context3(codec);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    RouteLibavLogToOurLog();
    if (!d->context || !d->packet || !d->frame || avcodec_open2(d->context, codec, nullptr) < 0) {
        delete d;
        return nullptr;
    }
    return d;
}

// The return value is the number of bytes consumed for one ADTS frame. It is 0 when more bytes are
// needed and negative on error.
int vssaac_decode_frame(vssaac_decoder *d, const unsigned char *data, int bytesLeft, int16_t *pcm)
{
    if (!d || !pcm || (!data && bytesLeft > 0))
        return -1;
    // Clearing `last` first means a failed or short call reports zero samples.
    d->last = vssaac_frame_info_t{};
    if (bytesLeft < 7)
        return 0;
    // This checks the 12-bit syncword and zero layer bits, while ignoring the MPEG version bit and
    // protection_absent, so 0xF1 and 0xF9 both pass.
    if (data[0] != 0xFF || (data[1] & 0xF6) != 0xF0)
        return VSSAAC_ERR_SYNC;
    // The 13-bit frame length includes the header. For example, data[3]&3 = 0, data[4] = 0x20 and
    // data[5] = 0x00 give 256.
    const int length = ((data[3] & 0x03) << 11) | (data[4] << 3) | (data[5] >> 5);
    // When protection_absent is 0, a 2-byte CRC follows the 7-byte header.
    const int header = (data[1] & 0x01) ? 7 : 9;
    if (length < header)
        return VSSAAC_ERR_SYNC;
    // A truncated frame returns 0 so the caller can come back with more bytes.
    if (length > bytesLeft)
        return 0;

    const int need = length + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!d->input || !av_buffer_is_writable(d->input) || d->input->size < size_t(need)) {
        av_buffer_unref(&d->input);
        // A minimum size of 8192 lets most later frames reuse this buffer.
        d->input = av_buffer_alloc(need < 8192 ? 8192 : need);
        if (!d->input)
            return VSSAAC_ERR_DECODE;
    }
    std::memcpy(d->input->data, data, size_t(length));
    std::memset(d->input->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(d->packet);
    // The packet takes its own reference to `input`. It is dropped right after sending, so `input`
    // stays writable unless the decoder kept a reference.
    d->packet->buf = av_buffer_ref(d->input);
    if (!d->packet->buf)
        return VSSAAC_ERR_DECODE;
    d->packet->data = d->input->data;
    d->packet->size = length;
    const int sent = avcodec_send_packet(d->context, d->packet);
    av_packet_unref(d->packet);
    if (sent < 0)
        return VSSAAC_ERR_DECODE;
    // One ADTS frame of one raw block decodes to one frame; a frame with
    // several raw blocks may give more, which are taken together.
    int written = 0;
    // Frames are taken until the decoder reports that it has nothing more.
    for (;;) {
        const int r = avcodec_receive_frame(d->context, d->frame);
        if (r != 0)
            break;
        const int channels = d->frame->ch_layout.nb_channels;
        const int samples = d->frame->nb_samples * channels;
        // The capacity of `pcm` covers the total across all frames from this packet.
        if (written + samples > VSSAAC_MAX_FRAME_SAMPLES) {
            av_frame_unref(d->frame);
            return VSSAAC_ERR_TOO_MANY_SAMPLES;
        }
        if (!d->Convert(pcm + written)) {
            av_frame_unref(d->frame);
            return VSSAAC_ERR_DECODE;
        }
        written += samples;
        d->last.sample_rate = d->frame->sample_rate;
        d->last.channels = channels;
        d->last.bits_per_sample = 16;
        av_frame_unref(d->frame);
    }
    d->last.samples = written;
    // The length is returned even when no frame came out yet, in which case `last.samples` is 0.
    return length;
}

int vssaac_get_last_frame_info(vssaac_decoder *d, vssaac_frame_info_t *info)
{
    if (!d || !info)
        return -1;
    *info = d->last;
    return 0;
}

void vssaac_delete_decoder(vssaac_decoder *d) { delete d; }

} // extern "C"
