/*
 * Captures camera frames and hands them out at the pace of the pipeline's tick packets. Capture
 * managers are given this node as their video allocator, and frames enter through AddPacket. There
 * they may go through a frame-rate convertor before landing in the camera's PacketQueue. Each
 * CMD_TICK takes one frame per camera in TickCamera and get_frame, which drop, deinterlace, or
 * send a "Lost Signal" picture. The frames and then the tick leave on pin 1. Device start and stop
 * run on the main thread through posted commands, and the pipeline thread waits on m_handshake.
 * The camera list is replaced whole under m_cameras_lock. m_start_state becomes 1 only in
 * onEnableCaptureDeviceAudioCmd and 2 only at the end of a broadcast start.
 */
#include "Commanders/sources/CameraCommander.h"

#include "Commanders/sources/FrameGrabberCommander.h"
#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Commanders/video/FrameRateConvertor.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/InstalledAccess.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/DeviceCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/PreviewCommands.h"
#include "Control/commands/SourceCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "ImageProcessing/Deinterlace.h"
#include "ImageProcessing/Resize.h"
#include "capture/CaptureManager.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/SettingsObject.h"
#include "settings/XmlValue.h"
#include "tools/TextStyle.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Upper bound on the per-tick drop factor taken from a tick.
constexpr double kMaxDropFactor = 29.0;
// For 10 s after the first tick, a camera with at most 10 good frames gets a 10 s silence time-out
// instead of 0.5 s.
constexpr double kWarmUpMs = 10000.0;
constexpr double kWarmUpTimeOutMs = 10000.0;
constexpr double kTimeOutMs = 500.0;
constexpr int kWarmUpFrames = 10;
// How long after a failed restart TickCamera starts asking for another attempt.
constexpr double kRetryAfterMs = 500.0;
// At most one device drop-counter query per 3 s, and at most one queue-overflow log line per 5 s.
constexpr double kDropInfoEveryMs = 3000.0;
constexpr double kEraseLogEveryMs = 5000.0;
// Widest output of the field deinterlace; wider pictures are scaled down with their aspect kept.
constexpr int kFieldMaxWidth = 1280;

// A function-local static, so it exists on first use; SetRootAccess fills it for every
// CameraCommander.
InstalledAccess<CameraRootAccess> &Installed()
{
    static InstalledAccess<CameraRootAccess> access;
    return access;
}

// nullptr when no capture-manager getter has been installed.
std::shared_ptr<CaptureManager> RootCaptureManager()
{
    const auto get = Installed().Get(&CameraRootAccess::captureManager);
    return get ? get() : nullptr;
}

// false when no getter has been installed.
bool RootCameraEnabled()
{
    const auto get = Installed().Get(&CameraRootAccess::cameraEnabled);
    return get && get();
}

// Posted, not executed, so the call returns at once on the tick thread.
void PostError(int code)
{
    PostCommandToMainThread(new BroadcastErrorNotifyCmd(code));
}

double Now()
{
    return GetSystemTimeMillisec();
}

// The general section a broadcast of the current level reads: the highest
// member's for a multi-quality level.
settings::SettingsHandler<settings::GeneralSettings> BroadcastGeneralSection(settings::HarvolySettings &store)
{
    settings::SettingsLevelType level = store.GetCurrentSettingsLevel();
    if (settings::HarvolySettings::IsMultiQualityLevel(level))
        level = store.GetHighestProfileForMultiQualityLevel(level);
    return store.GetGeneralLevel(level);
}

// An empty string when there is no settings store; the value "none" means no device (see the start
// handler).
std::string CaptureDeviceSetting()
{
    settings::HarvolySettings *store = GetSettings();
    return store ? store->GetGlobal()->CurrentCaptureDeviceId().toStdString() : std::string();
}

// An integer item of a section; 0 when missing or not a number. Reads only.
int SectionInt(settings::SettingsBase &section, const char *key)
{
    std::string text;
    if (!section.GetItemContent(text, key))
        return 0;
    return int(settings::XmlValue(text).ToInt(0));
}

} // namespace

// ---- CameraInfo

CameraInfo::CameraInfo()
    : m_queue(std::make_shared<PacketQueue>(std::make_shared<Semaphore>(0)))
    , m_frame_event(std::make_shared<Event>())
    , m_mutex(std::make_shared<Mutex>())
    , m_convertor(std::make_shared<FrameRateConvertor>())
{
}

CameraInfo::~CameraInfo() = default;

// The copy shares the queue, event, mutex and convertor with the original, because those members
// are shared pointers. Atomics are copied by load.
CameraInfo::CameraInfo(const CameraInfo &o)
    : m_queue(o.m_queue)
    , m_frame_event(o.m_frame_event)
    , m_capture_manager(o.m_capture_manager)
    , m_mutex(o.m_mutex)
    , m_convertor(o.m_convertor)
    , m_device_id(o.m_device_id)
    , m_device_config(o.m_device_config)
    , m_wanted_width(o.m_wanted_width)
    , m_wanted_height(o.m_wanted_height)
    , m_wanted_fps(o.m_wanted_fps)
    , m_audio_target(o.m_audio_target)
    , m_audio_index(o.m_audio_index)
    , m_sdi_left(o.m_sdi_left)
    , m_sdi_right(o.m_sdi_right)
    , m_audio_mono(o.m_audio_mono)
    , m_audio_volume(o.m_audio_volume)
    , m_audio_mute(o.m_audio_mute)
    , m_state(o.m_state.load())
    , m_last_frame_time(o.m_last_frame_time.load())
    , m_restart_fail_time(o.m_restart_fail_time.load())
    , m_drop_factor(o.m_drop_factor.load())
    , m_drop_accumulator(o.m_drop_accumulator.load())
    , m_good_frames(o.m_good_frames.load())
    , m_rate_conversion(o.m_rate_conversion.load())
    , m_paused(o.m_paused.load())
    , m_device_dropped(o.m_device_dropped.load())
    , m_device_total(o.m_device_total.load())
    , m_device_dropped_base(o.m_device_dropped_base.load())
    , m_device_total_base(o.m_device_total_base.load())
    , m_interlaced(o.m_interlaced.load())
{
    // The interval fields are written by AddPacket under this mutex. The copy locks the same mutex
    // object, which it now shares.
    MutexLocker lock(*o.m_mutex);
    m_frame_interval = o.m_frame_interval;
    m_last_add_time = o.m_last_add_time;
}

// ---- construction

CameraCommander::CameraCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false), m_video_target(this)
{
    setKind(node_kind::CameraCommander);
}

