// The codec kit's H.264 encoder over libx264: one x264 encoder per stream,
// an area-average shrink for streams (or pictures) of another size than the
// input; a stream smaller than another is scaled from that one's picture.

#include "platform/V4Encoder.h"
#include "platform/V4Decoder.h"

#include "Control/DebugLog.h"
#include "ImageProcessing/AreaShrink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <x264.h>
}

namespace {

enum { kKitBuild = 4101, kMaxStreams = 7 };

struct StreamConfig {
    int width = 0, height = 0;
    int kbps = 0, maxKbps = 0;
    int speed = 4;
    int profile = 77;
    int level = -1;
};

// Kit speed (higher is faster) to an x264 preset; speed 4, the kit's
// default, keeps up with 720p30 on one thread.
const char *PresetForSpeed(int speed)
{
    static const char *const presets[] = {"slower", "slow", "medium", "fast", "veryfast", "superfast",
                                          "ultrafast"};
    if (speed < 0)
        speed = 0;
    if (speed > 6)
        speed = 6;
    return presets[speed];
}

const char *ProfileName(int profileIdc)
{
    switch (profileIdc) {
    case 66: return "baseline";
    case 77: return "main";
    case 100: return "high";
    default: return nullptr;
    }
}

void ForwardX264Log(void *, int level, const char *format, va_list args)
{
    if (level > X264_LOG_WARNING)
        return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    const size_t n = std::strlen(line);
    if (n && line[n - 1] == '\n')
        line[n - 1] = '\0';
    DebugLog("x264: %s", line);
}

// One waiting NAL unit; its bytes buffer is reused for later units.
struct Unit {
    v4_media_sample_t sample{};
    std::vector<uint8_t> bytes;
};

struct Stream {
    StreamConfig config;
    x264_t *encoder = nullptr;
    x264_picture_t scaled{};   // holds the picture scaled to this stream
    bool scaledAllocated = false;
    // The shrink tables of the luma and the two chroma planes, made again
    // when the source size changes (a freed set has size 0); per picture
    // they allocate nothing.
    AreaShrinkTables lumaShrink{};
    AreaShrinkTables chromaShrink{};
};

} // namespace

struct v4e_encoder {
    v4_release_record_t release{};
    int inputWidth = 0, inputHeight = 0;
    int keyInterval = 0;
    Stream streams[kMaxStreams];
    int streamCount = 0;
    int fillOrder[kMaxStreams] = {}; // stream indices, largest picture first
    std::vector<const vp_raw_frame_t *> held;    // pictures not yet released
    std::vector<const vp_raw_frame_t *> releasing;
    std::vector<Unit> units;                     // [head, tail) waiting
    size_t head = 0, tail = 0;
    int64_t inputCount = 0;
    bool flushed = false;

    ~v4e_encoder()
    {
        for (Stream &s : streams) {
            if (s.encoder)
                x264_encoder_close(s.encoder);
            if (s.scaledAllocated)
                x264_picture_clean(&s.scaled);
            AreaShrinkFree(&s.lumaShrink);
            AreaShrinkFree(&s.chromaShrink);
        }
    }

    Unit &NextUnit()
    {
        if (head == tail)
            head = tail = 0;
        if (tail == units.size()) {
            if (head > 0) {
                // Move the waiting units to the front, keeping every buffer.
                for (size_t i = head; i < tail; ++i)
                    std::swap(units[i - head], units[i]);
                tail -= head;
                head = 0;
            } else {
                units.emplace_back();
            }
        }
        return units[tail++];
    }

    void QueueOutput(int stream, const x264_nal_t *nals, int count, const x264_picture_t &out)
    {
        for (int i = 0; i < count; ++i) {
            // With b_annexb off every unit starts with its 4-byte length.
            const int size = nals[i].i_payload - 4;
            if (size <= 0)
                continue;
            Unit &u = NextUnit();
            u.bytes.assign(nals[i].p_payload + 4, nals[i].p_payload + 4 + size);
            u.sample.timestamp = int64_t(reinterpret_cast<intptr_t>(out.opaque));
            u.sample.size = size;
            u.sample.end_of_picture = i == count - 1 ? 1 : 0;
            u.sample.frame_type = out.b_keyframe ? 1 : 0;
            u.sample.stream = stream;
        }
    }

    void ReleaseHeld()
    {
        // The callback may be re-entered by nothing of ours: copy first.
        releasing.swap(held);
        held.clear();
        for (const vp_raw_frame_t *frame : releasing)
            if (release.release)
                release.release(release.user, const_cast<vp_raw_frame_t *>(frame));
        releasing.clear();
    }
};

