// The codec kit's AAC encoder over libavcodec's native AAC encoder.

#include "platform/VssAac.h"
#include "platform/LibavLog.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

// Every call to vssaac_encode_frame moves exactly this many samples per channel out of the queue
// and into the codec.
constexpr int kFrame = 1024;
// The position in this table is the MPEG-4 sampling-frequency index written into the audio config
// bytes; for example, 44100 is at index 4.
constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// This is a linear search over kRates, and any rate that is not in the table returns -1. Both
// vssaac_new_encoder and vssaac_set_config reject such a rate.
int RateIndex(int rate)
{
    for (int i = 0; i < int(sizeof kRates / sizeof kRates[0]); ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}

} // namespace

// The libav objects stay null until vssaac_set_config succeeds, and the encode and drain calls
// return 0 while `context` is null.
struct vssaac_encoder {
    vssaac_config_t config{};
    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Every configured channel is resized by the same amount in vssaac_put_data, so all queues
    // keep the same length and `head` applies to each of them.
    std::vector<float> queued[2]; // per channel, [head, size) waiting
    size_t head = 0;
    int64_t samplesIn = 0; // sample frames handed to the codec
    bool draining = false;

    ~vssaac_encoder() { Close(); }

    // Each libav free call nulls its pointer, so Close can run again. Set_config calls it before
    // reallocating and on failure, and the destructor calls it too.
    void Close()
    {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Channel 0's length stands for all channels because the queues are kept equal in length.
    size_t Queued() const { return queued[0].size() - head; }

    // Moves waiting samples to the front once the consumed part dominates,
    // so the queues stop growing.
    void Compact()
    {
        // Compaction runs only when the consumed part is at least half the queue. For example,
        // head 2048 with size 3000 erases, while head 1024 with size 4096 does not.
        if (head == 0 || head < queued[0].size() / 2)
            return;
        for (int c = 0; c < config.channels; ++c)
            queued[c].erase(queued[c].begin(), queued[c].begin() + long(head));
        head = 0;
    }

    // Copies a received packet out; its size, or 0.
    int TakePacket(unsigned char *out, int outSize, int64_t *timestamp)
    {
        // When the encoder needs more input before it can give a packet, this call fails and the
        // method returns 0, which looks the same as an empty result.
        if (avcodec_receive_packet(context, packet) != 0)
            return 0;
        int size = packet->size;
        if (size > outSize)
            size = 0; // cannot be held: lost, as the caller's buffer is the kit's minimum
        else
            std::memcpy(out, packet->data, size_t(size));
        if (timestamp)
            *timestamp = packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts * 10000000 / config.sample_rate;
        av_packet_unref(packet);
        return size;
    }
};

extern "C" {

// This only records defaults, with a bitrate of 64000 per channel (128000 for stereo). Nothing can
// be encoded until vssaac_set_config opens the codec.
vssaac_encoder *vssaac_new_encoder(int channels, int sampleRate)
{
    if (channels < 1 || channels > 2 || RateIndex(sampleRate) < 0)
        return nullptr;
    auto *e = new vssaac_encoder;
    e->config.input_format = 0;
    e->config.sample_rate = sampleRate;
    e->config.channels = channels;
    e->config.bitrate = 64000 * channels;
    e->config.output_format = 1;
    e->config.profile = 2;
    e->config.rate_control = 0;
    return e;
}

int vssaac_get_config(vssaac_encoder *e, vssaac_config_t *config)
{
    if (!e || !config)
        return VSSAAC_ERR_ARGUMENT;
    *config = e->config;
    return VSSAAC_OK;
}

// The checks run in order, so the first failing one decides the error code. On success the codec
// is rebuilt from scratch, which discards any queued samples and pending packets. Profile 0 is
// accepted, but the context is still opened as AAC-LC.
int vssaac_set_config(vssaac_encoder *e, const vssaac_config_t *c, int *minOutputBytes)
{
    if (!e || !c)
        return VSSAAC_ERR_ARGUMENT;
    if (c->input_format != 0)
        return VSSAAC_ERR_INPUT_FORMAT;
    if (c->output_format != 1)
        return VSSAAC_ERR_OUTPUT_FORMAT;
    if (c->profile != 0 && c->profile != 2)
        return VSSAAC_ERR_PROFILE;
    if (c->channels < 1 || c->channels > 2 || RateIndex(c->sample_rate) < 0 || c->bitrate <= 0)
        return VSSAAC_ERR_FORMAT;

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return VSSAAC_ERR_ENCODER;
    e->Close();
    e->context = avcodec_alloc_context3(codec);
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    if (!e->context || !e->frame || !e->packet)
        return VSSAAC_ERR_ENCODER;
    AVCodecContext *ctx = e->context;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = c->sample_rate;
    av_channel_layout_default(&ctx->ch_layout, c->channels);
    ctx->bit_rate = c->bitrate;
    ctx->profile = FF_PROFILE_AAC_LOW;
    // With this time base, frame pts values are plain sample counts.
    ctx->time_base = AVRational{1, c->sample_rate};
    RouteLibavLogToOurLog();
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        e->Close();
        return VSSAAC_ERR_ENCODER;
    }
    e->frame->format = AV_SAMPLE_FMT_FLTP;
    e->frame->nb_samples = kFrame;
    e->frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&e->frame->ch_layout, &ctx->ch_layout);
    // The buffer for 1024 planar float samples per channel is allocated once here and reused for
    // each frame.
    if (av_frame_get_buffer(e->frame, 0) < 0) {
        e->Close();
        return VSSAAC_ERR_ENCODER;
    }
    // The new config is stored only after the codec and frame have opened.
    e->config = *c;
    for (auto &q : e->queued) {
        q.clear();
        q.reserve(8 * kFrame);
    }
    e->head = 0;
    e->samplesIn = 0;
    e->draining = false;
    if (minOutputBytes)
        *minOutputBytes = 768 * c->channels; // 6144 bits per channel at most
    return VSSAAC_OK;
}

