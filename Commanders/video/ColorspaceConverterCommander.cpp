/*
 * Converts pictures between capture formats and the encoders' YUV12, on two pins. Pin 1 pictures
 * become RGB32 (RGB24 and RGB32 stay as they are) and stereo layouts are merged in place into one
 * anaglyph. Pin 0 RGB pictures become top-down YUV12 planes. The start packet reads the output
 * size, which ColorspaceConvertToRgb uses to decide whether packed 4:2:2 sources are halved while
 * converting. Each conversion checks its sizes in 64 bits against INT_MAX and the source buffer,
 * then fills a newly allocated frame; ReceivePacket releases the source.
 */
#include "Commanders/video/ColorspaceConverterCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/MemoryCommands.h"
#include "ImageProcessing/Anaglyph.h"
#include "ImageProcessing/ColorConvert.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace {

// Rows of dstRowBytes each from a source with its own row length.
void CopyRows(const unsigned char *src, int srcRowBytes, unsigned char *dst, int dstRowBytes, int rows)
{
    // Each destination row takes only the first dstRowBytes bytes of its source row, so source
    // padding is dropped. The offsets are widened to 64 bits so that row times stride cannot
    // overflow int on tall pictures.
    for (int row = 0; row < rows; ++row)
        std::memcpy(dst + int64_t(row) * dstRowBytes, src + int64_t(row) * srcRowBytes, size_t(dstRowBytes));
}

} // namespace

// The alert is posted rather than run, so picture threads may call this; ConstantFrameRate, for
// one, disables itself when the command reaches it.
void ReportPictureBufferRefused(const char *className)
{
    DebugLog("%s:: *** NO Memory!!", className);
    PostCommandToMainThread(new MemoryShortageAlertCmd(3));
}

ColorspaceConverterCommander::ColorspaceConverterCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::ColorspaceConverterCommander);
}

ColorspaceConverterCommander::~ColorspaceConverterCommander() = default;

void ColorspaceConverterCommander::execCommand(Command *) {}

// The target size is stored before the base start so that it is in place for the first picture;
// without settings, the size from the previous start stays.
void ColorspaceConverterCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("ColorspaceConverterCommander::onStartBroadcast");
    if (settings::HarvolySettings *store = GetSettings()) {
        auto general = store->GetGeneralLevel();
        general->GetItemValue<int>("rtmp_video_codec", 1);
        m_targetWidth = general->Widget_width();
        m_targetHeight = general->Widget_height();
    }
    CommandTarget::OnStartCommandPacket(packet);
}

void ColorspaceConverterCommander::OnStopCommandPacket()
{
    CommandTarget::OnStopCommandPacket();
}

void ColorspaceConverterCommander::ReceivePacket(Packet *packet, int inPin)
{
    // Packets outside a start and stop are released here, not passed on.
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", typeid(*this).name());
        delete packet;
        return;
    }
    // Sync ticks go on unchanged on their own pin.
    if (packet->GetType() == Packet::PAK_SYNC_SOURCE) {
        SendPacket(packet, inPin);
        return;
    }
    if (packet->GetType() != Packet::PAK_VIDEO) {
        DebugLog("ColorspaceConverterCommander::ReceivePacket Cant process not video frame");
        SendPacket(packet, inPin);
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    // On pin 1 the source is released whether or not conversion succeeds; when it fails, nothing
    // is sent for that picture.
    if (inPin == 1) {
        if (frame->m_format != VideoFrame::RGB24 && frame->m_format != VideoFrame::RGB32) {
            VideoFrame *rgb = ColorspaceConvertToRgb(frame, m_targetWidth, m_targetHeight);
            delete frame;
            if (!rgb)
                return;
            frame = rgb;
        }
        if (m_anaglyph)
            ConvertFrameToAnaglyph(frame);
        SendPacket(frame, 1);
        return;
    }
    // On pin 0 an RGB picture is replaced by its YUV12 conversion; a failed conversion drops the
    // picture.
    if (inPin == 0) {
        if (frame->m_format == VideoFrame::RGB24 || frame->m_format == VideoFrame::RGB32) {
            VideoFrame *yuv = ConvertToYuv12(frame);
            delete frame;
            if (yuv)
                SendPacket(yuv, 0);
            return;
        }
        // Pictures already in YUV12, and formats with no conversion, go on unchanged; only the
        // latter are logged.
        if (frame->m_format != VideoFrame::YUV12)
            DebugLog("ColorspaceConverterCommander::ReceivePacket Cant convert %s(%d) to YUV12",
                     VideoFrame::FormatName(frame->m_format), frame->m_format);
        SendPacket(frame, 0);
        return;
    }
    // Video on any other pin number passes through untouched.
    SendPacket(packet, inPin);
}