namespace {

int OpenStream(Stream &s, const v4e_settings_t &t, int threads, double fpsNum, double fpsDen)
{
    const StreamConfig &c = s.config;
    if (c.width <= 0 || c.height <= 0 || (c.width & 1) || (c.height & 1))
        return V4E_ERR_BAD_SIZE;
    const char *profile = ProfileName(c.profile);
    if (!profile)
        return V4E_ERR_UNSUPPORTED_PROFILE;

    x264_param_t p;
    if (x264_param_default_preset(&p, PresetForSpeed(c.speed), "zerolatency") < 0)
        return V4E_ERR_ENCODER;
    p.i_csp = X264_CSP_I420;
    p.i_bitdepth = 8;
    p.i_width = c.width;
    p.i_height = c.height;
    p.i_threads = threads;
    p.b_deterministic = 1;
    p.i_fps_num = uint32_t(fpsNum);
    p.i_fps_den = uint32_t(fpsDen);
    p.b_vfr_input = 0;
    p.i_keyint_max = t.gop.keyframes > 0 ? t.gop.keyframes : X264_KEYINT_MAX_INFINITE;
    p.b_open_gop = 0; // every key picture is an IDR
    if (!t.rc.scene_detect)
        p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    p.b_repeat_headers = 1;
    p.b_annexb = 0;
    p.b_aud = t.gop.aud ? 1 : 0;
    if (c.level >= 0)
        p.i_level_idc = c.level;
    if (c.kbps > 0) {
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = c.kbps;
        if (c.maxKbps > 0) {
            p.rc.i_vbv_max_bitrate = c.maxKbps;
            p.rc.i_vbv_buffer_size =
                t.rc.vbv_length > 0 ? int(int64_t(c.maxKbps) * t.rc.vbv_length / 1000) : c.maxKbps;
        }
    }
    if (t.vui.video_signal_type_present_flag)
        p.vui.b_fullrange = t.vui.video_full_range_flag ? 1 : 0;
    p.pf_log = ForwardX264Log;
    p.i_log_level = X264_LOG_WARNING;
    // x264 signals the lowest profile the tools in use need; the fast
    // presets drop CABAC and the 8x8 transform, which would make every
    // stream baseline. Ask for the tools of the profile we announce.
    if (c.profile >= 77)
        p.b_cabac = 1;
    if (c.profile >= 100)
        p.analyse.b_transform_8x8 = 1;
    if (x264_param_apply_profile(&p, profile) < 0)
        return V4E_ERR_UNSUPPORTED_PROFILE;

    s.encoder = x264_encoder_open(&p);
    return s.encoder ? V4E_OK : V4E_ERR_ENCODER;
}

// A picture a stream can be made from: the caller's, or one a stream made.
struct Planes {
    const uint8_t *plane[3];
    int stride[3];
    int width, height;
};

// The picture as stream s wants it: from's planes when the sizes match,
// otherwise from scaled into the stream's own picture.
int FillPicture(Stream &s, const Planes &from, x264_picture_t &pic)
{
    if (from.width == s.config.width && from.height == s.config.height) {
        for (int i = 0; i < 3; ++i) {
            pic.img.plane[i] = const_cast<uint8_t *>(from.plane[i]);
            pic.img.i_stride[i] = from.stride[i];
        }
        pic.img.i_plane = 3;
        pic.img.i_csp = X264_CSP_I420;
        return V4E_OK;
    }
    if (!s.scaledAllocated) {
        if (x264_picture_alloc(&s.scaled, X264_CSP_I420, s.config.width, s.config.height) < 0)
            return V4E_ERR_NO_MEMORY;
        s.scaledAllocated = true;
    }
    // Area averaging: the box filter the programme picture is shrunk with,
    // and the cheapest one that does not alias on these reductions. Each
    // plane on its own, chroma at half the size (rounded up) of luma. The
    // tables refuse a stream over 60 times smaller than its source picture
    // (or no memory): such a stream is no use anyway.
    const int w = s.config.width, h = s.config.height;
    const int fromCw = (from.width + 1) / 2, fromCh = (from.height + 1) / 2;
    AreaShrinkTables &luma = s.lumaShrink, &chroma = s.chromaShrink;
    if (luma.srcW != from.width || luma.srcH != from.height) {
        if (!AreaShrinkPrepare(&luma, from.width, from.height, w, h))
            return V4E_ERR_BAD_SIZE;
    }
    if (chroma.srcW != fromCw || chroma.srcH != fromCh) {
        if (!AreaShrinkPrepare(&chroma, fromCw, fromCh, w / 2, h / 2))
            return V4E_ERR_BAD_SIZE;
    }
    x264_image_t &to = s.scaled.img;
    AreaShrinkPlane(&luma, from.plane[0], from.stride[0], to.plane[0], to.i_stride[0]);
    AreaShrinkPlane(&chroma, from.plane[1], from.stride[1], to.plane[1], to.i_stride[1]);
    AreaShrinkPlane(&chroma, from.plane[2], from.stride[2], to.plane[2], to.i_stride[2]);
    pic.img = s.scaled.img;
    return V4E_OK;
}

StreamConfig BaseConfig(const v4e_settings_t &t)
{
    StreamConfig c;
    c.width = t.input.width;
    c.height = t.input.height;
    c.kbps = t.rc.kbps;
    c.maxKbps = t.rc.max_kbps;
    c.speed = t.speed.p;
    c.profile = t.profile_idc;
    c.level = t.level_idc;
    return c;
}

} // namespace

