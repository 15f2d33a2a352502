/*
 * Captures one RGB32 picture of the current capture area on each clock tick and sends it on
 * out-pin 2, turning a run of empty ticks into a timeout error. The start hook rebuilds the
 * grabber together with the cursor-highlight image whose pixels it reads, and may open a CSV
 * performance log. The stop hook closes that log and releases the grabber. CaptureAreaCmd writes
 * the area under m_area_lock on another thread, and get_frame copies it under the same lock while
 * it holds the root's screen lock for the whole grab. m_last_good_time is the timeout's reference:
 * StartSourceCmd sets it, and so does each non-empty frame.
 */
#include "Commanders/sources/DesktopGrabberCommander.h"

#include "Commanders/sources/PerformanceLog.h"

#include "Control/Command.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ScreenCommands.h"
#include "Control/commands/WindowCommands.h"
#include "capture/DesktopGrabberBase.h"
#include "settings/SettingsObject.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// Written into the m_source_id of every frame that get_frame returns.
constexpr int kScreenSourceId = 31;
// Error code that ReceiveCommandPacket posts once empty ticks outlast source_time_out.
constexpr int kErrorScreenTimeOut = 12;
// Bytes of slack behind each picture that nothing reads.
constexpr unsigned kFrameSlack = 256;
// The largest picture a packet buffer may hold.
constexpr unsigned long long kMaxFrameBytes = 0x7fffffffull;

// Holds the root's screen lock, when a root registered one, for a scope.
class ScreenLockScope
{
public:
    // Locks in the constructor and unlocks in the destructor, so every return from get_frame
    // releases the lock; with no registered lock both do nothing.
    ScreenLockScope() : m_lock(RootScreenLock())
    {
        if (m_lock)
            m_lock->lock();
    }
    ~ScreenLockScope()
    {
        if (m_lock)
            m_lock->unlock();
    }
    // Copying is deleted so that two scopes never unlock one hold twice.
    ScreenLockScope(const ScreenLockScope &) = delete;
    ScreenLockScope &operator=(const ScreenLockScope &) = delete;

private:
    Mutex *m_lock;
};

} // namespace

DesktopGrabberCommander::DesktopGrabberCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::DesktopGrabberCommander);
}

// Covers a node destroyed without a stop; both calls do nothing when the grabber is already gone
// and the log already closed.
DesktopGrabberCommander::~DesktopGrabberCommander()
{
    ReleaseDesktopGrabber();
    ClosePerfomanceLog();
}

void DesktopGrabberCommander::initialize()
{
    ShowInitializingProgressCmd progress(TranslateText("Initialize Desktop Grabber"));
    ExecuteThroughRoot(&progress);
    // Stored atomically because the clock thread reads it on every empty tick.
    m_source_time_out.store(GlobalValue(settings::gkey::source_time_out));
    CommandTarget::initialize();
}

void DesktopGrabberCommander::execCommand(Command *cmd)
{
    // Only the three ids below are handled; anything else reaches default and is dropped.
    switch (cmd->type()) {
    case cmd_id::StartSourceCmd: {
        ExecCommandLogScope log(this, cmd);
        onStartSourceCmd(cmd);
        break;
    }
    case cmd_id::StopSourceCmd: {
        ExecCommandLogScope log(this, cmd);
        onStopSourceCmd(cmd);
        break;
    }
    case cmd_id::CaptureAreaCmd:
        // Sent whenever the frame moves: no log lines.
        onCaptureAreaCmd(cmd);
        break;
    default:
        break;
    }
}

int DesktopGrabberCommander::onStartSourceCmd(Command *)
{
    // Resetting the timeout reference gives a freshly started source a full source_time_out before
    // empty ticks raise the error.
    StartCapturing();
    return 0;
}

int DesktopGrabberCommander::onStopSourceCmd(Command *)
{
    StopCapturing();
    return 0;
}

int DesktopGrabberCommander::onCaptureAreaCmd(Command *cmd)
{
    // The id check in execCommand is what makes this static_cast valid.
    const auto *area = static_cast<const CaptureAreaCmd *>(cmd);
    // The four fields are written under the lock, so get_frame never copies a mix of an old and a
    // new rectangle.
    MutexLocker locker(m_area_lock);
    m_area_x = area->m_x;
    m_area_y = area->m_y;
    m_area_width = area->m_width;
    m_area_height = area->m_height;
    return 0;
}