VideoFrame *ColorspaceConverterCommander::ConvertToYuv12(VideoFrame *frame)
{
    const int w = frame->m_width;
    const int h = frame->m_height;
    const int64_t pixels = int64_t(w) * h;
    // Full-size Y plus two quarter-size chroma planes, e.g. 640x480: 307200 + 2 * 76800 = 460800
    // bytes.
    const int64_t bytes = pixels + 2 * (pixels / 4);
    const int64_t sourceBytes = int64_t(frame->m_bytes_per_line) * h;
    // The stride must hold a full row of the format and the buffer must hold h such rows, or the
    // converter would read past its end.
    if (w <= 0 || h <= 0 || bytes > INT_MAX || frame->m_bytes_per_line < VideoFrame::RowBytes(frame->m_format, w) ||
        sourceBytes > int64_t(frame->GetSize())) {
        DebugLog("ColorspaceConverterCommander::ReceivePacket picture %dx%d (row %d, %u bytes) cannot be converted",
                 w, h, frame->m_bytes_per_line, frame->GetSize());
        return nullptr;
    }
    auto *out = new VideoFrame(frame, unsigned(bytes), false);
    // A frame without a buffer means the allocation was refused.
    if (!out->GetData()) {
        delete out;
        ReportPictureBufferRefused("ColorspaceConverterCommander");
        return nullptr;
    }
    out->m_format = VideoFrame::YUV12;
    // The Y plane stride is the width; the chroma planes follow it at a quarter of its size.
    out->m_bytes_per_line = w;
    // The conversion reads a bottom-up source from its last row, so the
    // planes are always top-down.
    out->m_bottom_up = false;
    ColordepthConvert_RGB_yuv12(frame->GetData(), out->GetData(), w, h, VideoFrame::BitsPerPixel(frame->m_format),
                                frame->m_bottom_up ? 1 : 0);
    return out;
}

VideoFrame *ColorspaceConverterCommander::ColorspaceConvertToRgb(const VideoFrame *frame, int tw, int th)
{
    const int w = frame->m_width;
    const int h = frame->m_height;
    const int format = frame->m_format;
    const int s = frame->m_bytes_per_line;
    const bool packed422 = format == VideoFrame::UYVY || format == VideoFrame::HDYC;
    // Example: 1920x1080 UYVY with a 960x540 target is halved to 960x540; with a 1280x720 target
    // it is not, because 1920 < 2560. Only UYVY and HDYC can be halved.
    const bool halve = tw > 0 && th > 0 && packed422 && int64_t(w) >= 2 * int64_t(tw) &&
                       int64_t(h) >= 2 * int64_t(th) && w % 2 == 0 && h % 2 == 0;
    const int W = halve ? w / 2 : w;
    const int H = halve ? h / 2 : h;

    switch (format) {
    case VideoFrame::RGB24:
    case VideoFrame::RGB32:
    case VideoFrame::ARGB32:
    case VideoFrame::BGR32:
    case VideoFrame::YUV12:
    case VideoFrame::UYVY:
    case VideoFrame::HDYC:
    case VideoFrame::YUVS422:
    case VideoFrame::V210:
        break;
    default:
        DebugLog("ColorspaceConverterCommander::ColorspaceConvertToRgb Cant convert %s(%d) to RGB32",
                 VideoFrame::FormatName(format), format);
        return nullptr;
    }
    // Example: 960x540 gives 960 * 540 * 4 + 16 = 2073616 bytes.
    const int64_t bytes = int64_t(W) * H * 4 + 16;
    // A source smaller than its header says would be read past its end.
    const int64_t sourceBytes = format == VideoFrame::YUV12 ? int64_t(s) * h * 3 / 2 : int64_t(s) * h;
    // W * 4 is checked separately because it becomes the output's int row length.
    if (W <= 0 || H <= 0 || s <= 0 || int64_t(W) * 4 > INT_MAX || bytes > INT_MAX ||
        sourceBytes > int64_t(frame->GetSize())) {
        DebugLog("ColorspaceConverterCommander::ColorspaceConvertToRgb picture %dx%d (row %d, %u bytes) refused", w,
                 h, s, frame->GetSize());
        return nullptr;
    }
    auto *out = new VideoFrame(frame, unsigned(bytes), false);
    if (!out->GetData()) {
        delete out;
        ReportPictureBufferRefused("ColorspaceConverterCommander");
        return nullptr;
    }
    // The header takes the output size and a packed RGB32 stride, whatever the source used.
    out->m_width = W;
    out->m_height = H;
    out->m_bytes_per_line = W * 4;
    out->m_format = VideoFrame::RGB32;
    const unsigned char *src = frame->GetData();
    unsigned char *dst = out->GetData();
    const int d = W * 4;
    switch (format) {
    case VideoFrame::RGB24:
        ColordepthConvert_24_32_row(src, s, w, h, dst, d);
        // A 24-bit source has no alpha, so every pixel gets 255.
        ColordepthConvertSetAlphaChannel32(dst, w, h, 255);
        break;
    case VideoFrame::RGB32:
        CopyRows(src, s, dst, d, h);
        break;
    case VideoFrame::ARGB32:
        ColordepthConvert_ARGB_BGRA(src, s, dst, d, w, h);
        break;
    case VideoFrame::BGR32:
        CopyRows(src, s, dst, d, h);
        // BGR32 is copied first, then its channel order is swapped in place in the output.
        ColordepthConvert_swap_32(dst, w, h, d);
        break;
    case VideoFrame::YUV12: {
        // U starts after h rows of stride s, and V a quarter of that later; both chroma planes use
        // stride s / 2.
        const unsigned char *u = src + int64_t(h) * s;
        const unsigned char *v = u + int64_t(h) * s / 4;
        ColordepthConvert_yuv12_rgb(src, u, v, s, s / 2, s / 2, dst, w, h, d, 32);
        break;
    }
    case VideoFrame::UYVY:
        if (halve)
            ColordepthConvert_uyvy_rgb_reduce2x(src, w, h, s, dst, 32, d);
        else
            ColordepthConvert_uyvy_rgb(src, w, h, s, dst, 32, d);
        break;
    case VideoFrame::HDYC:
        if (halve)
            ColordepthConvert_hdyc_rgb_reduce2x(src, w, h, s, dst, 32, d);
        else
            ColordepthConvert_hdyc_rgb(src, w, h, s, dst, 32, d);
        break;
    case VideoFrame::YUVS422:
        ColordepthConvert_yuvs_rgb(src, w, h, s, dst, 32, d);
        break;
    case VideoFrame::V210:
        ColordepthConvert_v210_rgb(src, w, h, s, dst, 32, d);
        break;
    default:
        break;
    }
    return out;
}