extern "C" {

void v4_get_version(int *build, int *x264Build)
{
    if (build)
        *build = kKitBuild;
    if (x264Build)
        *x264Build = X264_BUILD;
}

int v4e_open_ex(v4e_encoder **handle, const v4e_settings_t *t, const v4_release_record_t *release, void *)
{
    if (!handle || !t)
        return V4E_ERR_BAD_ARGUMENT;
    *handle = nullptr;
    if (t->size != V4E_SETTINGS_SIZE)
        return V4E_ERR_BAD_SETTINGS_SIZE;
    if (t->input.colorspace != 0 || t->preproc.chroma_format_idc > 1 || t->bit_depth_luma > 8 ||
        t->bit_depth_chroma > 8)
        return V4E_ERR_UNSUPPORTED_INPUT;
    if (t->input.width <= 0 || t->input.height <= 0 || (t->input.width & 1) || (t->input.height & 1))
        return V4E_ERR_BAD_SIZE;

    auto e = std::make_unique<v4e_encoder>();
    if (release)
        e->release = *release;
    e->inputWidth = t->input.width;
    e->inputHeight = t->input.height;

    const bool multi = t->svc.multistream_mode == 1 && t->svc.num_layers >= 1;
    e->streamCount = multi ? std::min(t->svc.num_layers + 1, int(kMaxStreams)) : 1;
    e->streams[0].config = BaseConfig(*t);
    if (multi && t->frame_width > 0 && t->frame_height > 0) {
        e->streams[0].config.width = t->frame_width;
        e->streams[0].config.height = t->frame_height;
    }
    for (int i = 1; i < e->streamCount; ++i) {
        const v4e_svc_layer_t &l = t->svc.layer[i - 1];
        StreamConfig &c = e->streams[i].config;
        c.width = l.frame_width;
        c.height = l.frame_height;
        c.kbps = l.kbps;
        c.maxKbps = l.max_kbps;
        c.speed = l.speed.p;
        c.profile = l.profile_idc;
        c.level = l.level_idc;
    }

    const int threads = t->mt.disable ? 1 : t->mt.num_threads;
    const double fpsNum = t->gop.time_scale > 0 ? t->gop.time_scale : 60000;
    const double fpsDen = t->gop.num_units > 0 ? 2.0 * t->gop.num_units : 2000;
    for (int i = 0; i < e->streamCount; ++i) {
        const int result = OpenStream(e->streams[i], *t, threads, fpsNum, fpsDen);
        if (result != V4E_OK)
            return result;
    }
    for (int i = 0; i < e->streamCount; ++i)
        e->fillOrder[i] = i;
    std::stable_sort(e->fillOrder, e->fillOrder + e->streamCount, [&e](int a, int b) {
        const StreamConfig &ca = e->streams[a].config;
        const StreamConfig &cb = e->streams[b].config;
        return int64_t(ca.width) * ca.height > int64_t(cb.width) * cb.height;
    });
    e->held.reserve(4);
    e->releasing.reserve(4);
    *handle = e.release();
    return V4E_OK;
}

int v4e_set_vp_frame(v4e_encoder *e, const vp_raw_frame_t *f, int)
{
    if (!e || !f)
        return V4E_ERR_BAD_ARGUMENT;
    if (e->flushed)
        return V4E_ERR_BAD_ARGUMENT;
    if (!f->planes[0] || !f->planes[1] || !f->planes[2] || f->strides[0] <= 0 || f->rows <= 0 ||
        f->strides[1] < (f->strides[0] + 1) / 2 || f->strides[2] < (f->strides[0] + 1) / 2)
        return V4E_ERR_BAD_PICTURE;

    // The streams' pictures, largest first, each made from the smallest
    // picture made so far that covers it: a small stream scales the next
    // larger stream's picture, not the whole input again.
    x264_picture_t pictures[kMaxStreams];
    Planes made[kMaxStreams + 1];
    int madeCount = 0;
    made[madeCount++] = Planes{{f->planes[0], f->planes[1], f->planes[2]},
                               {f->strides[0], f->strides[1], f->strides[2]},
                               f->strides[0],
                               f->rows};
    for (int k = 0; k < e->streamCount; ++k) {
        const int i = e->fillOrder[k];
        Stream &s = e->streams[i];
        const Planes *from = &made[0];
        for (int m = 1; m < madeCount; ++m) {
            const Planes &p = made[m];
            if (p.width >= s.config.width && p.height >= s.config.height
                && int64_t(p.width) * p.height < int64_t(from->width) * from->height)
                from = &p;
        }
        x264_picture_init(&pictures[i]);
        const int filled = FillPicture(s, *from, pictures[i]);
        if (filled != V4E_OK)
            return filled;
        const x264_image_t &img = pictures[i].img;
        made[madeCount++] = Planes{{img.plane[0], img.plane[1], img.plane[2]},
                                   {img.i_stride[0], img.i_stride[1], img.i_stride[2]},
                                   s.config.width,
                                   s.config.height};
    }

    for (int i = 0; i < e->streamCount; ++i) {
        Stream &s = e->streams[i];
        x264_picture_t &in = pictures[i];
        in.i_pts = e->inputCount;
        in.i_type = f->key_request ? X264_TYPE_IDR : X264_TYPE_AUTO;
        in.opaque = reinterpret_cast<void *>(intptr_t(f->timestamp));
        x264_picture_t out;
        x264_nal_t *nals = nullptr;
        int count = 0;
        if (x264_encoder_encode(s.encoder, &nals, &count, &in, &out) < 0)
            return V4E_ERR_ENCODER;
        if (count > 0)
            e->QueueOutput(i, nals, count, out);
    }
    ++e->inputCount;
    // The previous pictures are no longer read; this one is kept until the
    // next submission or the flush.
    e->ReleaseHeld();
    e->held.push_back(f);
    return V4E_OK;
}

int v4e_get_nal(v4e_encoder *e, v4_media_sample_t **sample)
{
    if (!e || !sample)
        return V4E_ERR_BAD_ARGUMENT;
    *sample = nullptr;
    if (e->head == e->tail)
        return V4E_ERR_NOT_READY;
    Unit &u = e->units[e->head++];
    u.sample.data = u.bytes.data();
    *sample = &u.sample;
    return V4E_OK;
}

void v4_free_media_sample(v4_media_sample_t *)
{
    // Samples live in their encoder and are reused.
}

int v4e_set_flush(v4e_encoder *e)
{
    if (!e)
        return V4E_ERR_BAD_ARGUMENT;
    for (int i = 0; i < e->streamCount; ++i) {
        Stream &s = e->streams[i];
        while (x264_encoder_delayed_frames(s.encoder) > 0) {
            x264_picture_t out;
            x264_nal_t *nals = nullptr;
            int count = 0;
            if (x264_encoder_encode(s.encoder, &nals, &count, nullptr, &out) < 0)
                break;
            if (count > 0)
                e->QueueOutput(i, nals, count, out);
        }
    }
    e->flushed = true;
    e->ReleaseHeld();
    return V4E_OK;
}

int v4e_close(v4e_encoder *e)
{
    if (!e)
        return V4E_ERR_BAD_ARGUMENT;
    e->ReleaseHeld();
    delete e;
    return V4E_OK;
}

const char *v4_error_text(int code)
{
    switch (code) {
    case V4E_OK: return "no error";
    case V4E_ERR_BAD_ARGUMENT: return "invalid argument";
    case V4E_ERR_UNSUPPORTED: return "not supported";
    case V4E_ERR_BAD_SETTINGS_SIZE: return "settings record of another version";
    case V4E_ERR_NO_MEMORY: return "out of memory";
    case V4E_ERR_ENCODER: return "the H.264 encoder failed";
    case V4E_ERR_UNSUPPORTED_INPUT: return "only 8-bit 4:2:0 input is supported";
    case V4E_ERR_UNSUPPORTED_PROFILE: return "only the baseline (66), main (77) and high (100) profiles are supported";
    case V4E_ERR_BAD_SIZE: return "picture sizes must be even and not empty";
    case V4E_ERR_NOT_READY: return "no NAL unit ready";
    case V4E_ERR_BAD_PICTURE: return "picture planes missing or smaller than described";
    case V4D_ERR_NO_START_CODE: return "bytes without a start code were dropped";
    case V4D_ERR_TOO_LARGE: return "a NAL unit too large was dropped";
    case V4D_ERR_DECODER: return "the H.264 decoder failed";
    case V4D_ERR_REFUSED: return "empty or malformed NAL unit";
    case V4D_ERR_NO_FRAME: return "no picture ready";
    default: return "unknown error";
    }
}

} // extern "C"