CameraCommander::~CameraCommander()
{
    DebugLog("CameraCommander: CaptureManager is deleted");
}

// Stored in the process-wide static, so all instances see it.
void CameraCommander::SetRootAccess(CameraRootAccess access)
{
    Installed().Set(std::move(access));
}

// Reads the start/stop handshake time-out and builds the 320x240 "Lost Signal" picture that
// GenerateBlackFrame copies.
void CameraCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Camera Grabber"));
    ExecuteThroughRoot(&progress);
    m_start_stop_timeout = GlobalValue(settings::gkey::source_time_out);

    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(0);
    const QImage text = TextStyle::style_lost_signal.GenerateTextImage(TranslateText("Lost Signal"));
    {
        QPainter painter(&picture);
        // Centres the text; a 100x20 text image is drawn at (110, 110).
        painter.drawImage((picture.width() - text.width()) / 2, (picture.height() - text.height()) / 2, text);
    }
    m_lost_picture = picture;

    CommandTarget::initialize();
}

// ---- the camera list

int CameraCommander::cameraCount() const
{
    MutexLocker lock(m_cameras_lock);
    return int(m_cameras.size());
}

// nullptr for any index outside the list.
CameraInfoPtr CameraCommander::camera(int index) const
{
    MutexLocker lock(m_cameras_lock);
    if (index < 0 || size_t(index) >= m_cameras.size())
        return nullptr;
    return m_cameras[size_t(index)];
}

// The size and the record are read under one lock, so a concurrent SetCameras cannot make them
// disagree.
CameraInfoPtr CameraCommander::CameraAndCount(int index, int &count) const
{
    MutexLocker lock(m_cameras_lock);
    count = int(m_cameras.size());
    if (index < 0 || index >= count)
        return nullptr;
    return m_cameras[size_t(index)];
}

// A copy of the shared pointers; the records stay alive while the caller holds it, even after the
// list is replaced.
std::vector<CameraInfoPtr> CameraCommander::Cameras() const
{
    MutexLocker lock(m_cameras_lock);
    return m_cameras;
}

void CameraCommander::SetCameras(std::vector<CameraInfoPtr> cameras)
{
    // The old records are released outside the lock: their queues delete
    // the pictures they still hold.
    {
        MutexLocker lock(m_cameras_lock);
        m_cameras.swap(cameras);
    }
}

// ---- the frame path