// This writes a two-byte AudioSpecificConfig, and a null `out` only asks for its size. For 44100
// Hz stereo the index is 4, so out[0] = (2<<3)|(4>>1) = 0x12 and out[1] = (0<<7)|(2<<3) = 0x10.
int vssaac_get_audio_config_bytes(const vssaac_config_t *c, unsigned char *out, int *)
{
    if (!c)
        return 0;
    const int index = RateIndex(c->sample_rate);
    if (index < 0 || c->channels < 1 || c->channels > 7)
        return 0;
    // AAC-LC (object type 2), the rate's index, the channel configuration,
    // then 1024-sample frames, no core coder, no extension.
    if (out) {
        out[0] = uint8_t((2 << 3) | (index >> 1));
        out[1] = uint8_t(((index & 1) << 7) | (c->channels << 3));
    }
    // The returned size is in bits, not bytes.
    return 16;
}

// The input is interleaved 16-bit samples, and `frames` counts samples per channel. The timestamp
// arguments are ignored, and zero frames appends nothing.
int vssaac_put_data(vssaac_encoder *e, const void *pcm, int frames, int64_t, int64_t)
{
    if (!e || (!pcm && frames > 0) || frames < 0 || !e->context)
        return VSSAAC_ERR_ARGUMENT;
    const auto *s = static_cast<const int16_t *>(pcm);
    const int channels = e->config.channels;
    // Compacting before appending keeps the queues from growing without end.
    e->Compact();
    for (int c = 0; c < channels; ++c) {
        std::vector<float> &q = e->queued[c];
        const size_t at = q.size();
        q.resize(at + size_t(frames));
        for (int i = 0; i < frames; ++i)
            q[at + size_t(i)] = float(s[i * channels + c]) / 32768.0f;
    }
    return VSSAAC_OK;
}

// Each call sends at most one frame and takes at most one packet. It returns 0 when fewer than
// 1024 samples are queued, after draining has begun, or while the codec is still filling its
// delay, so the caller keeps calling.
int vssaac_encode_frame(vssaac_encoder *e, unsigned char *out, int outSize, int64_t *timestamp)
{
    if (!e || !e->context || !out || e->draining)
        return 0;
    if (e->Queued() < size_t(kFrame))
        return 0;
    // The codec may still hold a reference to the previous buffer, and in that case this gives the
    // frame a fresh buffer.
    if (av_frame_make_writable(e->frame) < 0)
        return 0;
    for (int c = 0; c < e->config.channels; ++c)
        std::memcpy(e->frame->data[c], e->queued[c].data() + e->head, sizeof(float) * kFrame);
    e->head += kFrame;
    // The pts is the number of samples sent before this frame, so the third frame gets 2048.
    e->frame->pts = e->samplesIn;
    e->samplesIn += kFrame;
    if (avcodec_send_frame(e->context, e->frame) < 0)
        return 0;
    return e->TakePacket(out, outSize, timestamp);
}

// The first call sends the null flush frame, and each later call takes one remaining packet until
// it returns 0. Any queued remainder shorter than 1024 samples is never encoded, and only
// set_config clears `draining`.
int vssaac_drain(vssaac_encoder *e, unsigned char *out, int outSize, int64_t *timestamp)
{
    if (!e || !e->context || !out)
        return 0;
    if (!e->draining) {
        e->draining = true;
        avcodec_send_frame(e->context, nullptr);
    }
    return e->TakePacket(out, outSize, timestamp);
}

void vssaac_delete_encoder(vssaac_encoder *e) { delete e; }

} // extern "C"