void ColorspaceConverterCommander::ConvertFrameToAnaglyph(VideoFrame *frame)
{
    if (frame->m_format != VideoFrame::RGB24 && frame->m_format != VideoFrame::RGB32)
        return;
    const int packing = frame->m_channels_packing;
    // Values outside the range from SIDE_BY_SIDE_LEFT_FIRST to TOP_BOTTOM_RIGHT_FIRST leave the
    // picture unchanged.
    if (packing < VideoFrame::SIDE_BY_SIDE_LEFT_FIRST || packing > VideoFrame::TOP_BOTTOM_RIGHT_FIRST)
        return;
    const int is32 = frame->m_format == VideoFrame::RGB32 ? 1 : 0;
    const int w = frame->m_width;
    const int h = frame->m_height;
    const int s = frame->m_bytes_per_line;
    if (w <= 0 || h <= 0 || s <= 0 || int64_t(s) * h > int64_t(frame->GetSize()))
        return;
    if (packing == VideoFrame::SIDE_BY_SIDE_LEFT_FIRST || packing == VideoFrame::SIDE_BY_SIDE_RIGHT_FIRST) {
        // Each eye's row in a side-by-side picture is the row length of half the width; the merged
        // picture is packed to that length.
        const int d = VideoFrame::RowBytes(frame->m_format, w / 2);
        const int done = packing == VideoFrame::SIDE_BY_SIDE_LEFT_FIRST
                             ? AnaglyphFrom2BgrHorizontalLR(frame->GetData(), is32, d, s, w, h)
                             : AnaglyphFrom2BgrHorizontalRL(frame->GetData(), is32, d, s, w, h);
        // The header changes only when the merge reports success: width halves, rows shrink to d,
        // and the aspect is recomputed.
        if (done) {
            frame->m_width = w / 2;
            frame->m_bytes_per_line = d;
            frame->UpdateAspect();
        }
    } else {
        const int done = packing == VideoFrame::TOP_BOTTOM_LEFT_FIRST
                             ? AnaglyphFrom2BgrVerticalTLBR(frame->GetData(), is32, s, w, h)
                             : AnaglyphFrom2BgrVerticalTRBL(frame->GetData(), is32, s, w, h);
        // Top-bottom halves only the height; the row length stays s.
        if (done) {
            frame->m_height = h / 2;
            frame->UpdateAspect();
        }
    }
}
