#include "Commanders/video/RescalerCommander.h"

#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/VideoFrame.h"
#include "Control/commands/VideoCommands.h"
#include "ImageProcessing/Resize.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <typeinfo>

RescalerCommander::RescalerCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::RescalerCommander);
}

RescalerCommander::~RescalerCommander() = default;

void RescalerCommander::SetTargetSize(int width, int height)
{
    MutexLocker lock(m_sizeLock);
    m_targetWidth = width;
    m_targetHeight = height;
}

void RescalerCommander::initialize()
{
    if (settings::HarvolySettings *store = GetSettings()) {
        auto general = store->GetGeneralLevel();
        SetTargetSize(general->Widget_width(), general->Widget_height());
    }
    CommandTarget::initialize();
}

double RescalerCommander::InputAspectFromSetting(int v)
{
    const int w = v / 100;
    const int h = v % 100;
    return w >= 1 && h >= 1 ? double(w) / double(h) : 0.0;
}

void RescalerCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("RescalerCommander::onStartBroadcastCmd");
    if (settings::HarvolySettings *store = GetSettings()) {
        auto global = store->GetGlobal();
        m_cropTop = std::max(0, global->Get(settings::gkey::cropping_top));
        m_cropRight = std::max(0, global->Get(settings::gkey::cropping_right));
        m_cropLeft = std::max(0, global->Get(settings::gkey::cropping_left));
        m_cropBottom = std::max(0, global->Get(settings::gkey::cropping_bottom));
        auto general = store->GetGeneralLevel();
        SetTargetSize(general->Widget_width(), general->Widget_height());
        m_autoCrop = global->Get(settings::gkey::camera_auto_crop);
        m_inputAspect = InputAspectFromSetting(global->Get(settings::gkey::InputAspectRatio));
    }
    CommandTarget::OnStartCommandPacket(packet);
}

void RescalerCommander::execCommand(Command *cmd)
{
    if (cmd->type() != cmd_id::ApplyVideoSettingsCmd)
        return;
    ExecCommandLogScope scope(this, cmd);
    const auto *apply = static_cast<const ApplyVideoSettingsCmd *>(cmd);
    SetTargetSize(apply->m_width, apply->m_height);
}

RescalerCommander::Crop RescalerCommander::CameraCrop(int w, int h, int targetW, int targetH, int left, int top,
                                                      int right, int bottom, bool autoCrop, double ia,
                                                      bool blackFrame)
{
    const double ta = double(targetW) / double(targetH);
    Crop c{0, 0, w, h, ta};
    if (!blackFrame) {
        const double l = double(left) * w / 9600.0;
        const double r = double(right) * w / 9600.0;
        const double t = double(top) * h / 5400.0;
        const double b = double(bottom) * h / 5400.0;
        c.x = int(l);
        c.y = int(t);
        c.w = int(double(w) - l - r);
        c.h = int(double(h) - t - b);
    }
    if (ia != 0.0)
        c.pictureAspect = ta / (double(c.w) / double(c.h)) * ia;
    if (autoCrop) {
        const double ca = double(c.w) / double(c.h);
        const double g = ia > 0 ? ta / (ia / ca) : ta;
        if (g > ca) {
            const int ch = int(c.w / g);
            c.y += c.h / 2 - ch / 2;
            c.h = ch;
        } else {
            const int cw = int(g * c.h);
            c.x += c.w / 2 - cw / 2;
            c.w = cw;
        }
    }
    if (c.x < 0 || c.x >= w)
        c.x = 0;
    if (c.y < 0 || c.y >= h)
        c.y = 0;
    if (c.w < 0 || c.w > w)
        c.w = w;
    if (c.h < 0 || c.h > h)
        c.h = h;
    // Margins beyond the picture could leave the rectangle hanging over its
    // right or bottom edge; the fit must not read past the picture.
    c.w = std::min(c.w, w - c.x);
    c.h = std::min(c.h, h - c.y);
    return c;
}

namespace {

// True when the fit places the rectangle at its own size (square pixels,
// one side equal to the target's, the other clearly shorter so that bars
// are drawn): nearest sampling is then an exact copy, where the filtering
// kernels would spend a full resample on the same pixels.
bool UnscaledBand(const RescalerCommander::Crop &c, int W, int H, double ta)
{
    if (c.pictureAspect != ta)
        return false;
    if (c.w == W && c.h == H)
        return true;
    return (c.h == H && c.w < W * 0.95) || (c.w == W && c.h < H * 0.95);
}

// Opaque black pixels.
void FillBlack(uint8_t *row, int pixels, int bytesPerPixel)
{
    if (pixels <= 0)
        return;
    if (bytesPerPixel != 4) {
        std::memset(row, 0, size_t(pixels) * bytesPerPixel);
        return;
    }
    const uint32_t black = 0xff000000u; // blue, green, red 0, alpha 255 in memory order
    for (int i = 0; i < pixels; ++i)
        std::memcpy(row + int64_t(i) * 4, &black, 4);
}

// The rectangle copied row by row into the centred band the fit gives it,
// black bars around it, as the fit would draw them.
void CopyIntoBand(const uint8_t *src, int srcRowBytes, const RescalerCommander::Crop &c, uint8_t *dst, int W, int H,
                  int dstRowBytes, int bytesPerPixel)
{
    const int x0 = c.w == W ? 0 : (W - c.w) / 2;
    const int y0 = c.h == H ? 0 : (H - c.h) / 2;
    for (int y = 0; y < H; ++y) {
        uint8_t *row = dst + int64_t(y) * dstRowBytes;
        if (y < y0 || y >= y0 + c.h) {
            FillBlack(row, W, bytesPerPixel);
            continue;
        }
        FillBlack(row, x0, bytesPerPixel);
        std::memcpy(row + int64_t(x0) * bytesPerPixel,
                    src + int64_t(c.y + y - y0) * srcRowBytes + int64_t(c.x) * bytesPerPixel,
                    size_t(c.w) * bytesPerPixel);
        FillBlack(row + int64_t(x0 + c.w) * bytesPerPixel, W - x0 - c.w, bytesPerPixel);
    }
}

} // namespace

void RescalerCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", typeid(*this).name());
        delete packet;
        return;
    }
    if (packet->GetType() != Packet::PAK_VIDEO) {
        SendPacket(packet, inPin);
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    int W, H;
    {
        MutexLocker lock(m_sizeLock);
        W = m_targetWidth;
        H = m_targetHeight;
    }
    const int w = frame->m_width;
    const int h = frame->m_height;
    const bool camera = frame->m_source_type == 2 || frame->m_source_type == 4;
    const bool noCrop = m_cropLeft == 0 && m_cropRight == 0 && m_cropTop == 0 && m_cropBottom == 0 && !m_autoCrop;
    if (w == W && h == H && (!camera || noCrop)) {
        SendPacket(frame, inPin);
        return;
    }
    const int format = frame->m_format;
    if (format != VideoFrame::RGB24 && format != VideoFrame::RGB32 && format != VideoFrame::YUV12) {
        DebugLog("RescalerCommander::ReceivePacket Unsupported frame format (%s)%d", VideoFrame::FormatName(format),
                 format);
        delete frame;
        return;
    }
    const int bits = VideoFrame::BitsPerPixel(format);
    const uint64_t outRowBytes = uint64_t(uint32_t(W)) * unsigned(bits) / 8;
    const uint64_t bytes = outRowBytes * uint64_t(uint32_t(H)) + 256;
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0 || outRowBytes > INT_MAX || bytes > INT_MAX) {
        DebugLog("RescalerCommander::ReceivePacket target %dx%d for a %dx%d picture cannot be made", W, H, w, h);
        delete frame;
        return;
    }
    int srcRowBytes = frame->m_bytes_per_line;
    int dstRowBytes = int(outRowBytes);
    if (format == VideoFrame::YUV12) {
        srcRowBytes = w;
        dstRowBytes = W;
    }
    // A picture shorter than its header says would be read past its end.
    const int64_t sourceBytes = format == VideoFrame::YUV12 ? int64_t(w) * h * 3 / 2 : int64_t(srcRowBytes) * h;
    if (srcRowBytes < VideoFrame::RowBytes(format, w) || sourceBytes > int64_t(frame->GetSize())) {
        DebugLog("RescalerCommander::ReceivePacket picture %dx%d (row %d, %u bytes) is short", w, h,
                 frame->m_bytes_per_line, frame->GetSize());
        delete frame;
        return;
    }

    const double ta = double(W) / double(H);
    Crop c{0, 0, w, h, ta};
    if (camera)
        c = CameraCrop(w, h, W, H, m_cropLeft, m_cropTop, m_cropRight, m_cropBottom, m_autoCrop, m_inputAspect,
                       frame->m_black_frame);
    // A camera picture that already has the programme size and whose crop
    // and fit leave every pixel where it is (auto crop with nothing to trim)
    // would be copied row for row into an identical frame: send the picture
    // itself on. Its buffer is read-only for every holder, and the header
    // gets the aspect code the copy would have carried.
    if (c.x == 0 && c.y == 0 && c.w == W && c.h == H && c.pictureAspect == ta && w == W && h == H &&
        bits != 12 && uint64_t(uint32_t(frame->m_bytes_per_line)) == outRowBytes) {
        frame->UpdateAspect();
        SendPacket(frame, inPin);
        return;
    }
    auto *out = new VideoFrame(frame, unsigned(bytes), false);
    if (!out->GetData()) {
        delete out;
        delete frame;
        ReportPictureBufferRefused("RescalerCommander");
        return;
    }
    out->m_width = W;
    out->m_height = H;
    out->m_bytes_per_line = int(outRowBytes);
    out->UpdateAspect();

    const bool unscaled = UnscaledBand(c, W, H, ta);
    if (unscaled && bits != 12)
        CopyIntoBand(frame->GetData(), srcRowBytes, c, out->GetData(), W, H, dstRowBytes, bits / 8);
    else if (c.w > 0 && c.h > 0)
        ImageResizeAspect(frame->GetData(), w, h, srcRowBytes, c.x, c.y, c.w, c.h, out->GetData(), W, H, dstRowBytes,
                          bits, ta, c.pictureAspect, unscaled ? 0 : 3, 0, 0, 0);
    delete frame;
    SendPacket(out, inPin);
}