void DesktopGrabberCommander::StartCapturing()
{
    m_last_good_time.store(GetSystemTimeMillisec());
}

void DesktopGrabberCommander::ReleaseDesktopGrabber()
{
    // An exception from the grabber's teardown is logged and swallowed, so the stop hook and the
    // destructor go on past it.
    try {
        m_grabber.reset();
    } catch (const std::exception &e) {
        DebugLog("DesktopGrabber: %s", e.what());
    }
}

void DesktopGrabberCommander::ClosePerfomanceLog()
{
    if (m_perf_log) {
        std::fclose(m_perf_log);
        m_perf_log = nullptr;
    }
}

void DesktopGrabberCommander::OpenPerfomanceLog()
{
    // A null result leaves logging off; ReceiveCommandPacket checks m_perf_log before each line.
    m_perf_log = OpenPerformanceLog("PerfomanceDesktop.csv");
    if (m_perf_log)
        std::fputs("Frame;Size;TimeSt;GetTime\n", m_perf_log);
}

void DesktopGrabberCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("DesktopGrabberCommander::OnStartCommandPacket");
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting Desktop Grabbing")));
    m_source_log = GlobalValue(settings::gkey::source_log);

    // The old grabber reads the old picture: it goes first.
    ReleaseDesktopGrabber();
    // Cleared first, so that with highlighting off or a failed load the image stays null and the
    // grabber gets no highlight.
    m_cursor_highlight = QImage();
    if (GlobalValue(settings::gkey::g_highlightcursor)) {
        m_cursor_highlight.load(QStringLiteral(":/res/transp/highlight_cursor.png"));
        // Raised to at least 1 so that scaled never gets a zero or negative size.
        m_highlight_size = std::max(1, GlobalValue(settings::gkey::g_highlightsize));
        if (!m_cursor_highlight.isNull())
            m_cursor_highlight = m_cursor_highlight.scaled(m_highlight_size, m_highlight_size, Qt::IgnoreAspectRatio,
                                                           Qt::FastTransformation);
    }
    // Converted so that the raw bytes handed over through constBits have one known layout of 4
    // bytes per pixel.
    if (!m_cursor_highlight.isNull())
        m_cursor_highlight = m_cursor_highlight.convertToFormat(QImage::Format_ARGB32);

    const bool recordCursor = GlobalValue(settings::gkey::g_recordcursor);
    const bool highlight = !m_cursor_highlight.isNull();
    // A throw leaves m_grabber empty, because it was released above, so every tick of this run
    // counts as empty and can lead to the timeout error.
    try {
        m_grabber = DesktopGrabberBase::AllocateDesktopGrabber(
            recordCursor, highlight ? m_cursor_highlight.constBits() : nullptr,
            highlight ? m_cursor_highlight.width() : 0, highlight ? m_cursor_highlight.height() : 0);
    } catch (const std::exception &e) {
        DebugLog("DesktopGrabber: %s", e.what());
    }

    // Closed first so that a restart without a stop does not keep the earlier file open.
    ClosePerfomanceLog();
    if (GlobalValue(settings::gkey::performance_log))
        OpenPerfomanceLog();

    // Frame numbers restart at 0 with each start.
    m_frame_number = 0;
    CommandTarget::OnStartCommandPacket(packet);
}