void CameraCommander::AddPacket(Packet *packet)
{
    if (!packet)
        return;
    // Non-video packets are deleted. So is every frame after a start until the first tick clears
    // m_waiting_first_tick.
    if (packet->GetType() != Packet::PAK_VIDEO || m_waiting_first_tick.load()) {
        delete packet;
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    // With 3D streaming on, a frame marked single takes the configured packing.
    if (m_3d_enabled.load() && frame->m_channels_packing == VideoFrame::SINGLE)
        frame->m_channels_packing = m_3d_orientation.load();

    // A frame whose source id names no camera has nowhere to go.
    const CameraInfoPtr cam = camera(frame->m_source_id);
    if (!cam) {
        delete frame;
        return;
    }
    // The convertor takes the frame and gives back at most one frame, possibly another one, or
    // none; with none, nothing is queued.
    if (cam->m_rate_conversion.load()) {
        MutexLocker lock(*cam->m_mutex);
        cam->m_convertor->Put(frame);
        frame = cam->m_convertor->Get();
    }
    if (!frame)
        return;

    PacketQueue &queue = *cam->m_queue;
    const double now = Now();
    // At or above the limit, EraseRandom removes frames before the new one is added, and its count
    // joins the drop tally. With a limit of 0, every add erases first.
    if (queue.Size() >= m_queue_limit.load()) {
        m_dropped_frames.fetch_add(queue.EraseRandom());
        if (now - m_last_erase_log_time.load() > kEraseLogEveryMs) {
            DebugLog("CameraCommander::AddPacket Erase Frame, Qsize %d, total Drop %d", queue.Size(),
                     m_dropped_frames.load());
            m_last_erase_log_time = now;
        }
    }
    queue.Add(frame);

    const int size = queue.Size();
    // The debug text is shown only when the size changed since it was last shown; the start
    // handler sets the last shown size to -1, so the first frame shows it.
    if (m_display_debug_info.load() && size != m_last_shown_queue_size.load()) {
        DisplayTextCmd text(QStringLiteral("Camera queue: %1").arg(size), 1, 0xff000000u, uint32_t(-1));
        ExecuteThroughRoot(&text);
        m_last_shown_queue_size = size;
    }
    {
        MutexLocker lock(*cam->m_mutex);
        // The time since the previous add; adds at 1000 ms and 1033 ms leave 33.
        // onGetTotalFramesCmd reads it.
        cam->m_frame_interval = now - cam->m_last_add_time;
        cam->m_last_add_time = now;
    }
    // Wakes a get_frame waiting on this camera's empty queue.
    cam->m_frame_event->Notify();
}

// Data packets pass through unchanged to out pin 1.
void CameraCommander::ReceivePacket(Packet *packet, int)
{
    SendPacket(packet, 1);
}

// Command packets other than ticks go to the base handler as if they came on pin 1. A tick takes
// one frame from each camera and is then forwarded after those frames.
void CameraCommander::ReceiveCommandPacket(Packet *packet, int inPin)
{
    if (CommandPacket::CodeOf(packet) != CMD_TICK) {
        CommandTarget::ReceiveCommandPacket(packet, 1);
        return;
    }
    (void)inPin;
    auto *tick = static_cast<CommandPacket *>(packet);
    m_waiting_first_tick = false;
    const double now = Now();
    if (m_tick_count.load() == 0)
        m_first_tick_time = now;
    m_tick_count.fetch_add(1);

    int count = 0;
    // count is read once. Each later record is looked up again by index, so a list that shrank
    // meanwhile ends the loop with a null record.
    CameraInfoPtr cam = CameraAndCount(0, count);
    for (int i = 0; cam;) {
        TickCamera(i, *cam, now, tick->waitForCamera(), tick->takeNewest(), tick->cameraDropFactor());
        if (++i >= count)
            break;
        cam = camera(i);
    }
    SendPacket(packet, 1);
}

void CameraCommander::TickCamera(int i, CameraInfo &cam, double now, bool waitForCamera, bool takeNewest,
                                 double dropFactor)
{
    // Example: a factor of 40 from the tick is stored as 29.
    cam.m_drop_factor = std::min(dropFactor, kMaxDropFactor);
    // A lost camera counts as back as soon as its queue holds a frame.
    if (cam.m_state.load() == CAMERA_LOST && cam.m_queue->Size() > 0) {
        DebugLog("CameraCommander: ++++++ DEVICE[%d] OK (%d frames)", i, cam.m_queue->Size());
        cam.m_state = CAMERA_OK;
    }

    // Lost, unplugged and restart-failed cameras send a black frame per tick. m_last_frame_time is
    // kept at now, so once the camera is back, its silence counts from here. A restart-failed
    // camera, once 500 ms have passed since the failure, makes every such tick post a STOPPED
    // event, whose handler tries DeviceStartAgain again.
    if (cam.m_state.load() != CAMERA_OK) {
        if (cam.m_state.load() == CAMERA_RESTART_FAILED && now - cam.m_restart_fail_time.load() >= kRetryAfterMs)
            PostCommandToMainThread(new DeviceStateEventCmd(cam.m_device_id, DeviceStateEventCmd::STATE_STOPPED));
        if (VideoFrame *black = GenerateBlackFrame(i))
            SendPacket(black, 1);
        cam.m_last_frame_time = now;
        if (waitForCamera) {
            // The camera normally paces the clock; keep the programme's pace
            // while it delivers nothing.
            m_pace_timer.Start(1000.0 / std::max(m_fps.load(), 1.0));
            m_pace_timer.Wait();
        }
        return;
    }

    // Example: 3 s after the first tick with 4 good frames, the time-out is 10000 ms. After 10 s,
    // or after 11 good frames, it is 500 ms.
    const bool warmingUp = now - m_first_tick_time.load() < kWarmUpMs;
    const double timeOut = warmingUp && cam.m_good_frames.load() <= kWarmUpFrames ? kWarmUpTimeOutMs : kTimeOutMs;
    // Keeps the last tick time inside warm-up; drop notices carry it.
    if (warmingUp)
        m_warmup_time = now;

    // The clock is read again only when get_frame may have waited.
    const bool mayWait = waitForCamera && cam.m_queue->Size() == 0;
    VideoFrame *frame = get_frame(takeNewest, waitForCamera, cam, timeOut);
    if (mayWait)
        now = Now();
    // A frame with no data is handled like no frame: it falls through to the silence check and is
    // deleted.
    if (frame && frame->GetSize() > 0) {
        cam.m_good_frames.fetch_add(1);
        cam.m_last_frame_time = now;
        // Read before GetDroppedInfo, so CheckFrameGap can tell whether this refresh changed the
        // device's drop count.
        const int deviceDroppedBefore = cam.m_device_dropped.load();
        // m_last_drop_info_time is one value for the node, so all cameras together query at most
        // once per 3 s.
        if (now - kDropInfoEveryMs > m_last_drop_info_time.load()) {
            m_last_drop_info_time = now;
            GetDroppedInfo(cam);
        }
        CheckFrameGap(cam, *frame, deviceDroppedBefore);
        m_last_frame_number = int32_t(frame->FrameNumber());
        SendPacket(frame, 1);
        return;
    }
    const double silent = now - cam.m_last_frame_time.load();
    // Example: time-out 500, last good frame at 1000 ms, now 1600 ms; 600 >= 500, so the camera is
    // marked lost and later ticks send black frames.
    if (silent >= timeOut) {
        DebugLog("CameraCommander: ----- DEVICE[%d] LOST (%.2f > %.2f)", i, silent, timeOut);
        cam.m_state = CAMERA_LOST;
    }
    delete frame;
}

// There is no notice for the first frame after a start or restart, when the last number is -1.
// Otherwise a notice is posted when the number does not follow the last one or the device drop
// count moved. Only a positive gap is added: last 10 and number 14 add 3, while a repeated or
// lower number posts without adding.
void CameraCommander::CheckFrameGap(const CameraInfo &cam, const VideoFrame &frame, int deviceDroppedBefore)
{
    const int32_t last = m_last_frame_number.load();
    if (last == -1)
        return;
    const int32_t number = int32_t(frame.FrameNumber());
    if (number == last + 1 && cam.m_device_dropped.load() == deviceDroppedBefore)
        return;
    const int32_t gap = number - last - 1;
    if (gap > 0)
        m_gap_frames.fetch_add(gap);
    PostCommandToMainThread(new NotifyCameraDropFramesCmd(m_gap_frames.load(), m_dropped_frames.load(),
                                                          cam.m_queue->Size(), cam.m_device_dropped.load(),
                                                          cam.m_device_total.load(), m_warmup_time.load()));
}

// Waits up to timeoutMs only when waiting is allowed and the queue is empty. The drop factor then
// adds up across ticks. Each whole unit pops the oldest frame if there is one, and is used up even
// when the queue runs empty. Example with factor 0.4: 0.4, 0.8, then 1.2 drops one frame and
// leaves 0.2.
VideoFrame *CameraCommander::get_frame(bool takeNewest, bool waitForFrame, CameraInfo &cam, double timeoutMs)
{
    PacketQueue &queue = *cam.m_queue;
    if (queue.Size() == 0 && waitForFrame)
        cam.m_frame_event->Wait(int(timeoutMs));

    const double factor = cam.m_drop_factor.load();
    double accumulator = cam.m_drop_accumulator.load() + factor;
    if (factor > 0 && queue.Size() > 0 && accumulator >= 1) {
        do {
            if (Packet *p = queue.FrontPop()) {
                delete p;
                m_dropped_frames.fetch_add(1);
            }
            accumulator -= 1;
        } while (accumulator >= 1);
    }
    cam.m_drop_accumulator = accumulator;

    auto *frame = static_cast<VideoFrame *>(queue.FrontPop());
    // Keeps only the newest frame; each older one is deleted and counted as dropped.
    if (takeNewest) {
        while (queue.Size() > 0) {
            delete frame;
            m_dropped_frames.fetch_add(1);
            frame = static_cast<VideoFrame *>(queue.FrontPop());
        }
    }
    // Reset after the queue was read, so a notice for frames already taken does not end the next
    // wait early.
    cam.m_frame_event->Reset();
    if (frame)
        deinterlace(&frame, cam.m_interlaced.load());
    return frame;
}

// When a new frame is built, the old one is deleted and *framePtr is replaced. Method 0 blends
// into a copy, 1 discards in place (but not at 20 bits), and 2 rebuilds from one field. Any other
// method leaves the frame as it came.
void CameraCommander::deinterlace(VideoFrame **framePtr, bool interlaced)
{
    if (!interlaced || !framePtr || !*framePtr)
        return;
    VideoFrame *frame = *framePtr;
    const int bits = VideoFrame::BitsPerPixel(frame->m_format);
    const int w = frame->m_width;
    const int h = frame->m_height;
    const int bpl = frame->m_bytes_per_line;
    // A picture the kernels cannot read (planar 4:2:0, an unknown depth, or
    // fewer bytes than its rows) passes as it came.
    const bool packed = bits == 16 || bits == 20 || bits == 24 || bits == 32;
    // Example: 480 rows of 1280 bytes need 614400 bytes; a smaller buffer leaves the frame
    // untouched.
    if (!packed || w <= 0 || h <= 0 || bpl <= 0 || int64_t(bpl) * h > int64_t(frame->GetSize()))
        return;

    switch (m_deinterlace_method.load()) {
    case 0: { // blend
        // If the copy gets no buffer, the original frame passes on unchanged.
        auto *out = new VideoFrame(frame, frame->GetSize(), false);
        if (!out->GetData()) {
            delete out;
            return;
        }
        DeinterlaceBlend(frame->GetData(), w, h, bits, bpl, out->GetData());
        out->m_deinterlaced = 2;
        delete frame;
        *framePtr = out;
        return;
    }
    case 1: // discard, in place
        if (bits != 20)
            DeinterlaceDiscard(frame->GetData(), w, h, bits, bpl);
        return;
    // Example: 1920x1080 keeps 540 rows, becomes RGB, and is scaled to 1280x720; 640x480 is scaled
    // back to 640x480.
    case 2: { // field: one field, made RGB32 and scaled back to the full size
        const int halfHeight = h / 2;
        if (halfHeight <= 0)
            return;
        // A buffer of half the rows at the source row length; 3840 bytes x 540 rows = 2073600.
        auto *half = new VideoFrame(frame, unsigned(int64_t(bpl) * halfHeight), false);
        if (!half->GetData()) {
            delete half;
            return;
        }
        half->m_height = halfHeight;
        ResizeHeightNearest(frame->GetData(), h, bpl, half->GetData(), halfHeight);
        // half is deleted whether or not the conversion gives a frame.
        VideoFrame *rgb = ColorspaceConverterCommander::ColorspaceConvertToRgb(half, 0, 0);
        delete half;
        if (!rgb)
            return;
        int outW = w;
        int outH = h;
        if (outW > kFieldMaxWidth) {
            outH = int(int64_t(outH) * kFieldMaxWidth / outW);
            outW = kFieldMaxWidth;
        }
        // RGB32 output at 4 bytes per pixel, rows without padding.
        auto *out = new VideoFrame(rgb, unsigned(int64_t(outW) * outH * 4), false);
        if (!out->GetData()) {
            delete out;
            delete rgb;
            return;
        }
        out->m_width = outW;
        out->m_height = outH;
        out->m_bytes_per_line = outW * 4;
        out->UpdateAspect();
        ImageResize(rgb->GetData(), rgb->m_width, rgb->m_height, rgb->m_bytes_per_line, 0, 0, rgb->m_width,
                    rgb->m_height, out->GetData(), outW, outH, out->m_bytes_per_line, 32, 3);
        delete rgb;
        delete frame;
        *framePtr = out;
        return;
    }
    default:
        return;
    }
}

// A copy of the "Lost Signal" picture tagged with the camera index. nullptr when initialize has
// not built the picture or the buffer could not be had.
VideoFrame *CameraCommander::GenerateBlackFrame(int cameraIndex)
{
    const QImage &picture = m_lost_picture;
    if (picture.isNull())
        return nullptr;
    const qsizetype bytes = picture.sizeInBytes();
    auto *frame = new VideoFrame(unsigned(bytes), 0, false);
    if (!frame->GetData()) {
        delete frame;
        return nullptr;
    }
    // Row by row at the picture's own row length, padding included.
    std::memcpy(frame->GetData(), picture.constBits(), size_t(bytes));
    frame->m_black_frame = true;
    frame->m_source_id = cameraIndex;
    frame->m_source_type = 2;
    frame->m_width = picture.width();
    frame->m_height = picture.height();
    frame->m_bytes_per_line = int32_t(picture.bytesPerLine());
    frame->UpdateAspect();
    // The picture is built as Format_RGB888, whose depth is 24, so frames come out RGB24.
    frame->m_format = picture.depth() == 32 ? VideoFrame::RGB32 : VideoFrame::RGB24;
    return frame;
}

// Only capture cards and DV cameras report drops. While a base reads -1, the reading becomes that
// base, and later counts are relative to it: base 5 and a device count of 12 store 7. Returns
// false when nothing was read.
bool CameraCommander::GetDroppedInfo(CameraInfo &cam)
{
    if (!cam.m_capture_manager)
        return false;
    CaptureDeviceInfo info;
    cam.m_capture_manager->GetSelectedDevice(info);
    if (info.m_kind != CaptureDeviceInfo::CAPTURECARD_TYPE && info.m_kind != CaptureDeviceInfo::DVCAM_TYPE)
        return false;
    long dropped = 0;
    long total = 0;
    if (!cam.m_capture_manager->GetDroppedInfo(dropped, total))
        return false;
    if (cam.m_device_dropped_base.load() == -1)
        cam.m_device_dropped_base = int32_t(dropped);
    if (cam.m_device_total_base.load() == -1)
        cam.m_device_total_base = int32_t(total);
    cam.m_device_dropped = int32_t(dropped) - cam.m_device_dropped_base.load();
    cam.m_device_total = int32_t(total) - cam.m_device_total_base.load();
    if (cam.m_device_dropped.load() > 0 || cam.m_device_total.load() > 0)
        DebugLog("Drop info: dropped %i, not dropped %i", cam.m_device_dropped.load(), cam.m_device_total.load());
    return true;
}

// Answers with the smallest frame interval over all cameras, or 0 with no cameras.
void CameraCommander::onGetTotalFramesCmd(Command *cmd)
{
    auto *c = static_cast<GetTotalFramesCmd *>(cmd);
    const std::vector<CameraInfoPtr> cams = Cameras();
    double smallest = 0;
    bool first = true;
    for (const CameraInfoPtr &cam : cams) {
        double interval;
        {
            MutexLocker lock(*cam->m_mutex);
            interval = cam->m_frame_interval;
        }
        if (first || interval < smallest)
            smallest = interval;
        first = false;
    }
    c->m_camera_frame_interval = smallest;
}

// The first sample is taken as it is; after that, 95 % old and 5 % new. An average of 40 and a dt
// of 60 give 41.
int64_t CameraCommander::AddDtToAverage(int64_t dt)
{
    if (m_dt_count.fetch_add(1) == 0) {
        m_dt_average = dt;
        return dt;
    }
    const int64_t average = int64_t(double(m_dt_average.load()) * 0.95 + double(dt) * 0.05);
    m_dt_average = average;
    return average;
}

bool CameraCommander::NeedLog()
{
    return m_need_log.load();
}

// ---- the handshakes

void CameraCommander::OnStartCommandPacket(Packet *packet)
{
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting Camera")));
    // Reset before posting, so an earlier notify cannot end this wait.
    m_handshake.Reset();
    PostCommandToMainThread(new StartCameraPacketInMainThreadCmd(packet));
    if (!WaitForMainThreadAnswer(m_handshake, m_start_stop_timeout.load())) {
        DebugLog("CameraCommander::OnStartCommandPacket - error while waiting for camera started event");
        PostError(BEC_CAMERA);
    }
    const double now = Now();
    m_first_tick_time = now;
    m_warmup_time = now;
}

// Same handshake as the start, but a time-out is only logged.
void CameraCommander::OnStopCommandPacket()
{
    DebugLog("CameraCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(new ShowStoppingProgressCmd(TranslateText("Stopping Camera")));
    m_handshake.Reset();
    PostCommandToMainThread(new StopCameraPacketInMainThreadCmd());
    if (!WaitForMainThreadAnswer(m_handshake, m_start_stop_timeout.load()))
        DebugLog("CameraCommander::OnStopCommandPacket - error while waiting for camera stopped event");
    DebugLog("CameraCommander::OnStopCommandPacket() leave");
}

// Notified after the handler, so the waiting pipeline thread resumes only when the device work is
// done.
void CameraCommander::onStartCameraPacketInMainThreadCmd(Command *cmd)
{
    OnStartCommandPacketHandler(static_cast<StartCameraPacketInMainThreadCmd *>(cmd)->m_packet);
    m_handshake.Notify();
}

void CameraCommander::onStopCameraPacketInMainThreadCmd(Command *)
{
    OnStopCommandPacketHandler();
    m_handshake.Notify();
}

// Stops each manager and detaches its video allocator, then empties the list and sets the state to
// 0.
void CameraCommander::OnStopCommandPacketHandler()
{
    for (const CameraInfoPtr &cam : Cameras()) {
        if (cam->m_capture_manager) {
            cam->m_capture_manager->StopMonitoring();
            cam->m_capture_manager->SetVideoAllocator(nullptr, -1);
        }
        DebugLog("CameraCommander::onStopBroadcastCmd - Stop monitoring");
    }
    m_start_state = 0;
    SetCameras({});
}

// ---- device set-up

CameraInfoPtr CameraCommander::NewSettingsCamera()
{
    // A record outside the list, used only for device queries.
    auto cam = std::make_shared<CameraInfo>();
    cam->m_capture_manager = RootCaptureManager();
    cam->m_device_id = CaptureDeviceSetting();
    return cam;
}

// Main thread, through the start handshake. Does nothing when the camera is disabled. An
// audio-only session (state 1) is stopped first. Then the globals are read, the counters reset,
// and the broadcast rate taken as rate/scale: 30000/1001 gives about 29.97. With no store or scale
// <= 0, m_fps keeps its value.
void CameraCommander::OnStartCommandPacketHandler(Packet *)
{
    DebugLog("CameraCommander::OnStartCommandPacket");
    if (!RootCameraEnabled())
        return;
    if (m_start_state.load() == 1) {
        if (const CameraInfoPtr first = camera(0); first && first->m_capture_manager)
            first->m_capture_manager->StopMonitoring();
        m_start_state = 0;
    }

    m_need_log = GlobalValue(settings::gkey::source_log);
    m_queue_limit = GlobalValue(settings::gkey::camera_queue_size_limit);
    m_display_debug_info = GlobalValue(settings::gkey::display_debug_info);
    m_device_rate = GlobalValue(settings::gkey::device_rate);
    m_deinterlace_method = GlobalValue(settings::gkey::deinterlace_method);

    m_gap_frames = 0;
    m_dropped_frames = 0;
    m_last_drop_info_time = 0;
    m_last_frame_number = -1;
    m_tick_count = 0;
    m_last_erase_log_time = 0;
    m_waiting_first_tick = true;
    m_last_shown_queue_size = -1;

    settings::HarvolySettings *store = GetSettings();
    if (store) {
        long scale = 0;
        long rate = 0;
        GetSettingsBroadcastFrameRate(scale, rate, store->GetGlobal(), BroadcastGeneralSection(*store));
        if (scale > 0)
            m_fps = double(rate) / double(scale);
    }
    m_3d_enabled = GlobalValue(settings::gkey::enable_3d_streaming);
    m_3d_orientation = GlobalValue(settings::gkey::orientation_3d);
    m_dt_average = 0;
    m_dt_count = 0;

    const std::string deviceId = CaptureDeviceSetting();
    // With no device, the handler returns before any record is built or the state set.
    if (deviceId == "none")
        return;

    // Reuses record 0 when there is one, keeping its queue, event and convertor.
    CameraInfoPtr cam = camera(0);
    if (!cam)
        cam = std::make_shared<CameraInfo>();
    cam->m_capture_manager = RootCaptureManager();
    cam->m_device_id = deviceId;
    DeviceLoadSettings(*cam);

    // When some node answers with a source id and a target, the device's audio goes there;
    // otherwise audio grabbing is turned off for it.
    AudioRecordingCaptureManagerEnableCheckCmd check;
    ExecuteThroughRoot(&check);
    if (check.m_source_id != -1 && check.m_target) {
        DebugLog("CameraCommander:: AudioGrabbing from CaptureManager Enabled");
        cam->m_audio_target = check.m_target;
        cam->m_audio_index = check.m_source_id;
    } else {
        DebugLog("CameraCommander:: AudioGrabbing from CaptureManager Disabled");
        cam->m_audio_target = nullptr;
        cam->m_audio_index = -1;
    }
    SetCameras({cam});

    const std::vector<CameraInfoPtr> cams = Cameras();
    for (size_t i = 0; i < cams.size(); ++i) {
        CameraInfo &c = *cams[i];
        // Frames left from an earlier session are deleted before monitoring starts.
        c.m_queue->Clear();
        // A failed sync posts BEC_CAMERA, but the record is still reset and monitoring tried.
        if (!DeviceSyncSettings(c, int(i))) {
            DebugLog("CameraCommander: camera is locked or something");
            PostError(BEC_CAMERA);
        }
        c.m_frame_event->Reset();
        c.m_state = CAMERA_OK;
        c.m_last_frame_time = Now();
        c.m_good_frames = 0;
        c.m_paused = false;
        if (c.m_capture_manager)
            c.m_capture_manager->StartMonitoring();
        DebugLog("CameraCommander: Start monitoring");
        if (!c.m_capture_manager || !c.m_capture_manager->Monitoring()) {
            DebugLog("CameraCommander: camera is locked or something");
            PostError(BEC_CAMERA);
        }
    }
    // Set to 2 even when errors were posted above.
    m_start_state = 2;
}

// Without a store, only the node's audio values are copied. Width and height are read as raw
// integers, so a missing item gives 0.
void CameraCommander::DeviceLoadSettings(CameraInfo &cam)
{
    settings::HarvolySettings *store = GetSettings();
    if (store) {
        auto global = store->GetGlobal();
        cam.m_device_config = global->CaptureDeviceSettings(cam.m_device_id);
        auto general = BroadcastGeneralSection(*store);
        cam.m_wanted_width = SectionInt(*general, "widget_width");
        cam.m_wanted_height = SectionInt(*general, "widget_height");
        cam.m_wanted_fps = general->Frames_per_second();
        global->GetSDIChannels(cam.m_device_id, cam.m_sdi_left, cam.m_sdi_right);
    }
    cam.m_audio_mono = m_audio_mono.load();
    cam.m_audio_volume = m_audio_volume.load();
    cam.m_audio_mute = m_audio_mute.load();
}

// Fails when there is no manager or device, when the stored config is rejected, or when no media
// is present. A failure returns before the allocators, the rate conversion and the drop state are
// touched.
bool CameraCommander::DeviceSyncSettings(CameraInfo &cam, int cameraIndex)
{
    CaptureManager *cm = cam.m_capture_manager.get();
    if (!cm || !cm->SelectDevice(cam.m_device_id))
        return false;
    if (!cam.m_device_config.empty()) {
        if (!cm->UnserializeDeviceConfig(cam.m_device_config.c_str(), cam.m_device_config.size()))
            return false;
    } else {
        cm->PickMediaType(cam.m_wanted_width, cam.m_wanted_height, cam.m_wanted_fps);
    }
    if (!cm->MediaPresent())
        return false;
    cm->DropFirstBMFrames(GlobalValue(settings::gkey::drop_first_bm_frames));
    cm->RenderAudioToSpeakers(false);
    {
        settings::HarvolySettings *store = GetSettings();
        cm->ForceInterlacing(store ? store->GetGlobal()->Get(settings::gkey::deinterlace) : false);
    }
    // Read after ForceInterlacing, so the forced setting counts.
    cam.m_interlaced = cm->IsMediaInterlaced();
    // m_video_target is null while the source is stopped or during audio-only set-up, so no frames
    // reach this node then.
    cm->SetVideoAllocator(m_video_target.load(), cameraIndex);
    if (cam.m_audio_target) {
        cm->SetAudioAllocator(cam.m_audio_target, cam.m_audio_index);
        cm->SetSDIChannels(cam.m_sdi_left, cam.m_sdi_right);
        cm->SetAudioMono(cam.m_audio_mono);
        cm->SetAudioVolume(cam.m_audio_volume, cam.m_audio_mute);
        cm->EnableAudioGrabbing();
    } else {
        cm->SetAudioAllocator(nullptr, -1);
        cm->DisableAudioGrabbing();
    }

    // The rate is d ticks per frame at s ticks per second. Conversion is used only when device
    // rate is on and the device is faster than 30 fps, and the output frame length is doubled
    // until it reaches s/30. Example: d=1001 and s=120000 give o 1001, 2002, then 4004, about
    // 29.97 fps.
    long d = 0;
    long s = 0;
    cm->GetFrameRate(d, s);
    if (m_device_rate.load() && s >= 20 && d >= 1 && d < s / 30) {
        long o = d;
        while (o < s / 30)
            o *= 2;
        MutexLocker lock(*cam.m_mutex);
        cam.m_convertor->Initialize(int(d), int(s), int(o), int(s));
        cam.m_rate_conversion = true;
    } else {
        cam.m_rate_conversion = false;
    }
    // The device counts start at -1 until GetDroppedInfo first reads them.
    cam.m_drop_factor = 0;
    cam.m_drop_accumulator = 0;
    cam.m_device_dropped = -1;
    cam.m_device_total = -1;
    return true;
}

// An already monitoring device returns true untouched. A failed sync marks the camera
// RESTART_FAILED with the time, which TickCamera retries after 500 ms. Success restarts frame
// numbering and monitoring. It returns true even when monitoring did not start, after posting
// BEC_CAMERA.
bool CameraCommander::DeviceStartAgain(CameraInfo &cam, int cameraIndex)
{
    CaptureManager *cm = cam.m_capture_manager.get();
    if (cm && cm->Monitoring())
        return true;
    if (!DeviceSyncSettings(cam, cameraIndex)) {
        cam.m_restart_fail_time = Now();
        cam.m_state = CAMERA_RESTART_FAILED;
        return false;
    }
    cam.m_state = CAMERA_OK;
    // The restarted device counts its frames from its own start again.
    m_last_frame_number = -1;
    DebugLog("CameraCommander::DeviceStartAgain - camera is available again");
    MeasureResetCmd reset;
    ExecuteThroughRoot(&reset);
    cm->StartMonitoring();
    if (cm->Monitoring()) {
        SetFrameGrabberSync sync(false);
        ExecuteThroughRoot(&sync);
    } else {
        DebugLog("CameraCommander::DeviceStartAgain - not started");
        PostError(BEC_CAMERA);
    }
    return true;
}

// ---- commands

void CameraCommander::execCommand(Command *cmd)
{
    if (!cmd)
        return;
    using Handler = void (CameraCommander::*)(Command *);
    // Maps the command type to a member handler. Frequent commands run without a log scope, and
    // unknown types are ignored.
    Handler handler = nullptr;
    bool logged = true;
    switch (cmd->type()) {
    case cmd_id::StartSourceCmd: handler = &CameraCommander::onStartSourceCmd; break;
    case cmd_id::StopSourceCmd: handler = &CameraCommander::onStopSourceCmd; break;
    case cmd_id::GetTotalFramesCmd: handler = &CameraCommander::onGetTotalFramesCmd; logged = false; break;
    case cmd_id::EnableCaptureDeviceAudioCmd: handler = &CameraCommander::onEnableCaptureDeviceAudioCmd; break;
    case cmd_id::DisableCaptureDeviceAudioCmd: handler = &CameraCommander::onDisableCaptureDeviceAudioCmd; break;
    case cmd_id::SetCaptureDeviceAudioVolumeCmd:
        handler = &CameraCommander::onSetCaptureDeviceAudioVolumeCmd;
        logged = false;
        break;
    case cmd_id::SetCaptureDeviceAudioMonoCmd:
        handler = &CameraCommander::onSetCaptureDeviceAudioMonoCmd;
        logged = false;
        break;
    case cmd_id::ChangeSourceFpsCmd: handler = &CameraCommander::onChangeSourceFpsCmd; break;
    case cmd_id::StartCameraPacketInMainThreadCmd:
        handler = &CameraCommander::onStartCameraPacketInMainThreadCmd;
        break;
    case cmd_id::StopCameraPacketInMainThreadCmd: handler = &CameraCommander::onStopCameraPacketInMainThreadCmd; break;
    case cmd_id::DisplayDebugInfoCmd: handler = &CameraCommander::onDisplayDebugInfoCmd; logged = false; break;
    case cmd_id::ReservedDeviceAsyncDetectNotifyCmd: handler = &CameraCommander::onDeviceAsyncDetectNotifyCmd; break;
    case cmd_id::DeviceStateEventCmd: handler = &CameraCommander::onDeviceStateEventCmd; break;
    case cmd_id::GetSettingDeviceInfoCmd: handler = &CameraCommander::onGetSettingDeviceInfoCmd; break;
    case cmd_id::SettingDeviceAudioPresentCmd: handler = &CameraCommander::onSettingDeviceAudioPresentCmd; break;
    case cmd_id::GetSettingDeviceFpsCmd: handler = &CameraCommander::onGetSettingDeviceFpsCmd; break;
    case cmd_id::GetSettingDeviceResolutionCmd: handler = &CameraCommander::onGetSettingDeviceResolutionCmd; break;
    default: return; // the node has no children to pass it on to
    }
    if (!logged) {
        (this->*handler)(cmd);
        return;
    }
    ExecCommandLogScope scope(this, cmd);
    (this->*handler)(cmd);
}

// Only for commands with the camera flag. Reattaches the video allocators. A paused camera gets
// its last frame time set to now, so the pause does not count toward its loss time-out.
void CameraCommander::onStartSourceCmd(Command *cmd)
{
    if (!(static_cast<StartSourceCmd *>(cmd)->m_flags & SOURCE_CAMERA))
        return;
    const double entered = Now();
    m_video_target = this;
    const std::vector<CameraInfoPtr> cams = Cameras();
    for (size_t i = 0; i < cams.size(); ++i) {
        CameraInfo &c = *cams[i];
        if (c.m_paused.load())
            c.m_last_frame_time = entered;
        c.m_paused = false;
        if (c.m_capture_manager)
            c.m_capture_manager->SetVideoAllocator(this, int(i));
    }
}

// Detaches every video allocator and marks the cameras paused; m_video_target null keeps later
// syncs from attaching one.
void CameraCommander::onStopSourceCmd(Command *cmd)
{
    if (!(static_cast<StopSourceCmd *>(cmd)->m_flags & SOURCE_CAMERA))
        return;
    m_video_target = nullptr;
    for (const CameraInfoPtr &c : Cameras()) {
        c->m_paused = true;
        if (c->m_capture_manager)
            c->m_capture_manager->SetVideoAllocator(nullptr, -1);
    }
}

void CameraCommander::onDisplayDebugInfoCmd(Command *cmd)
{
    m_display_debug_info = static_cast<DisplayDebugInfoCmd *>(cmd)->m_on;
}

// Ignored while nothing is started; acts on each record whose device id matches. DeviceStartAgain
// returns false only after setting RESTART_FAILED. So after a STOPPED event, the frame grabber
// sync is set unless the device was already monitoring while marked RESTART_FAILED.
void CameraCommander::onDeviceStateEventCmd(Command *cmd)
{
    if (m_start_state.load() == 0)
        return;
    auto *event = static_cast<DeviceStateEventCmd *>(cmd);
    const std::vector<CameraInfoPtr> cams = Cameras();
    for (size_t i = 0; i < cams.size(); ++i) {
        CameraInfo &c = *cams[i];
        if (c.m_device_id != event->m_device_id)
            continue;
        CaptureManager *cm = c.m_capture_manager.get();
        switch (event->m_state) {
        case DeviceStateEventCmd::STATE_CONNECTED:
            DeviceStartAgain(c, int(i));
            break;
        case DeviceStateEventCmd::STATE_DISCONNECTED: {
            DebugLog("CameraCommander::onDeviceStateEventCmd - device unplugged");
            if (cm)
                cm->StopMonitoring();
            c.m_state = CAMERA_UNPLUGGED;
            SetFrameGrabberSync sync(true);
            ExecuteThroughRoot(&sync);
            break;
        }
        case DeviceStateEventCmd::STATE_STOPPED: {
            // A restart-failed camera is already stopped; this is the retry posted from
            // TickCamera.
            if (c.m_state.load() != CAMERA_RESTART_FAILED) {
                DebugLog("CameraCommander::onDeviceStateEventCmd - device media is changed or lost");
                if (cm)
                    cm->StopMonitoring();
            }
            const bool restarted = DeviceStartAgain(c, int(i));
            if (!restarted || c.m_state.load() != CAMERA_RESTART_FAILED) {
                SetFrameGrabberSync sync(true);
                ExecuteThroughRoot(&sync);
            }
            break;
        }
        default:
            break;
        }
    }
}

// While started, record 0's manager. Otherwise the root manager with the configured device
// selected, or nullptr.
std::shared_ptr<CaptureManager> CameraCommander::QueryManager()
{
    if (m_start_state.load() != 0) {
        if (const CameraInfoPtr first = camera(0); first && first->m_capture_manager)
            return first->m_capture_manager;
    }
    std::shared_ptr<CaptureManager> cm = RootCaptureManager();
    if (cm)
        cm->SelectDevice(CaptureDeviceSetting());
    return cm;
}

void CameraCommander::onGetSettingDeviceInfoCmd(Command *cmd)
{
    if (const auto cm = QueryManager())
        cm->GetSelectedDevice(static_cast<GetSettingDeviceInfoCmd *>(cmd)->m_info);
}

void CameraCommander::onSettingDeviceAudioPresentCmd(Command *cmd)
{
    auto *c = static_cast<SettingDeviceAudioPresentCmd *>(cmd);
    if (const auto cm = QueryManager()) {
        cm->GetSelectedDevice(c->m_info);
        c->m_audioPresent = cm->AudioPresent();
    }
}

void CameraCommander::onGetSettingDeviceResolutionCmd(Command *cmd)
{
    auto *c = static_cast<GetSettingDeviceResolutionCmd *>(cmd);
    if (const auto cm = QueryManager())
        cm->GetResolution(c->m_width, c->m_height);
}

// When nothing is started, a throw-away record configures the device so its rate can be read, then
// its allocators are detached. The frame length is doubled as in DeviceSyncSettings: d=1001 and
// s=60000 give 2002/60000. An unusable rate answers 1000/30000.
void CameraCommander::onGetSettingDeviceFpsCmd(Command *cmd)
{
    auto *c = static_cast<GetSettingDeviceFpsCmd *>(cmd);
    std::shared_ptr<CaptureManager> cm;
    if (m_start_state.load() == 0) {
        const CameraInfoPtr temporary = NewSettingsCamera();
        cm = temporary->m_capture_manager;
        if (cm) {
            DeviceLoadSettings(*temporary);
            DeviceSyncSettings(*temporary, 0);
            // No record stays to receive what the device would deliver.
            cm->SetVideoAllocator(nullptr, -1);
            cm->SetAudioAllocator(nullptr, -1);
        }
    } else {
        cm = QueryManager();
    }
    if (!cm)
        return;
    long d = 0;
    long s = 0;
    cm->GetFrameRate(d, s);
    if (s >= 20 && d >= 1) {
        long scale = d;
        while (scale < s / 30)
            scale *= 2;
        c->m_ticksPerFrame = scale;
        c->m_ticksPerSecond = s;
    } else {
        c->m_ticksPerFrame = 1000;
        c->m_ticksPerSecond = 30000;
    }
}

// While started, only record 0's audio is redirected. Otherwise record 0 is set up with audio
// only, since m_video_target is nulled first. The state becomes 1 only if the sync succeeded;
// after a failure the record stays listed with the state unchanged.
void CameraCommander::onEnableCaptureDeviceAudioCmd(Command *cmd)
{
    auto *c = static_cast<EnableCaptureDeviceAudioCmd *>(cmd);
    if (m_start_state.load() != 0) {
        const CameraInfoPtr first = camera(0);
        if (!first)
            return;
        first->m_audio_target = c->m_target;
        first->m_audio_index = c->m_index;
        if (first->m_capture_manager) {
            first->m_capture_manager->SetAudioAllocator(c->m_target, c->m_index);
            first->m_capture_manager->EnableAudioGrabbing();
        }
        return;
    }
    m_video_target = nullptr;
    CameraInfoPtr cam = camera(0);
    if (!cam)
        cam = std::make_shared<CameraInfo>();
    cam->m_capture_manager = RootCaptureManager();
    cam->m_device_id = CaptureDeviceSetting();
    DeviceLoadSettings(*cam);
    cam->m_audio_target = c->m_target;
    cam->m_audio_index = c->m_index;
    SetCameras({cam});
    if (!DeviceSyncSettings(*cam, 0))
        return;
    cam->m_capture_manager->StartMonitoring();
    m_start_state = 1;
}

void CameraCommander::onDisableCaptureDeviceAudioCmd(Command *)
{
    const CameraInfoPtr first = camera(0);
    if (!first)
        return;
    first->m_audio_target = nullptr;
    first->m_audio_index = -1;
    if (first->m_capture_manager) {
        first->m_capture_manager->SetAudioAllocator(nullptr, -1);
        first->m_capture_manager->DisableAudioGrabbing();
    }
    // Ends an audio-only session; a broadcast (state 2) keeps its device running.
    if (m_start_state.load() == 1) {
        if (first->m_capture_manager)
            first->m_capture_manager->StopMonitoring();
        SetCameras({});
        m_start_state = 0;
    }
}

void CameraCommander::onSetCaptureDeviceAudioVolumeCmd(Command *cmd)
{
    auto *c = static_cast<SetCaptureDeviceAudioVolumeCmd *>(cmd);
    // Also kept on the node, so records built later copy them in DeviceLoadSettings.
    m_audio_volume = c->m_volume;
    m_audio_mute = c->m_mute;
    if (const CameraInfoPtr first = camera(0)) {
        first->m_audio_volume = c->m_volume;
        first->m_audio_mute = c->m_mute;
        if (first->m_capture_manager)
            first->m_capture_manager->SetAudioVolume(c->m_volume, c->m_mute);
    }
}

void CameraCommander::onSetCaptureDeviceAudioMonoCmd(Command *cmd)
{
    auto *c = static_cast<SetCaptureDeviceAudioMonoCmd *>(cmd);
    m_audio_mono = c->m_mono;
    if (const CameraInfoPtr first = camera(0)) {
        first->m_audio_mono = c->m_mono;
        if (first->m_capture_manager)
            first->m_capture_manager->SetAudioMono(c->m_mono);
    }
}

// True only for exactly one record that has a manager and whose device kind matches kindA or a
// non-null kindB.
bool CameraCommander::SingleCameraOfKind(const char *kindA, const char *kindB)
{
    const std::vector<CameraInfoPtr> cams = Cameras();
    if (cams.size() != 1 || !cams[0]->m_capture_manager)
        return false;
    CaptureDeviceInfo info;
    cams[0]->m_capture_manager->GetSelectedDevice(info);
    return info.m_kind == kindA || (kindB && info.m_kind == kindB);
}

void CameraCommander::onChangeSourceFpsCmd(Command *cmd)
{
    auto *c = static_cast<ChangeSourceFpsCmd *>(cmd);
    // Example: a base of 30 and a new rate of 28 post the slow-CPU error for a single capture card
    // or DV camera.
    if (c->m_baseFps - c->m_newFps >= 2.0 &&
        SingleCameraOfKind(CaptureDeviceInfo::CAPTURECARD_TYPE, CaptureDeviceInfo::DVCAM_TYPE))
        PostError(BEC_CAPTURE_CPU_SLOW);
}

void CameraCommander::onDeviceAsyncDetectNotifyCmd(Command *cmd)
{
    auto *c = static_cast<DeviceAsyncDetectNotifyCmd *>(cmd);
    // Reported only when the one camera is a capture card.
    if (!SingleCameraOfKind(CaptureDeviceInfo::CAPTURECARD_TYPE, nullptr))
        return;
    DebugLog("CameraCommander: Capture card timestamp problem detected async (%.2fms)", c->m_time);
    PostError(BEC_CAPTURE_DROP_FRAMES);
}