void DesktopGrabberCommander::OnStopCommandPacket()
{
    DebugLog("DesktopGrabberCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(new ShowStoppingProgressCmd(TranslateText("Stopping Desktop Grabbing")));
    ClosePerfomanceLog();
    // The next start makes a grabber of its own: this one's screen-sized
    // shared segments and X connection go now rather than idle till then.
    ReleaseDesktopGrabber();
    DebugLog("DesktopGrabberCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

void DesktopGrabberCommander::ReceiveCommandPacket(Packet *packet, int)
{
    if (CommandPacket::CodeOf(packet) != CMD_TICK) {
        // Start, stop and end-of-audio packets leave on out-pin 2.
        CommandTarget::ReceiveCommandPacket(packet, 2);
        return;
    }
    // A tick that arrives outside a start is logged and freed without a grab.
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", typeid(*this).name());
        delete packet;
        return;
    }

    // t0 is both the start time for the performance log and, on success, the new timeout
    // reference.
    const double t0 = GetSystemTimeMillisec();
    VideoFrame *frame = get_frame();
    // The GetTime column is the ms spent in get_frame: t0 = 1000.0 and 1012.5 afterwards gives
    // 12.500.
    if (m_perf_log && frame)
        std::fprintf(m_perf_log, "%d;%d;%.3f;%.3f\n", int(frame->FrameNumber()), int(frame->GetSize()),
                     frame->GetCreationTime(), GetSystemTimeMillisec() - t0);
    // The frame passes to out-pin 2, and the tick is freed on every path.
    if (frame && frame->GetSize() != 0) {
        m_last_good_time.store(t0);
        SendPacket(frame, 2);
        delete packet;
        return;
    }
    DebugLog("DesktopGrabberCommander: Empty Desktop Frame");
    // Deleting null does nothing, so this covers both a null frame and a zero-size one.
    delete frame;
    // Example: source_time_out 30000, last good frame at 10000 ms, tick at 40001 ms: 30001 >
    // 30000, so the error is posted, and again on every further empty tick until a frame arrives.
    if (t0 - m_last_good_time.load() > double(m_source_time_out.load())) {
        DebugLog("DesktopGrabberCommander: Send error command (Time Out) ...");
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(kErrorScreenTimeOut));
    }
    delete packet;
}

VideoFrame *DesktopGrabberCommander::get_frame()
{
    ScreenLockScope screenLock; // held until the return, on every path

    int x, y, width, height;
    {
        MutexLocker locker(m_area_lock);
        x = m_area_x;
        y = m_area_y;
        width = m_area_width;
        height = m_area_height;
    }
    // Nothing to paint: no frame rather than one of unwritten memory or of
    // no pixels; the tick counts as empty.
    if (!m_grabber || width <= 0 || height <= 0)
        return nullptr;

    // The number is taken before the checks below, so a grab that fails still uses one up.
    const unsigned number = unsigned(m_frame_number++);
    // Computed in 64 bits: 3840 x 2160 gives 33177600 bytes, far below the limit, and even a huge
    // area cannot wrap the product.
    const unsigned long long pictureBytes = 4ull * unsigned(width) * unsigned(height);
    // Subtracting the slack keeps pictureBytes + kFrameSlack within kMaxFrameBytes, so the
    // unsigned cast below loses nothing.
    if (pictureBytes > kMaxFrameBytes - kFrameSlack) {
        DebugLog("DesktopGrabber:: *** NO Memory!!");
        return nullptr;
    }
    // Made before the grab, so that its time is the grab's start.
    auto *frame = new VideoFrame(0u, number, false);
    try {
        // The grabber writes the picture straight into the frame's buffer.
        frame->SetPacketData(m_grabber->GetDesktopPacket(unsigned(pictureBytes) + kFrameSlack, x, y, width, height));
    } catch (const std::exception &e) {
        DebugLog("DesktopGrabber: %s", e.what());
        delete frame;
        return nullptr;
    }
    // A grabber that handed back no buffer leaves the frame without data.
    if (!frame->GetData()) {
        DebugLog("DesktopGrabber:: *** NO Memory!!");
        delete frame;
        return nullptr;
    }

    frame->m_format = VideoFrame::RGB32;
    frame->m_source_type = 1;
    frame->m_source_id = kScreenSourceId;
    frame->m_width = width;
    frame->m_height = height;
    // Top-down rows of width * 4 bytes match the 4-bytes-per-pixel budget computed above.
    frame->m_bytes_per_line = width * 4;
    frame->m_bottom_up = false;
    frame->UpdateAspect();

    if (m_source_log)
        DebugLog("SOURCE:[d];%d;%d;%d;%d;%d;%d", 0, 0, 0, 0, 0, int(frame->GetCreationTime()));
    return frame;
}
